#include <gtest/gtest.h>
#include <windows.h>

#include "platform/code_page.h"
#include "platform/environment.h"

namespace {

TEST(CodePage, WideTextBecomesCodePage932WithoutBestFit) {
  const struct {
    std::wstring wide;
    std::string bytes;
  } cases[] = {
      {L"", ""},
      {L"abc", "abc"},
      {L"\u30d1\u30d1200212.sch", "\x83p\x83p" "200212.sch"},  // パパ
      {L"\u8868", "\x95\x5c"},                                   // 表, whose second byte is a backslash
      {L"\uff5e", "\x81\x60"},                                   // the tilde that code page 932 holds
      {L"a\u00a5b", "a?b"},       // the yen sign is no backslash
      {L"\u301c", "?"},           // a wave dash would come back as U+FF5E
      {L"x\U0001F600y", "x??y"},  // two UTF-16 units
      {L"\u00e9", "?"},
  };
  for (const auto& c : cases) EXPECT_EQ(wide_to_cp932(c.wide), c.bytes) << c.bytes;
}

TEST(CodePage, OnlyValidCodePage932BytesBecomeWide) {
  std::wstring wide;
  EXPECT_TRUE(cp932_to_wide("\x83p\x83p" "200212.sch", wide));
  EXPECT_EQ(wide, L"\u30d1\u30d1200212.sch");
  EXPECT_TRUE(cp932_to_wide("", wide));
  EXPECT_EQ(wide, L"");
  for (const std::string& bad : {std::string("bad\x81"), std::string("x\x81" "200212.sch"), std::string("a\0b", 3)}) {
    EXPECT_FALSE(cp932_to_wide(bad, wide)) << bad;
  }
}

TEST(Environment, ValuesAreConvertedAndNamesMatchedIgnoringCase) {
  SetEnvironmentVariableW(L"MEROLIN_TEST_VALUE", L"\u30d1a\u00a5b");
  ASSERT_NE(environment_value("merolin_test_value"), nullptr);
  EXPECT_STREQ(environment_value("merolin_test_value"), "\x83p" "a?b");
  SetEnvironmentVariableW(L"MEROLIN_TEST_EMPTY", L"");
  ASSERT_NE(environment_value("MEROLIN_TEST_EMPTY"), nullptr);
  EXPECT_STREQ(environment_value("MEROLIN_TEST_EMPTY"), "");
  EXPECT_EQ(environment_value("MEROLIN_TEST_ABSENT"), nullptr);
}

}  // namespace
