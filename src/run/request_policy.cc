#include "run/request_policy.h"

#include "platform/request_names.h"

RunPolicy run_policy(int argc, const CgiSource& cgi) {
  return RunPolicy{argc == 1 || cgi.gateway_interface != nullptr};
}

bool may_open(const RunPolicy& policy, std::string_view name) {
  return !policy.request || !refused_request_name(name);
}

bool exports_to_private_file(const RunPolicy& policy) { return policy.request; }
