#include "schedule/exporter.h"

#include "platform/files.h"
#include "platform/process.h"

namespace {
constexpr const char* exporter_name = "kalvo.exe";
}

std::string exporter_argument(const std::string& schedule, const std::string& csv) {
  return schedule + "," + csv;
}

void start_exporter(const std::string& schedule, const std::string& csv) {
  const std::string program = find_program(exporter_name);
  if (program.empty()) return;
  run_and_wait(program, {exporter_name, "/export", exporter_argument(schedule, csv)});
}

void remove_csv_file(const std::string& csv) { remove_file(csv); }
