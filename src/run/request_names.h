#pragma once
#include <string_view>

// A file name that comes with a request must stay inside the CGI directory:
// it is refused when absolute or when any "/"-separated component is "..".
bool refused_request_name(std::string_view name);
