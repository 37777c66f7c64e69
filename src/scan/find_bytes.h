#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "scan/needle_filter.h"

// First occurrence of needle in [text, text + size), or nullptr.
const char* find_bytes(const char* text, size_t size, std::string_view needle);

// First position in [text, text + size) where any of the needles starts
// whole, or nullptr; every needle must be non-empty. Needles that share their
// first byte take one pass for all of them (the AVX2 kernel, or the block
// filter of the portable search); others one pass per needle, block by
// block. The line reader searches whole read buffers with it where that is
// faster than a look at each line (bulk_search_serves).
const char* find_any(const char* text, size_t size, const std::vector<std::string>& needles);
const char* find_any(const char* text, size_t size, const AnyNeedles& needles);  // the same, worked out once

// Whether find_any searches these needles faster than a look at each line:
// with a vector kernel, or with the block filter of the portable search
// (needles that share their first byte).
bool bulk_search_serves(const std::vector<std::string>& needles);

// The paths that run where the vector kernels of scan/vector_search.h
// do not: portable_find_bytes never uses one, portable_find_any is the block
// search of a CPU without AVX2. Callable everywhere, so that the tests hold
// each kernel against its twin on every machine.
const char* portable_find_bytes(const char* text, size_t size, std::string_view needle);
const char* portable_find_any(const char* text, size_t size, const std::vector<std::string>& needles);
const char* portable_find_any(const char* text, size_t size, const AnyNeedles& needles);
