#include "text/clock_text.h"

#include "text/decimal.h"
#include "text/fields.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A part of digits only, as nearly every time has, needs no general parse.
long long part_value(std::string_view part) {
  long long value = 0;
  return digits_value(part, 2, value) ? value : decimal_value(part);
}

}  // namespace

int time_to_minutes(std::string_view text) {
  // The two forms every export writes, read without the general parse.
  if (text.size() == 5 && text[2] == ':' && is_digit(text[0]) && is_digit(text[1]) && is_digit(text[3]) &&
      is_digit(text[4])) {
    return ((text[0] - '0') * 10 + (text[1] - '0')) * 60 + (text[3] - '0') * 10 + (text[4] - '0');
  }
  if (text.size() == 4 && text[1] == ':' && is_digit(text[0]) && is_digit(text[2]) && is_digit(text[3])) {
    return (text[0] - '0') * 60 + (text[2] - '0') * 10 + (text[3] - '0');
  }
  std::string_view hour;
  std::string_view minute;
  if (text.size() >= 2 && text[1] == ':') {
    hour = text.substr(0, 1);
    minute = substring(text, 3, 2);
  }
  // Checked after the one-digit form on purpose: "1::30" reads as 1:30.
  if (text.size() >= 3 && text[2] == ':') {
    hour = text.substr(0, 2);
    minute = substring(text, 4, 2);
  }
  // Each part has at most two bytes, so the sum stays far inside int.
  return static_cast<int>(part_value(hour) * 60 + part_value(minute));
}

std::string_view pad_time(std::string_view text, char (&room)[5]) {
  if (text.size() < 2 || text[1] != ':') return text;
  // The minute is the two bytes after the colon at most.
  const size_t minute = text.size() < 4 ? text.size() - 2 : 2;
  room[0] = '0';
  room[1] = text[0];
  room[2] = ':';
  for (size_t k = 0; k < minute; ++k) room[3 + k] = text[2 + k];
  return std::string_view(room, 3 + minute);
}
