#include <gtest/gtest.h>

#include "run/messages.h"
#include "run/parameters.h"

namespace {

TEST(Defaults, FillInTheirOrderAndNormalise) {
  RunParameters p;
  p.sch = "パパ200212.sch";
  p.disp = "d";
  p.mode = "i";
  p.msg = "n";
  apply_defaults(p);
  EXPECT_EQ(p.type, "パパ.type");
  EXPECT_EQ(p.csv, "tolv.csv");
  EXPECT_EQ(p.disp, "D");
  EXPECT_EQ(p.mode, "B");
  EXPECT_EQ(p.msg, "Y");
  EXPECT_EQ(p.path, "/cgi-bin/tolv/merolin.exe");

  RunParameters kept;
  kept.sch = "パパ";  // the colour file comes from the name as received
  kept.type = "";
  kept.csv = "x.csv";
  kept.disp = "M";
  kept.mode = "I";
  kept.msg = "N";
  kept.path = "/p";
  apply_defaults(kept);
  EXPECT_EQ(kept.type, ".type");
  EXPECT_EQ(kept.csv, "x.csv");
  EXPECT_EQ(kept.disp, "M");
  EXPECT_EQ(kept.mode, "I");
  EXPECT_EQ(kept.msg, "N");
  EXPECT_EQ(kept.path, "/p");
}

TEST(Intake, ArgumentsMapInOrderAndExtrasAreIgnored) {
  const char* argv[] = {"merolin", "s.sch", "c.csv", "2002/12/15", "M", "I", "N", "extra"};
  RunParameters p;
  apply_arguments(p, 8, argv);
  EXPECT_EQ(p.sch, "s.sch");
  EXPECT_EQ(p.csv, "c.csv");
  EXPECT_EQ(p.sel, "2002/12/15");
  EXPECT_EQ(p.disp, "M");
  EXPECT_EQ(p.mode, "I");
  EXPECT_EQ(p.msg, "N");
  EXPECT_EQ(p.path, "");
  EXPECT_EQ(p.type, "");
}

TEST(Intake, FormPairsMatchExactNamesAndTheLastWins) {
  RunParameters p;
  apply_form_data(p, "sch=a&SCH=x&grp=g&&=&sch=b&type=t&type=&path=/p&sel=s&csv=c&disp=M&mode=I&msg=N&sel");
  EXPECT_EQ(p.sch, "b");
  EXPECT_EQ(p.type, "");
  EXPECT_EQ(p.path, "/p");
  EXPECT_EQ(p.sel, "");  // a name without "=" sets an empty value
  EXPECT_EQ(p.csv, "c");
  EXPECT_EQ(p.disp, "M");
  EXPECT_EQ(p.mode, "I");
  EXPECT_EQ(p.msg, "N");
}

TEST(Messages, LeaveAsCodePage932Bytes) {
  // Spelled out byte by byte so that the check does not share the build's own conversion.
  EXPECT_EQ(too_few_parameters_message(3),
            "\x83\x70\x83\x89\x83\x81\x81\x5b\x83\x5e\x82\xaa\x91\xab\x82\xe8\x82\xdc\x82\xb9\x82\xf1"
            "\x81\x42(3)\x81\x40\n");
  EXPECT_EQ(date_length_message("Today"),
            "\x8e\x77\x92\xe8\x93\xfa(yyyy/mm/dd)\x82\xaa\x82\x50\x82\x4f\x8c\x85\x82\xc5\x82\xcd\x82\xa0"
            "\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x42(Today)\n");
  EXPECT_EQ(csv_missing_message("a b"), "CSV \x93\xfc\x97\xcd \x83\x74\x83\x40\x83\x43\x83\x8b(a b)"
                                        "\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x42\n");
  EXPECT_EQ(schedule_missing_message("x"), "スケジュールファイル *.sch (x)がありません。\n");
}

}  // namespace
