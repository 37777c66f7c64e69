#include <gtest/gtest.h>

#include "platform/line_reader.h"
#include "support/test_support.h"

namespace {

std::vector<std::string> lines_of(const std::string& bytes) {
  TempDir dir;
  write_file(dir / "f.txt", bytes);
  LineReader reader;
  EXPECT_TRUE(open_line_reader(reader, dir / "f.txt"));
  std::vector<std::string> lines;
  std::string_view line;
  while (read_line(reader, line)) lines.emplace_back(line);
  close_line_reader(reader);
  return lines;
}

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
