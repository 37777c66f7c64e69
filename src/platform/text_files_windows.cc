#include "platform/text_files.h"

#include <fcntl.h>
#include <io.h>

#include <climits>

#include "platform/code_page.h"

int open_text_file(const std::string& name) {
  std::wstring wide;
  if (!cp932_to_wide(name, wide)) return -1;
  // _O_NOINHERIT: the exporter gets its three standard handles and no more.
  return _wopen(wide.c_str(), _O_RDONLY | _O_TEXT | _O_NOINHERIT);
}

long read_text_file(int fd, char* data, size_t size) {
  return _read(fd, data, static_cast<unsigned int>(size < INT_MAX ? size : INT_MAX));
}

void close_text_file(int fd) { _close(fd); }
