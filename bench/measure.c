/* Runs a command RUNS times with standard output to OUT and prints, per
 * run, the wall time in nanoseconds from spawn to reap, the exit status,
 * the child's peak resident set (ru_maxrss, KiB) and its CPU time (user and
 * system, nanoseconds), both from wait4.
 *
 *   measure RUNS OUT COMMAND [ARG...]
 *
 * The child is forked from this small process rather than from the Python
 * driver, since a child's ru_maxrss starts at its parent's size at fork. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: measure RUNS OUT COMMAND [ARG...]\n");
    return 2;
  }
  const int runs = atoi(argv[1]);
  for (int i = 0; i < runs; ++i) {
    const int fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      perror(argv[2]);
      return 2;
    }
    const long long t0 = now_ns();
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(fd, 1);
      execv(argv[3], argv + 3);
      _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) {
      perror("fork/wait4");
      return 2;
    }
    const long long t1 = now_ns();
    close(fd);
    const long long cpu_ns = ((long long)usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000000LL +
                             ((long long)usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1000LL;
    printf("%lld %d %ld %lld\n", t1 - t0, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
           usage.ru_maxrss, cpu_ns);
  }
  return 0;
}
