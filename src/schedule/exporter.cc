#include "schedule/exporter.h"

#include <string_view>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {
constexpr const char* exporter_name = "kalvo.exe";
constexpr int longest_export_time_limit = 86400;  // a day
}

std::string exporter_argument(const std::string& schedule, const std::string& csv) {
  return schedule + "," + csv;
}

bool start_exporter(const std::string& schedule, const std::string& csv, int time_limit_seconds) {
  const std::string program = find_program(exporter_name);
  if (program.empty()) return true;
  return run_and_wait(program, {exporter_name, "/export", exporter_argument(schedule, csv)},
                      time_limit_seconds * 1000LL) != ProgramEnd::stopped;
}

int export_time_limit(const char* setting) {
  if (setting == nullptr) return default_export_time_limit;
  const std::string_view text(setting);
  if (text.empty() || text.size() > 5) return default_export_time_limit;
  int seconds = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return default_export_time_limit;
    seconds = seconds * 10 + (c - '0');
  }
  if (seconds < 1 || seconds > longest_export_time_limit) return default_export_time_limit;
  return seconds;
}

int configured_export_time_limit() { return export_time_limit(environment_value(export_time_limit_variable)); }

void remove_csv_file(const std::string& csv) { remove_file(csv); }
