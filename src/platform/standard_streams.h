#pragma once
#include <cstddef>

// Sets up standard input and output before anything is read or written.
// Windows: the response leaves in text mode (every LF as CR LF), the request
// body arrives in binary mode (a CR LF or 0x1A in it is data). POSIX: nothing.
void prepare_standard_streams();

// Reads at most size bytes from fd in binary mode: the count read, 0 at the
// end of the input, -1 on an error.
long read_input(int fd, char* data, size_t size);

// Writes at most size bytes to fd: the count written, or -1 on an error.
long write_output(int fd, const char* data, size_t size);
