#pragma once
#include <cstddef>
#include <string>

// Files opened by name for reading, the way the C runtime's text mode reads
// them. POSIX: the bytes as they are on disk (a directory opens and reads as
// empty). Windows: a CR LF pair arrives as one LF, a lone CR stays, a byte
// 0x1A ends the file; a directory, and a name that is not valid code page
// 932, cannot be opened.

// A descriptor, or -1 when the file cannot be opened.
int open_text_file(const std::string& name);

// Reads at most size bytes: the count read, 0 at the end, -1 on an error.
long read_text_file(int fd, char* data, size_t size);

void close_text_file(int fd);
