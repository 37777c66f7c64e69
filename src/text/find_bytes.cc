#include "text/find_bytes.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MEROLIN_X86 1
#endif

namespace {

const char* find_plain(const char* text, size_t size, std::string_view needle) {
  return static_cast<const char*>(memmem(text, size, needle.data(), needle.size()));
}

#if MEROLIN_X86
// Vector search: test a block of positions at once for the needle's first,
// second-to-last and last byte, and compare the rest only where all three
// agree. For a date such as ",2002/12/15" this leaves few candidates even in
// a file where every line holds a date of the same month.

// Remaining starts below end, one at a time.
const char* finish(const char* text, size_t i, size_t end, std::string_view needle) {
  for (; i < end; ++i) {
    if (text[i] == needle.front() && std::memcmp(text + i + 1, needle.data() + 1, needle.size() - 1) == 0) {
      return text + i;
    }
  }
  return nullptr;
}

__attribute__((target("avx2"))) const char* find_avx2(const char* text, size_t size, std::string_view needle) {
  const size_t n = needle.size();
  const __m256i first = _mm256_set1_epi8(needle[0]);
  const __m256i before_last = _mm256_set1_epi8(needle[n - 2]);
  const __m256i last = _mm256_set1_epi8(needle[n - 1]);
  const size_t end = size - n + 1;
  size_t i = 0;
  for (; i + 32 <= end; i += 32) {
    const auto* p = text + i;
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + n - 2));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + n - 1));
    const __m256i hits = _mm256_and_si256(_mm256_cmpeq_epi8(a, first),
                                          _mm256_and_si256(_mm256_cmpeq_epi8(b, before_last), _mm256_cmpeq_epi8(c, last)));
    auto mask = static_cast<unsigned>(_mm256_movemask_epi8(hits));
    while (mask != 0) {
      const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
      if (std::memcmp(p + bit + 1, needle.data() + 1, n - 3) == 0) return p + bit;
      mask &= mask - 1;
    }
  }
  return finish(text, i, end, needle);
}

const char* find_sse2(const char* text, size_t size, std::string_view needle) {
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

bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
#endif

}  // namespace

const char* find_bytes(const char* text, size_t size, std::string_view needle) {
  const size_t n = needle.size();
  if (n == 0) return text;
  if (n > size) return nullptr;
#if MEROLIN_X86
  if (n >= 3) return has_avx2() ? find_avx2(text, size, needle) : find_sse2(text, size, needle);
#endif
  return find_plain(text, size, needle);
}
