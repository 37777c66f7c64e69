#pragma once
#include <string>
#include <vector>

// Finds an executable by name: first in the directory of the running
// program, then along PATH in order (empty entries skipped, so the current
// directory is never searched by accident). Empty when nothing is found.
std::string find_program(const std::string& name);

// Starts program with argv (argv[0] included), standard input from and
// standard output to /dev/null, standard error inherited, and waits for its
// end without a time limit. False when it could not be started; the exit
// status is not examined.
bool run_and_wait(const std::string& program, const std::vector<std::string>& argv);
