#include "text/fields.h"

namespace {
// A field may begin at byte 1024 at the latest.
constexpr size_t last_field_start = 1023;
}  // namespace

std::string_view get_field(std::string_view line, int n, char delimiter) {
  if (n < 1) return {};
  // Delimiters count only where a field could still start after them.
  const size_t counted = line.size() < last_field_start ? line.size() : last_field_start;
  size_t start = 0;
  for (int passed = 0; passed < n - 1; ++passed, ++start) {
    while (start < counted && line[start] != delimiter) ++start;
    if (start >= counted) return {};
  }
  if (start > last_field_start || start >= line.size()) return {};
  size_t end = start;
  while (end < line.size() && line[end] != delimiter && line[end] != '\r' && line[end] != '\n') ++end;
  return line.substr(start, end - start);
}

void get_fields(std::string_view line, char delimiter, std::string_view* fields, int count) {
  // Delimiters count only where a field could still start after them.
  const size_t counted = line.size() < last_field_start ? line.size() : last_field_start;
  size_t start = 0;
  int n = 0;
  for (; n < count; ++n) {
    if (start > last_field_start || start >= line.size()) break;
    size_t end = start;
    while (end < line.size() && line[end] != delimiter && line[end] != '\r' && line[end] != '\n') ++end;
    fields[n] = line.substr(start, end - start);
    size_t next = end;  // a CR or LF ends the field's text, not the field
    while (next < counted && line[next] != delimiter) ++next;
    if (next >= counted) {
      ++n;
      break;
    }
    start = next + 1;
  }
  for (; n < count; ++n) fields[n] = {};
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
