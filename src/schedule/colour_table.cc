#include "schedule/colour_table.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "scan/line_reader.h"
#include "text/byte_words.h"
#include "text/decimal.h"
#include "text/fields.h"

namespace {

// A category is looked up for every entry of a day, and names are short.
// A name of at most eight bytes is told by its size and a key that holds
// all its bytes, got with two loads at most and compared with no memcmp;
// a longer name's key is a hash of its bytes.
constexpr size_t key_bytes = 8;

uint64_t name_key(std::string_view name) {
  const char* const p = name.data();
  const size_t n = name.size();
  if (n <= key_bytes) return short_text_word(p, n);
  constexpr uint64_t mix = 0x9e3779b97f4a7c15u;
  uint64_t h = n;
  for (size_t at = 0; at + 4 <= n; at += 4) h = (h ^ load_u32(p + at)) * mix;
  return (h ^ load_u32(p + n - 4)) * mix;
}

// Where a name's probe for a slot begins. Every bit of the key moves the
// low bits that pick the slot, so names that differ in any byte spread.
size_t slot_hash(uint64_t key, size_t size) {
  uint64_t h = key ^ size * 0x9e3779b97f4a7c15u;
  h = (h ^ h >> 33) * 0xff51afd7ed558ccdu;
  h = (h ^ h >> 33) * 0xc4ceb9fe1a85ec53u;
  return static_cast<size_t>(h ^ h >> 33);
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
    const ColourLookup::Slot slot{name_key(name), lookup.text.size(), name.size(), code.size(), true};
    lookup.text.append(name).append(code);
    size_t i = slot_hash(slot.key, name.size()) & (slots - 1);
    while (lookup.slots[i].used) i = (i + 1) & (slots - 1);
    lookup.slots[i] = slot;
  }
  return lookup;
}

std::string_view colour_code(const ColourLookup& lookup, std::string_view category) {
  if (lookup.slots.empty()) return category;
  const size_t mask = lookup.slots.size() - 1;
  const size_t size = category.size();
  const uint64_t key = name_key(category);
  for (size_t i = slot_hash(key, size) & mask; lookup.slots[i].used; i = (i + 1) & mask) {
    const ColourLookup::Slot& slot = lookup.slots[i];
    const char* const name = lookup.text.data() + slot.at;
    if (slot.key == key && slot.name_size == size &&
        (size <= key_bytes || std::memcmp(name, category.data(), size) == 0)) {
      return std::string_view(name + size, slot.code_size);
    }
  }
  return category;
}
