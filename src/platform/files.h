#pragma once
#include <string>

// True when the file opens for reading, as an existence test.
bool file_opens(const std::string& name);

// Deletes a file by name; a failure (already gone, a directory) is ignored.
void remove_file(const std::string& name);

// Size in bytes, or -1 when the file cannot be examined.
long long file_size(const std::string& name);

// Creates a new, empty file in the current directory with a unique name of
// the form prefix + random + suffix, exclusively; returns its name, or an
// empty text when it cannot be made.
std::string create_unique_file(const std::string& prefix, const std::string& suffix);
