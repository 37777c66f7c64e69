#include "scan/vector_search.h"

#include "scan/needle_filter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// Vector searches: test a block of positions at once for a few bytes of the
// needle, and compare the rest only where all of them agree. For a date such
// as ",2002/12/15" this leaves few candidates even in a file where every line
// holds a date of the same month.

#include <cpuid.h>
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

// Whether sixteen readable bytes at at start with one of the needles: the
// bytes against two padded needles to a vector, where a needle matches when
// its half is all equal or ignored.
template <size_t count>
__attribute__((target("avx2"))) inline bool starts_with_padded(const char* at, const NeedleFilter& f) {
  const size_t needle_count = count != 0 ? count : f.needle_count;
  const __m256i text = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
  bool hit = false;
#pragma GCC unroll 4
  for (size_t k = 0; k < needle_count; k += 2) {
    const __m256i needles = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f.padded[k]));
    const __m256i ignored = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f.ignored[k]));
    const auto equal = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(text, needles), ignored)));
    hit |= (equal & 0xffff) == 0xffff;
    if (k + 1 < needle_count) hit |= equal >> 16 == 0xffff;
  }
  return hit;
}

// The cheap stage's constants, held in registers through the scan.
template <size_t ends>
struct CheapStage {
  size_t end_count;
  size_t end_offset[ends != 0 ? ends : most_filtered_needles];
  __m256i last[ends != 0 ? ends : most_filtered_needles];
  size_t mid;
  __m256i first;
  __m256i middle;
};

// The first stage at the 32 positions from p: a byte per position, all ones
// where the first byte, the middle and one of the ends agree.
template <size_t ends>
__attribute__((target("avx2"))) inline __m256i cheap_stage(const char* p, const CheapStage<ends>& c) {
  const size_t end_count = ends != 0 ? ends : c.end_count;
  __m256i any_end = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + c.end_offset[0])), c.last[0]);
#pragma GCC unroll 8
  for (size_t k = 1; k < end_count; ++k) {
    const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + c.end_offset[k]));
    any_end = _mm256_or_si256(any_end, _mm256_cmpeq_epi8(e, c.last[k]));
  }
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + c.mid));
  const __m256i both = _mm256_and_si256(_mm256_cmpeq_epi8(a, c.first), _mm256_cmpeq_epi8(m, c.middle));
  return _mm256_and_si256(both, any_end);
}

// The match among the 64 positions from p whose cheap stage is low and
// high, or nullptr; left bytes from p are readable.
template <size_t count>
__attribute__((target("avx2"))) inline const char* short_block_match(const char* p, const NeedleFilter& f, __m256i low,
                                                                     __m256i high) {
  uint64_t mask = static_cast<uint32_t>(_mm256_movemask_epi8(low)) |
                  uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(high))} << 32;
  for (; mask != 0; mask &= mask - 1) {
    const char* const at = p + __builtin_ctzll(mask);
    if (starts_with_padded<count>(at, f)) return at;
  }
  return nullptr;
}

// The same for needles longer than sixteen bytes. Apart from the scan: the
// call in it would make the scan keep its constants in memory.
__attribute__((target("avx2"), noinline)) const char* long_block_match(const char* p, size_t left,
                                                                      const std::vector<std::string>& needles,
                                                                      __m256i low, __m256i high) {
  uint64_t mask = static_cast<uint32_t>(_mm256_movemask_epi8(low)) |
                  uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(high))} << 32;
  for (; mask != 0; mask &= mask - 1) {
    const auto bit = static_cast<size_t>(__builtin_ctzll(mask));
    if (starts_with_any(p + bit, left - bit, needles)) return p + bit;
  }
  return nullptr;
}

