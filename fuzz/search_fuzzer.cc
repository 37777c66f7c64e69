// The bulk searches against a plain one: find_any, the portable block search
// and the CPU's kernel (where it answers) must each return the first place
// where a needle starts, and never read outside the text.
//
// Input: one flag byte (bit 0: every needle takes the first needle's first
// byte, as the block filters ask; bit 1: every needle ends in the first
// needle's last byte, as the search by the ends asks; bits 2-5: how far the
// text is from the start of its memory), a needle count byte (1 to 8), each
// needle as a length byte (1 to 20) and its bytes, then the text.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "scan/find_bytes.h"
#include "scan/vector_search.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (in.size() < 2) return 0;
  const auto flags = static_cast<unsigned char>(in[0]);
  const size_t count = 1 + static_cast<unsigned char>(in[1]) % 8;
  in.remove_prefix(2);
  std::vector<std::string> needles;
  while (needles.size() < count && !in.empty()) {
    const size_t length = std::min<size_t>(1 + static_cast<unsigned char>(in[0]) % 20, in.size() - 1);
    in.remove_prefix(1);
    if (length == 0) break;
    needles.emplace_back(in.substr(0, length));
    in.remove_prefix(length);
  }
  if (needles.empty()) return 0;
  for (std::string& n : needles) {
    if (flags & 1) n.front() = needles[0].front();
    if (flags & 2) n.back() = needles[0].back();
  }

  // The text at the end of its own memory, so that a read past it is caught.
  const size_t shift = (flags >> 2) & 15;
  const auto memory = std::make_unique<char[]>(shift + in.size());
  char* const text = memory.get() + shift;
  std::copy(in.begin(), in.end(), text);

  size_t first = std::string_view::npos;
  for (const std::string& n : needles) first = std::min(first, in.find(n));
  const char* const expected = first == std::string_view::npos ? nullptr : text + first;

  const AnyNeedles any = any_needles(needles);
  FUZZ_CHECK(find_any(text, in.size(), any) == expected);
  FUZZ_CHECK(portable_find_any(text, in.size(), any) == expected);
  const char* kernel = nullptr;
  if (vector_find_any(text, in.size(), any, kernel)) FUZZ_CHECK(kernel == expected);
  for (const std::string& n : needles) {
    const size_t at = in.find(n);
    FUZZ_CHECK(find_bytes(text, in.size(), n) == (at == std::string_view::npos ? nullptr : text + at));
  }
  return 0;
}
