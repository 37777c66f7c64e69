#include "schedule/day_table.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "text/clock_text.h"
#include "text/date_text.h"
#include "text/fields.h"

namespace {

// The raw texts that a matching line must hold: its first comma and a date
// that normalises to sel. A month or day "0x" may be written "x", so there are
// up to four; nothing when no date normalises to sel. Each piece holding one is
// then checked in full, so the search only has to be sure to miss nothing.
std::optional<std::vector<std::string>> date_needles(std::string_view sel) {
  std::string_view parts[3];
  for (std::string_view& part : parts) {
    const size_t slash = sel.find('/');
    part = sel.substr(0, slash);
    sel = slash == std::string_view::npos ? std::string_view() : sel.substr(slash + 1);
    if (slash == std::string_view::npos && &part != &parts[2]) return std::nullopt;
  }
  for (const std::string_view part : parts) {
    if (part.find_first_of(",\r\n") != std::string_view::npos) return std::nullopt;
  }
  // An empty month or day may come from a date with fewer slashes, which no
  // text search can stand for: such a sel is checked on every line.
  if (parts[1].empty() || parts[2].empty()) return std::vector<std::string>();
  std::vector<std::string_view> months{parts[1]};
  std::vector<std::string_view> days{parts[2]};
  for (auto* forms : {&months, &days}) {
    const std::string_view part = forms->front();
    if (part.size() == 1) return std::nullopt;  // a one-byte part is always padded
    if (part.size() == 2 && part[0] == '0') forms->push_back(part.substr(1));
  }
  std::vector<std::string> needles;
  for (const std::string_view m : months) {
    for (const std::string_view d : days) {
      needles.push_back("," + std::string(parts[0]) + "/" + std::string(m) + "/" + std::string(d));
    }
  }
  return needles;
}

}  // namespace

DayTable load_day_table(LineReader& csv, std::string_view sel, const ColourTable& colours) {
  DayTable table;
  std::string_view line;
  if (!read_line(csv, line)) return table;  // the header, whatever it holds
  const ColourLookup lookup = colour_lookup(colours);
  const std::optional<std::vector<std::string>> needles = date_needles(sel);
  if (!needles) return table;
  while (skip_to_piece_with(csv, *needles) && read_line(csv, line)) {
    const std::string_view date = get_field(line, 2, ',');
    if (!normalized_date_equals(date, sel)) continue;
    std::string_view fields[8];
    get_fields(line, ',', fields, 8);
    DayEntry entry;
    entry.member_name = fields[0];
    entry.date = sel;  // equal to the normalised date by the test above
    entry.start_time = fields[2];
    entry.end_time = fields[3];
    entry.message = fields[4];
    entry.colour_code = fields[7];
    apply_colour_table(lookup, entry.colour_code);
    pad_time(entry.start_time);
    entry.sort_key = entry.member_name + entry.start_time;
    table.push_back(std::move(entry));
  }
  return table;
}

void sort_day_table(DayTable& table) {
  // Sort positions rather than entries, so that each entry moves once.
  // std::string compares through char_traits<char>, which orders bytes as
  // unsigned values, so Shift_JIS names sort after ASCII ones.
  // Each position carries the key's first eight bytes as a big-endian
  // number, so that most comparisons are one of integers; only keys that
  // share those bytes are compared further.
  struct Position {
    uint64_t head;
    size_t index;
  };
  std::vector<Position> by_key(table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    const std::string& key = table[i].sort_key;
    uint64_t head = 0;
    for (size_t k = 0; k < 8; ++k) head = head << 8 | (k < key.size() ? static_cast<unsigned char>(key[k]) : 0u);
    by_key[i] = {head, i};
  }
  std::stable_sort(by_key.begin(), by_key.end(), [&table](const Position& a, const Position& b) {
    if (a.head != b.head) return a.head < b.head;
    return table[a.index].sort_key < table[b.index].sort_key;
  });
  std::vector<size_t> order(table.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = by_key[i].index;
  // Entry i takes the place of order[i]; follow each cycle once, in place.
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i] == i) continue;
    DayEntry held = std::move(table[i]);
    size_t at = i;
    while (order[at] != i) {
      const size_t from = order[at];
      table[at] = std::move(table[from]);
      order[at] = at;
      at = from;
    }
    table[at] = std::move(held);
    order[at] = at;
  }
}
