// A CGI run ended by a signal while its private export file exists: the
// exporter is stopped, the file is gone, and the run ends by that signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <chrono>
#include <thread>

#include "e2e/run_fixture.h"

namespace {

using namespace std::chrono_literals;

const std::string schedule = "grp200212.sch";
const std::string query = "sch=grp200212.sch&sel=2002%2F12%2F15";

struct Start {
  // As a threaded server starts its CGIs: every signal blocked; and with
  // unrelated ones ignored, which the exporter must not inherit.
  bool blocked_and_ignored = false;
  bool own_group = false;  // so the test can signal the whole group
};

// Starts the program as a web server would for a GET request, with standard
// output on out_fd and no core files.
pid_t start_cgi(const Workplace& w, std::vector<std::string> env, const Start& how, int out_fd) {
  env.push_back("REQUEST_METHOD=GET");
  env.push_back("QUERY_STRING=" + query);
  env = w.env(env);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (how.own_group) setpgid(0, 0);
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
  sigset_t mask;
  sigemptyset(&mask);
  if (how.blocked_and_ignored) {
    sigfillset(&mask);
    signal(SIGUSR1, SIG_IGN);
    signal(SIGALRM, SIG_IGN);
  }
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  const int null_fd = open("/dev/null", O_RDWR);
  dup2(null_fd, 0);
  dup2(out_fd, 1);
  dup2(null_fd, 2);
  if (chdir(w.dir.path.c_str()) != 0) _exit(126);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(w.program.c_str()), nullptr};
  execve(w.program.c_str(), argv, envp.data());
  _exit(127);
}

// The run's wait status; a run still going after the bound is killed.
int wait_for(pid_t pid, std::chrono::seconds bound = 15s) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the run did not end";
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return status;
    }
    std::this_thread::sleep_for(10ms);
  }
  return status;
}

// The exporter's line, once it has started: its process id and the numbers
// of signals it found blocked and ignored.
struct Exporter {
  pid_t pid = 0;
  int blocked = -1;
  int ignored = -1;
};

Exporter wait_for_exporter(const std::string& pid_log) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  Exporter e;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string text = exists(pid_log) ? read_file(pid_log) : "";
    if (text.find('\n') != std::string::npos) {
      long pid = 0;
      std::sscanf(text.c_str(), "%ld %d %d", &pid, &e.blocked, &e.ignored);
      e.pid = static_cast<pid_t>(pid);
      return e;
    }
    std::this_thread::sleep_for(5ms);
  }
  return e;
}

bool private_file_in(const std::string& dir) {
  for (const std::string& name : list_dir(dir)) {
    if (name.starts_with("merolin-")) return true;
  }
  return false;
}

// A process that is gone (a live one, left by a failing run, is ended here).
bool gone(pid_t pid) {
  if (kill(pid, 0) != 0 && errno == ESRCH) return true;
  kill(pid, SIGKILL);
  return false;
}

struct Case {
  const char* what;
  int signal;
  Start start;
  bool exporter_ignores_term;  // so that only SIGKILL ends it
};

