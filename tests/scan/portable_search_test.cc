#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "scan/find_bytes.h"
#include "scan/vector_search.h"

namespace {

// Needle sets for the block filter of the portable search: each shares its
// first byte, as filter_suits asks.
struct NeedleCase {
  const char* what;
  std::vector<std::string> needles;
};

const NeedleCase needle_cases[] = {
    {"the four forms of a date", {",2002/01/05", ",2002/01/5", ",2002/1/05", ",2002/1/5"}},
    {"one date of two forms", {",2002/01/30", ",2002/1/30"}},
    {"two bytes", {",a"}},
    {"three bytes, the middle byte the first", {",,a"}},
    {"lengths 2 to 16 together", {",9", ",abc", ",abcdef/", ",abcdefghijklmn", ",abcdefghijklmno"}},
    {"a lane's length and one more", {",abcdefghijklmno", ",abcdefghijklmnop"}},
    {"one much longer than a lane", {",2002/01/05 and then more text"}},
    {"longer and shorter than a lane", {",2002/01/05,12:00,13:00,", ",2002/1/5"}},
    {"bytes from 0x80", {"\x82\xa0\xff", "\x82\xa0\x80\xfe\xff", "\x82\x9f"}},
    {"one the start of another", {",ab", ",abc", ",abcd"}},
    {"eight, ending alike at one length", {",10", ",20", ",30", ",40", ",50", ",60", ",70", ",80"}},
    {"the two forms of a day of one digit", {",2002/12/05", ",2002/12/5"}},
    {"one that holds another and ends later", {",a,b/5zb/5", ",b/5"}},
    {"the same, of two ends", {",q,b/5x/05", ",b/5"}},
    {"the same, ending one byte later", {",q,b/55", ",b/5"}},
    {"two ends with the same third byte", {",x1/5", ",x105"}},
    {"three ends in the same byte", {",a15", ",b25", ",c35"}},
};

// The needle with one byte changed that the filter may not look at, so that
// the text is full of candidates that fail in the end.
std::string decoy(const std::string& n, std::mt19937& rng) {
  std::string d = n;
  const size_t at = d.size() <= 2 ? d.size() - 1 : 1 + rng() % (d.size() - 2);
  d[at] = static_cast<char>(d[at] ^ 0x01);
  return d;
}

std::string background(size_t size, const std::vector<std::string>& needles, std::mt19937& rng) {
  std::string text;
  while (text.size() < size) {
    text += decoy(needles[rng() % needles.size()], rng);
    text.append(rng() % 3, needles[0][0]);
  }
  text.resize(size);
  return text;
}

// Every path against a plain search, on copies that end where their memory
// ends, so that a read past the end shows under the sanitizers, and that
// start at several alignments, since the blocks begin on a vector's. The
// copy at 0 starts where its memory starts, for a read before the text; at
// 14 the blocks of ends start two bytes in, the least the search by the
// ends allows.
void expect_agree(const std::string& text, const std::vector<std::string>& needles, const std::string& what) {
  size_t first = std::string_view::npos;
  for (const std::string& n : needles) first = std::min(first, text.find(n));
  for (const size_t shift : {0, 1, 2, 8, 14}) {
    const auto memory = std::make_unique<char[]>(shift + text.size());
    char* const copy = memory.get() + shift;
    std::copy(text.begin(), text.end(), copy);
    const char* expected = first == std::string_view::npos ? nullptr : copy + first;
    const std::string where = what + ", shifted by " + std::to_string(shift);
    EXPECT_EQ(portable_find_any(copy, text.size(), needles), expected) << where;
    EXPECT_EQ(find_any(copy, text.size(), needles), expected) << where;
    const char* kernel = nullptr;
    if (vector_find_any(copy, text.size(), any_needles(needles), kernel)) {
      EXPECT_EQ(kernel, expected) << where;
    }
  }
}

// Texts around the block (64 bytes) and the tail the blocks leave (up to 79
// bytes or the longest needle more): a needle planted at every position,
// the very end included, among decoys, and now and then a second one later.
TEST(PortableSearch, FindsTheFirstNeedleAtEveryPositionAroundTheBlocks) {
  std::mt19937 rng(5);
  const size_t sizes[] = {1, 2, 9, 15, 16, 17, 63, 64, 65, 78, 79, 80, 81, 95, 127, 128, 129, 143, 144, 145, 200};
  for (const NeedleCase& c : needle_cases) {
    ASSERT_TRUE(bulk_search_serves(c.needles)) << c.what;
    for (const size_t size : sizes) {
      for (const std::string& n : c.needles) {
        if (n.size() > size) continue;
        for (size_t at = 0; at + n.size() <= size; ++at) {
          std::string text = background(size, c.needles, rng);
          text.replace(at, n.size(), n);
          const std::string& other = c.needles[rng() % c.needles.size()];
          if (rng() % 4 == 0 && at + other.size() <= size) {
            text.replace(at + rng() % (size - other.size() - at + 1), other.size(), other);
          }
          expect_agree(text, c.needles, std::string(c.what) + ": " + n + " at " + std::to_string(at) + " of " +
                                            std::to_string(size));
        }
      }
    }
  }
}

// Decoys alone, and a needle cut short by the end of the text: what the
// filter lets through is compared in full, and never past the end.
TEST(PortableSearch, AgreesOnDecoysAndOnANeedleCutShortByTheEnd) {
  std::mt19937 rng(9);
  for (const NeedleCase& c : needle_cases) {
    for (const size_t size : {0, 1, 40, 64, 100, 1000, 5000}) {
      std::string text = background(size, c.needles, rng);
      expect_agree(text, c.needles, std::string(c.what) + ": decoys of " + std::to_string(size));
      for (const std::string& n : c.needles) {
        for (size_t cut = 1; cut < n.size(); ++cut) {
          expect_agree(text + n.substr(0, cut), c.needles,
                       std::string(c.what) + ": " + n + " cut to " + std::to_string(cut) + " after " +
                           std::to_string(size));
        }
      }
    }
  }
}

// The search by the ends may let through pairs of bytes other than a
// needle's before its last byte (those with the same sum b ^ 2c): each of
// them, ending some decoy of each form, is compared in full and passed over.
TEST(PortableSearch, BytesBeforeTheEndThatOnlyResembleANeedlesAreNotFound) {
  const std::vector<std::string> forms = {",2002/01/05", ",2002/01/5", ",2002/1/05", ",2002/1/5"};
  std::string text;
  for (const std::string& n : forms) {
    const auto b = static_cast<unsigned char>(n[n.size() - 2]);
    const auto c = static_cast<unsigned char>(n[n.size() - 3]);
    for (unsigned other = 0; other < 256; ++other) {
      const auto alike = static_cast<unsigned char>(b ^ ((2 * c) & 0xff) ^ ((2 * other) & 0xff));
      std::string decoy = n;
      decoy[n.size() - 3] = static_cast<char>(other);
      decoy[n.size() - 2] = static_cast<char>(alike);
      if (decoy != n) text += decoy + "\n";
    }
  }
  expect_agree(text, forms, "pairs alike in sum");
  expect_agree(text + forms[3], forms, "pairs alike in sum, then a needle");
}

}  // namespace
