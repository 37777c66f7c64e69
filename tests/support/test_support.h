#pragma once
#include <string>
#include <vector>

// A fresh directory under TMPDIR, removed with its contents at destruction.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool exists(const std::string& path);
std::vector<std::string> list_dir(const std::string& path);  // sorted names
void copy_executable(const std::string& from, const std::string& to);

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
  bool timed_out = false;
};

struct RunOptions {
  std::string cwd;
  std::vector<std::string> env;  // the child's whole environment, "NAME=value"
  std::string stdin_bytes;
  int time_limit_seconds = 20;  // a hang bound, far above any run's time
};

// Runs program with args (argv[0] is program) and collects both outputs. A
// child still running at the time limit is killed, and the test fails there,
// naming the run.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options);

// Today's local date as yyyy/mm/dd and yyyymm.
std::string today_slashed();
std::string today_yyyymm();

// Golden files are kept as UTF-8 for review; pages compare in code page 932.
std::string utf8_to_cp932(const std::string& utf8);
std::string golden(const std::string& name);  // tests/golden/NAME, converted
