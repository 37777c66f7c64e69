#pragma once
// The pieces a file of these bytes arrives in, through the line reader.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "scan/line_reader.h"
#include "support/test_support.h"

inline std::vector<std::string> lines_of(const std::string& bytes) {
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
