// The colour type file from arbitrary bytes: one entry per line piece, the
// name as field 1, and every code exactly six lower-case hex digits whatever
// the components say (signs, overflow, missing fields, binary bytes).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "schedule/colour_table.h"
#include "text/fields.h"

namespace {
bool six_lower_hex(const std::string& code) {
  if (code.size() != 6) return false;
  for (const char c : code) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  const std::string name = fuzz::work_dir() + "/colours.type";
  fuzz::write_file(name, file);

  const ColourTable table = load_colour_table(name);
  const std::vector<std::string_view> pieces = fuzz::line_pieces(file);
  FUZZ_CHECK(table.size() == pieces.size());
  for (size_t i = 0; i < table.size(); ++i) {
    FUZZ_CHECK(six_lower_hex(table[i].code));
    FUZZ_CHECK(table[i].name == get_field(pieces[i], 1, '\t'));
  }

  // Applying the table leaves a category either as it was or as a code, the
  // one the entries give in order (a few lines are enough; all of them would
  // make each input quadratic).
  const ColourLookup lookup = colour_lookup(table);
  for (size_t i = 0; i < pieces.size() && i < 16; ++i) {
    std::string category(get_field(pieces[i], 1, '\t'));
    std::string in_order = category;
    for (const ColourEntry& entry : table) {
      if (in_order == entry.name) in_order = entry.code;
    }
    const std::string code(colour_code(lookup, category));
    FUZZ_CHECK(code == in_order);
    FUZZ_CHECK(code == category || six_lower_hex(code));
  }
  return 0;
}
