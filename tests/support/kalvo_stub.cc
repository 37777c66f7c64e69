// Stand-in for the scheduler's exporter in tests and the demo. Called as
//   kalvo.exe /export SCHEDULE,CSV
// it copies the bytes of SCHEDULE (a fixture that simply holds CSV text) to
// CSV. When KALVO_ARGS_LOG names a file, the stand-in's own path and then
// each argument are appended to it, a line each, followed by an empty line. When
// KALVO_STDIN_LOG names a file, what the stand-in reads from its standard input
// is written there. It also prints to standard output, which must never reach
// merolin's response.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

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
  std::printf("kalvo stand-in: exporting\n");
  std::fflush(stdout);
  if (argc != 3 || std::strcmp(argv[1], "/export") != 0) return 2;
  const std::string names = argv[2];
  const size_t comma = names.rfind(',');
  if (comma == std::string::npos) return 2;
  FILE* in = std::fopen(names.substr(0, comma).c_str(), "rb");
  if (in == nullptr) return 1;
  FILE* out = std::fopen(names.substr(comma + 1).c_str(), "wb");
  if (out == nullptr) {
    std::fclose(in);
    return 1;
  }
  char buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) std::fwrite(buffer, 1, n, out);
  std::fclose(in);
  return std::fclose(out) == 0 ? 0 : 1;
}
