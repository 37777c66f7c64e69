#pragma once
#include <string_view>

#include "run/form_input.h"

// What sets a request apart from a run from the command line, in one place.
// A command-line user may name any file and has the export written into the
// CSV file given; a request comes from anybody and gets neither.
struct RunPolicy {
  bool request = false;
};

// A run is a request when it has no arguments or when a web server started
// it (every server sets GATEWAY_INTERFACE). A server may hand a query string
// without "=" to the program as its arguments (the old ISINDEX form; Apache
// and IIS do), which would let a client name the file that the command
// line's export writes and removes; under a server the arguments therefore
// never choose the mode.
RunPolicy run_policy(int argc, const CgiSource& cgi);

// Whether the run may open the file named: a request only inside the CGI
// directory, only an ordinary file there, and never a private export file,
// by its own name or any other name for it.
bool may_open(const RunPolicy& policy, std::string_view name);

// A request's export goes into a file made for that run alone, so that
// concurrent requests never share one and a request never names the file
// that is written and deleted.
bool exports_to_private_file(const RunPolicy& policy);
