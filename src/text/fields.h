#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Field n (from 1) of a line cut at delimiter. A field also ends at CR or LF,
// but only the first 1024 bytes of a line can hold a field's first byte.
// The result views into line.
std::string_view get_field(std::string_view line, int n, char delimiter);

// Fields 1 .. count of a line in one pass, fields[i] as get_field gives
// field i + 1.
void get_fields(std::string_view line, char delimiter, std::string_view* fields, int count);

// Fields have + 1 .. count, where fields holds fields 1 .. have as
// get_fields cut them from line: the same as cutting all count at once, for
// a caller that looks at the first few before it wants the rest.
void get_more_fields(std::string_view line, char delimiter, std::string_view* fields, int have, int count);

// Bytes position .. position + length - 1 (position from 1), cut at the end
// of the text; empty when position is 0 or past the end, or length is 0.
std::string_view substring(std::string_view text, std::size_t position, std::size_t length);

// Moves the bytes before the first delimiter into destination and leaves the
// rest after it in text; false (and text emptied) when there is none.
bool split_at(std::string& destination, std::string& text, char delimiter);
