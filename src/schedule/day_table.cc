#include "schedule/day_table.h"

#include <algorithm>

#include "text/clock_text.h"
#include "text/date_text.h"
#include "text/fields.h"

DayTable load_day_table(LineReader& csv, std::string_view sel, const ColourTable& colours) {
  DayTable table;
  std::string_view line;
  if (!read_line(csv, line)) return table;  // the header, whatever it holds
  std::string date;
  while (read_line(csv, line)) {
    normalize_date(date, get_field(line, 2, ','));
    if (date != sel) continue;
    DayEntry entry;
    entry.member_name = get_field(line, 1, ',');
    entry.date = date;
    entry.start_time = get_field(line, 3, ',');
    entry.end_time = get_field(line, 4, ',');
    entry.message = get_field(line, 5, ',');
    entry.colour_code = get_field(line, 8, ',');
    apply_colour_table(colours, entry.colour_code);
    pad_time(entry.start_time);
    entry.sort_key = entry.member_name + entry.start_time;
    table.push_back(std::move(entry));
  }
  return table;
}

void sort_day_table(DayTable& table) {
  // std::string compares through char_traits<char>, which orders bytes as
  // unsigned values, so Shift_JIS names sort after ASCII ones.
  std::stable_sort(table.begin(), table.end(),
                   [](const DayEntry& a, const DayEntry& b) { return a.sort_key < b.sort_key; });
}
