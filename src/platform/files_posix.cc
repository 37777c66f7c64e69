#include "platform/files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

bool file_opens(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

void remove_file(const std::string& name) { ::unlink(name.c_str()); }

long long file_size(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

std::string create_unique_file(const std::string& prefix, const std::string& suffix) {
  std::string name = prefix + "XXXXXX" + suffix;
  // mkstemps opens with O_CREAT | O_EXCL, so no other run can share the file.
  const int fd = ::mkstemps(name.data(), static_cast<int>(suffix.size()));
  if (fd < 0) return {};
  ::close(fd);
  return name;
}
