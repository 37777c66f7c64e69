#include "scan/needle_filter.h"

#include <algorithm>

bool filter_suits(const std::vector<std::string>& needles) {
  if (needles.empty() || needles.size() > most_filtered_needles) return false;
  return std::all_of(needles.begin(), needles.end(),
                     [&](const std::string& n) { return n.size() >= 2 && n.front() == needles[0].front(); });
}

NeedleFilter needle_filter(const std::vector<std::string>& needles) {
  NeedleFilter f;
  size_t shortest = needles[0].size();
  size_t shared = needles[0].size();  // the prefix they all share
  for (const std::string& n : needles) {
    f.longest = std::max(f.longest, n.size());
    shortest = std::min(shortest, n.size());
    size_t k = 0;
    while (k < shared && k < n.size() && n[k] == needles[0][k]) ++k;
    shared = k;
    const size_t offset = n.size() - 1;
    size_t e = 0;
    while (e < f.end_count && !(f.end_offset[e] == offset && f.end_byte[e] == n.back())) ++e;
    if (e == f.end_count) {
      f.end_offset[e] = offset;
      f.end_byte[e] = n.back();
      ++f.end_count;
    }
  }
  // The last byte of the shared prefix ("/" after the year); for a single
  // needle, its second-to-last byte.
  f.first = needles[0][0];
  f.mid = std::min(shared, shortest - 1) - 1;
  f.middle = needles[0][f.mid];
  f.needle_count = needles.size();
  f.all_short = f.longest <= 16;
  for (size_t k = 0; f.all_short && k < needles.size(); ++k) {
    std::copy(needles[k].begin(), needles[k].end(), f.padded[k]);
    std::fill(f.ignored[k] + needles[k].size(), f.ignored[k] + 16, '\xff');
  }
  f.by_ends = f.all_short && shortest >= 3;
  f.end_last = needles[0].back();
  for (size_t n = 0; f.by_ends && n < needles.size(); ++n) {
    const std::string& needle = needles[n];
    const char before = needle[needle.size() - 2];
    const char third = needle[needle.size() - 3];
    size_t k = 0;
    while (k < f.tail_count && !(f.tail_before[k] == before && f.tail_third[k] == third)) ++k;
    if (needle.back() != f.end_last || k == most_tails) {
      f.by_ends = false;
    } else if (k == f.tail_count) {
      f.tail_before[k] = before;
      f.tail_third[k] = third;
      ++f.tail_count;
    }
  }
  return f;
}

AnyNeedles any_needles(const std::vector<std::string>& needles) {
  AnyNeedles any{needles, filter_suits(needles), {}};
  if (any.filtered) any.filter = needle_filter(needles);
  return any;
}

bool starts_with_any(const char* at, size_t left, const std::vector<std::string>& needles) {
  // Byte by byte and from the end: a candidate shares the date's prefix with
  // the needles (the year of every line) but rarely its end, where a call of
  // memcmp would cost more than the comparison.
  for (const std::string& n : needles) {
    if (n.size() > left) continue;
    size_t k = n.size();
    while (k > 1 && at[k - 1] == n[k - 1]) --k;
    if (k == 1) return true;
  }
  return false;
}
