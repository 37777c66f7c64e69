// The day table from arbitrary CSV bytes: the line reader must hand out
// exactly the pieces of the file, every matching line must become one entry
// with its fields, whether the reader searches in bulk or line by line, and
// sorting must order by sort_key and keep ties in file order.
//
// Input: one flag byte (bit 0: put about 128 KiB of filler lines before the
// CSV, so that its lines straddle the reader's refills; the next byte shifts
// where), sel up to the first line feed, then the CSV file.
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "scan/line_reader.h"
#include "schedule/colour_table.h"
#include "schedule/day_table.h"
#include "text/date_text.h"
#include "text/fields.h"

namespace {

const ColourTable& colours() {
  static const ColourTable table = {
      {"会議", "0000ff"}, {"外出", "00ff00"}, {"休み", "c0c0c0"}, {"0000ff", "123456"}};
  return table;
}

std::string filler(unsigned char shift) {
  // Long lines that never match a plausible sel (few lines keep it fast);
  // their total length moves the reader's second read into the first
  // kilobyte or so of the CSV.
  const size_t want = 128 * 1024 - 600 + static_cast<size_t>(shift) * 5;
  const std::string line = "x,1/1/1," + std::string(990, 'p') + "\n";
  std::string text;
  while (text.size() + line.size() < want) text += line;
  text.append(want - text.size() - 1, 'y');
  text += '\n';
  return text;
}

bool has_line_end(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (in.empty()) return 0;
  const auto flags = static_cast<unsigned char>(in[0]);
  in.remove_prefix(1);
  std::string file;
  if (flags & 1) {
    file = filler(in.empty() ? 0 : static_cast<unsigned char>(in[0]));
    if (!in.empty()) in.remove_prefix(1);
  }
  const size_t lf = in.find('\n');
  const std::string sel(in.substr(0, lf));
  in.remove_prefix(lf == std::string_view::npos ? in.size() : lf + 1);
  file += in;

  const std::string name = fuzz::work_dir() + "/day.csv";
  fuzz::write_file(name, file);
  const std::vector<std::string_view> pieces = fuzz::line_pieces(file);

  // The reader's pieces, one by one.
  LineReader reader;
  FUZZ_CHECK(open_line_reader(reader, name));
  std::string_view line;
  size_t n = 0;
  while (read_line(reader, line)) {
    FUZZ_CHECK(n < pieces.size());
    FUZZ_CHECK(line == pieces[n]);
    ++n;
  }
  FUZZ_CHECK(n == pieces.size());
  FUZZ_CHECK(!read_line(reader, line));
  close_line_reader(reader);

  // The matching lines, in file order, with their fields.
  FUZZ_CHECK(open_line_reader(reader, name));
  DayTable loaded = load_day_table(reader, selected_date(sel), colours());
  close_line_reader(reader);
  std::deque<DayEntry>& table = loaded.entries;
  // Read line by line, as where no vector kernel runs: the same entries.
  FUZZ_CHECK(open_line_reader(reader, name));
  reader.bulk_skip = false;
  const DayTable plain_table = load_day_table(reader, selected_date(sel), colours());
  close_line_reader(reader);
  const std::deque<DayEntry>& plain = plain_table.entries;
  FUZZ_CHECK(plain.size() == table.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    FUZZ_CHECK(plain[i].member_name() == table[i].member_name() && plain[i].start_time() == table[i].start_time() &&
               plain[i].end_time() == table[i].end_time() && plain[i].message() == table[i].message() &&
               plain[i].colour_code() == table[i].colour_code());
  }
  std::vector<std::string_view> matching;
  for (size_t i = 1; i < pieces.size(); ++i) {
    if (normalize_date(get_field(pieces[i], 2, ',')) == sel) matching.push_back(pieces[i]);
  }
  FUZZ_CHECK(table.size() == matching.size());
  for (size_t i = 0; i < table.size(); ++i) {
    const DayEntry& e = table[i];
    const std::string_view p = matching[i];
    FUZZ_CHECK(e.member_name() == get_field(p, 1, ','));
    FUZZ_CHECK(e.end_time() == get_field(p, 4, ','));
    FUZZ_CHECK(e.message() == get_field(p, 5, ','));
    FUZZ_CHECK(e.sort_key() == std::string(e.member_name()) + std::string(e.start_time()));
    const std::string_view category = get_field(p, 8, ',');
    bool named = false;
    for (const ColourEntry& c : colours()) named = named || category == c.name;
    if (!named) FUZZ_CHECK(e.colour_code() == category);
    for (const std::string_view s : {e.member_name(), e.start_time(), e.end_time(), e.message(), e.colour_code()}) {
      FUZZ_CHECK(!has_line_end(s));
      FUZZ_CHECK(s.find('\0') == std::string_view::npos);
    }
  }

  // Sorted, and a stable permutation: entries of one key keep file order.
  std::map<std::string_view, std::vector<const DayEntry*>> before;
  const std::deque<DayEntry> unsorted = table;  // views of loaded's texts, which stay
  for (const DayEntry& e : unsorted) before[e.sort_key()].push_back(&e);
  sort_day_table(loaded);
  FUZZ_CHECK(table.size() == unsorted.size());
  std::map<std::string_view, size_t> seen;
  for (size_t i = 0; i < table.size(); ++i) {
    if (i > 0) FUZZ_CHECK(!(table[i].sort_key() < table[i - 1].sort_key()));
    const auto group = before.find(table[i].sort_key());
    FUZZ_CHECK(group != before.end());
    const size_t k = seen[table[i].sort_key()]++;
    FUZZ_CHECK(k < group->second.size());
    const DayEntry& was = *group->second[k];
    FUZZ_CHECK(table[i].member_name() == was.member_name() && table[i].start_time() == was.start_time() &&
               table[i].end_time() == was.end_time() && table[i].message() == was.message() &&
               table[i].colour_code() == was.colour_code());
  }
  return 0;
}
