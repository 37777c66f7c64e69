#include "platform/request_names.h"

bool refused_request_name(std::string_view name) {
  if (!name.empty() && name.front() == '/') return true;
  while (true) {
    const size_t slash = name.find('/');
    if (name.substr(0, slash) == "..") return true;
    if (slash == std::string_view::npos) return false;
    name.remove_prefix(slash + 1);
  }
}

bool opened_file_name(std::string_view name, std::string& final) {
  const size_t slash = name.rfind('/');
  final = name.substr(slash == std::string_view::npos ? 0 : slash + 1);
  return true;
}
