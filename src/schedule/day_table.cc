#include "schedule/day_table.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "text/clock_text.h"
#include "text/date_text.h"
#include "text/fields.h"

namespace {

// The raw texts that a matching line must hold: its first comma and a date
// that normalises to the selected one. A month or day "0x" may be written
// "x", so there are up to four; nothing when no date normalises to it. Each
// piece holding one is then checked in full, so the search only has to be
// sure to miss nothing.
std::optional<std::vector<std::string>> date_needles(const SelectedDate& date) {
  if (!date.two_slashes) return std::nullopt;
  const std::string* const parts = date.parts;
  for (int k = 0; k < 3; ++k) {
    if (parts[k].find_first_of(",\r\n") != std::string::npos) return std::nullopt;
  }
  // An empty month or day may come from a date with fewer slashes, which no
  // text search can stand for: such a date is checked on every line.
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
      needles.push_back("," + parts[0] + "/" + std::string(m) + "/" + std::string(d));
    }
  }
  return needles;
}

// Whether n bytes at a and at b are the same; a date's few bytes as two
// overlapping words each, without a call.
bool same_bytes(const char* a, const char* b, size_t n) {
  if (n < 8 || n > 16) return n == 0 || std::memcmp(a, b, n) == 0;
  auto word = [](const char* at) {
    uint64_t w;
    std::memcpy(&w, at, sizeof w);
    return w;
  };
  return word(a) == word(b) && word(a + n - 8) == word(b + n - 8);
}

// Whether a line's date field normalises to the selected date. Nearly every
// line asked about is written in one of the needles' forms, which settles it
// at once; any other text gets the full rule.
bool is_selected_date(std::string_view field, const std::vector<std::string>& needles, const SelectedDate& date) {
  for (const std::string& needle : needles) {
    if (field.size() + 1 == needle.size() && same_bytes(needle.data() + 1, field.data(), field.size())) return true;
  }
  return normalizes_to(field, date);
}

// Blocks large enough that a day of many entries takes few allocations.
constexpr size_t text_block_size = 64 * 1024;

// n bytes at the end of the table's blocks, in a new block when the last one
// lacks room; a text longer than a block gets a block of its own.
char* text_room(DayTable& table, size_t n) {
  if (table.text_blocks.empty() || table.text_used + n > text_block_size) {
    table.text_blocks.push_back(std::make_unique_for_overwrite<char[]>(std::max(n, text_block_size)));
    table.text_used = 0;
  }
  char* const at = table.text_blocks.back().get() + table.text_used;
  table.text_used += n;
  return at;
}

