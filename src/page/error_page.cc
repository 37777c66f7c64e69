#include "page/error_page.h"

#include "page/page_header.h"

namespace {

// How to start the program, from a form or link and from the command line.
const char* const usage_lines[] = {
    " \n",
    " \n",
    " <b>（１）htmlから起動(get,post)</b>\n",
    "       パラメータ\n",
    "         path:merolin.exeのパスを指定 「http://www.example.com/cgi-bin/tolv/merolin.exe」など\n",
    "         sch :スケジュールファイルを指定(.sch)　　グループ指定時は自動にyyyymm.schを付加\n",
    "         sel :セレクトデータを指定(yyyy/mm/dd)or(today)or(メンバー名(未実装))\n",
    "         type:色情報ファイル(省略可)\n",
    "         disp:表示方法    D:日付セレクト  M:メンバー名セレクト(未実装)\n",
    "         mode:表示モード　B:ブラウザ表示　I:i-Mode表示(未実装)\n",
    "         msg :メッセージ　Y:表示  N:非表示\n",
    " \n",
    "     【 formタグの場合 】\n",
    "        &lt;form method='POST' action='/cgi-bin/tolv/merolin.exe'&gt;\n",
    "        &lt;input type='hidden' name='path' value='/cgi-bin/tolv/merolin.exe'&gt;\n",
    "        &lt;input type='hidden' name='sch'  value='パパ200212.sch'&gt;\n",
    "        &lt;input type='hidden' name='sel'  value='today'&gt;\n",
    "        &lt;input type='hidden' name='type' value='パパ.type'&gt;    &lt;!--省略可--&gt;\n",
    "        &lt;input type='hidden' name='csv'  value='tolv.csv'&gt;       &lt;!--省略可--&gt;\n",
    "        &lt;input type='hidden' name='disp' value='D'&gt;            &lt;!--未実装　省略可--&gt;\n",
    "        &lt;input type='hidden' name='mode' value='B'&gt;            &lt;!--未実装　省略可--&gt;\n",
    "        &lt;input type='hidden' name='msg'  value='Y'&gt;            &lt;!--省略可--&gt;\n",
    "        &lt;input type='SUBMIT' value='スケジュール表示'&gt;\n",
    "        &lt;/form&gt;\n",
    " \n",
    "     【 a タグの場合 】\n",
    "        &lt;a href='./merolin.exe?sch='パパ200212.sch'&sel='2002/12/15'&csv='tolv.csv'&disp='D'&mode='B'&msg='Y'&gt;パパスケジュール&lt;/a&gt;\n",
    " \n",
    "     *グループ指定時\n",
    "        &lt;input type='hidden' name='sch' value='パパ'&gt;  で指定すると　「パパyyyymm.sch」として扱う\n",
    "           (yyyymmは、今日の年月に設定)\n",
    " \n",
    "     *漢字のグループ名の場合  \n",
    "           入力がSJISなので　ページの漢字コードがそれ以外(iso-2022-jpとか)の場合は、\n",
    "           エンコードしてください。\n",
    " \n",
    " \n",
    " \n",
    "<b>（２）コマンドラインから起動</b>\n",
    " \n",
    "        merolin.exe \"ScheduleFile\" \"CsvFile\" Sel Disp Mode Msg\n",
    " \n",
    "        ScheduleFile  スケジュールファイル(non:/exportしない。) パパ200212.schなど\n",
    "        CsvFile       CSVファイル(/export[する|された]csvファイル)\n",
    "        Sel           スケジュールセレクト(yyyy/mm/dd)or(today)or(メンバー名(未実装))\n",
    "        Disp          [D|M]  D:日付  M:メンバー(未実装)　            (省略可)　\n",
    "        Mode          [B|I]  B:ブラウザ表示  I:i-Mode表示(未実装)  　(省略可)　\n",
    "        Msg           [Y|N]  Y:メッセージ表示  N:メッセージ非表示    (省略可)　\n",
    " \n",
    "    (例) &gt; merolin.exe \"d:\\データ\\スケジュール データ\\パパ200212.sch\" tolv.csv today D B Y\n",
    "          ￣￣￣￣￣￣￣￣￣￣￣￣￣￣￣￣￣￣￣￣￣￣￣￣￣￣￣￣￣￣￣￣￣￣￣￣￣￣￣￣￣￣￣￣\n",
    " \n",
    "    ・ScheduleFile、CsvFileにスペースなど入る場合は、ダブルクオート「\"」でくくる。\n",
    "    ・スケジュールファイルに「non」を指定した時は、現在あるcsvファイルで処理する。\n",
    "    ・色情報ファイルは、スケジュールファイルから作成　(*yyyymm.sch を *.typeとして処理)\n",
    "    ・現在開発中なので、日付しか使用できません。\n",
    "    ・自分の前のパラメータは省略することはできません。\n",
    " \n",
    " \n",
};

}  // namespace

void print_error_page(PageWriter& out, std::string_view error_text, std::string_view version) {
  print_page_header(out);
  put(out, "<body>\n<pre>\n\n");
  put(out, "<font color='#ff0000'><b>");
  put(out, escape_html(error_text));
  put(out, "</b></font>\n\n");
  put(out, "merolin.exe  Ver ");
  put(out, version);
  put(out, " : Vastrel Tolvaran　CSV(/export)データよりhtml化 \n");
  for (const char* line : usage_lines) put(out, line);
  put(out, "    merolin: one day of a group's schedule as a page, by the merolin developers.\n");
  put(out, "    Home: <a href='/cgi-bin/tolv/merolin.exe'>/cgi-bin/tolv/merolin.exe</a>\n");
  put(out, " \n");
  put(out, "</pre>\n</body>\n</html>\n");
}
