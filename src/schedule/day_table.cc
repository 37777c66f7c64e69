#include "schedule/day_table.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "text/byte_words.h"
#include "text/clock_text.h"
#include "text/date_text.h"
#include "text/fields.h"

namespace {

// The raw texts that a matching line must hold: its first comma and a date
// that normalises to the selected one. A month or day "0x" may be written
// "x", so there are up to four; nothing when no date normalises to it. Each
// piece holding one is then checked in full, so the search only has to be
// sure to miss nothing.
std::optional<std::vector<std::string>> date_needles(const SelectedDate& date) {
  if (!date.two_slashes) return std::nullopt;
  const std::string* const parts = date.parts;
  for (int k = 0; k < 3; ++k) {
    if (parts[k].find_first_of(",\r\n") != std::string::npos) return std::nullopt;
  }
  // An empty month or day may come from a date with fewer slashes, which no
  // text search can stand for: such a date is checked on every line.
  if (parts[1].empty() || parts[2].empty()) return std::vector<std::string>();
  std::vector<std::string_view> months{parts[1]};
  std::vector<std::string_view> days{parts[2]};
  for (auto* forms : {&months, &days}) {
    const std::string_view part = forms->front();
    if (part.size() == 1) return std::nullopt;  // a one-byte part is always padded
    if (part.size() == 2 && part[0] == '0') forms->push_back(part.substr(1));
  }
  std::vector<std::string> needles;
  for (const std::string_view m : months) {
    for (const std::string_view d : days) {
      needles.push_back("," + parts[0] + "/" + std::string(m) + "/" + std::string(d));
    }
  }
  return needles;
}

// Whether a line's date field normalises to the selected date. Nearly every
// line asked about is written in one of the needles' forms, which settles it
// at once; any other text gets the full rule.
bool is_selected_date(std::string_view field, const std::vector<std::string>& needles, const SelectedDate& date) {
  for (const std::string& needle : needles) {
    if (same_text(std::string_view(needle).substr(1), field)) return true;
  }
  return normalizes_to(field, date);
}

// Blocks large enough that a day of many entries takes few allocations.
constexpr size_t text_block_size = 64 * 1024;

// n bytes at the end of the table's blocks, in a new block when the last one
// lacks room; a text longer than a block gets a block of its own.
char* text_room(DayTable& table, size_t n) {
  if (table.text_blocks.empty() || table.text_used + n > text_block_size) {
    table.text_blocks.push_back(std::make_unique_for_overwrite<char[]>(std::max(n, text_block_size)));
    table.text_used = 0;
  }
  char* const at = table.text_blocks.back().get() + table.text_used;
  table.text_used += n;
  return at;
}

}  // namespace

DayEntry& add_day_entry(DayTable& table, std::string_view member_name, std::string_view start_time,
                        std::string_view end_time, std::string_view message, std::string_view colour_code) {
  DayEntry& entry = table.entries.emplace_back();
  const std::string_view texts[] = {member_name, start_time, end_time, message, colour_code};
  size_t size = 0;
  for (const std::string_view t : texts) size += t.size();
  if (size == 0) return entry;
  // All texts in one piece of room, the name and the padded start side by
  // side, so that the sort key is a view of both.
  char* at = text_room(table, size);
  entry.texts = at;
  for (size_t k = 0; k < std::size(texts); ++k) {
    copy_bytes(at, texts[k].data(), texts[k].size());
    entry.sizes[k] = static_cast<uint32_t>(texts[k].size());
    at += texts[k].size();
  }
  return entry;
}

