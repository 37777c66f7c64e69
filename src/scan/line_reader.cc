#include "scan/line_reader.h"

#include "platform/text_files.h"
#include "scan/find_bytes.h"
#include "text/byte_words.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace {

// Large reads keep the per-line cost to a memchr; the buffer always has room
// for a whole piece after compaction.
constexpr size_t read_size = 128 * 1024;

// A mapped file is read a window at a time, and what lies before the
// window is given back as it moves on. Each move costs two system calls
// (mprotect ahead, munmap behind) that cost more than the faults of the
// window's pages; a window of 1 MiB keeps their time below that of the
// faults and the peak resident memory of a day of 10,000 entries from a
// file of a million lines under 4 MiB (about 3.5).
constexpr size_t map_window = 1024 * 1024;

void fill(LineReader& r) {
  if (r.at_eof) return;
  if (r.mapped.data != nullptr) {
    r.end = std::min(r.mapped.size, r.end + map_window);
    advance_mapped_text(r.mapped, r.start, r.end);
    r.at_eof = r.end == r.mapped.size;
    return;
  }
  char* const data = r.buffer.data();
  if (r.start > 0) {
    std::memmove(data, data + r.start, r.end - r.start);
    r.end -= r.start;
    r.start = 0;
  }
  if (r.end == r.buffer.size()) return;
  const long got = read_text_file(r.fd, data + r.end, r.buffer.size() - r.end);
  if (got > 0) {
    r.end += static_cast<size_t>(got);
  } else {
    r.at_eof = true;  // end of file, or a read error, which ends reading the same way
  }
}

}  // namespace

bool open_line_reader(LineReader& reader, int fd) {
  if (fd < 0) return false;
  reader = LineReader{};
  reader.fd = fd;
  if (map_text_file(fd, reader.mapped)) {
    reader.data = reader.mapped.data;
  } else {
    reader.buffer.resize(read_size + line_piece_limit);
    reader.data = reader.buffer.data();
  }
  return true;
}

bool open_line_reader(LineReader& reader, const std::string& name) {
  return open_line_reader(reader, open_text_file(name));
}

bool open_line_reader(LineReader& reader, const std::string& name, const FileIdentity& made) {
  return open_line_reader(reader, open_same_text_file(name, made));
}

void close_line_reader(LineReader& reader) {
  unmap_text_file(reader.mapped);
  if (reader.fd >= 0) close_text_file(reader.fd);
  reader.fd = -1;
  reader.buffer = std::string();
  reader.data = nullptr;
}

bool read_line(LineReader& r, std::string_view& line) {
  if (r.fd < 0) return false;
  for (;;) {
    const size_t available = r.end - r.start;
    const size_t window = available < line_piece_limit ? available : line_piece_limit;
    const char* base = r.data + r.start;
    const void* lf = std::memchr(base, '\n', window);
    size_t piece = 0;
    if (lf != nullptr) {
      piece = static_cast<const char*>(lf) - base + 1;
    } else if (available >= line_piece_limit || (r.at_eof && available > 0)) {
      piece = window;
    } else if (r.at_eof) {
      return false;
    } else {
      fill(r);
      continue;
    }
    r.start += piece;
    const void* nul = std::memchr(base, '\0', piece);
    line = std::string_view(base, nul ? static_cast<const char*>(nul) - base : piece);
    return true;
  }
}

namespace {

// Start of the piece that holds the byte at position at; r.start is always
// the start of a piece, and pieces restart after every line feed.
size_t piece_start(const LineReader& r, size_t at) {
  const char* base = r.data;
  size_t line = r.start;
  if (at > r.start) {
    const auto lf = std::find(std::make_reverse_iterator(base + at), std::make_reverse_iterator(base + r.start), '\n');
    line = static_cast<size_t>(lf.base() - base);
  }
  return line + (at - line) / line_piece_limit * line_piece_limit;
}

}  // namespace

namespace {

LineReader::Skip prepare_skip(const std::vector<std::string>& needles) {
  LineReader::Skip skip;
  skip.given = needles;
  skip.serves = bulk_search_serves(needles);
  // A needle longer than a piece is in no piece: it is left out. This also
  // keeps the tail carried over a refill shorter than a piece: the buffer
  // has room.
  std::vector<std::string> fitting;
  std::copy_if(needles.begin(), needles.end(), std::back_inserter(fitting),
               [](const std::string& n) { return n.size() <= line_piece_limit; });
  for (const std::string& n : fitting) skip.longest = std::max(skip.longest, n.size());
  skip.fitting = any_needles(fitting);
  return skip;
}

// The needles are compared on every call, since the caller may give others
// at any time: without a call of memcmp for each, which would cost more
// than the rest of a call that finds the next line at once.
bool same_needles(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const std::string& x, const std::string& y) { return same_text(x, y); });
}

}  // namespace

bool skip_to_piece_with(LineReader& r, const std::vector<std::string>& needles) {
  if (r.fd < 0) return false;
  if (!same_needles(r.skip.given, needles)) r.skip = prepare_skip(needles);
  // Where neither a kernel nor the block filter takes these needles, a bulk
  // search costs more than the caller's look at each piece: skip nothing,
  // and decide that first, since it is then called for every piece.
  if (!r.bulk_skip || !r.skip.serves) return r.end > r.start || !r.at_eof;
  // When no needle fits in a piece nothing can match, so nothing more is read.
  if (r.skip.fitting.needles.empty()) {
    r.start = r.end;
    r.at_eof = true;
    return false;
  }
  const size_t longest = r.skip.longest;
  if (longest == 0) return r.end > r.start || !r.at_eof;
  for (;;) {
    const char* base = r.data;
    const size_t window = r.end - r.start;
    const char* first = find_any(base + r.start, window, r.skip.fitting);
    if (first) {
      r.start = piece_start(r, static_cast<size_t>(first - base));
      return true;
    }
    if (r.at_eof) {
      r.start = r.end;
      return false;
    }
    // Keep the tail that may begin a needle completed by the next read.
    if (window >= longest) r.start = piece_start(r, r.end - (longest - 1));
    fill(r);
  }
}
