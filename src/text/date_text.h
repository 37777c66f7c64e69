#pragma once
#include <string>
#include <string_view>

// year/month/day with a one-byte month or day given a leading zero; always
// two slashes, anything from a third slash on dropped.
std::string normalize_date(std::string_view text);

// Same as normalize_date(text) == expected, without building the text: the
// day table asks this of every line of a large export.
bool normalized_date_equals(std::string_view text, std::string_view expected);