// The filter of scan/needle_filter.h, thirty-two positions to a vector and
// two vectors to a test: the cheap stage, at five loads a vector for the
// forms of one date, runs over every byte, and a block where it finds a
// candidate (one in six of the bench's file for a day 5) is left for
// the full comparison. A second vector stage on such blocks (each needle's
// last bytes) cost more than comparing their candidates, and a stricter
// cheap stage (each needle's last two bytes) more than it saved. Ends and
// count are the numbers of distinct ends and of needles where the caller
// knows them, so that the loops over them unroll into registers; 0 where
// it does not.
template <size_t ends, size_t count, bool all_short>
__attribute__((target("avx2"))) const char* find_any_avx2(const char* text, size_t size, const AnyNeedles& any) {
  const NeedleFilter& f = any.filter;
  // In the vector loop sixteen bytes can be read at every candidate.
  const size_t reach = std::max<size_t>(f.longest, 16);
  size_t i = 0;
  if (size >= reach + 63) {
    CheapStage<ends> c;
    c.end_count = ends != 0 ? ends : f.end_count;
    for (size_t k = 0; k < c.end_count; ++k) {
      c.end_offset[k] = f.end_offset[k];
      c.last[k] = _mm256_set1_epi8(f.end_byte[k]);
    }
    c.mid = f.mid;
    c.first = _mm256_set1_epi8(f.first);
    c.middle = _mm256_set1_epi8(f.middle);
    const char* const last_block = text + size - (reach + 63);
    const char* p = text;
    for (; p <= last_block; p += 64) {
      const __m256i low = cheap_stage<ends>(p, c);
      const __m256i high = cheap_stage<ends>(p + 32, c);
      const __m256i either = _mm256_or_si256(low, high);
      if (_mm256_testz_si256(either, either)) continue;
      const char* const hit = all_short ? short_block_match<count>(p, f, low, high)
                                        : long_block_match(p, static_cast<size_t>(text + size - p), any.needles, low, high);
      if (hit) return hit;
    }
    i = static_cast<size_t>(p - text);
  }
  for (; i < size; ++i) {
    if (text[i] == f.first && starts_with_any(text + i, size - i, any.needles)) return text + i;
  }
  return nullptr;
}

// The test of scan/needle_filter.h at the needles' ends (by_ends), held in
// registers through the scan: all ones at the 32 ends from p whose last byte
// is the needles' and, for one tail, the two before it its bytes; for two,
// where those two give one of the tails' sums b ^ 2c, as in the portable
// search (scan/find_bytes.cc).
template <size_t tails>
struct EndStage {
  __m256i last;
  __m256i before[tails];
  __m256i third[tails];
  __m256i sum[tails];
};

template <size_t tails>
__attribute__((target("avx2"))) inline __m256i end_stage(const char* p, const EndStage<tails>& e) {
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 1));
  const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 2));
  __m256i any;
  if constexpr (tails == 1) {
    any = _mm256_and_si256(_mm256_cmpeq_epi8(b, e.before[0]), _mm256_cmpeq_epi8(c, e.third[0]));
  } else {
    const __m256i s = _mm256_xor_si256(b, _mm256_add_epi8(c, c));
    any = _mm256_cmpeq_epi8(s, e.sum[0]);
    for (size_t k = 1; k < tails; ++k) any = _mm256_or_si256(any, _mm256_cmpeq_epi8(s, e.sum[k]));
  }
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  return _mm256_and_si256(_mm256_cmpeq_epi8(a, e.last), any);
}

// The first needle that ends at one of the ends flagged in mask, the 64 from
// p. The longest needle that ends there starts first; one that starts still
// earlier ends later, within the longest needle's reach, and is looked for
// one start at a time. Sixteen bytes are readable from every start, and
// text[0, left) is the text.
__attribute__((target("avx2"), noinline)) const char* end_block_match(const char* text, size_t left, const char* p,
                                                                     uint64_t mask, const AnyNeedles& any) {
  const NeedleFilter& f = any.filter;
  for (; mask != 0; mask &= mask - 1) {
    const auto end = static_cast<size_t>(p - text) + static_cast<size_t>(__builtin_ctzll(mask));
    size_t start = left;
    for (size_t k = 0; k < f.needle_count; ++k) {
      const size_t length = any.needles[k].size();
      if (end + 1 < length || end + 1 - length >= start) continue;
      const size_t at = end + 1 - length;
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
      const __m128i needle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f.padded[k]));
      const __m128i ignored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f.ignored[k]));
      if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, needle), ignored)) == 0xffff) start = at;
    }
    if (start == left) continue;
    for (size_t at = end + 2 > f.longest ? end + 2 - f.longest : 0; at < start; ++at) {
      if (text[at] == f.first && starts_with_any(text + at, left - at, any.needles)) return text + at;
    }
    return text + start;
  }
  return nullptr;
}

