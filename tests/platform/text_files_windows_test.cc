#include <gtest/gtest.h>

#include "scan/line_reader.h"
#include "platform/read_lines.h"
#include "support/test_support.h"

namespace {

TEST(TextFiles, ReadInTheRuntimesTextMode) {
  using Lines = std::vector<std::string>;
  const struct {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"a\r\nb\r\n", {"a\n", "b\n"}},
      {"a\rb\r\r\n", {"a\rb\r\n"}},  // a lone CR stays
      {"a\n\x1a" "b\n", {"a\n"}},     // 0x1A ends the file
      {"a\x1a", {"a"}},
      {"\x1a", {}},
      {"a\r\n\r\n", {"a\n", "\n"}},
      // The 1023 bytes of a piece are counted after the translation.
      {std::string(1022, 'x') + "\r\n", {std::string(1022, 'x') + "\n"}},
      {std::string(1023, 'x') + "\r\ny\r\n", {std::string(1023, 'x'), "\n", "y\n"}},
  };
  for (const auto& c : cases) EXPECT_EQ(lines_of(c.bytes), c.lines) << c.bytes.substr(0, 20);
  // A CR LF pair that a large read cuts in two still arrives as one LF.
  std::string big;
  for (int i = 0; i < 40000; ++i) big += "line " + std::to_string(i) + "\r\n";
  const Lines many = lines_of(big);
  ASSERT_EQ(many.size(), 40000u);
  for (int i = 0; i < 40000; ++i) ASSERT_EQ(many[i], "line " + std::to_string(i) + "\n");
}

TEST(TextFiles, NamesAreLookedUpByTheFileSystem) {
  TempDir dir;
  LineReader reader;
  EXPECT_FALSE(open_line_reader(reader, dir.path));
  EXPECT_FALSE(open_line_reader(reader, dir / "bad\x81.csv"));
  // Lookup is the file system's: it ignores case.
  write_file(dir / "Mixed.CSV", "x\n");
  ASSERT_TRUE(open_line_reader(reader, dir / "mixed.csv"));
  close_line_reader(reader);
}

}  // namespace
