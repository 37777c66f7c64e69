#include "platform/standard_streams.h"

#include <fcntl.h>
#include <io.h>

#include <climits>

namespace {
unsigned int chunk(size_t size) { return static_cast<unsigned int>(size < INT_MAX ? size : INT_MAX); }
}  // namespace

void prepare_standard_streams() {
  _setmode(0, _O_BINARY);
  _setmode(1, _O_TEXT);
}

long read_input(int fd, char* data, size_t size) {
  // Also for a descriptor that did not come through prepare_standard_streams:
  // in text mode a CR LF would shrink the body and a 0x1A cut it short.
  _setmode(fd, _O_BINARY);
  return _read(fd, data, chunk(size));
}

long write_output(int fd, const char* data, size_t size) {
  // In text mode the C runtime adds the CR before each LF and counts the
  // bytes taken from data, not those that reached the handle.
  return _write(fd, data, chunk(size));
}
