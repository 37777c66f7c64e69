// The name source of the test build merolin_steered_names only: the unique
// parts come in order from MEROLIN_TEST_NAMES (comma-separated), so that a
// test can make the name a run would take exist beforehand. The installed
// program never has this definition; it links src/platform's random one.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/unique_names.h"

std::string unique_name_part(unsigned attempt) {
  const char* list = std::getenv("MEROLIN_TEST_NAMES");
  std::string rest = list != nullptr ? list : "";
  for (unsigned i = 0; !rest.empty(); ++i) {
    const size_t comma = rest.find(',');
    if (i == attempt) return rest.substr(0, comma);
    rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
  }
  char part[16];
  std::snprintf(part, sizeof part, "zz%04u", attempt % 10000);
  return part;
}