DayTable load_day_table(LineReader& csv, const SelectedDate& date, const ColourTable& colour_table) {
  DayTable table;
  std::string_view line;
  if (!read_line(csv, line)) return table;  // the header, whatever it holds
  const ColourLookup colours = colour_lookup(colour_table);
  const std::optional<std::vector<std::string>> needles = date_needles(date);
  if (!needles) return table;
  bool last_matched = true;
  while (skip_to_piece_with(csv, *needles) && read_line(csv, line)) {
    // Where the search skips lines, nearly every line that comes here
    // matches and is best cut whole at once; where it skips none, few do,
    // and only the date (field 2) is cut first. The last line tells which.
    std::string_view fields[8];
    const bool cut_whole = last_matched;
    get_fields(line, ',', fields, cut_whole ? 8 : 2);
    last_matched = is_selected_date(fields[1], *needles, date);
    if (!last_matched) continue;
    if (!cut_whole) get_more_fields(line, ',', fields, 2, 8);
    char start_room[5];
    const std::string_view start_time = pad_time(fields[2], start_room);
    const std::string_view colour = colour_code(colours, fields[7]);
    add_day_entry(table, fields[0], start_time, fields[3], fields[4], colour);
  }
  return table;
}

namespace {

// The sort gathers equal keys: it finds each key's group of equal keys by a
// hash of its head, orders the groups, which are far fewer than the entries
// on a day of many entries, and then lays out each group's entries in file
// order. That keeps the order stable without comparing entries.

constexpr size_t head_bytes = 16;

// Words of a key that, with its size, tell keys of at most sixteen bytes
// apart; longer keys are compared in full beyond them. Loaded without reading
// past the key, so that the words of shorter keys overlap.
struct KeyHead {
  uint64_t word[2];
};

[[gnu::always_inline]] inline KeyHead key_head(std::string_view key) {
  const char* const p = key.data();
  const size_t n = key.size();
  if (n >= 8) return {{load_u64(p), load_u64(p + std::min(n, head_bytes) - 8)}};
  return {{short_text_word(p, n), 0}};
}

// Long keys that share their first sixteen bytes would all land on one slot;
// hashing the rest keeps them apart.
[[gnu::noinline]] uint64_t tail_hash(std::string_view key) {
  uint64_t x = 0;
  for (size_t k = head_bytes; k + 8 <= key.size(); k += 8) x = (x ^ load_u64(key.data() + k)) * 0x9e3779b97f4a7c15u;
  return x ^ load_u64(key.data() + key.size() - 8);
}

[[gnu::always_inline]] inline uint64_t key_hash(const KeyHead& h, std::string_view key) {
  uint64_t x = h.word[0] * 0x9e3779b97f4a7c15u ^ (h.word[1] + key.size());
  if (key.size() > head_bytes) x ^= tail_hash(key);
  return x * 0xc2b2ae3d27d4eb4fu;  // the slot is taken from the top bits
}

// A group's place in the order: its key's first sixteen bytes as two
// big-endian numbers (NUL-padded) and its size, so that most comparisons are
// of integers. Keys of at most sixteen bytes that agree in those bytes are in
// order of size, a shorter one being a prefix of the longer; only longer keys
// that share the sixteen bytes are compared further. Equal keys meet only
// where they were left in separate groups: the earlier group goes first.
// Small, since sorting moves them.
struct GroupPlace {
  uint64_t head[2];
  uint32_t size;  // up to one past the head's
  uint32_t group;
};

// Eight bytes of a key as a big-endian number; the expression becomes one
// load and a byte swap.
uint64_t big_endian(const char* at) {
  const auto b = [at](int k) { return uint64_t{static_cast<unsigned char>(at[k])}; };
  return b(0) << 56 | b(1) << 48 | b(2) << 40 | b(3) << 32 | b(4) << 24 | b(5) << 16 | b(6) << 8 | b(7);
}

GroupPlace group_place(std::string_view key, uint32_t group) {
  const char* const p = key.data();
  const size_t n = key.size();
  GroupPlace place{{0, 0}, static_cast<uint32_t>(std::min(n, head_bytes + 1)), group};
  if (n >= head_bytes) {
    place.head[0] = big_endian(p);
    place.head[1] = big_endian(p + 8);
  } else if (n >= 8) {
    // The last eight bytes, shifted past those the first word holds.
    place.head[0] = big_endian(p);
    if (n > 8) place.head[1] = big_endian(p + n - 8) << (8 * (head_bytes - n));
  } else {
    for (size_t k = 0; k < n; ++k) place.head[0] |= uint64_t{static_cast<unsigned char>(p[k])} << (56 - 8 * k);
  }
  return place;
}

// What finding a key's group compares, kept apart from its place, which
// only ordering the groups reads.
struct KeyGroup {
  KeyHead head;
  uint32_t size;
  uint32_t count;
};

[[gnu::noinline]] bool same_tail(std::string_view a, std::string_view b) { return a == b; }

// Open addressing over the groups; a slot holds a group's number plus one.
class KeyGroups {
 public:
  // By group, in the order the groups were found. Room for as many groups
  // as entries, so that none is ever moved; only what is used is touched.
  // A group left alone (see find_all) has a place only.
  std::vector<KeyGroup> groups;
  std::vector<GroupPlace> places;
  std::vector<std::string_view> keys;