// Copies a text, the short ones (nearly all of an entry's) with a load and
// a store or two from each end instead of a call.
void copy_text(char* to, std::string_view text) {
  const char* const from = text.data();
  const size_t n = text.size();
  auto copy = [to, from, n](auto word) {
    std::memcpy(&word, from, sizeof word);
    std::memcpy(to, &word, sizeof word);
    std::memcpy(&word, from + n - sizeof word, sizeof word);
    std::memcpy(to + n - sizeof word, &word, sizeof word);
  };
  if (n > 16) {
    std::memcpy(to, from, n);
  } else if (n >= 8) {
    copy(uint64_t{});
  } else if (n >= 4) {
    copy(uint32_t{});
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

}  // namespace

std::string_view keep_text(DayTable& table, std::string_view text) {
  if (text.empty()) return {};
  char* const at = text_room(table, text.size());
  std::memcpy(at, text.data(), text.size());
  return std::string_view(at, text.size());
}

DayTable load_day_table(LineReader& csv, const SelectedDate& date, const ColourTable& colour_table) {
  DayTable table;
  std::string_view line;
  if (!read_line(csv, line)) return table;  // the header, whatever it holds
  const ColourLookup colours = colour_lookup(colour_table);
  const std::optional<std::vector<std::string>> needles = date_needles(date);
  if (!needles) return table;
  bool last_matched = true;
  while (skip_to_piece_with(csv, *needles) && read_line(csv, line)) {
    // Where the search skips lines, nearly every line that comes here
    // matches and is best cut whole at once; where it skips none, few do,
    // and only the date (field 2) is cut first. The last line tells which.
    std::string_view fields[8];
    const bool cut_whole = last_matched;
    get_fields(line, ',', fields, cut_whole ? 8 : 2);
    last_matched = is_selected_date(fields[1], *needles, date);
    if (!last_matched) continue;
    if (!cut_whole) get_more_fields(line, ',', fields, 2, 8);
    char start_room[5];
    const std::string_view start_time = pad_time(fields[2], start_room);
    const std::string_view colour = colour_code(colours, fields[7]);
    DayEntry& entry = table.entries.emplace_back();
    // All texts of the entry in one piece of room, the name and the padded
    // start side by side, so that the sort key is a view of both.
    const std::string_view texts[] = {fields[0], start_time, fields[3], fields[4], colour};
    size_t size = 0;
    for (const std::string_view t : texts) size += t.size();
    if (size == 0) continue;
    char* at = text_room(table, size);
    std::string_view kept[std::size(texts)];
    for (size_t k = 0; k < std::size(texts); ++k) {
      copy_text(at, texts[k]);
      kept[k] = std::string_view(at, texts[k].size());
      at += texts[k].size();
    }
    entry.member_name = kept[0];
    entry.start_time = kept[1];
    entry.sort_key = std::string_view(kept[0].data(), kept[0].size() + kept[1].size());
    entry.end_time = kept[2];
    entry.message = kept[3];
    entry.colour_code = kept[4];
  }
  return table;
}

void sort_day_table(DayTable& day) {
  std::deque<DayEntry>& table = day.entries;
  // Sort positions rather than entries, so that each entry moves once.
  // std::string_view compares through char_traits<char>, which orders bytes as
  // unsigned values, so Shift_JIS names sort after ASCII ones.
  // Each position carries the key's first sixteen bytes as two big-endian
  // numbers and its length, so that comparisons are of integers: keys of at
  // most sixteen bytes that agree in those bytes (NUL-padded) are in order of
  // length, a shorter one being a prefix of the longer. Only longer keys that
  // share the sixteen bytes are compared further.
  struct Position {
    uint64_t head[2];
    size_t size;
    size_t index;
  };
  constexpr size_t head_bytes = sizeof(Position::head);
  std::vector<Position> by_key(table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    const std::string_view key = table[i].sort_key;
    Position& p = by_key[i];
    // Copied out first, so that the loops below have fixed bounds and
    // become two byte swaps.
    unsigned char padded[head_bytes] = {};
    if (!key.empty()) std::memcpy(padded, key.data(), std::min(key.size(), head_bytes));
    for (size_t w = 0; w < 2; ++w) {
      uint64_t head = 0;
      for (size_t k = w * 8; k < w * 8 + 8; ++k) head = head << 8 | padded[k];
      p.head[w] = head;
    }
    p.size = key.size();
    p.index = i;
  }
  // Equal keys keep file order by their index, which makes the order total,
  // so the faster unstable sort gives the stable result.
  std::sort(by_key.begin(), by_key.end(), [&table](const Position& a, const Position& b) {
    if (a.head[0] != b.head[0]) return a.head[0] < b.head[0];
    if (a.head[1] != b.head[1]) return a.head[1] < b.head[1];
    if (a.size > head_bytes && b.size > head_bytes) {
      const int rest = table[a.index].sort_key.compare(table[b.index].sort_key);
      if (rest != 0) return rest < 0;
    } else if (a.size != b.size) {
      return a.size < b.size;
    }
    return a.index < b.index;
  });
  // Entry i takes the place of by_key[i].index; follow each cycle once, in
  // place, marking each place done as it is filled.
  for (size_t i = 0; i < by_key.size(); ++i) {
    if (by_key[i].index == i) continue;
    DayEntry held = table[i];
    size_t at = i;
    while (by_key[at].index != i) {
      const size_t from = by_key[at].index;
      table[at] = table[from];
      by_key[at].index = at;
      at = from;
    }
    table[at] = held;
    by_key[at].index = at;
  }
}
