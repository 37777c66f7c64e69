#include "run/request_policy.h"

#include <string>

#include "platform/request_names.h"
#include "schedule/private_export.h"

RunPolicy run_policy(int argc, const CgiSource& cgi) {
  return RunPolicy{argc == 1 || cgi.gateway_interface != nullptr};
}

bool may_open(const RunPolicy& policy, std::string_view name) {
  if (!policy.request) return true;
  if (refused_request_name(name)) return false;
  std::string opened;
  return opened_file_name(name, opened) && !private_export_name(opened);
}

bool exports_to_private_file(const RunPolicy& policy) { return policy.request; }
