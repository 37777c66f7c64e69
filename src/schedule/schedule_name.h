#pragma once
#include <string>

#include "platform/local_date.h"

// A schedule file is named group + yyyy + mm + ".sch"; both derived names
// drop those last ten bytes.
std::string colour_file_name(const std::string& schedule);
std::string group_name(const std::string& schedule);

// Appends the year and month of today plus ".sch" unless the name already
// ends with ".sch".
void complete_schedule_name(std::string& schedule, const LocalDate& today);
