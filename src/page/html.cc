#include "page/html.h"

#include <charconv>

#include "platform/standard_streams.h"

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

void put_escaped(PageWriter& out, std::string_view text) {
  escape_html(out.buffer, text);
  if (out.buffer.size() >= page_flush_threshold) flush(out);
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
  // Runs of plain bytes go over in one append each.
  size_t plain = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // All five lie at or below '>'; letters and every Shift_JIS byte lie
    // above it.
    if (static_cast<unsigned char>(text[i]) > '>') continue;
    std::string_view reference;
    switch (text[i]) {
      case '&': reference = "&amp;"; break;
      case '<': reference = "&lt;"; break;
      case '>': reference = "&gt;"; break;
      case '"': reference = "&quot;"; break;
      case '\'': reference = "&#39;"; break;
      default: continue;
    }
    dst.append(text.data() + plain, i - plain);
    dst += reference;
    plain = i + 1;
  }
  dst.append(text.data() + plain, text.size() - plain);
}

std::string escape_html(std::string_view text) {
  std::string dst;
  dst.reserve(text.size());
  escape_html(dst, text);
  return dst;
}
