#include "platform/files.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>

#include "platform/code_page.h"

bool file_opens(const std::string& name) {
  std::wstring wide;
  if (!cp932_to_wide(name, wide)) return false;
  const int fd = _wopen(wide.c_str(), _O_RDONLY | _O_NOINHERIT);
  if (fd < 0) return false;
  _close(fd);
  return true;
}

namespace {
// FileDispositionInfoEx with FILE_DISPOSITION_FLAG_DELETE and
// FILE_DISPOSITION_FLAG_POSIX_SEMANTICS (Windows 10 1607 and later), spelled
// out since the headers offer them only to builds for that version.
constexpr auto disposition_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD delete_posix_semantics = 0x1 | 0x2;
}  // namespace

void remove_file(const std::string& name) {
  std::wstring wide;
  if (!cp932_to_wide(name, wide)) return;
  // With POSIX semantics the name goes at once, also while another run still
  // reads the file (merolin opens with delete sharing); a plain removal would
  // leave it until that handle is closed. A link is removed, not its target.
  const HANDLE file = CreateFileW(wide.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD flags = delete_posix_semantics;
    const bool removed = SetFileInformationByHandle(file, disposition_ex, &flags, sizeof flags);
    CloseHandle(file);
    if (removed) return;
  }
  _wunlink(wide.c_str());  // file systems without POSIX semantics
}

long long file_size(const std::string& name) {
  std::wstring wide;
  struct _stati64 st {};
  if (!cp932_to_wide(name, wide) || _wstati64(wide.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

std::string create_unique_file(const std::string& prefix, const std::string& suffix) {
  // Lower-case letters and digits only: names differ in more than case, which
  // the file system ignores. The seed mixes the process and the clock; a
  // name already taken is simply skipped, _O_EXCL makes the claim exclusive.
  static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  LARGE_INTEGER clock{};
  QueryPerformanceCounter(&clock);
  unsigned long long state = static_cast<unsigned long long>(clock.QuadPart) ^
                             (static_cast<unsigned long long>(GetCurrentProcessId()) << 32);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 6; ++i) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      name += letters[(state >> 33) % (sizeof letters - 1)];
    }
    name += suffix;
    std::wstring wide;
    if (!cp932_to_wide(name, wide)) return {};
    const int fd = _wopen(wide.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd >= 0) {
      _close(fd);
      return name;
    }
    if (errno != EEXIST) return {};
  }
  return {};
}
