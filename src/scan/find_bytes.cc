#include "scan/find_bytes.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "scan/vector_search.h"

namespace {

// A Horspool search: the same on every C library, and fast where needles
// are a date's ten bytes.
const char* find_plain(const char* text, size_t size, std::string_view needle) {
  const char* const end = text + size;
  const char* hit = std::search(text, end, std::boyer_moore_horspool_searcher(needle.begin(), needle.end()));
  return hit == end ? nullptr : hit;
}

}  // namespace

const char* portable_find_bytes(const char* text, size_t size, std::string_view needle) {
  if (needle.empty()) return text;
  if (needle.size() > size) return nullptr;
  return find_plain(text, size, needle);
}

const char* find_bytes(const char* text, size_t size, std::string_view needle) {
  const char* hit = nullptr;
  if (vector_find_bytes(text, size, needle, hit)) return hit;
  return portable_find_bytes(text, size, needle);
}

const char* portable_find_any(const char* text, size_t size, const std::vector<std::string>& needles) {
  if (needles.empty()) return nullptr;
  if (needles.size() == 1) return find_bytes(text, size, needles[0]);
  // Needle by needle, block by block: a needle that the text never holds
  // then costs one pass in all, not one pass per hit of another needle.
  // Blocks double, so what the next call searches again stays within the
  // distance covered.
  const char* first = nullptr;
  for (size_t from = 0, span = 4096; first == nullptr && from < size; from += span, span *= 2) {
    const size_t to = std::min(size, from + span);
    for (const std::string& n : needles) {
      const size_t stop = first ? static_cast<size_t>(first - text) + n.size() : to + n.size() - 1;
      const char* hit = find_bytes(text + from, std::min(stop, size) - from, n);
      if (hit && (!first || hit < first)) first = hit;
    }
  }
  return first;
}

const char* find_any(const char* text, size_t size, const std::vector<std::string>& needles) {
  const char* hit = nullptr;
  if (vector_find_any(text, size, needles, hit)) return hit;
  return portable_find_any(text, size, needles);
}
