#include "page/member_rows.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "text/clock_text.h"
#include "text/byte_words.h"
#include "text/dbcs.h"

namespace {

constexpr int axis_start = 480;  // 08:00
constexpr int axis_end = 1200;   // 20:00
constexpr int label_minutes_per_byte = 9;

// Ends the current line of bars and opens another.
constexpr char new_line[] = "         </tr></table>\n         <table><tr>\n";
constexpr char cell_open[] = "           <td width='";
constexpr char spacer_colour[] = "' height='15' bgcolor='";
// A spacer is always followed by its bar.
constexpr char spacer_close_cell_open[] = "'><font color='#000000'></font></td>\n           <td width='";
constexpr char bar_background_open[] = "' height='15' bgcolor='#";
constexpr char bar_dark_label[] = "'><font color='#000000'>";
constexpr char bar_light_label[] = "'><font color='#ffffff'>";
constexpr char bar_close[] = "  </font></td>\n";
constexpr char text_open[] = "         <td>　";
constexpr char text_until[] = " ～ ";
constexpr char text_label[] = "  ";
constexpr char text_close[] = "</td>\n";

// Byte n (from 1) of the code; past its end the code reads as NUL bytes.
char code_byte(std::string_view code, size_t n) { return n <= code.size() ? code[n - 1] : '\0'; }

// The digit rule compares signed bytes, so Shift_JIS bytes count as low.
bool above_eight(char byte) { return static_cast<signed char>(byte) > '8'; }

// The background into six bytes of room; returns its length. Every cell
// has one, so it is built in place rather than as a string.
[[gnu::always_inline]] inline size_t put_background(std::string_view code, char* background) {
  if (code.size() >= 6) {  // nearly every code: no byte reads past the end
    std::memcpy(background, code.data() + 4, 2);
    std::memcpy(background + 2, code.data() + 2, 2);
    std::memcpy(background + 4, code.data(), 2);
    return static_cast<size_t>(std::find(background, background + 6, '\0') - background);
  }
  size_t size = 0;
  for (const size_t n : {5, 6, 3, 4, 1, 2}) {
    const char byte = code_byte(code, n);
    if (byte == '\0') break;
    background[size++] = byte;
  }
  return size;
}

bool dark_text(std::string_view code) {
  return above_eight(code_byte(code, 3)) || (above_eight(code_byte(code, 1)) && above_eight(code_byte(code, 5)));
}

}  // namespace

std::string bar_background(std::string_view code) {
  char background[6];
  return std::string(background, put_background(code, background));
}

std::string_view bar_text_colour(std::string_view code) { return dark_text(code) ? "#000000" : "#ffffff"; }

