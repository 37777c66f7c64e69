#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// A line's texts are short: names, times and codes of a few bytes. They are
// compared and copied as two unaligned words that may overlap, which costs
// less than a call of memcmp or memcpy for each.

inline uint64_t load_u64(const char* at) {
  uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

inline uint32_t load_u32(const char* at) {
  uint32_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The n bytes at at, n at most eight, as one word: texts of one size give
// the same word exactly when their bytes are the same. Two loads at most,
// overlapping for sizes 5 to 7; below four, the three bytes that hold them
// all.
inline uint64_t short_text_word(const char* at, size_t n) {
  if (n >= 4) return load_u32(at) | uint64_t{load_u32(at + n - 4)} << 32;
  if (n == 0) return 0;
  const auto byte = [at](size_t k) { return uint64_t{static_cast<unsigned char>(at[k])}; };
  return byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16;
}

// Whether the n bytes at a and at b are the same.
inline bool same_bytes(const char* a, const char* b, size_t n) {
  if (n > 16) return std::memcmp(a, b, n) == 0;
  if (n >= 8) return load_u64(a) == load_u64(b) && load_u64(a + n - 8) == load_u64(b + n - 8);
  if (n >= 4) return load_u32(a) == load_u32(b) && load_u32(a + n - 4) == load_u32(b + n - 4);
  for (size_t k = 0; k < n; ++k) {
    if (a[k] != b[k]) return false;
  }
  return true;
}

// Whether two texts are the same bytes.
inline bool same_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && same_bytes(a.data(), b.data(), a.size());
}

// Copies n bytes from from to to, which do not overlap.
inline void copy_bytes(char* to, const char* from, size_t n) {
  if (n > 16) {
    std::memcpy(to, from, n);
  } else if (n >= 8) {
    const uint64_t head = load_u64(from);
    const uint64_t tail = load_u64(from + n - 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
  } else if (n >= 4) {
    const uint32_t head = load_u32(from);
    const uint32_t tail = load_u32(from + n - 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + n - 4, &tail, 4);
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

// A word of eight bytes, each byte.
constexpr uint64_t each_byte(uint8_t byte) { return 0x0101010101010101u * byte; }

// The top bit of each byte of w that is zero, and of no other: no carry
// runs between the bytes, so every mark is exact.
constexpr uint64_t zero_bytes(uint64_t w) {
  constexpr uint64_t low7 = each_byte(0x7f);
  return ~(((w & low7) + low7) | w | low7);
}
