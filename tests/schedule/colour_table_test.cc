#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "schedule/colour_table.h"
#include "support/test_support.h"

namespace {

ColourTable table_of(const std::string& bytes) {
  TempDir dir;
  write_file(dir / "c.type", bytes);
  return load_colour_table(dir / "c.type");
}

std::string colour_of(const ColourTable& table, const std::string& category) {
  return std::string(colour_code(colour_lookup(table), category));
}

// The rule as written: every entry in order, compared with the category as
// replaced so far.
std::string in_order(const ColourTable& table, std::string category) {
  for (const ColourEntry& entry : table) {
    if (category == entry.name) category = entry.code;
  }
  return category;
}

TEST(ColourTable, EveryLineIsAnEntryWithItsCodeReversed) {
  const ColourTable t = table_of(
      "会議\t255,0,0\n"
      "orange\t255, 128, 0\n"
      "two\t0,160\n"
      "hex\tff,0,0\n"
      "\n"
      "bare\n"
      "big\t300,-5,99999999999999999999\n"
      "extra\t1,2,3,4\tmore\r\n"
      "last\t0,0,255");
  ASSERT_EQ(t.size(), 9u);
  const std::pair<const char*, const char*> expected[] = {
      {"会議", "0000ff"}, {"orange", "0080ff"}, {"two", "00a000"}, {"hex", "000000"}, {"", "000000"},
      {"bare", "000000"}, {"big", "ff00ff"},    {"extra", "030201"}, {"last", "ff0000"},
  };
  for (size_t i = 0; i < t.size(); ++i) {
    EXPECT_EQ(t[i].name, expected[i].first) << i;
    EXPECT_EQ(t[i].code, expected[i].second) << i;
  }
}

TEST(ColourTable, LineEndsAndMissingFilesChangeNothing) {
  EXPECT_EQ(table_of("a\t1,2,3\r\nb\t4,5,6\r\n").size(), 2u);
  const ColourTable crlf = table_of("a\t1,2,3\r\nb\t4,5,6\r\n");
  const ColourTable lf = table_of("a\t1,2,3\nb\t4,5,6\n");
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(crlf[i].name, lf[i].name);
    EXPECT_EQ(crlf[i].code, lf[i].code);
  }
  EXPECT_TRUE(table_of("").empty());
  EXPECT_TRUE(load_colour_table("/nonexistent/x.type").empty());
  TempDir dir;
  EXPECT_TRUE(load_colour_table(dir.path).empty());  // a directory opens but has no lines
}

TEST(ColourTable, LongLinesArriveInPiecesAndEveryPieceIsAnEntry) {
  // 1023 bytes make one piece; the rest of the line is an entry of its own.
  const ColourTable t = table_of(std::string(1023, 'x') + "tail\t0,0,255\n");
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].name.size(), 1023u);
  EXPECT_EQ(t[0].code, "000000");
  EXPECT_EQ(t[1].name, "tail");
  EXPECT_EQ(t[1].code, "ff0000");
}

TEST(ColourTable, ReplacementChainsThroughLaterEntries) {
  EXPECT_EQ(colour_of(table_of("会議\t255,0,0\n会議\t0,0,255\n"), "会議"), "0000ff");
  EXPECT_EQ(colour_of(table_of("会議\t255,0,0\n0000ff\t0,255,0\n"), "会議"), "00ff00");
  EXPECT_EQ(colour_of(table_of("会議\t255,0,0\n"), "会議 "), "会議 ");
  EXPECT_EQ(colour_of(table_of("\n"), ""), "000000");
  EXPECT_EQ(colour_of(table_of("A\t1,1,1\n"), "a"), "a");
  EXPECT_EQ(colour_of({}, "cat"), "cat");
}

TEST(ColourTable, KeepsEveryLine) {
  std::string many;
  for (int i = 0; i < 500; ++i) many += "c" + std::to_string(i) + "\t" + std::to_string(i % 256) + ",0,0\n";
  const ColourTable t = table_of(many);
  ASSERT_EQ(t.size(), 500u);
  EXPECT_EQ(colour_of(t, "c499"), "0000f3");
}

TEST(ColourTable, ChainsOfAnyLengthEndWhereTheInOrderRuleEnds) {
  // Each entry named by the previous entry's code: the one category walks the
  // whole file, and an entry near the end names a code from its start.
  auto code = [](int k) {
    char text[8];
    std::snprintf(text, sizeof text, "%06x", k);
    return std::string(text);
  };
  ColourTable chain;
  for (int i = 0; i < 2000; ++i) chain.push_back({i == 0 ? "cat" : code(i), code(i + 1)});
  chain.push_back({code(1), "ffffff"});  // the chain has passed it: no match
  const ColourLookup lookup = colour_lookup(chain);
  for (const std::string category : {"cat", "000001", "0007cf", "0007d0", "ffffff", "x"}) {
    EXPECT_EQ(colour_code(lookup, category), in_order(chain, category)) << category;
  }
}

TEST(ColourTable, RandomTablesGiveWhatTheInOrderRuleGives) {
  // Names and codes drawn from a few short texts, so that repeats, names
  // equal to codes, entries equal to themselves, cycles and chains abound.
  std::mt19937 rng(20021215);
  // Names of up to eight bytes are told apart by their bytes alone, longer
  // ones by a hash and then their bytes: pairs that differ in one byte of each.
  const std::vector<std::string> texts = {
      "", "a", "b", "c", "0000ff", "00ff00", "ff0000", "000000",
      "abcdefgh", "abcdefgi", "ab\x81\x40", "ab\x81\x41", "category-9", "category-8",
  };
  auto any = [&]() { return texts[rng() % texts.size()]; };
  for (int round = 0; round < 3000; ++round) {
    ColourTable table(rng() % 12);
    for (ColourEntry& e : table) e = {any(), any()};
    const ColourLookup lookup = colour_lookup(table);
    for (const std::string& category : texts) {
      ASSERT_EQ(colour_code(lookup, category), in_order(table, category))
          << "round " << round << ", category '" << category << "'";
    }
  }
}

// Names of up to eight bytes are looked up by a word of their bytes with no
// comparison of the bytes themselves, so the word must tell apart names of
// one size that differ in any one byte.
TEST(ColourTable, NamesThatDifferInOneByteHaveTheirOwnCodes) {
  for (size_t size = 1; size <= 12; ++size) {
    const std::string base(size, 'k');
    ColourTable table = {{base, "base"}};
    for (size_t at = 0; at < size; ++at) {
      std::string other = base;
      other[at] = '\x81';
      table.push_back({other, "at " + std::to_string(at)});
    }
    const ColourLookup lookup = colour_lookup(table);
    for (const ColourEntry& e : table) {
      EXPECT_EQ(colour_code(lookup, e.name), e.code) << "a name of " << size << " bytes, " << e.code;
    }
    EXPECT_EQ(colour_code(lookup, std::string(size, 'j')), std::string(size, 'j'));
  }
}

}  // namespace
