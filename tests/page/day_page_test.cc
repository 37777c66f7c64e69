#include <gtest/gtest.h>

#include "page/day_page.h"
#include "run/version.h"
#include "support/test_support.h"

namespace {

DayPageView view(long long year, long long month, long long day, int current_year = 2010) {
  DayPageView v;
  v.path = "/cgi-bin/tolv/merolin.exe";
  v.group = "パパ";
  v.year = year;
  v.month = month;
  v.day = day;
  v.msg = "Y";
  v.version = std::string(version_text);
  v.current_year = current_year;  // 2010 or earlier leaves the year select at 2002 to 2011
  return v;
}

std::string page(const DayPageView& v, const DayTable& table = DayTable()) {
  PageWriter out(-1);
  print_day_page(out, v, table);
  flush(out);
  return out.captured;
}

TEST(DayPage, WholePageByteForByte) {
  DayTable one_entry;
  add_day_entry(one_entry, "田中", "09:00", "10:30", "会議室", "0000ff");
  EXPECT_EQ(page(view(2002, 12, 15), one_entry), golden("day_page.html"));
  EXPECT_EQ(page(view(2002, 12, 15, 1970), one_entry), golden("day_page.html"));  // a clock never set
}

std::string year_select(const std::string& page) {
  const size_t start = page.find("<select name='yy' size='1'>\n");
  return page.substr(start, page.find("</select>\n", start) - start);
}

// The select made in 2026 with the option of year `selected` marked.
std::string year_select_of_2026(int selected) {
  std::string expected = "<select name='yy' size='1'>\n";
  for (int y = 2002; y <= 2027; ++y) {
    const std::string v = std::to_string(y);
    expected += "<option value='" + v + "'" + (y == selected ? " selected" : "") + ">" + v + "\n";
  }
  return expected;
}

TEST(DayPage, YearSelectReachesTheYearAfterTheCurrentOne) {
  EXPECT_EQ(year_select(page(view(2026, 12, 20, 2026))), year_select_of_2026(2026));
  // The range follows the clock, not the selected day.
  EXPECT_EQ(year_select(page(view(2002, 12, 15, 2026))), year_select_of_2026(2002));

  EXPECT_NE(page(view(2027, 1, 1, 2026)).find("<option value='2027' selected>2027\n"),
            std::string::npos);
  // A year after next year marks no option.
  EXPECT_EQ(count(year_select(page(view(2028, 1, 1, 2026))), " selected"), 0u);
  // From 2011 on the select grows with the clock: 2011 gives 2002 to 2012.
  const std::string in_2011 = year_select(page(view(2002, 12, 15, 2011)));
  EXPECT_EQ(count(in_2011, "<option"), 11u);
  EXPECT_TRUE(in_2011.ends_with("<option value='2012'>2012\n"));
}

TEST(DayPage, MarksTheSelectedDateOnly) {
  const std::string p = page(view(2002, 12, 15));
  EXPECT_EQ(count(p, " selected"), 3u);
  EXPECT_NE(p.find("<option value='2002' selected>2002\n"), std::string::npos);
  EXPECT_NE(p.find("<option value='12' selected>12\n"), std::string::npos);
  EXPECT_NE(p.find("<option value='15' selected>15\n"), std::string::npos);
  EXPECT_NE(p.find("<option value='05'>5\n"), std::string::npos);

  EXPECT_EQ(count(page(view(2012, 0, 0)), " selected"), 0u);
  const std::string padded = page(view(2011, 1, 31));
  EXPECT_NE(padded.find("<option value='2011' selected>2011\n"), std::string::npos);
  EXPECT_NE(padded.find("<option value='01' selected>1\n"), std::string::npos);
  EXPECT_NE(padded.find("<option value='31' selected>31\n"), std::string::npos);
}

TEST(DayPage, RequestValuesAreEscapedAndFixedFieldsStayFixed) {
  DayPageView v = view(2002, 12, 15);
  v.path = "/cgi-bin/it's.exe";
  v.group = "A&B<\"x\">";
  v.msg = "N";
  const std::string out = page(v);
  EXPECT_NE(out.find("<form name='TOLV' method='POST' action='/cgi-bin/it&#39;s.exe'>\n"), std::string::npos);
  EXPECT_NE(out.find("<input type='hidden' name='path' value='/cgi-bin/it&#39;s.exe'>\n"), std::string::npos);
  EXPECT_NE(out.find("name='grp' value='A&amp;B&lt;&quot;x&quot;&gt;' size=24>"), std::string::npos);
  EXPECT_NE(out.find("name='csv' value='tolv.csv'>"), std::string::npos);
  EXPECT_NE(out.find("name='disp' value='D'>"), std::string::npos);
  EXPECT_NE(out.find("name='mode' value='B'>"), std::string::npos);
  EXPECT_NE(out.find("name='msg' value='N'>"), std::string::npos);
}

TEST(DayPage, EmptyTableClosesRightAfterTheHeadingRow) {
  const std::string out = page(view(2002, 12, 15));
  EXPECT_NE(out.find("width='720'></td></tr>\n  </table>\n</table>\n<hr>\n"), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 24), "</form>\n</body>\n</html>\n");
}

}  // namespace
