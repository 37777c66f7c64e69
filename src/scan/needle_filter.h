#pragma once
#include <cstddef>
#include <string>
#include <vector>

// The filter of the block searches (the AVX2 kernel and the portable one)
// for a few needles that share their first byte, as the written forms of a
// date do (the comma before it): a position is a candidate where that byte,
// one more byte they all share, and some needle's last byte at that
// needle's length agree. Only candidates are compared in full; for the forms
// of one date they are few even where every line holds a date of the same
// month.

constexpr size_t most_filtered_needles = 8;
constexpr size_t most_tails = 2;

struct NeedleFilter {
  size_t longest = 0;
  char first = 0;
  size_t mid = 0;  // where every needle has the byte middle
  char middle = 0;
  // One per distinct pair of length and last byte: the forms of one date
  // end in the same digit, at three lengths at most.
  size_t end_offset[most_filtered_needles] = {};
  char end_byte[most_filtered_needles] = {};
  size_t end_count = 0;
  // The kernel's comparison of a candidate with every needle at once, two
  // needles to a vector: each needle padded to sixteen bytes, and 0xff in
  // ignored where a padding byte is (all_short: every needle fits).
  size_t needle_count = 0;
  bool all_short = false;
  char padded[most_filtered_needles][16] = {};
  char ignored[most_filtered_needles][16] = {};
  // The test at the needles' ends, where they all fit a vector and end in
  // the same byte after one or two pairs of bytes (the forms of a date: "1/5"
  // and "/05" for the fifth of January): a position is a candidate end where
  // its last three bytes are a needle's (for two tails, where the two before
  // the last add up as one of them does, b ^ 2c: one comparison a tail, and
  // the few other pairs with the same sum are compared in full). Unlike
  // the test at the starts, it passes no other date of the month, and the
  // candidates it does pass, each a mispredicted branch, cost more than its
  // operations.
  bool by_ends = false;
  char end_last = 0;
  size_t tail_count = 0;
  char tail_before[most_tails] = {};  // the byte before the last
  char tail_third[most_tails] = {};   // the one before that
};

// At most most_filtered_needles needles of at least two bytes, all with the
// same first byte.
bool filter_suits(const std::vector<std::string>& needles);

// The filter of needles that suit it.
NeedleFilter needle_filter(const std::vector<std::string>& needles);

// Needles with what the searches need to know of them, worked out once for
// the many searches of one file.
struct AnyNeedles {
  std::vector<std::string> needles;
  bool filtered = false;  // filter_suits
  NeedleFilter filter;    // when filtered
};

AnyNeedles any_needles(const std::vector<std::string>& needles);

// Whether the left bytes at at start with one of the needles, whose first
// byte at has already been found to hold.
bool starts_with_any(const char* at, size_t left, const std::vector<std::string>& needles);
