#pragma once
#include <string_view>

// Reads a text as a number the way every numeric field of the program is
// read: leading white space, one optional sign, digits up to the first other
// byte; no digits gives 0. Saturates instead of overflowing.
long long decimal_value(std::string_view text);
