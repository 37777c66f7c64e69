#include "platform/text_files.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/standard_streams.h"

int open_text_file(const std::string& name) { return ::open(name.c_str(), O_RDONLY | O_CLOEXEC); }

// POSIX has no text mode: a file reads as standard input does.
long read_text_file(int fd, char* data, size_t size) { return read_input(fd, data, size); }

void close_text_file(int fd) { ::close(fd); }
