#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "run/form_input.h"

struct RunParameters {
  std::string path;  // URL of the program itself, for the form's action
  std::string sch;   // schedule file name, or "non": no export, use csv as found
  std::string sel;   // yyyy/mm/dd or "today"
  std::string csv;
  std::string type;  // colour type file
  std::string disp;  // "D" by date, "M" by member (only switches off the date checks)
  std::string mode;  // "B" or "I"; read by nothing
  std::string msg;   // "Y" labels shown, "N" hidden
};

// CGI intake: each pair of the form data whose name is one of the eight
// parameters replaces that field as it is read, so a later pair wins. Pairs
// of other names, empty ones included, are dropped as they are read.
void apply_form_data(RunParameters& p, std::string_view data);

// Command-line intake: ScheduleFile CsvFile Sel [Disp [Mode [Msg]]]; argc
// is at least 4. Arguments after the sixth are ignored.
void apply_arguments(RunParameters& p, int argc, const char* const argv[]);

// Fills the defaults in their fixed order; type comes from sch as received.
void apply_defaults(RunParameters& p);
