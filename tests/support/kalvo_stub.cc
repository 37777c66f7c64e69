// Stand-in for the scheduler's exporter in tests and the demo. Called as
//   kalvo.exe /export SCHEDULE,CSV
// it copies the bytes of SCHEDULE (a fixture that simply holds CSV text) to
// CSV. When KALVO_ARGS_LOG names a file, the stand-in's own path and then
// each argument are appended to it, a line each, followed by an empty line. When
// KALVO_STDIN_LOG names a file, what the stand-in reads from its standard input
// is written there. It also prints to standard output, which must never reach
// merolin's response, and writes the text of KALVO_STDERR, when set, to its
// standard error, which is merolin's.
//
// For the tests of a run ended by a signal: KALVO_PID_LOG names a file that
// gets a line with the stand-in's process id and the numbers of signals it
// was started with blocked and ignored; KALVO_DELAY_MS makes it wait that long
// before it writes CSV (so a file removed too early comes back);
// KALVO_IGNORE_TERM=1 makes it ignore SIGTERM, so only SIGKILL ends it;
// KALVO_WAIT_FOR names a file it waits for (at most 60 s) before it writes.
//
// For the tests of what the run reads back: KALVO_REPLACE_OUTPUT=link:TARGET
// puts a symbolic link to TARGET in the place of CSV once it is written, and
// KALVO_REPLACE_OUTPUT=file writes CSV as a new file renamed over it.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <signal.h>
#include <unistd.h>

namespace {

void slow_start() {
  // The signal state as started, before this stand-in changes it; the line is
  // written only after that change, since the tests signal as soon as it is
  // there.
  sigset_t mask;
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  int blocked = 0, ignored = 0;
  for (int s = 1; s < NSIG; ++s) {
    struct sigaction action {};
    blocked += sigismember(&mask, s) == 1;
    ignored += sigaction(s, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
  }
  if (const char* ignore = std::getenv("KALVO_IGNORE_TERM"); ignore && std::strcmp(ignore, "1") == 0) {
    std::signal(SIGTERM, SIG_IGN);
  }
  if (const char* log = std::getenv("KALVO_PID_LOG")) {
    if (FILE* f = std::fopen(log, "ab")) {
      std::fprintf(f, "%ld %d %d\n", static_cast<long>(getpid()), blocked, ignored);
      std::fclose(f);
    }
  }
  if (const char* delay = std::getenv("KALVO_DELAY_MS")) {
    const long ms = std::atol(delay);
    timespec left{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0) {
    }
  }
  if (const char* gate = std::getenv("KALVO_WAIT_FOR")) {
    for (int i = 0; i < 6000 && access(gate, F_OK) != 0; ++i) {
      const timespec step{0, 10'000'000};
      nanosleep(&step, nullptr);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* log = std::getenv("KALVO_ARGS_LOG")) {
    if (FILE* f = std::fopen(log, "ab")) {
      char self[4096] = {};
      if (readlink("/proc/self/exe", self, sizeof self - 1) < 0) self[0] = '\0';
      std::fprintf(f, "%s\n", self);
      for (int i = 0; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
      std::fputc('\n', f);
      std::fclose(f);
    }
  }
  if (const char* log = std::getenv("KALVO_STDIN_LOG")) {
    if (FILE* f = std::fopen(log, "wb")) {
      char buffer[4096];
      size_t n = 0;
      while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) std::fwrite(buffer, 1, n, f);
      std::fclose(f);
    }
  }
  slow_start();
  std::printf("kalvo stand-in: exporting\n");
  std::fflush(stdout);
  if (const char* text = std::getenv("KALVO_STDERR")) std::fputs(text, stderr);
  if (argc != 3 || std::strcmp(argv[1], "/export") != 0) return 2;
  const std::string names = argv[2];
  const size_t comma = names.rfind(',');
  if (comma == std::string::npos) return 2;
  FILE* in = std::fopen(names.substr(0, comma).c_str(), "rb");
  if (in == nullptr) return 1;
  const std::string csv = names.substr(comma + 1);
  const char* replace = std::getenv("KALVO_REPLACE_OUTPUT");
  const std::string replace_by = replace ? replace : "";
  const std::string written = replace_by == "file" ? csv + ".new" : csv;
  FILE* out = std::fopen(written.c_str(), "wb");
  if (out == nullptr) {
    std::fclose(in);
    return 1;
  }
  char buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) std::fwrite(buffer, 1, n, out);
  std::fclose(in);
  if (std::fclose(out) != 0) return 1;
  if (replace_by == "file") return std::rename(written.c_str(), csv.c_str()) == 0 ? 0 : 1;
  if (replace_by.rfind("link:", 0) == 0) {
    return unlink(csv.c_str()) == 0 && symlink(replace_by.substr(5).c_str(), csv.c_str()) == 0 ? 0 : 1;
  }
  return 0;
}
