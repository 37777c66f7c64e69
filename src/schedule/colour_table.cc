#include "schedule/colour_table.h"

#include <cstdio>

#include "scan/line_reader.h"
#include "text/decimal.h"
#include "text/fields.h"

namespace {
int component(std::string_view colour, int n) {
  const long long value = decimal_value(get_field(colour, n, ','));
  return value < 0 ? 0 : value > 255 ? 255 : static_cast<int>(value);
}
}  // namespace

ColourTable load_colour_table(const std::string& file_name) {
  ColourTable table;
  LineReader reader;
  if (!open_line_reader(reader, file_name)) return table;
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

void apply_colour_table(const ColourTable& table, std::string& category) {
  for (const ColourEntry& entry : table) {
    if (category == entry.name) category = entry.code;
  }
}
