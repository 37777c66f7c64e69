#pragma once
#include <string_view>

// Shown in the footer of the day page and on the error page.
inline constexpr std::string_view version_text = "0.05";
