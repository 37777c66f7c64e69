#pragma once
#include "page/html.h"
#include "run/form_input.h"

// The whole run: intake (form data when argc is 1, else the command line),
// defaults, the stages in their fixed order, and exactly one page on out.
// Returns the exit status: 0 after the day page, 1 after the error page.
int run_sequence(int argc, const char* const argv[], PageWriter& out, const CgiSource& cgi);
