#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "page/member_rows.h"

namespace {

// An entry whose texts lie in a block of their own size, kept to the end of
// the tests: the sanitizer build sees any byte read past the last of them.
DayEntry entry(std::string_view member, std::string_view start, std::string_view end, std::string_view message,
               std::string_view code) {
  static std::vector<std::unique_ptr<char[]>> blocks;
  const std::string_view texts[] = {member, start, end, message, code};
  size_t size = 0;
  for (const std::string_view t : texts) size += t.size();
  char* at = blocks.emplace_back(std::make_unique<char[]>(size)).get();
  DayEntry e;
  e.texts = at;
  for (size_t k = 0; k < std::size(texts); ++k) {
    std::copy(texts[k].begin(), texts[k].end(), at);
    e.sizes[k] = static_cast<uint32_t>(texts[k].size());
    at += texts[k].size();
  }
  return e;
}

DayTable table_of(std::initializer_list<DayEntry> entries) {
  DayTable table;
  table.entries = entries;
  return table;
}

std::string rows(const DayTable& table, const char* msg = "Y") {
  PageWriter out(-1);
  print_member_rows(out, table, msg);
  flush(out);
  return out.captured;
}

std::string cells(const DayEntry& e, const char* msg = "Y", int cursor = 480, int* cursor_after = nullptr) {
  PageWriter out(-1);
  print_bar_cell(out, e, "#d0d0d0", msg, cursor);
  flush(out);
  if (cursor_after) *cursor_after = cursor;
  return out.captured;
}

const char* const row_open_a =
    "     <tr>\n"
    "       <th nowrap bgcolor='#d0d0d0'>\n"
    "         A\n"
    "       </th>\n"
    "       <td><input type ='button' value='*' ></td>\n"
    "       <td nowrap bgcolor='#d0d0d0'>\n"
    "         <table>\n"
    "          <tr>\n";
const char* const row_close =
    "          </tr>\n"
    "         </table>\n"
    "       </td>\n"
    "      </tr>\n";
const char* const new_line = "         </tr></table>\n         <table><tr>\n";

TEST(MemberRows, WorkedExampleByteForByte) {
  const DayTable table = table_of({
      entry("A", "07:00", "7:45", "Breakfast", "0000ff"), entry("A", "09:00", "10:30", "会議室", "0000ff"),
      entry("A", "10:00", "11:00", "Visitor", "00ffff"),  entry("A", "11:00", "11:03", "Call", "ff00ff"),
      entry("A", "19:30", "21:00", "Dinner", "8f8f8f"),   entry("B", "08:00", "08:27", "会議室", "ff0000"),
  });
  const std::string expected =
      std::string(row_open_a) + new_line + "         <td>　07:00 ～ 7:45  Break</td>\n" + new_line +
      "           <td width='55' height='15' bgcolor='#d0d0d0'><font color='#000000'></font></td>\n"
      "           <td width='85' height='15' bgcolor='#ff0000'><font color='#ffffff'>会議室  </font></td>\n" +
      new_line +
      "           <td width='115' height='15' bgcolor='#d0d0d0'><font color='#000000'></font></td>\n"
      "           <td width='55' height='15' bgcolor='#ffff00'><font color='#000000'>Visito  </font></td>\n"
      "           <td width='-2' height='15' bgcolor='#ff00ff'><font color='#000000'>  </font></td>\n"
      "           <td width='502' height='15' bgcolor='#d0d0d0'><font color='#000000'></font></td>\n"
      "           <td width='25' height='15' bgcolor='#8f8f8f'><font color='#ffffff'>Dinner  </font></td>\n" +
      row_close +
      "     <tr>\n"
      "       <th nowrap bgcolor='#e7e7e7'>\n"
      "         B\n"
      "       </th>\n"
      "       <td><input type ='button' value='*' ></td>\n"
      "       <td nowrap bgcolor='#e7e7e7'>\n"
      "         <table>\n"
      "          <tr>\n"
      "           <td width='22' height='15' bgcolor='#0000ff'><font color='#ffffff'>会議  </font></td>\n" +
      row_close;
  EXPECT_EQ(rows(table), expected);
}

TEST(MemberRows, ColoursOfCodes) {
  const struct {
    std::string code;
    const char* background;
    const char* text;
  } cases[] = {
      {"0000ff", "ff0000", "#ffffff"}, {"ff0000", "0000ff", "#ffffff"}, {"00ff00", "00ff00", "#000000"},
      {"00ffff", "ffff00", "#000000"}, {"ff00ff", "ff00ff", "#000000"}, {"8f8f8f", "8f8f8f", "#ffffff"},
      {"9a9a9a", "9a9a9a", "#000000"}, {"008f00", "008f00", "#ffffff"}, {"009a00", "009a00", "#000000"},
      // Unmatched categories: their own bytes, read as NUL-padded.
      {"abcdef", "efcdab", "#000000"}, {"abcd", "", "#000000"},  {"ab", "", "#ffffff"},
      {"", "", "#ffffff"},             {"abcde", "e", "#000000"}, {"会議室", "\x8e\xba\x8b\x63\x89\xef", "#ffffff"},
      // Six bytes or more: bytes past the sixth are not read, a NUL still ends the background.
      {"abcdefgh", "efcdab", "#000000"}, {std::string("0b\0d9f", 6), "9f", "#ffffff"},
      {std::string("abcd\0f", 6), "", "#000000"}, {std::string("12\0\0\0\0", 6), "", "#ffffff"},
      // Bytes 1 and 5 decide together where byte 3 is low; byte 6 does not count.
      {"f0000f", "0f00f0", "#ffffff"}, {"f000f0", "f000f0", "#000000"},
  };
  for (const auto& c : cases) {
    // A block of the code's own size: the sanitizer build sees any byte read past its end.
    const auto code = std::make_unique<char[]>(c.code.size());
    std::copy(c.code.begin(), c.code.end(), code.get());
    const std::string_view view(code.get(), c.code.size());
    EXPECT_EQ(bar_background(view), c.background) << c.code;
    EXPECT_EQ(bar_text_colour(view), c.text) << c.code;
  }
}

TEST(MemberRows, AxisEdgesAndOddTimes) {
  const struct {
    const char* start;
    const char* end;
    int cursor_before;
    std::string written;
    int cursor_after;
  } cases[] = {
      // Ends exactly at 08:00: still a bar, its start clamped.
      {"07:00", "8:00", 480,
       "           <td width='-5' height='15' bgcolor='#ff0000'><font color='#ffffff'>abcdef  </font></td>\n", 480},
      {"07:00", "7:59", 700, std::string(new_line) + "         <td>　07:00 ～ 7:59  abcdef</td>\n" + new_line, 480},
      {"20:00", "21:00", 700, std::string(new_line) + "         <td>　20:00 ～ 21:00  abcdef</td>\n" + new_line, 480},
      {"19:59", "21:00", 1199,
       "           <td width='-4' height='15' bgcolor='#ff0000'><font color='#ffffff'>abcdef  </font></td>\n", 1200},
      // Starts where the previous bar ended: no spacer, no new line.
      {"10:00", "10:30", 600,
       "           <td width='25' height='15' bgcolor='#ff0000'><font color='#ffffff'>abc  </font></td>\n", 630},
      // Overlap: a new line of bars, the spacer measured from 08:00.
      {"09:00", "09:30", 600,
       std::string(new_line) +
           "           <td width='55' height='15' bgcolor='#d0d0d0'><font color='#000000'></font></td>\n"
           "           <td width='25' height='15' bgcolor='#ff0000'><font color='#ffffff'>abc  </font></td>\n",
       570},
      // End before start: empty label, negative width, the cursor moves back.
      {"10:00", "9:00", 480,
       "           <td width='115' height='15' bgcolor='#d0d0d0'><font color='#000000'></font></td>\n"
       "           <td width='-65' height='15' bgcolor='#ff0000'><font color='#ffffff'>  </font></td>\n",
       540},
      {"09:00", "", 480, std::string(new_line) + "         <td>　09:00 ～   </td>\n" + new_line, 480},
      // The label counts the whole entry, not the clamped bar.
      {"06:00", "09:00", 480,
       "           <td width='55' height='15' bgcolor='#ff0000'><font color='#ffffff'>abcdef  </font></td>\n", 540},
  };
  for (const auto& c : cases) {
    int after = 0;
    EXPECT_EQ(cells(entry("A", c.start, c.end, "abcdef", "0000ff"), "Y", c.cursor_before, &after), c.written)
        << c.start << "-" << c.end;
    EXPECT_EQ(after, c.cursor_after) << c.start << "-" << c.end;
  }
}

// A cell larger than the page buffer still arrives whole.
TEST(MemberRows, TextLineLongerThanTheBuffer) {
  const std::string end_time(page_buffer_size + 100, '>');
  EXPECT_TRUE(cells(entry("A", "07:00", end_time.c_str(), "abcdef", "0000ff")) ==
              std::string(new_line) + "         <td>　07:00 ～ " + escape_html(end_time) + "  </td>\n" + new_line);
}

// Every fill of the buffer up to its end, for the largest bar cell (a new
// line, a spacer, every byte of the code and label a reference) and text
// line: the room reserved for a cell must hold all it writes.
TEST(MemberRows, CellsNearTheEndOfTheBufferStayInsideIt) {
  const std::string quotes(100, '"');
  const std::string code(6, '"');
  // From 08:05 to 20:00, a label of 79 bytes; off the axis from 00:00 to 07:00, one of 46.
  const DayEntry bar = entry("A", "08:05", "20:00", quotes.c_str(), code.c_str());
  const DayEntry text = entry("A", "\"\"\"\"\"", "7:0\"\"\"\"\"", quotes.c_str(), "c");
  for (const DayEntry* e : {&bar, &text}) {
    const std::string whole = cells(*e, "Y", 600);
    ASSERT_NE(whole.find(e == &bar ? "&quot;  </font>" : "&quot;</td>"), std::string::npos) << whole;
    for (size_t left = 0; left <= whole.size() + 600; ++left) {
      const auto out = std::make_unique<PageWriter>(-1);
      const std::string fill(page_buffer_size - left, '.');
      put(*out, fill);
      int cursor = 600;
      print_bar_cell(*out, *e, "#d0d0d0", "Y", cursor);
      ASSERT_LE(out->used, page_buffer_size) << left;
      flush(*out);
      ASSERT_TRUE(out->captured == fill + whole) << left;
    }
  }
}

TEST(MemberRows, HiddenMessagesKeepWidthsAndColours) {
  EXPECT_EQ(cells(entry("A", "09:00", "10:30", "会議室", "0000ff"), "N"),
            "           <td width='55' height='15' bgcolor='#d0d0d0'><font color='#000000'></font></td>\n"
            "           <td width='85' height='15' bgcolor='#ff0000'><font color='#ffffff'>  </font></td>\n");
  EXPECT_EQ(cells(entry("A", "07:00", "7:45", "Breakfast", "0000ff"), "N"),
            std::string(new_line) + "         <td>　07:00 ～ 7:45  </td>\n" + new_line);
}

TEST(MemberRows, RowsFollowRunsOfEqualNames) {
  // The colour alternates per row: A's second entry does not move it on.
  const DayTable table = table_of({entry("A", "08:00", "09:00", "", "c"), entry("A", "09:00", "09:30", "", "c"),
                           entry("A1", "09:00", "10:00", "", "c"), entry("A", "10:00", "11:00", "", "c")});
  const std::string out = rows(table);
  const std::string heads[] = {"<th nowrap bgcolor='#d0d0d0'>\n         A\n",
                               "<th nowrap bgcolor='#e7e7e7'>\n         A1\n",
                               "<th nowrap bgcolor='#d0d0d0'>\n         A\n"};
  size_t at = 0;
  for (const auto& h : heads) {
    at = out.find(h, at);
    ASSERT_NE(at, std::string::npos) << h;
    ++at;
  }
  EXPECT_EQ(rows(DayTable()), "");
}

// Names are compared by every byte, whatever their length.
TEST(MemberRows, OneRowOnlyForNamesEqualInEveryByte) {
  const struct {
    const char* first;
    const char* second;
    size_t rows;
  } cases[] = {
      {"山田", "山田", 1},       {"山田", "山本", 2},         {"ABCD", "ABCE", 2},      {"XBCD", "ABCD", 2},
      {"ABCDEFG", "ABCDXFG", 2}, {"ABCDEFGH", "ABCDEFGX", 2}, {"ABCDEFGH", "ABCDEFGH", 1}, {"ABCDEFGHI", "ABCDEFGHJ", 2},
      {"ABCDEFGHIJ", "ABCDXFGHIJ", 2}, {"田中一郎田中一郎田中", "田中一郎田中一郎田中", 1},
      {"田中一郎田中一郎田中", "田中一郎田中次郎田中", 2},
      {"ABC", "ABD", 2},         {"ABCDE", "ABCD", 2},         {"", "", 1},
  };
  for (const auto& c : cases) {
    DayTable table;
    // Each name in bytes of its own, so that only their text can make them equal.
    table.entries.push_back(entry(c.first, "09:00", "10:00", "m", "c"));
    table.entries.push_back(entry(c.second, "10:00", "11:00", "m", "c"));
    const std::string out = rows(table);
    size_t count = 0;
    for (size_t at = 0; (at = out.find("<th nowrap", at)) != std::string::npos; ++at) ++count;
    EXPECT_EQ(count, c.rows) << c.first << " " << c.second;
  }
}

TEST(MemberRows, ScheduleTextsAreEscaped) {
  const std::string out = rows(table_of({entry("<script>", "9:00\"", "10:00'", "<b>&\"x\"</b>", "<\"'&>x")}));
  EXPECT_EQ(out.find("<script>"), std::string::npos);
  EXPECT_NE(out.find("         &lt;script&gt;\n"), std::string::npos);
  EXPECT_EQ(out.find("<b>"), std::string::npos);
  // The label is cut on the raw bytes (9:00 to 10:00 allows 6) and escaped afterwards.
  EXPECT_NE(out.find(">&lt;b&gt;&amp;&quot;x  </font>"), std::string::npos);
  EXPECT_NE(out.find("bgcolor='#&gt;x&#39;&amp;&lt;&quot;'"), std::string::npos);

  const std::string text_line = rows(table_of({entry("A", "21:00<", "22:00>", "<m>", "c")}));
  EXPECT_NE(text_line.find("<td>　21:00&lt; ～ 22:00&gt;  &lt;m&gt;</td>"), std::string::npos);
}

TEST(MemberRows, FiveHundredEntriesAllShow) {
  DayTable table;
  for (int i = 0; i < 500; ++i) {
    const std::string name = "M" + std::to_string(i);
    table.entries.push_back(entry(name, "09:00", "10:00", "m", "c"));
  }
  const std::string out = rows(table);
  size_t count = 0;
  for (size_t at = 0; (at = out.find("<th nowrap", at)) != std::string::npos; ++at) ++count;
  EXPECT_EQ(count, 500u);
}

}  // namespace
