#include "scan/find_bytes.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>

#include "scan/needle_filter.h"
#include "scan/vector_search.h"

namespace {

// A Horspool search: the same on every C library, and fast where needles
// are a date's ten bytes.
const char* find_plain(const char* text, size_t size, std::string_view needle) {
  const char* const end = text + size;
  const char* hit = std::search(text, end, std::boyer_moore_horspool_searcher(needle.begin(), needle.end()));
  return hit == end ? nullptr : hit;
}

}  // namespace

const char* portable_find_bytes(const char* text, size_t size, std::string_view needle) {
  if (needle.empty()) return text;
  if (needle.size() > size) return nullptr;
  return find_plain(text, size, needle);
}

const char* find_bytes(const char* text, size_t size, std::string_view needle) {
  const char* hit = nullptr;
  if (vector_find_bytes(text, size, needle, hit)) return hit;
  return portable_find_bytes(text, size, needle);
}

namespace {

// Sixteen bytes compared lane by lane: GCC and Clang lower this to the
// vectors of the CPU they build for (SSE2 on x86-64), to words elsewhere.
using Lanes = unsigned char __attribute__((vector_size(16)));
using LaneWords = uint64_t __attribute__((vector_size(16)));
constexpr size_t lane_count = sizeof(Lanes);

Lanes load_lanes(const unsigned char* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

Lanes splat(char c) { return Lanes{} + static_cast<unsigned char>(c); }

// All ones where a equals b, zero elsewhere.
Lanes equal(Lanes a, Lanes b) { return reinterpret_cast<Lanes>(a == b); }

bool any_lane(Lanes v) {
  const auto w = reinterpret_cast<LaneWords>(v);
  return (w[0] | w[1]) != 0;
}

// Whether sixteen readable bytes at at start with one of the needles, for
// needles that all fit in a vector (f.all_short): one comparison each.
bool starts_with_short(const unsigned char* at, const NeedleFilter& f) {
  const Lanes text = load_lanes(at);
  for (size_t k = 0; k < f.needle_count; ++k) {
    const auto* const padded = reinterpret_cast<const unsigned char*>(f.padded[k]);
    const auto* const ignored = reinterpret_cast<const unsigned char*>(f.ignored[k]);
    if (!any_lane((text ^ load_lanes(padded)) & ~load_lanes(ignored))) return true;
  }
  return false;
}

// The filter of scan/needle_filter.h as lanes, for sixteen positions at a
// time. Count is the number of distinct ends where the caller knows it, so
// that their loop unrolls into registers; 0 where it does not.
template <size_t count>
struct LaneFilter {
  Lanes first;
  Lanes middle;
  size_t mid;
  size_t end_count;
  size_t end_offset[most_filtered_needles];
  Lanes last[most_filtered_needles];

  explicit LaneFilter(const NeedleFilter& f)
      : first(splat(f.first)), middle(splat(f.middle)), mid(f.mid), end_count(count != 0 ? count : f.end_count) {
    for (size_t k = 0; k < end_count; ++k) {
      end_offset[k] = f.end_offset[k];
      last[k] = splat(f.end_byte[k]);
    }
  }

  // All ones at the candidates among the sixteen positions from p.
  Lanes candidates(const unsigned char* p) const {
    const size_t ends = count != 0 ? count : end_count;
    Lanes end = equal(load_lanes(p + end_offset[0]), last[0]);
    for (size_t k = 1; k < ends; ++k) end |= equal(load_lanes(p + end_offset[k]), last[k]);
    return equal(load_lanes(p), first) & equal(load_lanes(p + mid), middle) & end;
  }
};

// One bit for each lane of a word of flags (lanes all ones or zero), in the
// order of the lanes: the lanes' bits are summed into the top byte.
uint64_t lane_bits(uint64_t flags) {
  constexpr uint64_t pick = std::endian::native == std::endian::little ? 0x8040201008040201 : 0x0102040810204080;
  return (flags & pick) * 0x0101010101010101 >> 56;
}

// The 64 flags of a block's four vectors as bits, in the order of the
// positions.
inline uint64_t block_flags(Lanes h0, Lanes h1, Lanes h2, Lanes h3) {
  const LaneWords words[] = {reinterpret_cast<LaneWords>(h0), reinterpret_cast<LaneWords>(h1),
                             reinterpret_cast<LaneWords>(h2), reinterpret_cast<LaneWords>(h3)};
  uint64_t flags = 0;
  for (size_t w = 0; w < 8; ++w) flags |= lane_bits(words[w / 2][w % 2]) << (w * 8);
  return flags;
}

// The first needle at a candidate flagged in the 64 positions from i. Inline
// in the block loop: a call costs more than the registers it would spare.
inline const char* block_hit(const char* text, size_t size, size_t i, Lanes h0, Lanes h1, Lanes h2, Lanes h3,
                             const std::vector<std::string>& needles, const NeedleFilter& f) {
  const auto* const bytes = reinterpret_cast<const unsigned char*>(text);
  for (uint64_t flags = block_flags(h0, h1, h2, h3); flags != 0; flags &= flags - 1) {
    const size_t at = i + static_cast<size_t>(std::countr_zero(flags));
    const bool hit = f.all_short ? starts_with_short(bytes + at, f) : starts_with_any(text + at, size - at, needles);
    if (hit) return text + at;
  }
  return nullptr;
}

// The starts in [from, to), one by one.
const char* find_one_by_one(const char* text, size_t from, size_t to, size_t size,
                            const std::vector<std::string>& needles) {
  for (size_t i = from; i < to; ++i) {
    if (text[i] == needles[0][0] && starts_with_any(text + i, size - i, needles)) return text + i;
  }
  return nullptr;
}

// Four vectors to a block, or-ed into one test: most blocks hold no
// candidate and cost that test alone.
template <size_t count>
const char* filtered_find_any(const char* text, size_t size, const std::vector<std::string>& needles,
                              const NeedleFilter& f) {
  constexpr size_t block = 4 * lane_count;
  const auto* const bytes = reinterpret_cast<const unsigned char*>(text);
  // Sixteen bytes can be read at every candidate of the block loop.
  const size_t reach = std::max<size_t>(f.longest, lane_count);
  // The blocks start on a vector's alignment, where a load can be part of
  // the comparison; the bytes before go one by one.
  const size_t head = (lane_count - reinterpret_cast<uintptr_t>(text) % lane_count) % lane_count;
  size_t i = 0;
  if (size >= head + block - 1 + reach) {
    if (const char* hit = find_one_by_one(text, 0, head, size, needles)) return hit;
    i = head;
    const LaneFilter<count> filter(f);
    const size_t stop = size - (block - 1 + reach);
    for (; i <= stop; i += block) {
      const auto* const p = static_cast<const unsigned char*>(__builtin_assume_aligned(bytes + i, lane_count));
      const Lanes h0 = filter.candidates(p);
      const Lanes h1 = filter.candidates(p + lane_count);
      const Lanes h2 = filter.candidates(p + 2 * lane_count);
      const Lanes h3 = filter.candidates(p + 3 * lane_count);
      if (any_lane(h0 | h1 | h2 | h3)) {
        if (const char* hit = block_hit(text, size, i, h0, h1, h2, h3, needles, f)) return hit;
      }
    }
  }
  return find_one_by_one(text, i, size, size, needles);
}

// The test of scan/needle_filter.h at the needles' ends (by_ends), for
// sixteen ends at a time; tails is the filter's tail_count.
template <size_t tails>
struct EndLanes {
  Lanes last;
  Lanes before[tails];
  Lanes third[tails];
  Lanes sum[tails];

  explicit EndLanes(const NeedleFilter& f) : last(splat(f.end_last)) {
    for (size_t k = 0; k < tails; ++k) {
      before[k] = splat(f.tail_before[k]);
      third[k] = splat(f.tail_third[k]);
      sum[k] = before[k] ^ (third[k] + third[k]);
    }
  }

  // All ones where the last byte is the needles' and, for one tail, the two
  // before it are its bytes. For two, where those two give one of the tails'
  // sums b ^ 2c: two operations fewer a vector, and the few other pairs with
  // the same sum are left for the comparison in full.
  Lanes test(const unsigned char* p) const {
    const Lanes b = load_lanes(p - 1);
    const Lanes c = load_lanes(p - 2);
    Lanes any;
    if constexpr (tails == 1) {
      any = equal(b, before[0]) & equal(c, third[0]);
    } else {
      const Lanes s = b ^ (c + c);
      any = equal(s, sum[0]);
      for (size_t k = 1; k < tails; ++k) any |= equal(s, sum[k]);
    }
    return equal(load_lanes(p), last) & any;
  }
};

// The first needle that ends at one of the 64 ends from i flagged. At an
// end the longest needle that ends there starts first; a needle that starts
// still earlier ends later, within the longest needle's reach, and is looked
// for one start at a time. Sixteen bytes are readable from every start.
inline const char* block_hit_by_ends(const char* text, size_t size, size_t i, uint64_t flags,
                                     const std::vector<std::string>& needles, const NeedleFilter& f) {
  const auto* const bytes = reinterpret_cast<const unsigned char*>(text);
  for (; flags != 0; flags &= flags - 1) {
    const size_t end = i + static_cast<size_t>(std::countr_zero(flags));
    size_t start = size;
    for (size_t k = 0; k < f.needle_count; ++k) {
      const size_t length = needles[k].size();
      if (end + 1 < length || end + 1 - length >= start) continue;
      const size_t at = end + 1 - length;
      const auto* const padded = reinterpret_cast<const unsigned char*>(f.padded[k]);
      const auto* const ignored = reinterpret_cast<const unsigned char*>(f.ignored[k]);
      if (!any_lane((load_lanes(bytes + at) ^ load_lanes(padded)) & ~load_lanes(ignored))) start = at;
    }
    if (start == size) continue;
    const size_t back = end + 2 > f.longest ? end + 2 - f.longest : 0;
    if (const char* hit = find_one_by_one(text, back, start, size, needles)) return hit;
    return text + start;
  }
  return nullptr;
}

// The search by the needles' ends: blocks of 128 ends, eight vectors or-ed
// into one test, since few blocks pass and a test costs as much as a vector.
// A cheaper first test of the last two bytes alone, with the third only in
// blocks that pass, took longer: for the fifth of January it passes the
// fifth of every month, a mispredicted branch each.
template <size_t tails>
const char* find_any_by_ends(const char* text, size_t size, const std::vector<std::string>& needles,
                             const NeedleFilter& f) {
  constexpr size_t block = 8 * lane_count;
  const auto* const bytes = reinterpret_cast<const unsigned char*>(text);
  // The blocks of ends start on a vector's alignment, two bytes in at least;
  // the starts before go one by one. Sixteen bytes are readable from the
  // start of every needle that ends in a block.
  const size_t head = 2 + (lane_count - (reinterpret_cast<uintptr_t>(text) + 2) % lane_count) % lane_count;
  size_t from = 0;
  if (size >= head + block - 1 + lane_count) {
    if (const char* hit = find_one_by_one(text, 0, head, size, needles)) return hit;
    const EndLanes<tails> lanes(f);
    const size_t stop = size - (block - 1 + lane_count);
    size_t i = head;
    for (; i <= stop; i += block) {
      const auto* const p = static_cast<const unsigned char*>(__builtin_assume_aligned(bytes + i, lane_count));
      const Lanes h0 = lanes.test(p), h1 = lanes.test(p + lane_count);
      const Lanes h2 = lanes.test(p + 2 * lane_count), h3 = lanes.test(p + 3 * lane_count);
      const Lanes h4 = lanes.test(p + 4 * lane_count), h5 = lanes.test(p + 5 * lane_count);
      const Lanes h6 = lanes.test(p + 6 * lane_count), h7 = lanes.test(p + 7 * lane_count);
      if (!any_lane(h0 | h1 | h2 | h3 | h4 | h5 | h6 | h7)) continue;
      if (const char* hit = block_hit_by_ends(text, size, i, block_flags(h0, h1, h2, h3), needles, f)) return hit;
      if (const char* hit = block_hit_by_ends(text, size, i + 64, block_flags(h4, h5, h6, h7), needles, f)) return hit;
    }
    // No needle ends before i.
    from = std::max(head, i + 1 - std::min(i + 1, f.longest));
  }
  return find_one_by_one(text, from, size, size, needles);
}

// A date has one, two or four written forms, which end at one, two or three
// lengths.
const char* filtered_find_any(const char* text, size_t size, const AnyNeedles& any) {
  const NeedleFilter& f = any.filter;
  if (f.by_ends) {
    if (f.tail_count == 1) return find_any_by_ends<1>(text, size, any.needles, f);
    return find_any_by_ends<2>(text, size, any.needles, f);
  }
  switch (f.end_count) {
    case 1: return filtered_find_any<1>(text, size, any.needles, f);
    case 2: return filtered_find_any<2>(text, size, any.needles, f);
    case 3: return filtered_find_any<3>(text, size, any.needles, f);
    default: return filtered_find_any<0>(text, size, any.needles, f);
  }
}

}  // namespace

bool bulk_search_serves(const std::vector<std::string>& needles) {
  return vector_search_serves(needles) || filter_suits(needles);
}

const char* portable_find_any(const char* text, size_t size, const AnyNeedles& any) {
  const std::vector<std::string>& needles = any.needles;
  if (needles.empty()) return nullptr;
  const char* hit = nullptr;
  if (needles.size() == 1 && vector_find_bytes(text, size, needles[0], hit)) return hit;
  if (any.filtered) return filtered_find_any(text, size, any);
  if (needles.size() == 1) return find_bytes(text, size, needles[0]);
  // Needle by needle, block by block: a needle that the text never holds
  // then costs one pass in all, not one pass per hit of another needle.
  // Blocks double, so what the next call searches again stays within the
  // distance covered.
  const char* first = nullptr;
  for (size_t from = 0, span = 4096; first == nullptr && from < size; from += span, span *= 2) {
    const size_t to = std::min(size, from + span);
    for (const std::string& n : needles) {
      const size_t stop = first ? static_cast<size_t>(first - text) + n.size() : to + n.size() - 1;
      const char* hit = find_bytes(text + from, std::min(stop, size) - from, n);
      if (hit && (!first || hit < first)) first = hit;
    }
  }
  return first;
}

const char* portable_find_any(const char* text, size_t size, const std::vector<std::string>& needles) {
  return portable_find_any(text, size, any_needles(needles));
}

const char* find_any(const char* text, size_t size, const AnyNeedles& needles) {
  const char* hit = nullptr;
  if (vector_find_any(text, size, needles, hit)) return hit;
  return portable_find_any(text, size, needles);
}

const char* find_any(const char* text, size_t size, const std::vector<std::string>& needles) {
  return find_any(text, size, any_needles(needles));
}
