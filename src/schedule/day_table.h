#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "scan/line_reader.h"
#include "schedule/colour_table.h"

// One schedule entry of the selected day.
struct DayEntry {
  std::string member_name;
  std::string date;        // normalised, equal to the selected date
  std::string start_time;  // padded to HH:MM
  std::string end_time;    // as written
  std::string message;
  std::string colour_code;  // the category's code, or the category itself
  std::string sort_key;     // member_name + start_time
};

using DayTable = std::vector<DayEntry>;

// Reads the rest of an open CSV export: the header line is discarded, and
// every line whose normalised date (field 2) equals sel byte for byte becomes
// an entry. Fields are cut at commas with no quoting. Only the matching lines
// are kept in memory.
DayTable load_day_table(LineReader& csv, std::string_view sel, const ColourTable& colours);

// Stable sort by sort_key as unsigned bytes, so each member's entries come
// together in start-time order.
void sort_day_table(DayTable& table);
