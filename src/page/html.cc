#include "page/html.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

#include "platform/standard_streams.h"
#include "text/byte_words.h"

namespace {

void hand_on(PageWriter& out, const char* data, size_t size) {
  if (out.fd < 0) {
    out.captured.append(data, size);
    return;
  }
  while (size > 0) {
    const long n = write_output(out.fd, data, size);
    if (n <= 0) break;  // the reader went away; nothing more can be done
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// The reference of each byte that has one; empty for the rest.
constexpr std::array<std::string_view, 256> references = [] {
  std::array<std::string_view, 256> r{};
  r['&'] = "&amp;";
  r['<'] = "&lt;";
  r['>'] = "&gt;";
  r['"'] = "&quot;";
  r['\''] = "&#39;";
  return r;
}();

}  // namespace

void flush(PageWriter& out) {
  hand_on(out, out.buffer, out.used);
  out.used = 0;
}

void put_long(PageWriter& out, std::string_view text) {
  flush(out);
  if (text.size() <= page_buffer_size) {
    put(out, text);
  } else {
    hand_on(out, text.data(), text.size());
  }
}

char* reserve_long(PageWriter& out, size_t size) {
  flush(out);
  if (size <= page_buffer_size) return out.buffer;
  out.spill.resize(size);
  return out.spill.data();
}

void commit_long(PageWriter& out, const char* end) {
  hand_on(out, out.spill.data(), static_cast<size_t>(end - out.spill.data()));
  std::string().swap(out.spill);  // such pieces are rare; keep no memory for them
}

char* write_any_int(char* at, long long value) { return std::to_chars(at, at + int_size_limit, value).ptr; }

void put_escaped(PageWriter& out, std::string_view text) {
  // In pieces that fit even when every byte becomes a reference.
  constexpr size_t piece = page_buffer_size / escaped_size_limit(1);
  while (!text.empty()) {
    const std::string_view now = text.substr(0, piece);
    if (escaped_size_limit(now.size()) > page_buffer_size - out.used) flush(out);
    out.used = static_cast<size_t>(escape_html(out.buffer + out.used, now) - out.buffer);
    text.remove_prefix(now.size());
  }
}

void put_int(PageWriter& out, long long value) {
  commit(out, write_int(reserve(out, int_size_limit), value));
}

void put_int02(PageWriter& out, int value) {
  if (value >= 0 && value < 10) put(out, "0");
  put_int(out, value);
}

namespace {

// Out of line: the word path around it then needs no saved registers.
[[gnu::noinline]] char* escape_bytes(char* dst, const char* from, const char* to) {
  for (; from != to; ++from) {
    const char c = *from;
    // Letters and Shift_JIS bytes lie above every special byte.
    if (static_cast<unsigned char>(c) > '>') {
      *dst++ = c;
      continue;
    }
    const std::string_view reference = references[static_cast<unsigned char>(c)];
    if (reference.empty()) {
      *dst++ = c;
    } else {
      dst = std::copy(reference.begin(), reference.end(), dst);
    }
  }
  return dst;
}

// Nonzero when a byte of word may be special: " & ' and also # are the
// bytes that read 0x27 with bits 0 and 2 set, < and > those that read 0x3E
// with bit 1 set. A '#' only sends the word the byte way.
constexpr uint64_t special_byte(uint64_t word) {
  return zero_bytes((word | each_byte(0x05)) ^ each_byte('\'')) | zero_bytes((word | each_byte(0x02)) ^ each_byte('>'));
}

// Eight bytes at a time, copied as they are while none is special; a rest
// as the word that ends the text, overlapping bytes already copied as they
// were.
[[gnu::noinline]] char* escape_words(char* dst, const char* from, const char* end) {
  bool copied_last = false;  // the last eight bytes done were copied as they were
  for (; end - from >= 8; from += 8) {
    const uint64_t word = load_u64(from);
    copied_last = !special_byte(word);
    if (copied_last) {
      std::memcpy(dst, &word, 8);
      dst += 8;
    } else {
      dst = escape_bytes(dst, from, from + 8);
    }
  }
  const auto rest = static_cast<size_t>(end - from);
  if (rest == 0) return dst;
  if (copied_last) {
    const uint64_t word = load_u64(end - 8);
    if (!special_byte(word)) {
      std::memcpy(dst + rest - 8, &word, 8);
      return dst + rest;
    }
  }
  return escape_bytes(dst, from, end);
}

}  // namespace

// Most texts have no special byte: they are checked and copied by words,
// the many short ones here without a call. Nothing is read outside text.
char* escape_html(char* dst, std::string_view text) {
  const char* const from = text.data();
  const size_t size = text.size();
  if (size >= 8) return escape_words(dst, from, from + size);
  if (size >= 4) {  // two words of four that may overlap
    const uint32_t low = load_u32(from);
    const uint32_t high = load_u32(from + size - 4);
    if (!special_byte(low | uint64_t{high} << 32)) {
      std::memcpy(dst, &low, 4);
      std::memcpy(dst + size - 4, &high, 4);
      return dst + size;
    }
  }
  return escape_bytes(dst, from, from + size);
}

void escape_html(std::string& dst, std::string_view text) {
  const size_t at = dst.size();
  dst.resize(at + escaped_size_limit(text.size()));
  dst.resize(static_cast<size_t>(escape_html(dst.data() + at, text) - dst.data()));
}

std::string escape_html(std::string_view text) {
  std::string dst;
  escape_html(dst, text);
  return dst;
}
