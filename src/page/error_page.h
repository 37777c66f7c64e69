#pragma once
#include <string_view>

#include "page/html.h"

// The response of a failed run: header, the message in red, the version line
// and the usage text.
void print_error_page(PageWriter& out, std::string_view error_text, std::string_view version);
