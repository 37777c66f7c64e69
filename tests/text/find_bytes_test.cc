#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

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
        const char* expected = static_cast<const char*>(memmem(t.data() + from, t.size() - from, needle.data(), needle.size()));
        EXPECT_EQ(find_bytes(t.data() + from, t.size() - from, needle), expected) << round << " " << needle;
      }
    }
  }
  const char text[] = "abc";
  EXPECT_EQ(find_bytes(text, 3, ""), text);
  EXPECT_EQ(find_bytes(text, 3, "abcd"), nullptr);
}

}  // namespace
