// Stand-in for a Windows administration tool (appcmd.exe, icacls.exe) in
// the tests of the kit's setup script: appends its own file name and its
// command line after the first word, exactly as it arrived (quotes
// included), as a UTF-8 line to the file named by COMMAND_LOG. Its exit
// status is 0, or N for the first rule of COMMAND_STATUS
// ("TEXT=>N|TEXT=>N...") whose TEXT occurs in that command line.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::string utf8(const std::wstring& wide) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring after_first_word(const wchar_t* line) {
  const wchar_t* p = line;
  bool quoted = false;
  for (; *p && (quoted || (*p != L' ' && *p != L'\t')); ++p) {
    if (*p == L'"') quoted = !quoted;
  }
  while (*p == L' ' || *p == L'\t') ++p;
  return p;
}

int status_for(const std::wstring& rest) {
  const wchar_t* rules = _wgetenv(L"COMMAND_STATUS");
  if (!rules) return 0;
  const std::wstring all = rules;
  for (size_t start = 0; start <= all.size();) {
    size_t end = all.find(L'|', start);
    if (end == std::wstring::npos) end = all.size();
    const std::wstring rule = all.substr(start, end - start);
    const size_t arrow = rule.rfind(L"=>");
    if (arrow != std::wstring::npos && rest.find(rule.substr(0, arrow)) != std::wstring::npos) {
      return _wtoi(rule.c_str() + arrow + 2);
    }
    start = end + 1;
  }
  return 0;
}

}  // namespace

int wmain(int, wchar_t**) {
  const std::wstring rest = after_first_word(GetCommandLineW());
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH - 1);
  std::wstring name = self;
  name = name.substr(name.find_last_of(L"\\/") + 1);
  if (const wchar_t* log = _wgetenv(L"COMMAND_LOG")) {
    if (FILE* f = _wfopen(log, L"ab")) {
      const std::string line = utf8(name + L" " + rest) + "\n";
      std::fwrite(line.data(), 1, line.size(), f);
      std::fclose(f);
    }
  }
  return status_for(rest);
}
