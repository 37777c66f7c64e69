#include "page/html.h"

#include <charconv>

#include "platform/standard_streams.h"

namespace {
constexpr size_t flush_threshold = 64 * 1024;
}

void flush(PageWriter& out) {
  if (out.fd < 0) {
    out.captured += out.buffer;
    out.buffer.clear();
    return;
  }
  const char* data = out.buffer.data();
  size_t left = out.buffer.size();
  while (left > 0) {
    const long n = write_output(out.fd, data, left);
    if (n <= 0) break;  // the reader went away; nothing more can be done
    data += n;
    left -= static_cast<size_t>(n);
  }
  out.buffer.clear();
}

void put(PageWriter& out, std::string_view text) {
  out.buffer += text;
  if (out.buffer.size() >= flush_threshold) flush(out);
}

void put_int(PageWriter& out, long long value) {
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  put(out, std::string_view(digits, static_cast<size_t>(end - digits)));
}

void put_int02(PageWriter& out, int value) {
  if (value >= 0 && value < 10) put(out, "0");
  put_int(out, value);
}

void escape_html(std::string& dst, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&': dst += "&amp;"; break;
      case '<': dst += "&lt;"; break;
      case '>': dst += "&gt;"; break;
      case '"': dst += "&quot;"; break;
      case '\'': dst += "&#39;"; break;
      default: dst += c;
    }
  }
}

std::string escape_html(std::string_view text) {
  std::string dst;
  dst.reserve(text.size());
  escape_html(dst, text);
  return dst;
}