namespace {

// The most a bar and its spacer write besides the row colour and the label.
constexpr size_t bar_room = sizeof new_line + sizeof cell_open + int_size_limit + sizeof spacer_colour +
                            sizeof spacer_close_cell_open + int_size_limit + sizeof bar_background_open +
                            escaped_size_limit(6) + sizeof bar_dark_label + sizeof bar_close;
constexpr size_t text_room = 2 * sizeof new_line + sizeof text_open + sizeof text_until + sizeof text_label +
                             sizeof text_close;

// An entry off the axis is a line of its own, as text.
char* write_text_line(char* at, const DayEntry& entry, std::string_view label) {
  at = copy_literal(copy_literal(at, new_line), text_open);
  at = copy_literal(escape_html(at, entry.start_time()), text_until);
  at = copy_literal(escape_html(at, entry.end_time()), text_label);
  return copy_literal(copy_literal(escape_html(at, label), text_close), new_line);
}

// Each cell is written into one reserved room: most of it is literals, and
// a page holds thousands of cells. Inline into the loop over a row's cells.
[[gnu::always_inline]] inline void write_bar_cell(PageWriter& out, const DayEntry& entry, std::string_view row_colour,
                                                  std::string_view msg, int& bar_cursor) {
  int start_minute = time_to_minutes(entry.start_time());
  int end_minute = time_to_minutes(entry.end_time());
  // The label gets one byte per full 9 minutes of the whole entry, measured
  // on the raw message and escaped only after the cut.
  const int label_bytes = (end_minute - start_minute) / label_minutes_per_byte;
  std::string_view label;
  if (msg != "N") {
    // About half of the labels hold the whole message and need no cut.
    const bool whole = label_bytes > 0 && static_cast<size_t>(label_bytes) >= entry.message().size();
    label = whole ? entry.message() : truncate_dbcs(entry.message(), label_bytes);
  }

  if (start_minute > axis_end - 1 || end_minute < axis_start) {
    const size_t room = text_room + escaped_size_limit(entry.start_time().size() + entry.end_time().size() + label.size());
    commit(out, write_text_line(reserve(out, room), entry, label));
    bar_cursor = axis_start;
    return;
  }

  char* at = reserve(out, bar_room + row_colour.size() + escaped_size_limit(label.size()));
  start_minute = std::max(start_minute, axis_start);
  end_minute = std::min(end_minute, axis_end);
  if (bar_cursor > start_minute) {
    at = copy_literal(at, new_line);
    bar_cursor = axis_start;
  }
  at = copy_literal(at, cell_open);
  if (bar_cursor < start_minute) {
    at = copy_literal(write_int(at, start_minute - bar_cursor - 5), spacer_colour);
    at = copy_literal(copy_text(at, row_colour), spacer_close_cell_open);
    bar_cursor = start_minute;
  }
  at = copy_literal(write_int(at, end_minute - start_minute - 5), bar_background_open);
  char background[6];
  at = escape_html(at, std::string_view(background, put_background(entry.colour_code(), background)));
  at = dark_text(entry.colour_code()) ? copy_literal(at, bar_dark_label) : copy_literal(at, bar_light_label);
  commit(out, copy_literal(escape_html(at, label), bar_close));
  bar_cursor = end_minute;
}

}  // namespace

void print_bar_cell(PageWriter& out, const DayEntry& entry, std::string_view row_colour,
                    std::string_view msg, int& bar_cursor) {
  write_bar_cell(out, entry, row_colour, msg, bar_cursor);
}

namespace {

using EntryIterator = std::deque<DayEntry>::const_iterator;

// The texts of the entry that ahead names, asked for before they are
// written: sorted entries reach their texts in no order, and after the scan
// of a large file those lie out of cache.
constexpr size_t texts_fetched_ahead = 8;

void fetch_texts_ahead(EntryIterator& ahead, EntryIterator end) {
  if (ahead == end) return;
  const std::string_view colour = ahead->colour_code();
  __builtin_prefetch(ahead->member_name().data());
  __builtin_prefetch(colour.data() + colour.size());
  ++ahead;
}

// Writes the row of the run of entries that begins at first; returns the end of the run.
EntryIterator print_member_row(PageWriter& out, EntryIterator first, EntryIterator end,
                               std::string_view row_colour, std::string_view msg, EntryIterator& ahead) {
  put(out, "     <tr>\n       <th nowrap bgcolor='");
  put(out, row_colour);
  put(out, "'>\n         ");
  put_escaped(out, first->member_name());
  put(out,
      "\n       </th>\n"
      "       <td><input type ='button' value='*' ></td>\n"
      "       <td nowrap bgcolor='");
  put(out, row_colour);
  put(out, "'>\n         <table>\n          <tr>\n");

  int bar_cursor = axis_start;
  EntryIterator entry = first;
  do {
    fetch_texts_ahead(ahead, end);
    write_bar_cell(out, *entry, row_colour, msg, bar_cursor);
  } while (++entry != end && same_text(entry->member_name(), first->member_name()));
  put(out,
      "          </tr>\n"
      "         </table>\n"
      "       </td>\n"
      "      </tr>\n");
  return entry;
}

}  // namespace

void print_member_rows(PageWriter& out, const DayTable& table, std::string_view msg) {
  size_t row = 0;
  const EntryIterator end = table.entries.end();
  EntryIterator ahead = table.entries.begin();
  for (size_t k = 0; k < texts_fetched_ahead && ahead != end; ++k) fetch_texts_ahead(ahead, end);
  for (EntryIterator first = table.entries.begin(); first != end; ++row) {
    const std::string_view colour = row % 2 == 0 ? "#d0d0d0" : "#e7e7e7";
    first = print_member_row(out, first, end, colour, msg, ahead);
  }
}
