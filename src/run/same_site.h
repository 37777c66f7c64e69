#pragma once
#include <string_view>

#include "run/form_input.h"

// The request's own site as the client named it: HTTP_HOST (host, and port
// when not the default), else SERVER_NAME; empty when neither is set.
std::string_view request_host(const CgiSource& cgi);

// Whether a browser, reading url as the page's form action, posts to the same
// site: a relative or absolute path (no scheme, not "//host"), or an http or
// https URL whose host (and port) is own_host, compared without letter case.
// The url is read as a browser reads it: blanks and control bytes at either
// end are dropped, tabs and line ends anywhere, the scheme ignores letter
// case, and "\" counts as "/". Anything else, a URL with user details
// included, is another site. An empty url is none.
bool same_site_reference(std::string_view url, std::string_view own_host);
