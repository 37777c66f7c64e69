#pragma once
#include "page/html.h"

// The CGI header and document head shared by both pages, with the script the
// day page's form calls.
void print_page_header(PageWriter& out);
