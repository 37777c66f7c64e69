#include "platform/code_page.h"

#include <windows.h>

namespace {

constexpr UINT cp932 = 932;

std::string narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int n = WideCharToMultiByte(cp932, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr, 0, "?", nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(cp932, WC_NO_BEST_FIT_CHARS, wide.data(), size, out.data(), n, "?", nullptr);
  return out;
}

std::wstring widen(std::string_view bytes, DWORD flags) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  const int n = MultiByteToWideChar(cp932, flags, bytes.data(), size, nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(cp932, flags, bytes.data(), size, out.data(), n);
  return out;
}

}  // namespace

bool cp932_to_wide(std::string_view bytes, std::wstring& wide) {
  wide.clear();
  if (bytes.empty()) return true;
  if (bytes.find('\0') != std::string_view::npos) return false;
  wide = widen(bytes, MB_ERR_INVALID_CHARS);
  return !wide.empty();
}

std::string wide_to_cp932(std::wstring_view wide) {
  std::string whole = narrow(wide);
  if (widen(whole, 0) == wide) return whole;
  // Something did not survive the round trip: decide character by character,
  // so that only the characters without a true code page 932 form are lost.
  std::string out;
  out.reserve(whole.size());
  for (const wchar_t c : wide) {
    const std::string one = narrow(std::wstring_view(&c, 1));
    out += widen(one, 0) == std::wstring_view(&c, 1) ? one : "?";
  }
  return out;
}
