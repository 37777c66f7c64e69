#pragma once
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "text/byte_words.h"

// The buffer is handed on once it is full, so a page of any size costs one
// fixed block of memory and few writes.
constexpr size_t page_buffer_size = 64 * 1024;

// The one channel of the response. Bytes are collected in a raw buffer and
// handed to fd in large writes; with fd -1 they stay in `captured` (used by
// tests and the in-process fuzzer). Write errors are not detected.
struct PageWriter {
  explicit PageWriter(int fd = 1) : fd(fd) {}
  int fd;
  std::string captured;
  std::string spill;  // room reserved beyond the buffer's size, until committed
  size_t used = 0;    // bytes of buffer not yet handed on
  char buffer[page_buffer_size];
};

void flush(PageWriter& out);

// Hands on what the buffer holds and then text itself, for a text that does
// not fit in what is left.
void put_long(PageWriter& out, std::string_view text);

// Inline, since most of a page is short literals copied into the buffer.
inline void put(PageWriter& out, std::string_view text) {
  if (text.size() > page_buffer_size - out.used) {
    put_long(out, text);
    return;
  }
  std::memcpy(out.buffer + out.used, text.data(), text.size());
  out.used += text.size();
}

// Room for size bytes, so that a piece of known greatest size is written
// with one check: write at the pointer, then commit the end of what was
// written before anything else is put. Room is in the buffer, handing on
// what it holds if needed; a piece larger than the whole buffer gets a room
// of its own, handed on when committed.
char* reserve_long(PageWriter& out, size_t size);
inline char* reserve(PageWriter& out, size_t size) {
  if (size > page_buffer_size - out.used) return reserve_long(out, size);
  return out.buffer + out.used;
}
void commit_long(PageWriter& out, const char* end);
inline void commit(PageWriter& out, const char* end) {
  if (!out.spill.empty()) {
    commit_long(out, end);
    return;
  }
  out.used = static_cast<size_t>(end - out.buffer);
}

// Writers into reserved room; each returns the end of what it wrote.
template <size_t size>
char* copy_literal(char* at, const char (&text)[size]) {
  std::memcpy(at, text, size - 1);
  return at + size - 1;
}
inline char* copy_text(char* at, std::string_view text) {
  copy_bytes(at, text.data(), text.size());
  return at + text.size();
}
constexpr size_t int_size_limit = 20;  // a long long's digits and sign
char* write_any_int(char* at, long long value);
inline constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
// Inline for the widths on the page, nearly all of one to three digits.
inline char* write_int(char* at, long long value) {
  if (value < 0 || value >= 1000) return write_any_int(at, value);
  auto v = static_cast<unsigned>(value);
  if (v < 10) {
    *at = static_cast<char>('0' + v);
    return at + 1;
  }
  if (v >= 100) {
    *at++ = static_cast<char>('0' + v / 100);
    v %= 100;
  }
  std::memcpy(at, digit_pairs + 2 * v, 2);
  return at + 2;
}

// text through escape_html, written straight into the buffer.
void put_escaped(PageWriter& out, std::string_view text);
void put_int(PageWriter& out, long long value);
void put_int02(PageWriter& out, int value);  // at least two digits, zero-filled

// The five HTML-special bytes as character references. Shift_JIS needs no
// decoding here: all five lie below 0x40, where no trail byte falls. The
// raw form writes at most escaped_size_limit(text.size()) bytes at dst and
// returns the end of what it wrote; the others are built on it.
constexpr size_t escaped_size_limit(size_t size) { return 6 * size; }
char* escape_html(char* dst, std::string_view text);
void escape_html(std::string& dst, std::string_view text);
std::string escape_html(std::string_view text);
