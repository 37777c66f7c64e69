#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "schedule/day_table.h"

namespace {

using Keys = std::vector<std::string>;

// A table whose entries carry their file position in every other field, so
// that a moved entry is told from another with the same key.
DayTable table_of(const Keys& keys) {
  DayTable table;
  for (size_t i = 0; i < keys.size(); ++i) {
    const std::string_view key = keys[i];
    const size_t name = key.size() / 2;
    add_day_entry(table, key.substr(0, name), key.substr(name), "e" + std::to_string(i), "m" + std::to_string(i),
                  "c" + std::to_string(i));
  }
  return table;
}

bool same_entry(const DayEntry& a, const DayEntry& b) {
  const auto same = [](std::string_view x, std::string_view y) { return x.data() == y.data() && x.size() == y.size(); };
  return same(a.member_name(), b.member_name()) && same(a.start_time(), b.start_time()) && same(a.end_time(), b.end_time()) &&
         same(a.message(), b.message()) && same(a.colour_code(), b.colour_code()) && same(a.sort_key(), b.sort_key());
}

// The sort must give exactly what a stable sort by the key's bytes gives.
void expect_stable_order(const Keys& keys) {
  DayTable table = table_of(keys);
  std::vector<DayEntry> expected(table.entries.begin(), table.entries.end());
  std::stable_sort(expected.begin(), expected.end(),
                   [](const DayEntry& a, const DayEntry& b) { return a.sort_key() < b.sort_key(); });
  sort_day_table(table);
  ASSERT_EQ(table.entries.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_TRUE(same_entry(table.entries[i], expected[i]))
        << "place " << i << ": " << testing::PrintToString(std::string(table.entries[i].sort_key())) << " "
        << table.entries[i].message() << ", expected " << testing::PrintToString(std::string(expected[i].sort_key()))
        << " " << expected[i].message();
  }
}

std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (const int v : values) s += static_cast<char>(v);
  return s;
}

const std::string shared16 = "0123456789abcdef";

TEST(DaySort, OrdersLikeAStableSortOfTheKeyBytes) {
  const std::vector<std::pair<const char*, Keys>> cases = {
      {"none", {}},
      {"one", {"A09:00"}},
      {"equal keys keep file order", {"b", "a", "b", "a", "b", "a", "a"}},
      {"sorted already", {"a", "b", "b", "c"}},
      {"reversed", {"d", "c", "b", "a"}},
      {"empty keys", {"", "b", "", "a", ""}},
      {"only empty keys", {"", "", ""}},
      {"prefixes before longer keys", {"abcd", "ab", "abc", "a", "", "abcde", "ab"}},
      {"NUL bytes are not padding",
       {bytes({'a', 'b', 0}), "ab", bytes({'a', 'b', 0, 0}), bytes({0}), "", bytes({0, 0}), bytes({'a', 0, 'b'})}},
      {"bytes as unsigned values",
       {bytes({0xff}), bytes({0x00}), bytes({0x7f}), bytes({0x80}), "a", bytes({'a', 0xff}), bytes({'a', 0x00}),
        bytes({0x8e, 0x52, '0', '9', ':', '0', '0'}), "Z09:00"}},
      {"keys differ only in their last byte at each length",
       {"abcdefghijklmnopqrsu", "abcdefghijklmnopqrst", "abcdefghijklmnop", "abcdefghijklmnoo", "abcdefghijklmnoq",
        "abcdefgi", "abcdefgh", "abcdefg", "abcdeff", "abce", "abcd", "abd", "abc", "ac", "ab"}},
      {"keys sharing sixteen bytes and more",
       {shared16 + "b", shared16 + "a", shared16, shared16 + "ab", shared16 + "a" + bytes({0}), shared16 + "a",
        shared16 + "aaaaaaaaaaz", shared16 + "aaaaaaaaaay", shared16 + "aaaaaaaaaa", shared16 + bytes({0}),
        shared16.substr(0, 15), shared16.substr(0, 15) + "g", shared16 + "b"}},
  };
  for (const auto& [name, keys] : cases) {
    SCOPED_TRACE(name);
    expect_stable_order(keys);
  }
}

// Each key of every length up to two dozen bytes, twice, in an order that is
// neither sorted nor reversed: the lengths where the key's head is loaded
// differently (below 4, 8 and 16 bytes, and beyond) are each met.
TEST(DaySort, KeysOfEveryLengthAroundTheHead) {
  Keys keys;
  for (int round = 0; round < 2; ++round) {
    for (size_t n = 0; n <= 24; ++n) {
      keys.push_back(std::string(n, 'x'));
      if (n > 0) keys.push_back(std::string(n - 1, 'x') + 'w');
      if (n > 1) keys.push_back('x' + std::string(n - 2, 'w') + 'x');
    }
    std::reverse(keys.begin() + keys.size() / 3, keys.end());
  }
  expect_stable_order(keys);
}

// Keys from a few bytes (NUL, 0xff and a Shift_JIS lead byte among them), so
// that a few thousand keys hold many equal ones, shared heads and prefixes.
Keys random_keys(size_t count, size_t max_size, const std::string& alphabet, std::string_view head,
                 unsigned seed) {
  std::mt19937 random(seed);
  Keys keys;
  for (size_t i = 0; i < count; ++i) {
    std::string key(head);
    const size_t n = random() % (max_size + 1);
    for (size_t k = 0; k < n; ++k) key += alphabet[random() % alphabet.size()];
    keys.push_back(key);
  }
  return keys;
}

TEST(DaySort, RandomTablesOfAFewThousand) {
  const std::string few = bytes({0, 'a', 'b', 0x88, 0xff});
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::vector<std::pair<const char*, Keys>> cases = {
      {"short keys, many equal", random_keys(4000, 6, few, "", 1)},
      {"keys around sixteen bytes", random_keys(3000, 20, few, "", 2)},
      // Thousands of distinct keys, beyond the first room for groups.
      {"distinct keys", random_keys(5000, 12, all, "", 3)},
      {"long keys sharing their first sixteen bytes", random_keys(3000, 12, few, shared16 + "x", 4)},
      // Mostly new keys at first, which stops the finding of equal ones:
      // equal keys then lie in separate groups and must keep file order.
      {"distinct keys, then the same again", []() {
         Keys keys = random_keys(1500, 10, "abcdefghijklmnopqrstuvwxyz", "", 7);
         const Keys first(keys);
         for (int round = 0; round < 2; ++round) keys.insert(keys.end(), first.begin(), first.end());
         return keys;
       }()},
      // Runs of one byte differ in their size alone where their heads are
      // loaded overlapping; thousands of them meet in the same slots.
      {"runs of one byte", []() {
         Keys keys;
         for (int b = 0; b < 256; ++b) {
           for (size_t n = 0; n <= 20; ++n) keys.push_back(std::string(n, static_cast<char>(b)));
         }
         std::shuffle(keys.begin(), keys.end(), std::mt19937(6));
         return keys;
       }()},
      {"names and times", []() {
         Keys keys;
         std::mt19937 random(5);
         const Keys names = {"\x88\xc9\x93\xa1", "\x97\xd1", "A", "Bob", "\x8e\x52\x96\x7b"};
         for (int i = 0; i < 4000; ++i) {
           char time[8];
           std::snprintf(time, sizeof time, "%02u:%02u", unsigned(random() % 24), unsigned(random() % 4 * 15));
           keys.push_back(names[random() % names.size()] + time);
         }
         return keys;
       }()},
  };
  for (const auto& [name, keys] : cases) {
    SCOPED_TRACE(name);
    expect_stable_order(keys);
  }
}

}  // namespace
