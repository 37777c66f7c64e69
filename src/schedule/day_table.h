#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "scan/line_reader.h"
#include "schedule/colour_table.h"
#include "text/date_text.h"

// One schedule entry of the selected day. Its five texts lie side by side
// in bytes that the DayTable holding it keeps, the member name first and
// the padded start right after it, so that the two make the sort key. Small,
// since a day of many entries is written, sorted and read once each: a view
// per text would triple the pages the run touches.
struct DayEntry {
  const char* texts = nullptr;
  uint32_t sizes[5] = {};

  std::string_view member_name() const { return {texts, sizes[0]}; }
  std::string_view start_time() const { return {texts + sizes[0], sizes[1]}; }  // padded to HH:MM
  std::string_view end_time() const { return {texts + sizes[0] + sizes[1], sizes[2]}; }  // as written
  std::string_view message() const { return {texts + sizes[0] + sizes[1] + sizes[2], sizes[3]}; }
  // The category's code, or the category itself.
  std::string_view colour_code() const { return {texts + sizes[0] + sizes[1] + sizes[2] + sizes[3], sizes[4]}; }
  std::string_view sort_key() const { return {texts, sizes[0] + sizes[1]}; }  // member_name + start_time
};

// The entries and the bytes their texts view. The bytes lie in blocks that
// are never moved or reallocated once written, so the views stay valid while
// the table grows and when it is moved; a copy would view the original's
// bytes, so there is none.
struct DayTable {
  // A deque, since the number of entries is known only at the end: entries
  // never move as it grows.
  std::deque<DayEntry> entries;
  std::vector<std::unique_ptr<char[]>> text_blocks;
  size_t text_used = 0;  // bytes written into the last block
};

// Adds an entry of these texts, copied into the table's blocks.
DayEntry& add_day_entry(DayTable& table, std::string_view member_name, std::string_view start_time,
                        std::string_view end_time, std::string_view message, std::string_view colour_code);

// Reads the rest of an open CSV export: the header line is discarded, and
// every line whose normalised date (field 2) equals the selected date's text
// byte for byte becomes an entry. Fields are cut at commas with no quoting.
// Only the matching lines are kept in memory.
DayTable load_day_table(LineReader& csv, const SelectedDate& date, const ColourTable& colours);

// Stable sort by sort_key as unsigned bytes, so each member's entries come
// together in start-time order.
void sort_day_table(DayTable& table);
