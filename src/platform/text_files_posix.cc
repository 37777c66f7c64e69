#include "platform/text_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

int open_text_file(const std::string& name) { return ::open(name.c_str(), O_RDONLY | O_CLOEXEC); }

long read_text_file(int fd, char* data, size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd, data, size);
    if (got < 0 && errno == EINTR) continue;
    return static_cast<long>(got);
  }
}

void close_text_file(int fd) { ::close(fd); }
