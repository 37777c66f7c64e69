#pragma once
#include <cstddef>
#include <string_view>

// First occurrence of needle in [text, text + size), or nullptr. The day
// table searches whole read buffers with it, so it is the inner loop of a run.
const char* find_bytes(const char* text, size_t size, std::string_view needle);
