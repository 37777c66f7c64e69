#include "text/dbcs.h"

std::string_view truncate_dbcs(std::string_view text, int count) {
  if (count <= 0) return {};
  size_t copied = 0;
  bool trail_next = false;
  while (copied < static_cast<size_t>(count) && copied < text.size()) {
    const auto byte = static_cast<unsigned char>(text[copied++]);
    trail_next = trail_next ? false : is_lead_byte(byte);
  }
  if (trail_next && copied < text.size()) ++copied;
  return text.substr(0, copied);
}
