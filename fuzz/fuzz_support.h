#pragma once
// Shared helpers of the fuzz targets: a private working folder, whole-file
// writes, and an independent model of how the line reader cuts a file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// A broken invariant is a finding: say which, then abort so libFuzzer keeps
// the input and prints the stack.
#define FUZZ_CHECK(condition)                                                          \
  do {                                                                                 \
    if (!(condition)) {                                                                \
      std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                    \
    }                                                                                  \
  } while (0)

namespace fuzz {

// A fresh folder under TMPDIR for this process, removed at a normal exit
// (after -max_total_time or -runs); a crash leaves it for inspection.
inline const std::string& work_dir() {
  // Never destroyed: the exit handler below still needs it.
  static const std::string& dir = *new std::string([] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/merolin-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(work_dir(), ignored);
    });
    return pattern;
  }());
  return dir;
}

inline void write_file(const std::string& name, std::string_view bytes) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  FUZZ_CHECK(fd >= 0);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    FUZZ_CHECK(n > 0);
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

// The pieces a 1024-byte line buffer hands out: up to and including a line
// feed, at most 1023 bytes, each piece's text ending at its first NUL.
// The read end of a pipe that already holds body, as a web server hands a
// request body to a CGI program. Bodies must fit the pipe (64 KiB).
inline int pipe_holding(std::string_view body) {
  int fds[2];
  FUZZ_CHECK(::pipe2(fds, O_CLOEXEC) == 0);
  for (size_t done = 0; done < body.size();) {
    const ssize_t n = ::write(fds[1], body.data() + done, body.size() - done);
    FUZZ_CHECK(n > 0);
    done += static_cast<size_t>(n);
  }
  ::close(fds[1]);
  return fds[0];
}

inline std::vector<std::string_view> line_pieces(std::string_view file) {
  constexpr size_t limit = 1023;
  std::vector<std::string_view> pieces;
  size_t at = 0;
  while (at < file.size()) {
    size_t len = std::min(limit, file.size() - at);
    const size_t lf = file.substr(at, len).find('\n');
    if (lf != std::string_view::npos) len = lf + 1;
    std::string_view piece = file.substr(at, len);
    const size_t nul = piece.find('\0');
    if (nul != std::string_view::npos) piece = piece.substr(0, nul);
    pieces.push_back(piece);
    at += len;
  }
  return pieces;
}

inline size_t count_of(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace fuzz
