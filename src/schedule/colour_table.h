#pragma once
#include <string>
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

// Replaces a category by its code. Each entry is compared with the category
// as it stands after the earlier entries, so a later entry named like a code
// just written changes it again.
void apply_colour_table(const ColourTable& table, std::string& category);
