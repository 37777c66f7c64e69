#include "platform/standard_streams.h"

#include <unistd.h>

#include <cerrno>

void prepare_standard_streams() {}

long read_input(int fd, char* data, size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd, data, size);
    if (got < 0 && errno == EINTR) continue;
    return static_cast<long>(got);
  }
}

long write_output(int fd, const char* data, size_t size) {
  for (;;) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}
