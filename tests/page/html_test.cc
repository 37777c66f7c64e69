#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

#include "page/html.h"
#include "page/page_header.h"

namespace {

// The plain rule, one byte at a time, to hold the word paths to.
std::string plain_escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Every length up to a few words, with one byte of interest at every place
// and a special byte also at the end; texts and room are blocks of their
// exact size, so the sanitizer build sees any byte read or written outside.
TEST(EscapeHtml, WordsAgreeWithThePlainRuleAtEveryLengthAndPlace) {
  const std::string filler = "a\x83\x5c\x83\x7cZ9-";  // Shift_JIS trail bytes 0x5C and 0x7C, a digit
  const char probes[] = {'&', '<', '>', '"', '\'', '#', '=', '?', ';', '\0'};
  for (size_t size = 0; size <= 27; ++size) {
    for (size_t at = 0; at <= size; ++at) {
      for (const char probe : probes) {
        for (const bool special_end : {false, true}) {
          std::string text;
          for (size_t k = 0; k < size; ++k) text += filler[k % filler.size()];
          if (at < size) text[at] = probe;
          if (special_end && size > 0) text[size - 1] = '<';
          const auto copy = std::make_unique<char[]>(size);
          std::copy(text.begin(), text.end(), copy.get());
          const auto room = std::make_unique<char[]>(escaped_size_limit(size));
          const char* const end = escape_html(room.get(), std::string_view(copy.get(), size));
          ASSERT_EQ(std::string_view(room.get(), static_cast<size_t>(end - room.get())), plain_escape(text)) << size << " " << at << " " << int(probe);
        }
      }
    }
  }
}

TEST(EscapeHtml, ReplacesExactlyTheFiveSpecialBytes) {
  const struct {
    std::string text;
    std::string escaped;
  } cases[] = {
      {"plain text", "plain text"},
      {"&<>\"'", "&amp;&lt;&gt;&quot;&#39;"},
      {"パパ会議室ソ表", "パパ会議室ソ表"},  // trail bytes 0x5C and 0x7C stay as they are
      {"a&amp;", "a&amp;amp;"},
      {"", ""},
      {std::string("a\0<", 3), std::string("a\0&lt;", 6)},
      // The longest reference, every byte: the room reserved must hold it.
      {std::string(1000, '"'), [] {
         std::string all;
         for (int i = 0; i < 1000; ++i) all += "&quot;";
         return all;
       }()},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_html(c.text), c.escaped) << c.text;
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    if (std::string_view("&<>\"'").find(byte) == std::string_view::npos) {
      EXPECT_EQ(escape_html(byte), byte) << b;
    }
  }
}

TEST(PageWriter, LargeOutputKeepsItsOrder) {
  PageWriter out(-1);
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    put(out, "line ");
    put_int(out, i);
    put_int02(out, i % 10);
    put(out, "\n");
    expected += "line " + std::to_string(i) + "0" + std::to_string(i % 10) + "\n";
  }
  flush(out);
  EXPECT_EQ(out.captured, expected);
}

TEST(PageWriter, IntegersOfAnySize) {
  const long long values[] = {0, 7, 10, 42, 99, 100, 305, 999, 1000, 65535, -1, -5, -725, LLONG_MAX, LLONG_MIN};
  for (const long long v : values) {
    PageWriter out(-1);
    put_int(out, v);
    flush(out);
    EXPECT_EQ(out.captured, std::to_string(v));
  }
  const struct {
    int value;
    const char* written;
  } two_digit[] = {{0, "00"}, {5, "05"}, {10, "10"}, {123, "123"}, {-3, "-3"}};
  for (const auto& c : two_digit) {
    PageWriter out(-1);
    put_int02(out, c.value);
    flush(out);
    EXPECT_EQ(out.captured, c.written);
  }
}

// A piece may be reserved where the buffer is nearly full, or be larger
// than the whole buffer; what was written arrives in order either way, and
// only the larger piece takes memory of its own. The short sizes are the
// ones copy_text copies as two words; each text is a block of its own size.
TEST(PageWriter, ReservedPiecesOfAnySizeArriveInOrder) {
  PageWriter out(-1);
  std::string expected;
  std::vector<size_t> sizes = {page_buffer_size - 3, 10, 2 * page_buffer_size + 1, 0, page_buffer_size};
  for (size_t size = 1; size <= 9; ++size) sizes.push_back(size);
  for (const size_t size : sizes) {
    put(out, "<");
    const auto piece = std::make_unique<char[]>(size);
    for (size_t k = 0; k < size; ++k) piece[k] = static_cast<char>('a' + k % 26);
    char* const at = reserve(out, size);
    EXPECT_EQ(out.spill.empty(), size <= page_buffer_size) << size;
    commit(out, copy_text(at, std::string_view(piece.get(), size)));
    EXPECT_TRUE(out.spill.empty());
    expected += "<" + std::string(piece.get(), size);
  }
  put(out, ">");
  flush(out);
  EXPECT_TRUE(out.captured == expected + ">");
}

// Texts longer than the buffer, or than what is left of it, plain and
// escaped, where every byte may become a reference.
TEST(PageWriter, TextsLargerThanTheBufferArriveWholeAndInOrder) {
  const std::string plain(3 * page_buffer_size + 7, 'x');
  const std::string special(page_buffer_size / 2 + 3, '<');
  const std::string mixed = std::string(page_buffer_size - 2, 'a') + "&\"'b";
  PageWriter out(-1);
  std::string expected;
  for (const std::string* text : {&plain, &special, &mixed}) {
    put(out, "head");
    put(out, *text);
    put_escaped(out, *text);
    expected += "head" + *text + escape_html(*text);
  }
  flush(out);
  EXPECT_EQ(out.captured.size(), expected.size());
  EXPECT_TRUE(out.captured == expected);
  EXPECT_EQ(escape_html(special).size(), 4 * special.size());
}

TEST(PageHeader, StartsTheResponseAndClosesAHeadItNeverOpened) {
  PageWriter out(-1);
  print_page_header(out);
  flush(out);
  EXPECT_EQ(out.captured.rfind("Content-Type: text/html\n\n<html>\n<meta ", 0), 0u);
  EXPECT_EQ(out.captured.find("<head>"), std::string::npos);
  EXPECT_NE(out.captured.find("<title>\x83\x58\x83\x50\x83\x57\x83\x85\x81\x5b\x83\x8b</title>\n"), std::string::npos);
  EXPECT_EQ(out.captured.substr(out.captured.size() - 18), "</script>\n</head>\n");
}

}  // namespace
