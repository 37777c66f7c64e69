#include "text/date_text.h"

#include "text/fields.h"

namespace {
void append_two_digit(std::string& out, std::string_view part) {
  if (part.size() == 1) out += '0';
  out += part;
}

// Consumes part (two-digit padded when one byte) from the front of expected.
bool take_part(std::string_view& expected, std::string_view part, bool pad) {
  if (pad && part.size() == 1) {
    if (expected.size() < 2 || expected[0] != '0' || expected[1] != part[0]) return false;
    expected.remove_prefix(2);
    return true;
  }
  if (expected.substr(0, part.size()) != part) return false;
  expected.remove_prefix(part.size());
  return true;
}

bool take_slash(std::string_view& expected) {
  if (expected.empty() || expected[0] != '/') return false;
  expected.remove_prefix(1);
  return true;
}
}  // namespace

std::string normalize_date(std::string_view text) {
  std::string out(get_field(text, 1, '/'));
  out += '/';
  append_two_digit(out, get_field(text, 2, '/'));
  out += '/';
  append_two_digit(out, get_field(text, 3, '/'));
  return out;
}

bool normalized_date_equals(std::string_view text, std::string_view expected) {
  std::string_view parts[3];
  get_fields(text, '/', parts, 3);
  return take_part(expected, parts[0], false) && take_slash(expected) && take_part(expected, parts[1], true) &&
         take_slash(expected) && take_part(expected, parts[2], true) && expected.empty();
}
