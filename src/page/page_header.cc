#include "page/page_header.h"

void print_page_header(PageWriter& out) {
  put(out,
      "Content-Type: text/html\n\n"
      "<html>\n"
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=x-sjis\">\n"
      "<title>スケジュール</title>\n"
      "<script language =\"JavaScript\">\n"
      "<!--\n"
      "  function tolv_view() {\n"
      "   document.TOLV.sch.value='';\n"
      "   document.TOLV.sel.value='';\n"
      "   document.TOLV.sch.value=document.TOLV.grp.value + document.TOLV.sch.value + "
      "document.TOLV.yy.value + document.TOLV.mm.value + '.sch';\n"
      "   document.TOLV.sel.value=document.TOLV.yy.value + '/' + document.TOLV.mm.value + '/' + "
      "document.TOLV.dd.value;\n"
      "   document.TOLV.submit();\n"
      "   }\n"
      "//-->\n"
      "</script>\n"
      "</head>\n");
}
