#include "platform/signals.h"

#include "platform/files.h"

// Windows has no termination signals to guard against: a server that ends a
// CGI program ends it with TerminateProcess, which no handler outlives. The
// guarded file is then an ordinary one, and nothing else is needed.

void unblock_termination_signals() {}

std::string create_guarded_file(const std::string& prefix, const std::string& suffix) {
  return create_unique_file(prefix, suffix);
}

void remove_guarded_file(const std::string& name) { remove_file(name); }

void child_starting() {}

void child_started(long) {}

void child_ended() {}

bool child_gets_default_signals() { return false; }
