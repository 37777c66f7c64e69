#include "platform/environment.h"

#include <windows.h>

#include <map>
#include <string>

#include "platform/code_page.h"

const char* environment_value(const char* name) {
  // Values are kept once converted, so that the pointers handed out stay
  // valid; a run asks for a handful of variables.
  static std::map<std::string, std::string> values;
  const auto known = values.find(name);
  if (known != values.end()) return known->second.c_str();
  std::wstring wide_name;
  if (!cp932_to_wide(name, wide_name)) return nullptr;
  // GetEnvironmentVariableW matches names the way Windows does, ignoring case.
  std::wstring value(64, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return nullptr;
    if (n < value.size()) {
      value.resize(n);
      break;
    }
    value.resize(n);  // n counts the terminating NUL when the buffer is too small
  }
  return values.emplace(name, wide_to_cp932(value)).first->second.c_str();
}
