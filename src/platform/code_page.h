#pragma once
#include <string>
#include <string_view>

// Windows only: the program's texts are code page 932 bytes, the system's
// interfaces take UTF-16. Conversions happen at those interfaces alone.

// Code page 932 bytes to UTF-16; false for bytes that are not valid code
// page 932 (such a name opens, creates and removes nothing).
bool cp932_to_wide(std::string_view bytes, std::wstring& wide);

// UTF-16 to code page 932 without best-fit mapping: a character whose code
// page 932 form does not convert back to it becomes "?" (so a yen sign is no
// backslash), and one beyond U+FFFF, two UTF-16 units, becomes "??".
std::string wide_to_cp932(std::wstring_view wide);
