#include "platform/request_names.h"

#include "text/dbcs.h"

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// Windows opens the device whatever extension the name carries ("nul.csv"),
// and drops the blanks before the dot ("com1 .type").
bool names_device(std::string_view component) {
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (equals_ignoring_case(base, device)) return true;
  }
  if (base.size() == 4 && (equals_ignoring_case(base.substr(0, 3), "COM") || equals_ignoring_case(base.substr(0, 3), "LPT"))) {
    return base[3] >= '1' && base[3] <= '9';
  }
  return false;
}

// Windows trims trailing dots and blanks from a component, so "..." and
// ".. " reach the parent as ".." does, and "x." opens "x".
bool refused_component(std::string_view component) {
  if (component == ".") return false;
  if (!component.empty() && (component.back() == '.' || component.back() == ' ')) return true;
  return names_device(component);
}

}  // namespace

bool refused_request_name(std::string_view name) {
  if (!name.empty() && (name.front() == '/' || name.front() == '\\')) return true;
  if (name.find(':') != std::string_view::npos) return true;
  size_t start = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (is_lead_byte(byte) && i + 1 < name.size()) {
      ++i;  // its trail byte may be 0x5C, which is no separator
    } else if (byte == '/' || byte == '\\') {
      if (refused_component(name.substr(start, i - start))) return true;
      start = i + 1;
    }
  }
  return refused_component(name.substr(start));
}