  explicit KeyGroups(size_t entries) {
    groups.reserve(entries);
    places.reserve(entries);
    keys.reserve(entries);
    int bits = 4;
    while (bits < 10 && size_t{1} << (bits - 1) < entries) ++bits;
    rehash(bits);
  }

  // Each entry's address and group, in file order. The table's fields are
  // copied to locals, which only adding a group changes.
  void find_all(std::deque<DayEntry>& table, DayEntry** entry, uint32_t* group_of) {
    const uint32_t* slots = slots_.get();
    size_t mask = mask_;
    int shift = shift_;
    KeyGroup* found = groups.data();
    auto e = table.begin();
    // In stretches that double, each ending in a look at how many keys so
    // far were new.
    for (size_t done = 0, stretch = 1024; e != table.end(); done += stretch, stretch *= 2) {
      if (done > 0 && 4 * groups.size() > 3 * done) break;
      const auto stop = table.size() - done <= stretch ? table.end() : e + static_cast<std::ptrdiff_t>(stretch);
      for (; e != stop; ++e) {
        *entry++ = &*e;
        const std::string_view key = e->sort_key();
        const KeyHead h = key_head(key);
        for (size_t at = key_hash(h, key) >> shift;; at = (at + 1) & mask) {
          const uint32_t slot = slots[at];
          if (slot == 0) {
            *group_of++ = add(at, h, key);
            slots = slots_.get();
            mask = mask_;
            shift = shift_;
            found = groups.data();
            break;
          }
          KeyGroup& g = found[slot - 1];
          if (g.head.word[0] == h.word[0] && g.head.word[1] == h.word[1] && g.size == key.size() &&
              (key.size() <= head_bytes || same_tail(keys[slot - 1], key))) {
            ++g.count;
            *group_of++ = slot - 1;
            break;
          }
        }
      }
    }
    // Where most keys so far were new, finding groups costs more than it
    // saves: each further entry is a group of its own, and equal keys in
    // separate groups keep file order by the groups' numbers.
    alone_from_ = static_cast<uint32_t>(groups.size());
    alone_entry_ = entry;
    for (uint32_t g = alone_from_; e != table.end(); ++e, ++g) {
      *entry++ = &*e;
      *group_of++ = g;
      places.push_back(group_place(e->sort_key(), g));
    }
  }

  std::string_view key(uint32_t group) const {
    return group < alone_from_ ? keys[group] : alone_entry_[group - alone_from_]->sort_key();
  }

  uint32_t count(uint32_t group) const { return group < alone_from_ ? groups[group].count : 1; }

 private:
  std::unique_ptr<uint32_t[]> slots_;
  size_t mask_ = 0;
  int shift_ = 64;  // the hash's top bits pick the slot
  uint32_t room_ = 0;  // groups held before the slots double: half of them
  uint32_t alone_from_ = UINT32_MAX;  // the first group left alone
  DayEntry* const* alone_entry_ = nullptr;  // its entry's address

