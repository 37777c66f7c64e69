#include <gtest/gtest.h>

#include <algorithm>

#include "schedule/day_table.h"
#include "support/test_support.h"

namespace {

DayTable load(const std::string& name, const std::string& sel, const ColourTable& colours, bool bulk_skip) {
  LineReader reader;
  EXPECT_TRUE(open_line_reader(reader, name));
  reader.bulk_skip = bulk_skip;
  DayTable table = load_day_table(reader, selected_date(sel), colours);
  close_line_reader(reader);
  return table;
}

std::vector<std::string> fields(const DayTable& t) {
  std::vector<std::string> all;
  for (const DayEntry& e : t.entries) {
    std::string joined;
    for (const std::string_view f : {e.member_name(), e.start_time(), e.end_time(), e.message(), e.colour_code()}) {
      joined.append(f) += '|';
    }
    all.push_back(joined.append(e.sort_key()));
  }
  return all;
}

// Every case is read twice: searching the buffer in bulk, where that is
// faster for its needles, and line by line; both must give the same entries
// in the same order.
DayTable loaded(const std::string& csv, const std::string& sel, const ColourTable& colours = {}) {
  TempDir dir;
  write_file(dir / "t.csv", csv);
  DayTable table = load(dir / "t.csv", sel, colours, true);
  EXPECT_EQ(fields(table), fields(load(dir / "t.csv", sel, colours, false))) << sel;
  sort_day_table(table);
  return table;
}

std::vector<std::string> keys(const DayTable& t) {
  std::vector<std::string> k;
  for (const auto& e : t.entries) k.emplace_back(e.sort_key());
  return k;
}

TEST(DayTable, SelectsTheDayAndSortsByMemberAndStart) {
  const ColourTable colours = {{"cat1", "0000ff"}, {"cat2", "00ff00"}};
  const DayTable t = loaded(
      "header,line\n"
      "B,2002/12/5,13:00,14:00,text,,,cat1\n"
      "A,2002/12/04,9:00,10:00,text,,,cat1\n"
      "A,2002/12/05,9:00,10:30,text,,,cat2\n"
      "A,2002/12/05,8:30,9:00,text,,,cat1\n",
      "2002/12/05", colours);
  EXPECT_EQ(keys(t), (std::vector<std::string>{"A08:30", "A09:00", "B13:00"}));
  EXPECT_EQ(t.entries[1].start_time(), "09:00");
  EXPECT_EQ(t.entries[1].end_time(), "10:30");
  EXPECT_EQ(t.entries[1].colour_code(), "00ff00");
  EXPECT_EQ(t.entries[0].end_time(), "9:00");  // end times keep their form
  EXPECT_EQ(t.entries[2].message(), "text");
}

TEST(DayTable, ComparesTheNormalisedCsvDateWithSelAsGiven) {
  const std::string csv = "h\nA,2002/1/5,9:00,10:00,m,,,c\nB,2002/01/05,9:00,10:00,m,,,c\n";
  EXPECT_EQ(loaded(csv, "2002/01/05").entries.size(), 2u);
  EXPECT_EQ(loaded(csv, "2002/1/5").entries.size(), 0u);
  EXPECT_EQ(loaded(csv, "today").entries.size(), 0u);
  EXPECT_EQ(loaded("h\nA,2002-12-05,9:00,10:00\n", "2002-12-05").entries.size(), 0u);
}

TEST(DayTable, FieldsAreCutAtEveryCommaAndShortLinesCount) {
  const DayTable t = loaded("h\nA,2002/12/05,9:00,10:00,\"a,b\",,,cat\nB,2002/12/05\n", "2002/12/05",
                            {{"", "123456"}});
  ASSERT_EQ(t.entries.size(), 2u);
  EXPECT_EQ(t.entries[0].message(), "\"a");
  EXPECT_EQ(t.entries[0].colour_code(), "123456");  // the quoted comma shifted "cat" to field 9
  EXPECT_EQ(t.entries[1].member_name(), "B");
  EXPECT_EQ(t.entries[1].start_time(), "");
  EXPECT_EQ(t.entries[1].colour_code(), "123456");  // an empty category meets the entry with an empty name
}

TEST(DayTable, StableOrderForEqualKeysAndTheA1Case) {
  const DayTable t = loaded(
      "h\n"
      "A,2002/12/05,10:00,11:00,second,,,c\n"
      "A1,2002/12/05,9:00,10:00,one,,,c\n"
      "A,2002/12/05,08:00,9:00,first,,,c\n"
      "A,2002/12/05,10:00,11:00,third,,,c\n"
      "A,2002/12/05,10:00,11:00,third,,,c\n"
      "パパ,2002/12/05,7:00,8:00,jp,,,c\n"
      "Z,2002/12/05,9:00,10:00,z,,,c\n",
      "2002/12/05");
  std::vector<std::string> messages;
  for (const auto& e : t.entries) messages.push_back(std::string(e.member_name()) + ":" + std::string(e.message()));
  EXPECT_EQ(messages, (std::vector<std::string>{"A:first", "A1:one", "A:second", "A:third", "A:third", "Z:z",
                                                "パパ:jp"}));

  // Keys that share a head are ordered by the bytes after it: within the
  // sixteen bytes the sort compares as numbers, and past them (the names
  // of sixteen bytes and more).
  const DayTable long_names = loaded(
      "h\n"
      "Sakuragawa-TomoeB,2002/12/05,9:00,10:00,y,,,c\n"
      "Sakuragawa-TomoeA,2002/12/05,9:00,10:00,x,,,c\n"
      "Sakuragawa,2002/12/05,9:00,10:00,b,,,c\n"
      "Sakuragaw,2002/12/05,9:00,10:00,a,,,c\n"
      "Sakuragawa,2002/12/05,8:00,9:00,a,,,c\n"
      "Sakuragawa2,2002/12/05,7:00,8:00,a,,,c\n"
      "Sakuragawa,2002/12/05,9:00,10:00,c,,,c\n",
      "2002/12/05");
  std::vector<std::string> long_keys;
  for (const auto& e : long_names.entries) long_keys.push_back(std::string(e.sort_key()) + ":" + std::string(e.message()));
  EXPECT_EQ(long_keys, (std::vector<std::string>{"Sakuragaw09:00:a", "Sakuragawa-TomoeA09:00:x",
                                                 "Sakuragawa-TomoeB09:00:y", "Sakuragawa08:00:a", "Sakuragawa09:00:b",
                                                 "Sakuragawa09:00:c", "Sakuragawa207:00:a"}));

  // Enough equal keys that an unstable sort would reorder them (below 17
  // entries std::sort happens to keep their order).
  std::string csv = "h\n";
  std::vector<std::string> in_file_order[2];
  for (int i = 0; i < 40; ++i) {
    const std::string member = i % 3 == 0 ? "B" : "A";
    csv += member + ",2002/12/05,9:00,10:00," + std::to_string(i) + ",,,c\n";
    in_file_order[member == "B"].push_back(std::to_string(i));
  }
  std::vector<std::string> sorted;
  for (const auto& e : loaded(csv, "2002/12/05").entries) sorted.emplace_back(e.message());
  std::vector<std::string> expected = in_file_order[0];
  expected.insert(expected.end(), in_file_order[1].begin(), in_file_order[1].end());
  EXPECT_EQ(sorted, expected);
}

// Keys compared as integers in their first sixteen bytes and as text beyond:
// names of every length around that edge, times that differ only after it,
// and a key (no start time) that is a prefix of the member's others.
TEST(DayTable, EachMembersEntriesAreInStartOrderForNamesOfAnyLength) {
  std::string csv = "h\n";
  std::vector<std::string> expected;
  for (size_t n = 24; n >= 1; --n) {
    const std::string name(n, 'M');
    for (const char* start : {"09:30", "9:05", "", "09:00"}) csv += name + ",2002/12/05," + start + ",10:00,m,,,c\n";
  }
  for (size_t n = 1; n <= 24; ++n) {
    const std::string name(n, 'M');
    for (const char* start : {"", "09:00", "09:05", "09:30"}) expected.push_back(name + start);
  }
  EXPECT_EQ(keys(loaded(csv, "2002/12/05")), expected);
}

// The integer heads order keys as their bytes do, unsigned: names of two
// bytes from both ends of the ASCII and Shift_JIS ranges, in every pairing.
TEST(DayTable, KeysSortAsTheirBytesDo) {
  const unsigned char ends[] = {0x40, 0x41, 0x7E, 0x7F, 0x80, 0x81, 0x9F, 0xE0, 0xFC};
  std::string csv = "h\n";
  std::vector<std::string> expected;
  for (const unsigned char a : ends) {
    for (const unsigned char b : ends) {
      const std::string name{static_cast<char>(b), static_cast<char>(a)};
      csv += name + ",2002/12/05,9:00,10:00,m,,,c\n";
      expected.push_back(name + "09:00");
    }
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(keys(loaded(csv, "2002/12/05")), expected);
}

TEST(DayTable, CrLfFilesAndLongHeaders) {
  const DayTable crlf = loaded("h\r\nA,2002/12/5,9:00,10:00,m,,,c\r\n", "2002/12/05");
  ASSERT_EQ(crlf.entries.size(), 1u);
  EXPECT_EQ(crlf.entries[0].colour_code(), "c");
  // The part of a header after its first 1023 bytes is read as a record.
  const DayTable long_header = loaded(std::string(1023, 'h') + "X,2002/12/05,9:00,10:00,m,,,c\n", "2002/12/05");
  ASSERT_EQ(long_header.entries.size(), 1u);
  EXPECT_EQ(long_header.entries[0].member_name(), "X");
  EXPECT_TRUE(loaded("", "2002/12/05").entries.empty());
  EXPECT_TRUE(loaded("A,2002/12/05,9:00,10:00,m\n", "2002/12/05").entries.empty());  // only a header
}

TEST(DayTable, NulEndsALineTextButNotItsPiece) {
  const std::string csv = std::string("h\nA,2002/12/05,9:00,10:00,ab\0cd,,,c\n", 36) +
                          std::string("B,2002/12/05,9:00,10:00,m,,,c\n");
  const DayTable t = loaded(csv, "2002/12/05");
  ASSERT_EQ(t.entries.size(), 2u);
  EXPECT_EQ(t.entries[0].message(), "ab");
  EXPECT_EQ(t.entries[0].colour_code(), "");
  EXPECT_EQ(t.entries[1].colour_code(), "c");
}

TEST(DayTable, KeepsEveryMatchingLine) {
  std::string csv = "h\n";
  for (int i = 0; i < 500; ++i) csv += "M" + std::to_string(i) + ",2002/12/05,9:00,10:00,m,,,c\nX,2002/12/04,1:00,2:00\n";
  EXPECT_EQ(loaded(csv, "2002/12/05").entries.size(), 500u);
}

// The texts fill several of the table's blocks, with entries cut at every
// block end, and a text longer than a block gets one of its own; every view
// stays whole after the table has grown and been moved.
TEST(DayTable, TextsStayWholeAcrossTheTablesBlocks) {
  std::string csv = "h\n";
  std::vector<std::string> messages;
  for (int i = 0; i < 300; ++i) {
    messages.push_back(std::string(700 + i % 97, static_cast<char>('a' + i % 26)) + std::to_string(i));
    csv += "M,2002/12/05,9:00,10:00," + messages.back() + ",,,c\n";
  }
  DayTable t = loaded(csv, "2002/12/05");
  const std::string long_text(200 * 1024, 'L');
  const std::string_view kept_long = add_day_entry(t, "", "", "", long_text, "").message();
  const std::string_view kept_short = add_day_entry(t, "", "", "", "after", "").message();
  ASSERT_EQ(t.entries.size(), messages.size() + 2);
  for (size_t i = 0; i < messages.size(); ++i) {
    EXPECT_EQ(t.entries[i].message(), messages[i]) << i;
    EXPECT_EQ(t.entries[i].sort_key(), "M09:00");
  }
  EXPECT_EQ(kept_long, long_text);
  EXPECT_EQ(kept_short, "after");
}

}  // namespace

namespace {

// Lines are found by searching the read buffer for the date; these cases sit
// where that search could miss or invent a line.
TEST(DayTableSearch, FindsExactlyTheLinesAPlainReadingFinds) {
  const std::string pad(1000, 'p');
  const std::string long_date = "2002/12/" + std::string(1014, '1');
  const std::string long_year(1017, '2');
  const struct {
    std::string csv;
    std::string sel;
    std::vector<std::string> members;
  } cases[] = {
      {"h\nA,2002/12/5,9:00\nB,2002/12/05,9:00\nC,2002/12/5/x,9:00\nD,x,2002/12/05\n", "2002/12/05", {"A", "B", "C"}},
      {"h\nA,2002/1/5\nB,2002/01/5\nC,2002/1/05\nD,2002/01/05\nE,2002/10/5\n", "2002/01/05", {"A", "B", "C", "D"}},
      // The date in a later field, or split across a 1023-byte piece boundary.
      {"h\n" + pad + std::string(22, 'q') + ",2002/12/15\nB,2002/12/15\n", "2002/12/15", {"B"}},
      {"h\n" + std::string(1023, 'q') + ",2002/12/15\n", "2002/12/15", {""}},  // the second piece starts with the comma
      {"h\n" + std::string(1022, 'q') + ",2002/12/15\n", "2002/12/15", {}},
      {"h\n" + std::string(1021, 'q') + ",2002/12/15\n", "2002/12/15", {}},
      {"h,2002/12/15\nA,2002/12/15", "2002/12/15", {"A"}},  // the header never counts; a last line needs no LF
      {"h\nA,2002/12/15\r\n", "2002/12/15", {"A"}},
      {std::string("h\nA,2002/12/15\0\nB\0,2002/12/15\n", 31), "2002/12/15", {"A"}},
      {"h\nA,2002/12/15\n", "2002/12/1", {}},
      {"h\nA,2002/12/15\n", "2002/12", {}},
      {"h\nA,2002\n", "2002//", {"A"}},
      {"h\nA,200201/05\nB,200201/05/\n", "200201/05/", {"A", "B"}},  // a fuzzer's find
      {"h\nA,/1/2\n", "/01/02", {"A"}},
      {"h\nA,\n", "//", {"A"}},
      {"h\nA\n", "//", {"A"}},
      // The longest date a piece can hold whole, after a cut: the piece is its
      // comma and the 1022 bytes of the date.
      {"h\n" + std::string(1023, 'q') + "," + long_date + "\n", long_date, {""}},
      {"h\n" + std::string(1023, 'q') + "," + long_date + "1\n", long_date + "1", {}},
      // One written form of sel fits a piece, the other ("05") is a byte too long.
      {"h\n" + std::string(1023, 'q') + "," + long_year + "/12/5\n", long_year + "/12/05", {""}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> members;
    for (const auto& e : loaded(c.csv, c.sel).entries) members.emplace_back(e.member_name());
    std::sort(members.begin(), members.end());
    EXPECT_EQ(members, c.members) << c.sel << " in " << c.csv.substr(0, 40);
  }
}

// The reader's first read ends at this byte of a regular file (its buffer:
// the read size and room for one more piece).
constexpr size_t first_read = 128 * 1024 + 1023;

// Lines without a date, n bytes in all.
std::string filler(size_t n) {
  std::string text;
  while (n > 0) {
    const size_t line = std::min<size_t>(n, 1000);
    text.append(line - 1, 'x') += '\n';
    n -= line;
  }
  return text;
}

// The first refill cut at each byte of a matching line's name and date.
TEST(DayTableSearch, ALineCutByARefillGivesTheSameEntry) {
  const std::string line = "Member,2002/12/15,9:00,10:00,m,,,c\n";
  const std::vector<std::string> whole = fields(loaded("h\n" + line, "2002/12/15"));
  ASSERT_EQ(whole.size(), 1u);
  for (size_t cut = 0; cut <= line.find(",9:00"); ++cut) {
    const std::string csv = "h\n" + filler(first_read - cut - 2) + line + "B,2002/12/15\n";
    std::vector<std::string> got = fields(loaded(csv, "2002/12/15"));
    ASSERT_EQ(got.size(), 2u) << "cut after " << cut << " bytes of the line";
    EXPECT_EQ(got[1], whole[0]) << "cut after " << cut << " bytes of the line";
  }
}

TEST(DayTableSearch, ManyReadBuffersAndLongLines) {
  // Matches at every position relative to the reader's buffer edges.
  std::string csv = "h\n";
  size_t expected = 0;
  for (int i = 0; i < 30000; ++i) {
    const bool hit = i % 7 == 0;
    expected += hit;
    csv += std::string(i % 13, 'x') + (hit ? ",2002/12/15," : ",2002/12/14,") + std::to_string(i) + "\n";
    if (i % 1000 == 0) csv += std::string(3000 + i % 5, 'L') + "\n";
  }
  EXPECT_EQ(loaded(csv, "2002/12/15").entries.size(), expected);
  // A date longer than a piece is in no line, whatever the buffer holds; the
  // search must neither loop on it nor read the file again and again.
  for (const size_t digits : {1100, 100000, 140000}) {
    EXPECT_TRUE(loaded(csv, "2002/12/" + std::string(digits, '1')).entries.empty()) << digits;
  }
}

}  // namespace

namespace {

// An entry's texts whether its line is cut a word at a time or, after a CR
// inside it, a byte at a time; with Shift_JIS bytes, empty fields and a
// category named by the colour table, by a code it gives, or by neither.
TEST(DayTable, EntryTextsFromEveryKindOfLine) {
  const ColourTable colours = {{"cat", "0000ff"}, {"0000ff", "00ff00"}, {"会議", "ff0000"}};
  const struct {
    std::string line;
    std::string texts;  // name|start|end|message|colour|sort key
  } cases[] = {
      {"A,2002/12/05,9:30,10:00,m,,,cat\n", "A|09:30|10:00|m|00ff00|A09:30"},
      {"A,2002/12/05,9:30:00,10:00,m,,,other\r\n", "A|09:30|10:00|m|other|A09:30"},
      {"A\r,2002/12/05,9:30,10:00,m,,,会議\n", "A|09:30|10:00|m|ff0000|A09:30"},
      {"A,2002/12/05,9:30\rx,10:00,m\r,,,cat\n", "A|09:30|10:00|m|00ff00|A09:30"},
      {"A,2002/12/05,9:30,10:00,m,,,cat\r\r\n", "A|09:30|10:00|m|00ff00|A09:30"},
      {"B,2002/12/05,,,,,,\n", "B|||||B"},
      {",2002/12/05,,,,,,0000ff\n", "||||00ff00|"},
      {"会議室,2002/12/05,12:00,13:00,\x8d\x8a\xac\x82\xa0,,,\x81\x40,x\n", "会議室|12:00|13:00|\x8d\x8a\xac\x82\xa0|\x81\x40|会議室12:00"},
      {"A,2002/12/05,9:30,10:00,m,,,cat,", "A|09:30|10:00|m|00ff00|A09:30"},
      {"A,2002/12/05,9:30,10:00,m,,,ca", "A|09:30|10:00|m|ca|A09:30"},
      // Texts of each length around those copied without a call.
      {"AB,2002/12/05,9:30,1:00,abc,,,abcdefgh\n", "AB|09:30|1:00|abc|abcdefgh|AB09:30"},
      {"ABCDEFG,2002/12/05,9:30,1:0,0123456789abcdef,,,0123456789abcdefg\n",
       "ABCDEFG|09:30|1:0|0123456789abcdef|0123456789abcdefg|ABCDEFG09:30"},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> got = fields(loaded("h\n" + c.line, "2002/12/05", colours));
    ASSERT_EQ(got.size(), 1u) << c.line;
    EXPECT_EQ(got[0], c.texts) << c.line;
  }
}

// A date in one of sel's written forms is taken at once; one that only
// shares its first or last eight bytes with such a form is not.
TEST(DayTable, DatesAlikeInPartAreNotTheSelectedOne) {
  const std::string csv =
      "h\nA,2002/12/05,9:00\nB,1902/12/05,9:00\nC,2002/12/06,9:00\nD,2002/12/5,9:00\nE,2002/12/5/,9:00\n"
      "F,02002/12/05,9:00\nG,2002/12/050,9:00\nH,12002/12/5,9:00\n";
  std::vector<std::string> members;
  for (const auto& e : loaded(csv, "2002/12/05").entries) members.emplace_back(e.member_name());
  EXPECT_EQ(members, (std::vector<std::string>{"A", "D", "E"}));
}

}  // namespace
