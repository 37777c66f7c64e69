#include "text/date_text.h"

#include "text/fields.h"

namespace {
void append_two_digit(std::string& out, std::string_view part) {
  if (part.size() == 1) out += '0';
  out += part;
}
}  // namespace

void normalize_date(std::string& out, std::string_view text) {
  out.assign(get_field(text, 1, '/'));
  out += '/';
  append_two_digit(out, get_field(text, 2, '/'));
  out += '/';
  append_two_digit(out, get_field(text, 3, '/'));
}

std::string normalize_date(std::string_view text) {
  std::string out;
  normalize_date(out, text);
  return out;
}
