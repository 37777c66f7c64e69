#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "schedule/private_export.h"

// One line of the colour type file: a category and its colour code, the
// components written blue, green, red as six lower-case hex digits.
struct ColourEntry {
  std::string name;
  std::string code;
};

using ColourTable = std::vector<ColourEntry>;

// Every line is an entry: category TAB red,green,blue. A file that cannot be
// opened gives an empty table; so does one refused (see open_named_file),
// with the error log's words for it in refusal.
ColourTable load_colour_table(const std::string& file_name, NamedBy by, std::string& refusal);
ColourTable load_colour_table(const std::string& file_name);  // as the command line names it

// What each category named in the table finally becomes, in a flat table:
// a day of many entries looks each one up, and a lookup should touch as few
// places in memory as it can. Each slot holds a key of a name's bytes and
// where its name and final code stand, side by side, in text.
struct ColourLookup {
  struct Slot {
    std::uint64_t key = 0;
    std::size_t at = 0;  // the name in text, its code right behind it
    std::size_t name_size = 0;
    std::size_t code_size = 0;
    bool used = false;
  };
  std::string text;
  std::vector<Slot> slots;  // a power of two, at most half of them used
};

// The entries are applied in order, each compared with the category as it
// stands after the earlier ones, so a later entry named like a code just
// written changes it again. Each name's outcome is found once, in time linear
// in the table, however long such chains are.
ColourLookup colour_lookup(const ColourTable& table);

// A category's final code, viewing into lookup.text, or category itself
// where no entry names it.
std::string_view colour_code(const ColourLookup& lookup, std::string_view category);
