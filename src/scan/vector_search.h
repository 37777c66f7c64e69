#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The CPU-specific kernels of the byte search in scan/find_bytes. Each one
// answers only when this CPU has its instructions and the needles suit it:
// then it sets hit to what the portable search would find and returns true.
// Otherwise it returns false and the caller searches portably.

// One needle of at least three bytes (SSE2, every x86-64 CPU).
bool vector_find_bytes(const char* text, size_t size, std::string_view needle, const char*& hit);

// Needles of at least two bytes that share their first byte (AVX2).
bool vector_find_any(const char* text, size_t size, const std::vector<std::string>& needles,
                     const char*& hit);
