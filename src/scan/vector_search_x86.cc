#include "scan/vector_search.h"

#include <algorithm>
#include <cstring>

// Vector searches: test a block of positions at once for a few bytes of the
// needle, and compare the rest only where all of them agree. For a date such
// as ",2002/12/15" this leaves few candidates even in a file where every line
// holds a date of the same month.

#include <immintrin.h>

namespace {

// Remaining starts below end, one at a time.
const char* finish(const char* text, size_t i, size_t end, std::string_view needle) {
  for (; i < end; ++i) {
    if (text[i] == needle.front() && std::memcmp(text + i + 1, needle.data() + 1, needle.size() - 1) == 0) {
      return text + i;
    }
  }
  return nullptr;
}

// Sixteen positions at a time for the needle's first, second-to-last and
// last byte.
__attribute__((target("sse2"))) const char* find_sse2(const char* text, size_t size, std::string_view needle) {
  const size_t n = needle.size();
  const __m128i first = _mm_set1_epi8(needle[0]);
  const __m128i before_last = _mm_set1_epi8(needle[n - 2]);
  const __m128i last = _mm_set1_epi8(needle[n - 1]);
  const size_t end = size - n + 1;
  size_t i = 0;
  for (; i + 16 <= end; i += 16) {
    const auto* p = text + i;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 2));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 1));
    const __m128i hits =
        _mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_and_si128(_mm_cmpeq_epi8(b, before_last), _mm_cmpeq_epi8(c, last)));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    while (mask != 0) {
      const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
      if (std::memcmp(p + bit + 1, needle.data() + 1, n - 3) == 0) return p + bit;
      mask &= mask - 1;
    }
  }
  return finish(text, i, end, needle);
}

// Byte by byte: the needles are a date's few bytes, and most candidates
// differ early, where a call of memcmp would cost more than the comparison.
bool starts_with_any(const char* at, size_t left, const std::vector<std::string>& needles) {
  for (const std::string& n : needles) {
    if (n.size() > left) continue;
    size_t k = 1;  // the first byte is the candidate's, shared by all
    while (k < n.size() && at[k] == n[k]) ++k;
    if (k == n.size()) return true;
  }
  return false;
}

constexpr size_t max_any_needles = 8;

// Thirty-two positions at a time, for up to eight needles of at least two
// bytes that share their first byte (the comma before a date): a position is
// a candidate where that byte, one more byte they share, and for some needle
// its last two bytes at that needle's length agree. For the written forms of
// one date ("/5" or "05" at three lengths) that leaves few candidates other
// than the hits, even where every line holds a date of the same year. Count
// is the number of needles where the caller knows it, so that the loops over
// them unroll into registers; 0 where it does not.
template <size_t count>
__attribute__((target("avx2"))) const char* find_any_avx2(const char* text, size_t size,
                                                          const std::vector<std::string>& needles) {
  const size_t needle_count = count != 0 ? count : needles.size();
  size_t longest = 0;
  size_t shortest = needles[0].size();
  for (const std::string& n : needles) {
    longest = std::max(longest, n.size());
    shortest = std::min(shortest, n.size());
  }
  // The shared filter byte: the last of the prefix they all share ("/" after
  // the year); for a single needle, its second-to-last byte.
  size_t shared = needles[0].size();
  for (const std::string& n : needles) {
    size_t k = 0;
    while (k < shared && k < n.size() && n[k] == needles[0][k]) ++k;
    shared = k;
  }
  const size_t mid = std::min(shared, shortest - 1) - 1;
  const __m256i first = _mm256_set1_epi8(needles[0][0]);
  const __m256i middle = _mm256_set1_epi8(needles[0][mid]);
  size_t i = 0;
  if (size >= longest + 31) {
    __m256i last[max_any_needles];
    __m256i before_last[max_any_needles];
    size_t offset[max_any_needles];
    for (size_t k = 0; k < needle_count; ++k) {
      const std::string& n = needles[k];
      last[k] = _mm256_set1_epi8(n[n.size() - 1]);
      before_last[k] = _mm256_set1_epi8(n[n.size() - 2]);
      offset[k] = n.size() - 2;
    }
    for (; i + 31 + longest <= size; i += 32) {
      const char* p = text + i;
      __m256i ends = _mm256_setzero_si256();
#pragma GCC unroll 8
      for (size_t k = 0; k < needle_count; ++k) {
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + offset[k]));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + offset[k] + 1));
        ends = _mm256_or_si256(ends,
                               _mm256_and_si256(_mm256_cmpeq_epi8(b, before_last[k]), _mm256_cmpeq_epi8(c, last[k])));
      }
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + mid));
      const __m256i both = _mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(m, middle));
      auto mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(both, ends)));
      while (mask != 0) {
        const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
        if (starts_with_any(p + bit, size - i - bit, needles)) return p + bit;
        mask &= mask - 1;
      }
    }
  }
  for (; i < size; ++i) {
    if (text[i] == needles[0][0] && starts_with_any(text + i, size - i, needles)) return text + i;
  }
  return nullptr;
}

// A date has one, two or four written forms (a month or day "05" may be "5").
const char* find_any_avx2_of(const char* text, size_t size, const std::vector<std::string>& needles) {
  switch (needles.size()) {
    case 1: return find_any_avx2<1>(text, size, needles);
    case 2: return find_any_avx2<2>(text, size, needles);
    case 4: return find_any_avx2<4>(text, size, needles);
    default: return find_any_avx2<0>(text, size, needles);
  }
}

bool suits_avx2(const std::vector<std::string>& needles) {
  if (needles.empty() || needles.size() > max_any_needles) return false;
  for (const std::string& n : needles) {
    if (n.size() < 2 || n.front() != needles[0].front()) return false;
  }
  return true;
}

bool has_sse2() {
  static const bool has = __builtin_cpu_supports("sse2");
  return has;
}

bool has_avx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

}  // namespace

bool vector_find_bytes(const char* text, size_t size, std::string_view needle, const char*& hit) {
  if (!has_sse2() || needle.size() < 3 || needle.size() > size) return false;
  hit = find_sse2(text, size, needle);
  return true;
}

bool vector_find_any(const char* text, size_t size, const std::vector<std::string>& needles,
                     const char*& hit) {
  if (!has_avx2() || !suits_avx2(needles)) return false;
  hit = find_any_avx2_of(text, size, needles);
  return true;
}

// Without AVX2 the portable search still runs the SSE2 kernel, needle by
// needle, when every needle is long enough for it.
bool vector_search_serves(const std::vector<std::string>& needles) {
  if (has_avx2() && suits_avx2(needles)) return true;
  if (!has_sse2() || needles.empty()) return false;
  return std::all_of(needles.begin(), needles.end(), [](const std::string& n) { return n.size() >= 3; });
}
