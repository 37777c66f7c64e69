#pragma once
#include <string>
#include <vector>

// Finds an executable by name. POSIX: first in the directory of the running
// program, then along PATH in order (empty entries skipped, so the current
// directory is never searched by accident); empty when nothing is found.
// Windows: the name itself, since the system searches when it starts it.
std::string find_program(const std::string& name);

// Starts the program with argv (argv[0] included), standard input from and
// standard output to the null device, standard error inherited, and waits
// for its end without a time limit. False when it could not be started; the
// exit status is not examined. POSIX: program is the file that runs. Windows:
// the command line is argv joined by blanks, unquoted, and the system finds
// the program by its first word; only the three standard handles are
// inherited, and the program runs in a job that ends it (and what it starts)
// when this process ends, however it ends.
bool run_and_wait(const std::string& program, const std::vector<std::string>& argv);
