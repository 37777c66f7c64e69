#pragma once
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// One line of the colour type file: a category and its colour code, the
// components written blue, green, red as six lower-case hex digits.
struct ColourEntry {
  std::string name;
  std::string code;
};

using ColourTable = std::vector<ColourEntry>;

// Every line is an entry: category TAB red,green,blue. A file that cannot be
// opened gives an empty table.
ColourTable load_colour_table(const std::string& file_name);

// What each category named in the table finally becomes: its views point
// into the table, which must outlive it.
using ColourLookup = std::unordered_map<std::string_view, std::string_view>;

// The entries are applied in order, each compared with the category as it
// stands after the earlier ones, so a later entry named like a code just
// written changes it again. Each name's outcome is found once, in time linear
// in the table, however long such chains are.
ColourLookup colour_lookup(const ColourTable& table);

// Replaces a category by its final code; a category no entry names stays.
void apply_colour_table(const ColourLookup& lookup, std::string& category);
