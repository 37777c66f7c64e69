#pragma once
#include <string_view>

// Shift_JIS lead byte: it and the byte after it form one character.
constexpr bool is_lead_byte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// The first count bytes of text, one more where the cut would split a
// double-byte character; empty for a count of 0 or less. Views into text.
std::string_view truncate_dbcs(std::string_view text, int count);
