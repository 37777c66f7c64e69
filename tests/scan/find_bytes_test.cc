#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "scan/vector_search.h"
#include "scan/find_bytes.h"

namespace {

// What every path must find: the earliest start of any needle.
const char* first_of_any(const std::string& text, const std::vector<std::string>& needles) {
  size_t first = std::string_view::npos;
  for (const std::string& n : needles) first = std::min(first, std::string_view(text).find(n));
  return first == std::string_view::npos ? nullptr : text.data() + first;
}

// The vector search and the portable one must find exactly what a plain
// search finds, at every alignment and near both ends of the text.
TEST(FindBytes, AgreesWithAPlainSearch) {
  std::mt19937 rng(7);
  const std::string alphabet = ",/0125\n";
  const std::string needles[] = {",2002/12/15", ",2002/12/5", "ab", "a", ",//", std::string("\0\x83,", 3)};
  for (int round = 0; round < 400; ++round) {
    std::string text(rng() % 200, ' ');
    for (char& c : text) c = alphabet[rng() % alphabet.size()];
    for (const std::string& needle : needles) {
      std::string t = text;
      if (round % 3 == 0 && t.size() >= needle.size()) t.replace(rng() % (t.size() - needle.size() + 1), needle.size(), needle);
      for (size_t from = 0; from < std::min<size_t>(t.size(), 40); from += 7) {
        const size_t at = std::string_view(t).find(needle, from);
        const char* expected = at == std::string_view::npos ? nullptr : t.data() + at;
        EXPECT_EQ(find_bytes(t.data() + from, t.size() - from, needle), expected) << round << " " << needle;
        EXPECT_EQ(portable_find_bytes(t.data() + from, t.size() - from, needle), expected) << round << " " << needle;
      }
    }
  }
  const char text[] = "abc";
  EXPECT_EQ(find_bytes(text, 3, ""), text);
  EXPECT_EQ(find_bytes(text, 3, "abcd"), nullptr);
  EXPECT_EQ(portable_find_bytes(text, 3, ""), text);
  EXPECT_EQ(portable_find_bytes(text, 3, "abcd"), nullptr);
}

// The AVX2 kernel is unrolled for one, two and four needles and general for
// other counts; two-byte needles test their first byte as the second-to-last.
const std::vector<std::vector<std::string>> needle_sets = {
    {",2002/01/05", ",2002/01/5", ",2002/1/05", ",2002/1/5"},
    {",2002/12/15"},
    {",2002/01/30", ",2002/1/30"},
    {",2002/01/05", ",2002/1/05", ",2002/1/5"},
    {",/"},
    {",/", ",2", ",5"},
    {"ab", ",2"},
    // A one-byte needle, which the block filter cannot take.
    {",", ",2"},
    // The third agrees with the first past the prefix that all three share.
    {",20/", ",25/", ",20/1"}};

// Both paths of the search for several needles, the vector kernel where this
// CPU has it, against the plain search.
void expect_any(const std::string& text, const std::vector<std::string>& needles, const std::string& what) {
  const char* expected = first_of_any(text, needles);
  EXPECT_EQ(find_any(text.data(), text.size(), needles), expected) << what;
  EXPECT_EQ(portable_find_any(text.data(), text.size(), needles), expected) << what;
  const char* vector_hit = nullptr;
  if (vector_find_any(text.data(), text.size(), any_needles(needles), vector_hit)) {
    EXPECT_EQ(vector_hit, expected) << what;
  }
}

// The day table searches for all written forms of a date at once.
TEST(FindBytes, AnyOfSeveralNeedlesIsTheEarliestOfEach) {
  std::mt19937 rng(11);
  const std::string alphabet = ",/0125\n";
  for (int round = 0; round < 1200; ++round) {
    const std::vector<std::string>& needles = needle_sets[round % needle_sets.size()];
    std::string text(rng() % (round % 10 == 0 ? 40000 : 600), ' ');
    for (char& c : text) c = alphabet[rng() % alphabet.size()];
    for (int k = 0; k < 3 && !text.empty(); ++k) {
      const std::string& n = needles[rng() % needles.size()];
      if (text.size() >= n.size()) text.replace(rng() % (text.size() - n.size() + 1), n.size(), n);
    }
    expect_any(text, needles, "round " + std::to_string(round));
  }
}

// The portable search goes block by block (4096 bytes, then doubling): a
// needle that starts in one block and ends in the next is still found, and
// found first. The text holds no comma elsewhere, so each planted needle is
// the earliest hit.
TEST(FindBytes, BothPathsFindNeedlesAcrossTheBlockEdges) {
  const char* vector_hit = nullptr;
  const bool has_kernel = vector_find_any("", 0, any_needles(needle_sets[0]), vector_hit);
  std::mt19937 rng(13);
  std::string background(40000, ' ');
  for (char& c : background) c = "/0125\n"[rng() % 6];
  for (const std::vector<std::string>& needles : needle_sets) {
    for (const size_t edge : {4096, 4096 + 8192, 4096 + 8192 + 16384}) {
      for (const std::string& n : needles) {
        for (size_t before = 0; before <= n.size(); ++before) {
          std::string text = background;
          text.replace(edge - before, n.size(), n);
          text.replace(edge + 100, n.size(), n);  // a later hit must not win
          expect_any(text, needles, n + " starting " + std::to_string(before) + " bytes before " + std::to_string(edge));
        }
      }
    }
  }
  if (!has_kernel) GTEST_SKIP() << "this CPU has no AVX2: only the portable path was compared";
}

}  // namespace