TEST(Signal, DuringTheExportStopsTheExporterRemovesTheFileAndEndsTheRun) {
  const Case cases[] = {
      {"SIGTERM", SIGTERM, {}, false},
      {"SIGINT", SIGINT, {}, false},
      {"SIGHUP", SIGHUP, {}, false},
      {"SIGQUIT", SIGQUIT, {}, false},
      {"SIGPIPE", SIGPIPE, {}, false},
      {"started with every signal blocked", SIGTERM, {.blocked_and_ignored = true}, false},
      {"to the whole process group", SIGHUP, {.own_group = true}, false},
      {"exporter ignores SIGTERM", SIGINT, {}, true},
      {"to the group, exporter ignores SIGTERM", SIGTERM, {.own_group = true}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Workplace w;
    write_file(w.dir / schedule, schedule_csv());
    const std::string pid_log = w.log_dir / "kalvo.pid";
    const std::string out = w.log_dir / "out";
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(out_fd, 0);
    // Long enough that a run waiting for the exporter's own end hits the bound.
    std::vector<std::string> env = {"KALVO_DELAY_MS=60000", "KALVO_PID_LOG=" + pid_log};
    if (c.exporter_ignores_term) env.push_back("KALVO_IGNORE_TERM=1");
    const pid_t run = start_cgi(w, env, c.start, out_fd);
    close(out_fd);
    const Exporter exporter = wait_for_exporter(pid_log);
    if (exporter.pid <= 0) {
      kill(run, SIGKILL);
      waitpid(run, nullptr, 0);
      FAIL() << "the exporter did not start";
    }
    EXPECT_EQ(exporter.blocked, 0);
    EXPECT_EQ(exporter.ignored, 0);
    EXPECT_TRUE(private_file_in(w.dir.path));

    const auto sent = std::chrono::steady_clock::now();
    kill(c.start.own_group ? -run : run, c.signal);
    const int status = wait_for(run);
    const auto took = std::chrono::steady_clock::now() - sent;

    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status;
    EXPECT_TRUE(gone(exporter.pid));
    EXPECT_EQ(list_dir(w.dir.path), (std::vector<std::string>{schedule, "kalvo.exe", "merolin.exe"}));
    EXPECT_EQ(read_file(out), "");
    // SIGKILL only after SIGTERM has had its 2 s.
    if (c.exporter_ignores_term) {
      EXPECT_GE(took, 2s);
    }
  }
}

// SIGKILL cannot be handled: the run leaves its file, and the exporter goes
// on and writes the whole export into it. The next request removes it, since
// the lock that claimed it died with the run.
TEST(Signal, AFileLeftByARunKilledDuringItsExportGoesWithTheNextRequest) {
  Workplace w;
  write_file(w.dir / schedule, schedule_csv());
  const auto files = list_dir(w.dir.path);
  const std::string pid_log = w.log_dir / "kalvo.pid";
  const std::string gate = w.log_dir / "go";
  const int out_fd = open((w.log_dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(out_fd, 0);
  const pid_t run = start_cgi(w, {"KALVO_WAIT_FOR=" + gate, "KALVO_PID_LOG=" + pid_log}, {}, out_fd);
  close(out_fd);
  const Exporter exporter = wait_for_exporter(pid_log);
  ASSERT_GT(exporter.pid, 0) << "the exporter did not start";
  kill(run, SIGKILL);
  EXPECT_EQ(WTERMSIG(wait_for(run)), SIGKILL);

  write_file(gate, "");  // the exporter, left running, writes its file
  const auto left = private_files(w.dir.path);
  ASSERT_EQ(left.size(), 1u);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (read_file(w.dir / left[0]) != schedule_csv() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(read_file(w.dir / left[0]), schedule_csv());

  const RunResult next = w.run({}, {"REQUEST_METHOD=GET", "QUERY_STRING=" + query});
  EXPECT_EQ(next.status, 0);
  EXPECT_EQ(list_dir(w.dir.path), files);
}

// The page is written only after the file has been removed (the writer holds
// the whole page), so this shows that the run still ends by SIGPIPE and
// leaves nothing; the handler's own SIGPIPE path is a row of the table above.
TEST(Signal, ReaderGoneOnTheErrorPageRemovesTheFileAndEndsByPipe) {
  Workplace w;
  write_file(w.dir / schedule, "");  // an empty export: the error page
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  close(pipe_fds[0]);  // the reader has gone
  const pid_t run = start_cgi(w, {}, {}, pipe_fds[1]);
  close(pipe_fds[1]);
  const int status = wait_for(run);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << "status " << status;
  EXPECT_EQ(list_dir(w.dir.path), (std::vector<std::string>{schedule, "kalvo.exe", "merolin.exe"}));
  EXPECT_EQ(w.exporter_calls().size(), 1u);
}

// From the command line the exporter keeps the signal state it is given: a
// run under nohup must not have its exporter die of the hangup.
TEST(Signal, CommandLineExporterInheritsIgnoredSignals) {
  Workplace w;
  write_file(w.dir / schedule, schedule_csv());
  const std::string pid_log = w.log_dir / "kalvo.pid";
  const auto earlier = std::signal(SIGHUP, SIG_IGN);
  const RunResult r = w.run({schedule, "t.csv", "2002/12/15"}, {"KALVO_PID_LOG=" + pid_log});
  std::signal(SIGHUP, earlier);
  EXPECT_EQ(r.status, 0);
  const Exporter exporter = wait_for_exporter(pid_log);
  EXPECT_GT(exporter.ignored, 0);
}

}  // namespace
