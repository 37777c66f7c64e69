#include "schedule/schedule_name.h"

#include <cstdio>

#include "text/fields.h"

namespace {
constexpr int month_suffix_size = 10;  // yyyymm.sch

int name_length(const std::string& schedule) {
  // Names longer than INT_MAX bytes cannot arrive through argv or a request
  // body the kernel will hand over, but keep the arithmetic honest anyway.
  return schedule.size() > 0x7fffffff ? 0x7fffffff : static_cast<int>(schedule.size());
}
}  // namespace

std::string group_name(const std::string& schedule) {
  return std::string(substring(schedule, 1, name_length(schedule) - month_suffix_size));
}

std::string colour_file_name(const std::string& schedule) { return group_name(schedule) + ".type"; }

void complete_schedule_name(std::string& schedule, const LocalDate& today) {
  if (schedule.size() >= 4 && schedule.compare(schedule.size() - 4, 4, ".sch") == 0) return;
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, "%d%02d.sch", today.year, today.month);
  schedule += suffix;
}
