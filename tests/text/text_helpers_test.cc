#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "text/byte_words.h"
#include "text/clock_text.h"
#include "text/date_text.h"
#include "text/dbcs.h"
#include "text/decimal.h"
#include "text/fields.h"

namespace {

TEST(DecimalValue, ReadsLikeTheNumericFieldsOfTheFiles) {
  const struct {
    const char* text;
    long long value;
  } cases[] = {
      {"255", 255},     {"  \t\r\n\v\f12", 12}, {"+7", 7},   {"-30", -30}, {"12ab", 12}, {"", 0},
      {"ab", 0},        {"- 5", 0},             {"+-5", 0},  {" 9:30", 9},
      {"99999999999999999999999", 9223372036854775807LL}, {"-99999999999999999999999", -9223372036854775807LL},
  };
  for (const auto& c : cases) EXPECT_EQ(decimal_value(c.text), c.value) << c.text;
}

TEST(GetField, CountsDelimitersAndStopsAtLineEnds) {
  const struct {
    std::string line;
    int n;
    const char* field;
  } cases[] = {
      {"a,b,,d", 1, "a"}, {"a,b,,d", 2, "b"},    {"a,b,,d", 3, ""},     {"a,b,,d", 4, "d"},
      {"a,b,,d", 5, ""},  {"a,b,,d", 0, ""},     {"a,b,,d", -1, ""},    {"a,b\r\n", 2, "b"},
      {"a,b\r\n", 3, ""}, {"\r\n,x", 2, "x"},    {",x", 1, ""},         {"a", 1, "a"},
      {"", 1, ""},        {"a\tb,c", 2, "c"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(get_field(c.line, c.n, ','), c.field) << c.line << " field " << c.n;
  }
  EXPECT_EQ(get_field("x\ty\tz", 2, '\t'), "y");
}

TEST(GetField, OnlyTheFirst1024BytesCanHoldAFieldStart) {
  const std::string comma_at_1023 = std::string(1022, 'a') + ",Y";
  EXPECT_EQ(get_field(comma_at_1023, 2, ','), "Y");
  const std::string comma_at_1024 = std::string(1023, 'a') + ",Y";
  EXPECT_EQ(get_field(comma_at_1024, 2, ','), "");
  // A field that starts in time is copied whole, however long.
  const std::string long_field = "a," + std::string(5000, 'z');
  EXPECT_EQ(get_field(long_field, 2, ',').size(), 5000u);
}

// The one-pass split must give every field exactly as get_field does.
TEST(GetFields, AgreesWithGetFieldForEachField) {
  const std::string lines[] = {
      "a,b,,d", "a,b\r\n", "\r\n,x", ",x", "a", "", "a\tb,c", "a\rb,c,d\n", ",,,,,,,,,", "m,2002/12/5,9:00,10:00,t,,,c\r\n",
      std::string(1022, 'a') + ",Y,Z", std::string(1021, 'a') + ",,Y", std::string(1023, 'a') + ",Y",
      "a," + std::string(1020, 'z') + ",Y", "a," + std::string(5000, 'z') + ",Y",
      // A delimiter as the last byte, at and past the last place that counts.
      "a,", std::string(1022, 'a') + ",", std::string(1023, 'a') + ",", std::string(1023, 'a') + ",\r\n",
      // A line end before the field that crosses the limit, or inside it.
      "\r" + std::string(1021, 'a') + ",Y", "a,b\r" + std::string(1030, 'c') + ",Y", "a,b" + std::string(1030, 'c') + "\n,Y",
      // NUL and the other bytes below 0x0e are text; so are bytes that are a
      // stop byte with the high bit set.
      std::string("a\0b,c\0,\0", 9), "\t\v\f\x01\x0e,\x0d\x0c", "\xac\x8d\x8a,\xaf\x89,\x80\xff",
      "abcdefghijklmnop", "a,b,c,d,e,f,g,h,i,j,k,l", "\n", "\r,\n,", "/a/b/", "x\ty\tz\t",
  };
  // Each stop byte at each place in a block of eight, after Shift_JIS bytes
  // (high bits set) that must not read as stops.
  std::vector<std::string> shifted(std::begin(lines), std::end(lines));
  for (size_t k = 0; k < 17; ++k) {
    for (const char* tail : {",b,c", "\rb,c", "\nb,c", "\r\n,c", "\x81,\x8d,\x8a"}) {
      shifted.push_back(std::string(k, '\x82') + tail);
      shifted.push_back("\x8c\x8e," + std::string(k, 'a') + tail + std::string(k, '\xff') + ",z");
    }
  }
  for (const char delimiter : {',', '/', '\t'}) {
    for (const std::string& line : shifted) {
      // Fields past the line are emptied, whatever the array held.
      std::string_view fields[9];
      std::fill(std::begin(fields), std::end(fields), "stale");
      get_fields(line, delimiter, fields, 9);
      for (int n = 1; n <= 9; ++n) {
        EXPECT_EQ(fields[n - 1], get_field(line, n, delimiter)) << line.substr(0, 40) << " field " << n;
      }
      // Fewer fields asked for: the same ones, and nothing written past them.
      std::string_view first[3] = {{}, {}, "unwritten"};
      get_fields(line, delimiter, first, 2);
      EXPECT_EQ(first[0], fields[0]) << line.substr(0, 40);
      EXPECT_EQ(first[1], fields[1]) << line.substr(0, 40);
      EXPECT_EQ(first[2], "unwritten") << line.substr(0, 40);
      get_fields(line, delimiter, first + 2, 0);
      EXPECT_EQ(first[2], "unwritten") << line.substr(0, 40);
      // Cut in two goes (the first of no fields at all): the same as in one.
      for (const int have : {0, 1, 2, 5}) {
        std::string_view resumed[9];
        std::fill(std::begin(resumed), std::end(resumed), "stale");
        get_fields(line, delimiter, resumed, have);
        get_more_fields(line, delimiter, resumed, have, 9);
        for (int n = 0; n < 9; ++n) EXPECT_EQ(resumed[n], fields[n]) << line.substr(0, 40) << " after " << have;
      }
    }
  }
}

TEST(Substring, CutsAtTheEndAndNeverGoesPastIt) {
  const struct {
    size_t position, length;
    const char* result;
  } cases[] = {
      {1, 3, "abc"}, {4, 10, "def"}, {6, 1, "f"},      {7, 1, ""},     {1, 6, "abcdef"}, {2, 0, ""},
      {1, 5, "abcde"}, {3, 2, "cd"}, {0, 3, ""},       {2, SIZE_MAX, "bcdef"}, {SIZE_MAX, 1, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(substring("abcdef", c.position, c.length), c.result) << c.position << "," << c.length;
  }
  EXPECT_EQ(substring("パパ200212.sch", 1, 4), "パパ");
}

TEST(SplitAt, MovesTheRestToTheFront) {
  std::string text = "a&b&c";
  std::string piece;
  EXPECT_TRUE(split_at(piece, text, '&'));
  EXPECT_EQ(piece, "a");
  EXPECT_EQ(text, "b&c");
  text = "&x";
  EXPECT_TRUE(split_at(piece, text, '&'));
  EXPECT_EQ(piece, "");
  EXPECT_EQ(text, "x");
  EXPECT_FALSE(split_at(piece, text, '&'));
  EXPECT_EQ(piece, "x");
  EXPECT_EQ(text, "");
}

TEST(TruncateDbcs, NeverEndsInsideADoubleByteCharacter) {
  const std::string text = "a会議です";  // 9 bytes
  ASSERT_EQ(text.size(), 9u);
  const struct {
    int count;
    std::string result;
  } cases[] = {
      {1, "a"}, {2, "a会"}, {3, "a会"}, {4, "a会議"}, {9, text}, {10, text}, {100, text}, {0, ""}, {-1, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(truncate_dbcs(text, c.count), c.result) << c.count;

  EXPECT_EQ(truncate_dbcs("ｱｲｳ", 2), "ｱｲ");  // half-width katakana are single bytes
  // 亜 is 88 9F: its trail byte lies in the lead-byte range but never counts as a lead.
  const std::string a3 = "亜亜亜";
  ASSERT_EQ(a3, "\x88\x9f\x88\x9f\x88\x9f");
  EXPECT_EQ(truncate_dbcs(a3, 1), "亜");
  EXPECT_EQ(truncate_dbcs(a3, 2), "亜");
  EXPECT_EQ(truncate_dbcs(a3, 3), "亜亜");
  EXPECT_EQ(truncate_dbcs(a3, 4), "亜亜");
  EXPECT_EQ(truncate_dbcs("\x83", 1), "\x83");  // a lone lead byte at the end

  // The edges of both lead-byte ranges, 0x81-0x9F and 0xE0-0xFC.
  const struct {
    unsigned char first;
    bool lead;
  } leads[] = {{0x80, false}, {0x81, true}, {0x9F, true},  {0xA0, false}, {0xDF, false},
               {0xE0, true},  {0xEF, true}, {0xF0, true}, {0xFC, true},  {0xFD, false}};
  for (const auto& c : leads) {
    const std::string two = {static_cast<char>(c.first), 'x', 'y'};
    EXPECT_EQ(truncate_dbcs(two, 1).size(), c.lead ? 2u : 1u) << std::hex << int{c.first};
  }
}

TEST(TimeToMinutes, ReadsBothFormsAndNothingElse) {
  const struct {
    const char* text;
    int minutes;
  } cases[] = {
      {"9:30", 570}, {"09:30", 570}, {"0:00", 0},    {"19:59", 1199}, {"24:00", 1440}, {"930", 0},
      {"", 0},       {"9:3", 543},   {"9:", 540},    {"12:", 720},    {"1::30", 90},   {"-1:30", -30},
      {" 9:30", 570}, {"9:30x", 570}, {"20:00", 1200}, {"8:00", 480},  {":", 0},        {"x:yz", 0},
      {"1x:30", 90},  {"x9:30", 30},  {"09:3x", 543},  {"9:x0", 540},  {"9:0x", 540},   {"ab:cd", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(time_to_minutes(c.text), c.minutes) << c.text;
}

TEST(PadTime, AddsTheLeadingZeroOfAOneDigitHour) {
  const struct {
    const char* before;
    const char* after;
  } cases[] = {
      {"9:30", "09:30"}, {"9:30:00", "09:30"}, {"9:3", "09:3"}, {"9:", "09:"}, {"x:yz", "0x:yz"},
      {"09:30", "09:30"}, {"930", "930"},      {"", ""},        {"9", "9"},      {"9:300", "09:30"},
      {":30", ":30"},     {"9:\r\n", "09:\r\n"},
  };
  for (const auto& c : cases) {
    char room[5];
    EXPECT_EQ(pad_time(c.before, room), c.after) << c.before;
  }
}

TEST(NormalizeDate, GivesMonthAndDayTwoDigits) {
  const struct {
    const char* text;
    const char* normal;
  } cases[] = {
      {"2002/1/5", "2002/01/05"},   {"2002/12/15", "2002/12/15"}, {"2002/01/05", "2002/01/05"},
      {"02/1/5", "02/01/05"},       {"2002/1", "2002/01/"},       {"2002", "2002//"},
      {"2002/1/5/9", "2002/01/05"}, {"2002/123/456", "2002/123/456"}, {"/1/2", "/01/02"},
      {"", "//"},                   {"2002/12/5\r", "2002/12/05"}, {"today", "today//"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_date(c.text), c.normal) << c.text;
}

}  // namespace

namespace {

TEST(SelectedDate, MatchesExactlyTheDatesThatNormaliseToIt) {
  const char* texts[] = {"2002/1/5", "2002/12/15", "2002/01/05", "02/1/5", "2002/1", "2002", "2002/1/5/9",
                         "2002/123/456", "/1/2", "", "2002/12/5\r", "today", "//", "2002//", "2002/1/",
                         "2002/12/15x", "2002/ 1/5", "0/0/0", "2002/001/5"};
  const char* expected[] = {"2002/01/05", "2002/12/15", "2002//", "//", "02/01/05", "2002/01/", "today//",
                            "2002/123/456", "/01/02", "2002/12/15x", "2002/ 1/05", "00/00/00", "0/00/00",
                            "2002/001/05", "2002/12/1", "2002/12/150", "", "2002/01/05/", "2002/01/05\r"};
  for (const char* e : expected) {
    const SelectedDate date = selected_date(e);
    EXPECT_EQ(date.text, e);
    for (const char* t : texts) EXPECT_EQ(normalizes_to(t, date), normalize_date(t) == e) << t << " vs " << e;
  }
}

TEST(SelectedDate, ItsNumbersAreThoseOfTheNormalisedText) {
  const struct {
    const char* text;
    long long year, month, day;
  } cases[] = {
      {"2002/12/15", 2002, 12, 15}, {"2002/1/5", 2002, 1, 5}, {"02/1/5", 2, 0, 0},  // "02/0", "/0" and nothing
      {"today", 0, 0, 0},           {"", 0, 0, 0},            {"2002/12", 2002, 12, 0},
  };
  for (const auto& c : cases) {
    const SelectedDate date = selected_date(c.text);
    EXPECT_EQ(date.year, c.year) << c.text;
    EXPECT_EQ(date.month, c.month) << c.text;
    EXPECT_EQ(date.day, c.day) << c.text;
  }
  EXPECT_EQ(date_text(LocalDate{2027, 1, 5}), "2027/01/05");
}

// Texts of one size up to eight bytes give one word exactly when their
// bytes are the same, wherever they lie; "\xeb" is "k" with its top bit
// set, which a word whose bytes overlap by one bit would not tell apart.
TEST(ShortTextWord, TellsTextsOfOneSizeApartByEveryByte) {
  for (size_t size = 0; size <= 8; ++size) {
    const std::string base(size, 'k');
    const std::string copy = " " + base;
    EXPECT_EQ(short_text_word(base.data(), size), short_text_word(copy.data() + 1, size)) << size;
    for (size_t at = 0; at < size; ++at) {
      for (const char byte : {'j', 'l', '\xeb', '\0', '\x81', '\xff'}) {
        std::string other = base;
        other[at] = byte;
        EXPECT_NE(short_text_word(other.data(), size), short_text_word(base.data(), size))
            << size << " bytes, byte " << at << " changed";
      }
    }
  }
}

}  // namespace
