#include "text/fields.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "text/byte_words.h"

namespace {
// A field may begin at byte 1024 at the latest.
constexpr size_t last_field_start = 1023;
}  // namespace

std::string_view get_field(std::string_view line, int n, char delimiter) {
  if (n < 1) return {};
  // Delimiters count only where a field could still start after them.
  const size_t counted = line.size() < last_field_start ? line.size() : last_field_start;
  size_t start = 0;
  for (int passed = 0; passed < n - 1; ++passed, ++start) {
    while (start < counted && line[start] != delimiter) ++start;
    if (start >= counted) return {};
  }
  if (start > last_field_start || start >= line.size()) return {};
  size_t end = start;
  while (end < line.size() && line[end] != delimiter && line[end] != '\r' && line[end] != '\n') ++end;
  return line.substr(start, end - start);
}

namespace {

// Whether c ends a field's text. Both line ends lie below 0x0e, so most
// bytes are told apart by one comparison and the delimiter test.
bool ends_text(char c, char delimiter) {
  const auto byte = static_cast<unsigned char>(c);
  return byte == static_cast<unsigned char>(delimiter) || (byte <= '\r' && (byte == '\r' || byte == '\n'));
}

// Fields n .. count - 1, field n beginning at start, a byte at a time: for
// lines longer than a field can start in, and for what follows a CR or LF.
void cut_fields_from(std::string_view line, char delimiter, std::string_view* fields, int n, size_t start, int count) {
  // Delimiters count only where a field could still start after them.
  const size_t counted = line.size() < last_field_start ? line.size() : last_field_start;
  const char* const text = line.data();
  for (; n < count; ++n) {
    if (start > last_field_start || start >= line.size()) break;
    size_t end = start;
    while (end < line.size() && !ends_text(text[end], delimiter)) ++end;
    fields[n] = line.substr(start, end - start);
    size_t next = end;  // a CR or LF ends the field's text, not the field
    while (next < counted && text[next] != delimiter) ++next;
    if (next >= counted) {
      ++n;
      break;
    }
    start = next + 1;
  }
  for (; n < count; ++n) fields[n] = {};
}

// A line that fits where fields can start is read eight bytes at a time.
// The masks mark bytes by the top bit of each, with no carry between bytes,
// so every mark is exact.
using Word = uint64_t;
constexpr Word ones = each_byte(1);
constexpr Word low7 = each_byte(0x7f);
constexpr Word high = each_byte(0x80);

// The bytes of w below 0x0e: CR and LF among them, and few others in text.
Word low_bytes(Word w) { return ~(((w & low7) + (0x80 - 0x0e) * ones) | w) & high; }

// Byte order decides which end of a word its first byte is.
constexpr bool little = std::endian::native == std::endian::little;

size_t first_marked(Word mask) {
  return static_cast<unsigned>(little ? std::countr_zero(mask) : std::countl_zero(mask)) / 8;
}

Word without_first(Word mask) { return little ? mask & (mask - 1) : mask & ~(high >> (8 * first_marked(mask))); }

// The first k bytes of a word, k below eight.
Word first_bytes(size_t k) { return little ? (Word{1} << (8 * k)) - 1 : ~(~Word{0} >> (8 * k)); }

// The marks of a word's bytes after its first k, moved to its start.
Word drop_bytes(Word mask, size_t k) { return little ? mask >> (8 * k) : mask << (8 * k); }

// Field n's text, from start, has met a CR or LF at stop: the field goes on
// to the next delimiter, and what follows is cut a byte at a time.
void cut_after_line_end(std::string_view line, char delimiter, std::string_view* fields, int n, size_t start,
                        size_t stop, int count) {
  fields[n] = line.substr(start, stop - start);
  const size_t next = line.find(delimiter, stop);
  if (next != std::string_view::npos) return cut_fields_from(line, delimiter, fields, n + 1, next + 1, count);
  for (++n; n < count; ++n) fields[n] = {};
}

}  // namespace

