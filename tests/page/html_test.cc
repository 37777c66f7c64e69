#include <gtest/gtest.h>

#include "page/html.h"
#include "page/page_header.h"

namespace {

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
  };
  for (const auto& c : cases) EXPECT_EQ(escape_html(c.text), c.escaped) << c.text;
}

TEST(PageWriter, LargeOutputKeepsItsOrder) {
  PageWriter out{-1, {}, {}};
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

TEST(PageHeader, StartsTheResponseAndClosesAHeadItNeverOpened) {
  PageWriter out{-1, {}, {}};
  print_page_header(out);
  flush(out);
  EXPECT_EQ(out.captured.rfind("Content-Type: text/html\n\n<html>\n<meta ", 0), 0u);
  EXPECT_EQ(out.captured.find("<head>"), std::string::npos);
  EXPECT_NE(out.captured.find("<title>\x83\x58\x83\x50\x83\x57\x83\x85\x81\x5b\x83\x8b</title>\n"), std::string::npos);
  EXPECT_EQ(out.captured.substr(out.captured.size() - 18), "</script>\n</head>\n");
}

}  // namespace
