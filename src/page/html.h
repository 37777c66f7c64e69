#pragma once
#include <string>
#include <string_view>

// The one channel of the response. Bytes are collected in a buffer and
// handed to fd in large writes; with fd -1 they stay in `captured` (used by
// tests and the in-process fuzzer). Write errors are not detected.
struct PageWriter {
  int fd = 1;
  std::string buffer;
  std::string captured;
};

void flush(PageWriter& out);

// The buffer is handed on once it holds this much. put is inline, since
// most of a page is short literals appended to the buffer.
constexpr size_t page_flush_threshold = 64 * 1024;

inline void put(PageWriter& out, std::string_view text) {
  out.buffer += text;
  if (out.buffer.size() >= page_flush_threshold) flush(out);
}

// text through escape_html, appended straight to the buffer.
void put_escaped(PageWriter& out, std::string_view text);
void put_int(PageWriter& out, long long value);
void put_int02(PageWriter& out, int value);  // at least two digits, zero-filled

// The five HTML-special bytes as character references. Shift_JIS needs no
// decoding here: all five lie below 0x40, where no trail byte falls.
void escape_html(std::string& dst, std::string_view text);
std::string escape_html(std::string_view text);
