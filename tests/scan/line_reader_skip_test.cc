#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "scan/line_reader.h"
#include "support/test_support.h"

namespace {

// The reader works out what it needs for the needles it is given once and
// keeps it while it is given the same ones: needles that differ in any one
// byte from the last ones are searched for, not the last ones again.
TEST(LineReaderSkip, NeedlesThatDifferInOneByteAreSearchedAnew) {
  TempDir dir;
  for (const size_t size : {2, 3, 7, 8, 9, 15, 16, 17, 24}) {
    const std::string first = "," + std::string(size - 1, 'a');
    for (size_t at = 0; at < size; ++at) {
      std::string other = first;
      other[at] = 'b';
      write_file(dir / "f.txt", "head\nx" + first + "\nfiller\ny" + first + "\nz" + other + "\n");
      LineReader reader;
      ASSERT_TRUE(open_line_reader(reader, dir / "f.txt"));
      std::string_view line;
      ASSERT_TRUE(skip_to_piece_with(reader, {first}) && read_line(reader, line));
      EXPECT_EQ(line, "x" + first + "\n");
      ASSERT_TRUE(skip_to_piece_with(reader, {first}) && read_line(reader, line));
      EXPECT_EQ(line, "y" + first + "\n");
      const bool found = skip_to_piece_with(reader, {other}) && read_line(reader, line);
      EXPECT_TRUE(found && line == "z" + other + "\n") << size << " bytes, differing at " << at;
      close_line_reader(reader);
    }
  }
}

// The same for needles of another length, the last ones a prefix of them or
// they a prefix of the last ones.
TEST(LineReaderSkip, NeedlesOfAnotherLengthAreSearchedAnew) {
  TempDir dir;
  const struct {
    std::string last, next, lines, found;
  } cases[] = {
      {",aaa", ",aaaa", "x,aaa\nw,aaa\nz,aaaa\n", "z,aaaa\n"},
      {",aaaaaaaa", ",aaaaaaaaa", "x,aaaaaaaa\nw,aaaaaaaa\nz,aaaaaaaaa\n", "z,aaaaaaaaa\n"},
      {",aaab", ",aaa", "x,aaab\nw,aab\nz,aaa\n", "z,aaa\n"},
  };
  for (const auto& c : cases) {
    write_file(dir / "f.txt", "head\n" + c.lines);
    LineReader reader;
    ASSERT_TRUE(open_line_reader(reader, dir / "f.txt"));
    std::string_view line;
    ASSERT_TRUE(skip_to_piece_with(reader, {c.last}) && read_line(reader, line));
    EXPECT_EQ(line, c.lines.substr(0, c.lines.find('\n') + 1));
    const bool found = skip_to_piece_with(reader, {c.next}) && read_line(reader, line);
    EXPECT_TRUE(found && line == c.found) << c.last << " then " << c.next << ": " << line;
    close_line_reader(reader);
  }
}

}  // namespace
