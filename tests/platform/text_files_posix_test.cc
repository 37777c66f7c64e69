#include <gtest/gtest.h>

#include "scan/line_reader.h"
#include "platform/read_lines.h"
#include "support/test_support.h"

namespace {

TEST(TextFiles, ArriveAsTheBytesOnDisk) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(lines_of("a\r\nb\rc\n"), (Lines{"a\r\n", "b\rc\n"}));
  EXPECT_EQ(lines_of("a\n\x1a" "b\n"), (Lines{"a\n", "\x1a" "b\n"}));
  // A CR counts towards the 1023 bytes of a piece.
  EXPECT_EQ(lines_of(std::string(1022, 'x') + "\r\n"), (Lines{std::string(1022, 'x') + "\r", "\n"}));
}

TEST(TextFiles, ADirectoryOpensAndHasNoLines) {
  TempDir dir;
  LineReader reader;
  ASSERT_TRUE(open_line_reader(reader, dir.path));
  std::string_view line;
  EXPECT_FALSE(read_line(reader, line));
  close_line_reader(reader);
}

}  // namespace
