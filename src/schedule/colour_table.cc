#include "schedule/colour_table.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "scan/line_reader.h"
#include "text/decimal.h"
#include "text/fields.h"

namespace {

// A category is looked up for every entry of a day, and names are short:
// a few loads and multiplications, no loop over the bytes of a short name.
size_t name_hash(std::string_view name) {
  const char* const p = name.data();
  const size_t n = name.size();
  // The byte order of the loads does not matter: names and categories are
  // hashed alike.
  auto load8 = [p](size_t at) {
    uint64_t w;
    std::memcpy(&w, p + at, sizeof w);
    return w;
  };
  auto load4 = [p](size_t at) {
    uint32_t w;
    std::memcpy(&w, p + at, sizeof w);
    return uint64_t{w};
  };
  constexpr uint64_t mix = 0x9e3779b97f4a7c15u;
  uint64_t h = n * mix;
  size_t at = 0;
  for (; n - at > 8; at += 8) h = (h ^ load8(at)) * mix;
  const size_t left = n - at;
  if (left >= 4) {
    h ^= load4(at) << 32 | load4(n - 4);
  } else if (left > 0) {
    const auto byte = [p](size_t k) { return uint64_t{static_cast<unsigned char>(p[k])}; };
    h ^= byte(at) << 16 | byte(at + left / 2) << 8 | byte(n - 1);
  }
  h *= mix;
  return static_cast<size_t>(h ^ h >> 29);
}

int component(std::string_view colour, int n) {
  const long long value = decimal_value(get_field(colour, n, ','));
  return value < 0 ? 0 : value > 255 ? 255 : static_cast<int>(value);
}
}  // namespace

ColourTable load_colour_table(const std::string& file_name) {
  std::string refusal;
  return load_colour_table(file_name, NamedBy::command_line, refusal);
}

ColourTable load_colour_table(const std::string& file_name, NamedBy by, std::string& refusal) {
  ColourTable table;
  LineReader reader;
  std::string why;
  const Opened opened = open_named_file(reader, file_name, by, why);
  if (opened == Opened::refused) refusal = open_failure("colour file", file_name, opened, why);
  if (opened != Opened::yes) return table;
  std::string_view line;
  while (read_line(reader, line)) {
    const std::string_view colour = get_field(line, 2, '\t');
    char code[8];
    std::snprintf(code, sizeof code, "%02x%02x%02x", component(colour, 3), component(colour, 2),
                  component(colour, 1));
    table.push_back(ColourEntry{std::string(get_field(line, 1, '\t')), code});
  }
  close_line_reader(reader);
  return table;
}

ColourLookup colour_lookup(const ColourTable& table) {
  // Backwards through the table: the first entry after j named like j's
  // code is the next link of the chain from j, and where that chain ends is
  // already known.
  std::unordered_map<std::string_view, size_t> first_named;  // among the entries after j
  std::vector<size_t> chain_end(table.size());
  for (size_t j = table.size(); j-- > 0;) {
    const auto next = first_named.find(table[j].code);
    chain_end[j] = next == first_named.end() ? j : chain_end[next->second];
    first_named[table[j].name] = j;
  }
  ColourLookup lookup;
  size_t slots = 1;
  while (slots < 2 * first_named.size()) slots *= 2;
  lookup.slots.resize(slots);
  for (const auto& [name, j] : first_named) {
    const std::string& code = table[chain_end[j]].code;
    const ColourLookup::Slot slot{name_hash(name), lookup.text.size(), name.size(), code.size(),
                                  true};
    lookup.text.append(name).append(code);
    size_t i = slot.hash & (slots - 1);
    while (lookup.slots[i].used) i = (i + 1) & (slots - 1);
    lookup.slots[i] = slot;
  }
  return lookup;
}

std::string_view colour_code(const ColourLookup& lookup, std::string_view category) {
  if (lookup.slots.empty()) return category;
  const size_t mask = lookup.slots.size() - 1;
  const size_t hash = name_hash(category);
  for (size_t i = hash & mask; lookup.slots[i].used; i = (i + 1) & mask) {
    const ColourLookup::Slot& slot = lookup.slots[i];
    const char* const name = lookup.text.data() + slot.at;
    if (slot.hash == hash && slot.name_size == category.size() &&
        (category.empty() || std::memcmp(name, category.data(), category.size()) == 0)) {
      return std::string_view(name + slot.name_size, slot.code_size);
    }
  }
  return category;
}

void apply_colour_table(const ColourLookup& lookup, std::string& category) {
  const std::string_view code = colour_code(lookup, category);
  if (code.data() != category.data()) category.assign(code);
}
