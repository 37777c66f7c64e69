#include "run/same_site.h"

#include <string>

#include "text/letter_case.h"

namespace {

bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool scheme_byte(char c) { return letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

bool slash(char c) { return c == '/' || c == '\\'; }

// The URL as a browser's parser sees it: C0 controls and blanks cut from
// both ends, tab, LF and CR removed wherever they stand.
std::string as_browser_reads(std::string_view url) {
  while (!url.empty() && static_cast<unsigned char>(url.front()) <= 0x20) url.remove_prefix(1);
  while (!url.empty() && static_cast<unsigned char>(url.back()) <= 0x20) url.remove_suffix(1);
  std::string text;
  for (char c : url) {
    if (c != '\t' && c != '\n' && c != '\r') text += c;
  }
  return text;
}

// The scheme, or empty when url has none: a letter, then letters, digits,
// "+", "-" or ".", up to a ":".
std::string_view scheme_of(std::string_view url) {
  if (url.empty() || !letter(url[0])) return {};
  for (size_t i = 1; i < url.size(); ++i) {
    if (url[i] == ':') return url.substr(0, i);
    if (!scheme_byte(url[i])) return {};
  }
  return {};
}

}  // namespace

std::string_view request_host(const CgiSource& cgi) {
  if (cgi.http_host != nullptr && cgi.http_host[0] != '\0') return cgi.http_host;
  if (cgi.server_name != nullptr) return cgi.server_name;
  return {};
}

bool same_site_reference(std::string_view url, std::string_view own_host) {
  const std::string text = as_browser_reads(url);
  if (text.empty()) return false;
  const std::string_view scheme = scheme_of(text);
  if (scheme.empty()) {
    // A path; but two slashes of either kind at its start name a host.
    return !(text.size() >= 2 && slash(text[0]) && slash(text[1]));
  }
  if (!same_ignoring_letter_case(scheme, "http") && !same_ignoring_letter_case(scheme, "https")) return false;
  // These schemes skip any slashes before the host, and the host ends at the
  // path, the query or the fragment.
  std::string_view rest = std::string_view(text).substr(scheme.size() + 1);
  while (!rest.empty() && slash(rest.front())) rest.remove_prefix(1);
  const std::string_view host = rest.substr(0, rest.find_first_of("/\\?#"));
  if (host.empty() || host.find('@') != std::string_view::npos) return false;
  return !own_host.empty() && same_ignoring_letter_case(host, own_host);
}