// The search by the needles' ends, 32 ends to a vector and two vectors to a
// test. Its candidates are few (the bench's file: 13 k for a day 5, against
// 123 k of the test at the starts), and each costs a mispredicted branch.
template <size_t tails>
__attribute__((target("avx2"))) const char* find_any_by_ends(const char* text, size_t size, const AnyNeedles& any) {
  const NeedleFilter& f = any.filter;
  // Every needle ends at 2 or later; sixteen bytes are readable from the
  // start of every needle that ends in a block.
  size_t i = 2;
  if (size >= i + 63 + 16) {
    EndStage<tails> e;
    e.last = _mm256_set1_epi8(f.end_last);
    for (size_t k = 0; k < tails; ++k) {
      e.before[k] = _mm256_set1_epi8(f.tail_before[k]);
      e.third[k] = _mm256_set1_epi8(f.tail_third[k]);
      e.sum[k] = _mm256_set1_epi8(static_cast<char>(f.tail_before[k] ^ (f.tail_third[k] * 2)));
    }
    const char* const last_block = text + size - (63 + 16);
    const char* p = text + i;
    for (; p <= last_block; p += 64) {
      const __m256i low = end_stage<tails>(p, e);
      const __m256i high = end_stage<tails>(p + 32, e);
      const __m256i either = _mm256_or_si256(low, high);
      if (_mm256_testz_si256(either, either)) continue;
      const uint64_t mask = static_cast<uint32_t>(_mm256_movemask_epi8(low)) |
                            uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(high))} << 32;
      if (const char* hit = end_block_match(text, size, p, mask, any)) return hit;
    }
    // No needle ends before p.
    const auto tested = static_cast<size_t>(p - text);
    i = tested + 1 - std::min(tested + 1, f.longest);
  } else {
    i = 0;
  }
  for (; i < size; ++i) {
    if (text[i] == f.first && starts_with_any(text + i, size - i, any.needles)) return text + i;
  }
  return nullptr;
}

// A date has one, two or four written forms (a month or day "05" may be "5"),
// which end at one, two or three lengths.
const char* find_any_avx2_of(const char* text, size_t size, const AnyNeedles& any) {
  const NeedleFilter& f = any.filter;
  if (f.by_ends) return f.tail_count == 1 ? find_any_by_ends<1>(text, size, any) : find_any_by_ends<2>(text, size, any);
  if (!f.all_short) return find_any_avx2<0, 0, false>(text, size, any);
  if (f.end_count == 1 && f.needle_count == 1) return find_any_avx2<1, 1, true>(text, size, any);
  if (f.end_count == 2 && f.needle_count == 2) return find_any_avx2<2, 2, true>(text, size, any);
  if (f.end_count == 3 && f.needle_count == 4) return find_any_avx2<3, 4, true>(text, size, any);
  return find_any_avx2<0, 0, true>(text, size, any);
}

// What this CPU has, from two leaves of CPUID: the compiler's own check
// reads a dozen when the program starts, and in a virtual machine each one
// traps to the hypervisor (30 to 50 microseconds a run, measured).
struct CpuVectors {
  bool sse2 = false;
  bool avx2 = false;
};

CpuVectors cpu_vectors() {
  CpuVectors v;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return v;
  v.sse2 = (d & bit_SSE2) != 0;
  // AVX2 also needs the system to save the YMM registers (XCR0 bits 1, 2).
  if (!(c & bit_OSXSAVE) || !(c & bit_AVX)) return v;
  unsigned xcr0 = 0, high = 0;
  __asm__("xgetbv" : "=a"(xcr0), "=d"(high) : "c"(0));
  if ((xcr0 & 6) != 6 || !__get_cpuid_count(7, 0, &a, &b, &c, &d)) return v;
  v.avx2 = (b & bit_AVX2) != 0;
  return v;
}

const CpuVectors& this_cpu() {
  static const CpuVectors v = cpu_vectors();
  return v;
}

bool has_sse2() { return this_cpu().sse2; }

bool has_avx2() { return this_cpu().avx2; }

}  // namespace

bool vector_find_bytes(const char* text, size_t size, std::string_view needle, const char*& hit) {
  if (!has_sse2() || needle.size() < 3 || needle.size() > size) return false;
  hit = find_sse2(text, size, needle);
  return true;
}

bool vector_find_any(const char* text, size_t size, const AnyNeedles& needles, const char*& hit) {
  if (!has_avx2() || !needles.filtered) return false;
  hit = find_any_avx2_of(text, size, needles);
  return true;
}

// Without AVX2 the portable search still runs the SSE2 kernel, needle by
// needle, when every needle is long enough for it.
bool vector_search_serves(const std::vector<std::string>& needles) {
  if (has_avx2() && filter_suits(needles)) return true;
  if (!has_sse2() || needles.empty()) return false;
  return std::all_of(needles.begin(), needles.end(), [](const std::string& n) { return n.size() >= 3; });
}