  // The place is made while the key's bytes are at hand.
  uint32_t new_group(const KeyHead& h, std::string_view key) {
    const auto number = static_cast<uint32_t>(groups.size());
    groups.push_back({h, static_cast<uint32_t>(key.size()), 1});
    places.push_back(group_place(key, number));
    keys.push_back(key);
    return number;
  }

  [[gnu::noinline]] uint32_t add(size_t at, const KeyHead& h, std::string_view key) {
    const uint32_t number = new_group(h, key) + 1;
    if (number <= room_) {
      slots_[at] = number;
    } else {
      rehash(65 - shift_);
    }
    return number - 1;
  }

  void rehash(int bits) {
    shift_ = 64 - bits;
    slots_ = std::make_unique<uint32_t[]>(size_t{1} << bits);
    mask_ = (size_t{1} << bits) - 1;
    room_ = static_cast<uint32_t>(mask_ / 2);
    for (uint32_t g = 0; g < groups.size(); ++g) {
      size_t to = key_hash(groups[g].head, keys[g]) >> shift_;
      while (slots_[to] != 0) to = (to + 1) & mask_;
      slots_[to] = g + 1;
    }
  }
};

[[gnu::always_inline]] inline bool goes_before(const GroupPlace& a, const GroupPlace& b, const KeyGroups& groups) {
  if (a.head[0] != b.head[0]) return a.head[0] < b.head[0];
  if (a.head[1] != b.head[1]) return a.head[1] < b.head[1];
  if (a.size != b.size) return a.size < b.size;
  if (a.size > head_bytes) {
    // std::string_view compares through char_traits<char>, which orders
    // bytes as unsigned values, as the big-endian heads do.
    const int rest = groups.key(a.group).compare(groups.key(b.group));
    if (rest != 0) return rest < 0;
  }
  return a.group < b.group;
}

}  // namespace

void sort_day_table(DayTable& day) {
  std::deque<DayEntry>& table = day.entries;
  const size_t n = table.size();
  if (n < 2) return;
  // Addresses, since indexing a deque costs a division.
  const auto entry = std::make_unique_for_overwrite<DayEntry*[]>(n);
  const auto group_of = std::make_unique_for_overwrite<uint32_t[]>(n);
  KeyGroups grouped(n);
  grouped.find_all(table, entry.get(), group_of.get());
  std::vector<GroupPlace>& places = grouped.places;
  std::sort(places.begin(), places.end(),
            [&grouped](const GroupPlace& a, const GroupPlace& b) { return goes_before(a, b, grouped); });
  // Each group's first place; its entries follow in file order.
  std::vector<uint32_t> next(places.size());
  uint32_t at = 0;
  for (const GroupPlace& p : places) {
    next[p.group] = at;
    at += grouped.count(p.group);
  }
  const auto source = std::make_unique_for_overwrite<uint32_t[]>(n);
  for (uint32_t k = 0; k < n; ++k) source[next[group_of[k]]++] = k;
  // Entry source[k] takes place k; follow each cycle once, in place, marking
  // each place done as it is filled, so that each entry moves once.
  for (size_t k = 0; k < n; ++k) {
    if (source[k] == k) continue;
    const DayEntry held = *entry[k];
    size_t to = k;
    // The entries lie scattered and mostly out of cache by now: fetch the
    // ones a few steps further round the cycle while these are copied.
    size_t ahead = k;
    for (int step = 0; step < 16 && source[ahead] != k; ++step) ahead = source[ahead];
    while (source[to] != k) {
      ahead = source[ahead];
      __builtin_prefetch(entry[ahead]);
      __builtin_prefetch(reinterpret_cast<const char*>(entry[ahead] + 1) - 1);
      const size_t from = source[to];
      *entry[to] = *entry[from];
      source[to] = static_cast<uint32_t>(to);
      to = from;
    }
    *entry[to] = held;
    source[to] = static_cast<uint32_t>(to);
  }
}
