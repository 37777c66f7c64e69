#pragma once
#include <string_view>

// Byte for byte, with the ASCII letters A-Z and a-z taken as the same; every
// other byte, Shift_JIS ones included, only matches itself. For names that a
// file system or a URL compares without letter case.
bool same_ignoring_letter_case(std::string_view a, std::string_view b);
