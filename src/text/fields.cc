#include "text/fields.h"

namespace {
// A field may begin at byte 1024 at the latest.
constexpr size_t last_field_start = 1023;
}  // namespace

std::string_view get_field(std::string_view line, int n, char delimiter) {
  if (n < 1) return {};
  size_t start = 0;
  for (int passed = 0; passed < n - 1; ++start) {
    if (start >= line.size() || start >= last_field_start) return {};
    if (line[start] == delimiter) ++passed;
  }
  if (start > last_field_start || start >= line.size()) return {};
  size_t end = start;
  while (end < line.size() && line[end] != delimiter && line[end] != '\r' && line[end] != '\n') ++end;
  return line.substr(start, end - start);
}

std::string_view substring(std::string_view text, int position, int length) {
  const long long size = static_cast<long long>(text.size());
  if (position < 1 || position > size) return {};
  if (static_cast<long long>(position) + length - 1 < size) {
    if (length <= 0) return {};
    return text.substr(position - 1, length);
  }
  return text.substr(position - 1);
}
