#include <gtest/gtest.h>
#include <unistd.h>

#include <random>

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

// The pieces a 1024-byte line buffer reads, for files of any size.
std::vector<std::string> model_pieces(const std::string& bytes) {
  std::vector<std::string> pieces;
  for (size_t at = 0; at < bytes.size();) {
    const size_t lf = bytes.find('\n', at);
    const size_t size = std::min(lf == std::string::npos ? bytes.size() - at : lf - at + 1, line_piece_limit);
    const std::string piece = bytes.substr(at, size);
    pieces.push_back(piece.substr(0, piece.find('\0')));
    at += size;
  }
  return pieces;
}

// Files large enough to be mapped are read a window at a time: pieces that
// cross a window's end, long lines and NUL bytes arrive as from a read.
TEST(TextFiles, LargeFilesReadAsSmallOnes) {
  std::mt19937 rng(5);
  std::string bytes;
  while (bytes.size() < 2600 * 1024) {  // over two windows
    const size_t size = rng() % 8 == 0 ? 900 + rng() % 1400 : rng() % 60;
    std::string line(size, 'a' + static_cast<char>(rng() % 26));
    if (size > 3 && rng() % 50 == 0) line[rng() % size] = '\0';
    bytes += line + (rng() % 10 == 0 ? "\r\n" : "\n");
  }
  bytes += "last line without an end";
  EXPECT_EQ(lines_of(bytes), model_pieces(bytes));
}

// A file cut short by another process while it is read: what was read stays,
// and the rest reads as NUL bytes (empty texts) up to the size it had, not as
// a bus error that ends the run.
TEST(TextFiles, AFileCutShortWhileReadEndsInEmptyPieces) {
  TempDir dir;
  std::string bytes;
  for (int i = 0; bytes.size() < 2 * 1024 * 1024; ++i) bytes += "line " + std::to_string(i) + "\n";
  write_file(dir / "f.txt", bytes);
  LineReader reader;
  ASSERT_TRUE(open_line_reader(reader, dir / "f.txt"));
  std::string_view line;
  ASSERT_TRUE(read_line(reader, line));
  EXPECT_EQ(line, "line 0\n");
  constexpr size_t kept = 300 * 1024;
  ASSERT_EQ(::truncate((dir / "f.txt").c_str(), kept), 0);
  std::vector<std::string> rest;
  while (read_line(reader, line)) rest.emplace_back(line);
  close_line_reader(reader);
  const std::vector<std::string> pieces = model_pieces(bytes.substr(0, kept));
  ASSERT_GT(rest.size(), pieces.size());
  // The line the cut went through ends where the file now ends.
  EXPECT_TRUE(std::equal(pieces.begin() + 1, pieces.end() - 1, rest.begin()));
  EXPECT_EQ(rest[pieces.size() - 2], pieces.back());
  EXPECT_TRUE(std::all_of(rest.begin() + static_cast<long>(pieces.size()) - 1, rest.end(),
                          [](const std::string& p) { return p.empty(); }));
}

// A mapped file's pages stay the reader's only while it is open.
TEST(TextFiles, ClosingAReaderGivesItsMappingBack) {
  TempDir dir;
  write_file(dir / "mapped.txt", std::string(2 * 1024 * 1024, 'x') + "\n");
  const auto mapped = [&]() { return read_file("/proc/self/maps").find(dir / "mapped.txt") != std::string::npos; };
  LineReader reader;
  ASSERT_TRUE(open_line_reader(reader, dir / "mapped.txt"));
  std::string_view line;
  ASSERT_TRUE(read_line(reader, line));
  EXPECT_TRUE(mapped());
  close_line_reader(reader);
  EXPECT_FALSE(mapped());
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
