#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "text/find_bytes.h"

namespace {

// The vector search must find exactly what a plain search finds, at every
// alignment and near both ends of the text.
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
        const size_t at = t.find(needle, from);
        const char* expected = at == std::string::npos ? nullptr : t.data() + at;
        EXPECT_EQ(find_bytes(t.data() + from, t.size() - from, needle), expected) << round << " " << needle;
      }
    }
  }
  const char text[] = "abc";
  EXPECT_EQ(find_bytes(text, 3, ""), text);
  EXPECT_EQ(find_bytes(text, 3, "abcd"), nullptr);
}

// The day table searches for all written forms of a date at once.
TEST(FindBytes, AnyOfSeveralNeedlesIsTheEarliestOfEach) {
  std::mt19937 rng(11);
  const std::string alphabet = ",/0125\n";
  const std::vector<std::vector<std::string>> sets = {
      {",2002/01/05", ",2002/01/5", ",2002/1/05", ",2002/1/5"}, {",2002/12/15"}, {",/"}, {"ab", ",2"}};
  for (int round = 0; round < 1200; ++round) {
    const std::vector<std::string>& needles = sets[round % sets.size()];
    std::string text(rng() % 600, ' ');
    for (char& c : text) c = alphabet[rng() % alphabet.size()];
    for (int k = 0; k < 3 && !text.empty(); ++k) {
      const std::string& n = needles[rng() % needles.size()];
      if (text.size() >= n.size()) text.replace(rng() % (text.size() - n.size() + 1), n.size(), n);
    }
    const char* expected = nullptr;
    for (const std::string& n : needles) {
      const size_t at = text.find(n);
      const char* hit = at == std::string::npos ? nullptr : text.data() + at;
      if (hit && (!expected || hit < expected)) expected = hit;
    }
    EXPECT_EQ(find_any(text.data(), text.size(), needles), expected) << round;
  }
}

}  // namespace