void get_fields(std::string_view line, char delimiter, std::string_view* fields, int count) {
  if (count <= 0) return;
  const char* const text = line.data();
  const size_t size = line.size();
  if (size > last_field_start || delimiter == '\r' || delimiter == '\n') {
    return cut_fields_from(line, delimiter, fields, 0, 0, count);
  }
  // From here every delimiter counts. The texts end where the line does,
  // before its LF and a CR before that; other line ends are found as met.
  size_t end = size;
  if (end > 0 && text[end - 1] == '\n') --end;
  if (end > 0 && text[end - 1] == '\r') --end;
  const Word delimiters = ones * static_cast<unsigned char>(delimiter);
  int n = 0;
  size_t start = 0;
  // The fields that end in the word at at, given the marks of its
  // delimiters and of its bytes below 0x0e; true when no more are to be cut.
  auto cut_word = [&](size_t at, Word marks, Word lows) {
    size_t line_end = std::string_view::npos;
    for (; lows != 0; lows = without_first(lows)) {
      const size_t k = first_marked(lows);
      if (text[at + k] == '\r' || text[at + k] == '\n') {
        line_end = at + k;
        marks &= first_bytes(k);
        break;
      }
    }
    for (; marks != 0; marks = without_first(marks)) {
      const size_t i = at + first_marked(marks);
      fields[n] = std::string_view(text + start, i - start);
      start = i + 1;
      if (++n == count) return true;
    }
    if (line_end == std::string_view::npos) return false;
    cut_after_line_end(line, delimiter, fields, n, start, line_end, count);
    return true;
  };
  size_t at = 0;
  for (; end - at >= sizeof(Word); at += sizeof(Word)) {
    const Word w = load_u64(text + at);
    if (cut_word(at, zero_bytes(w ^ delimiters), low_bytes(w))) return;
  }
  if (at < end) {
    Word marks;
    Word lows;
    if (end >= sizeof(Word)) {
      // The last eight bytes, their marks moved so that the first byte not
      // yet seen leads.
      const Word w = load_u64(text + end - sizeof(Word));
      const size_t seen = sizeof(Word) - (end - at);
      marks = drop_bytes(zero_bytes(w ^ delimiters), seen);
      lows = drop_bytes(low_bytes(w), seen);
    } else {
      char bytes[sizeof(Word)] = {};
      for (size_t k = 0; k < end; ++k) bytes[k] = text[k];
      const Word w = load_u64(bytes);
      const Word in = first_bytes(end);
      marks = zero_bytes(w ^ delimiters) & in;
      lows = low_bytes(w) & in;
    }
    if (cut_word(at, marks, lows)) return;
  }
  fields[n] = std::string_view(text + start, end - start);
  for (++n; n < count; ++n) fields[n] = {};
}

void get_more_fields(std::string_view line, char delimiter, std::string_view* fields, int have, int count) {
  if (have <= 0) return get_fields(line, delimiter, fields, count);
  const std::string_view last = fields[have - 1];
  if (last.data() == nullptr) {
    // Field have is not in the line, so no later one is.
    for (int n = have; n < count; ++n) fields[n] = {};
    return;
  }
  // Where every delimiter counts and the last text was ended by one, the
  // rest of the line is cut as a line of its own.
  const size_t end = static_cast<size_t>(last.data() + last.size() - line.data());
  if (line.size() <= last_field_start && end < line.size() && line[end] == delimiter) {
    return get_fields(line.substr(end + 1), delimiter, fields + have, count - have);
  }
  get_fields(line, delimiter, fields, count);
}

std::string_view substring(std::string_view text, size_t position, size_t length) {
  if (position < 1 || position > text.size() || length == 0) return {};
  return text.substr(position - 1, length);
}

bool split_at(std::string& destination, std::string& text, char delimiter) {
  const size_t at = text.find(delimiter);
  if (at == std::string::npos) {
    destination = std::move(text);
    text.clear();
    return false;
  }
  destination.assign(text, 0, at);
  text.erase(0, at + 1);
  return true;
}
