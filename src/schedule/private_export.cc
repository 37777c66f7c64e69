#include "schedule/private_export.h"

#include "platform/files.h"
#include "text/letter_case.h"

namespace {

bool letter_or_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

bool private_export_name(std::string_view name) {
  const std::size_t prefix = private_export_prefix.size();
  const std::size_t suffix = private_export_suffix.size();
  if (name.size() != prefix + private_export_unique_length + suffix) return false;
  if (!same_ignoring_letter_case(name.substr(0, prefix), private_export_prefix)) return false;
  if (!same_ignoring_letter_case(name.substr(name.size() - suffix), private_export_suffix)) return false;
  for (char c : name.substr(prefix, private_export_unique_length)) {
    if (!letter_or_digit(c)) return false;
  }
  return true;
}

void remove_dead_exports() {
  for (const std::string& name : current_directory_names()) {
    if (private_export_name(name)) remove_unclaimed_file(name);
  }
}
