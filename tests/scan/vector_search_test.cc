#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "scan/find_bytes.h"
#include "scan/vector_search.h"

namespace {

// The kernel's paths: the unrolled forms of one date (one, two and four
// needles), needles compared two to a vector (an odd count leaves the last
// alone), needles of two and of sixteen bytes, and longer ones, which are
// compared byte by byte.
const std::vector<std::vector<std::string>> needle_sets = {
    {",2002/01/05", ",2002/01/5", ",2002/1/05", ",2002/1/5"},
    {",2002/12/15"},
    {",2002/01/30", ",2002/1/30"},
    {",5"},
    {",2", ",/", ",5"},
    {",0123456789abcd/", ",0123456789abc/"},
    {",1/1", ",1/2", ",1/3", ",1/4", ",1/5"},
    {",a1", ",a2", ",a3", ",a4", ",a5", ",a6", ",a7", ",a8"},
    {",0123456789abcde/", ",01/"},
    {",0123456789abcdefghijklmn/x", ",0123456789abcdefghijklmn/"},
};

const char* first_of_any(std::string_view text, const std::vector<std::string>& needles) {
  size_t first = std::string_view::npos;
  for (const std::string& n : needles) first = std::min(first, text.find(n));
  return first == std::string_view::npos ? nullptr : text.data() + first;
}

bool has_kernel() {
  const char* hit = nullptr;
  return vector_find_any("", 0, any_needles(needle_sets[0]), hit);
}

// Every path against a plain search, on a copy that ends where the text
// does, so that a read past the end is a fault under the sanitizers.
void expect_any(const std::string& text, const std::vector<std::string>& needles, const std::string& what) {
  const std::vector<char> exact(text.begin(), text.end());
  const std::string_view view(exact.data(), exact.size());
  const char* expected = first_of_any(view, needles);
  const AnyNeedles any = any_needles(needles);
  const char* hit = nullptr;
  if (vector_find_any(view.data(), view.size(), any, hit)) {
    EXPECT_EQ(hit, expected) << what;
  }
  EXPECT_EQ(find_any(view.data(), view.size(), any), expected) << what;
  EXPECT_EQ(portable_find_any(view.data(), view.size(), any), expected) << what;
}

// n with one byte changed that neither the first byte, the shared middle
// nor the last is: it passes the cheap filter for n, and only the full
// comparison tells it from n.
std::string decoy_of(const std::string& n, std::mt19937& rng) {
  std::string d = n;
  if (n.size() < 3) return d + "~";
  const size_t at = 1 + rng() % (n.size() - 2);
  d[at] = d[at] == '9' ? '8' : '9';
  return d;
}

// A background of the needles' own bytes, where the filter finds many
// candidates, with decoys of the needles planted throughout.
std::string background(const std::vector<std::string>& needles, size_t size, std::mt19937& rng) {
  std::string alphabet = "\n";
  for (const std::string& n : needles) alphabet += n;
  std::string text(size, ' ');
  for (char& c : text) c = alphabet[rng() % alphabet.size()];
  for (size_t at = 0; at + 20 < size; at += 7 + rng() % 20) {
    const std::string d = decoy_of(needles[rng() % needles.size()], rng);
    text.replace(at, d.size(), d);
  }
  return text;
}

// A needle planted at every position of a text that spans several 64-byte
// blocks, among decoys: hits on both halves of a block and across its
// edges, in the vector loop and in the bytes after it.
TEST(VectorSearch, FindsTheFirstNeedleAtEveryPositionAmongDecoys) {
  std::mt19937 rng(17);
  for (const std::vector<std::string>& needles : needle_sets) {
    for (size_t at = 0; at < 240; ++at) {
      std::string text = background(needles, 260, rng);
      const std::string& n = needles[at % needles.size()];
      if (at + n.size() > text.size()) continue;
      text.replace(at, n.size(), n);
      expect_any(text, needles, n + " at " + std::to_string(at));
    }
  }
  if (!has_kernel()) GTEST_SKIP() << "this CPU has no AVX2: only the portable path was compared";
}

// A text that ends with a needle, for every size around the last block the
// vector loop takes: the match is in the last bytes the search may read.
TEST(VectorSearch, FindsANeedleThatEndsTheText) {
  std::mt19937 rng(19);
  for (const std::vector<std::string>& needles : needle_sets) {
    for (const std::string& n : needles) {
      for (size_t size = n.size(); size < n.size() + 160; ++size) {
        std::string text = background(needles, size, rng);
        // No earlier hit, so that the one at the end is the one to find.
        for (const std::string& other : needles) {
          for (size_t k = text.find(other); k != std::string::npos; k = text.find(other)) text[k] = ' ';
        }
        text.replace(size - n.size(), n.size(), n);
        expect_any(text, needles, n + " ending " + std::to_string(size) + " bytes");
      }
    }
  }
  if (!has_kernel()) GTEST_SKIP() << "this CPU has no AVX2: only the portable path was compared";
}

// Decoys alone: each differs from a needle in one byte that only the full
// comparison looks at, so nothing is found.
TEST(VectorSearch, DecoysAloneAreNotFound) {
  std::mt19937 rng(23);
  for (const std::vector<std::string>& needles : needle_sets) {
    for (int round = 0; round < 40; ++round) {
      std::string text;
      while (text.size() < 600) text += decoy_of(needles[rng() % needles.size()], rng) + (rng() % 3 ? "" : "\n");
      for (const std::string& n : needles) {
        for (size_t k = text.find(n); k != std::string::npos; k = text.find(n)) text[k] = ' ';
      }
      expect_any(text, needles, "decoys, round " + std::to_string(round));
    }
  }
  if (!has_kernel()) GTEST_SKIP() << "this CPU has no AVX2: only the portable path was compared";
}

// The kernels run wherever this CPU has their instructions, as the
// compiler's own check of the CPU finds, and nowhere in a build without them.
TEST(VectorSearch, KernelsRunWhereThisCpuHasTheirInstructions) {
  constexpr bool built = MEROLIN_X86_KERNELS;
  const char* hit = nullptr;
#if defined(__x86_64__) || defined(__i386__)
  EXPECT_EQ(vector_find_bytes("abc", 3, "abc", hit), built && __builtin_cpu_supports("sse2"));
  EXPECT_EQ(has_kernel(), built && __builtin_cpu_supports("avx2"));
#else
  EXPECT_FALSE(built || vector_find_bytes("abc", 3, "abc", hit) || has_kernel());
#endif
}

}  // namespace
