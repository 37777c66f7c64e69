#include "run/run_sequence.h"

#include <cstdio>

#include "page/day_page.h"
#include "page/error_page.h"
#include "platform/files.h"
#include "scan/line_reader.h"
#include "platform/local_date.h"
#include "platform/request_names.h"
#include "platform/signals.h"
#include "run/messages.h"
#include "run/parameters.h"
#include "schedule/colour_table.h"
#include "schedule/day_table.h"
#include "schedule/exporter.h"
#include "schedule/private_export.h"
#include "schedule/schedule_name.h"
#include "text/date_text.h"
#include "text/fields.h"

namespace {

// A request's export goes into a file made for that run alone, so that
// concurrent requests never share one and a request never names the file
// that is written and deleted. It is removed on every way out of the run,
// a termination signal included.
struct RunOwnedFile {
  std::string name;
  RunOwnedFile() = default;
  RunOwnedFile(const RunOwnedFile&) = delete;
  RunOwnedFile& operator=(const RunOwnedFile&) = delete;
  ~RunOwnedFile() {
    if (!name.empty()) remove_guarded_file(name);
  }
};

struct OpenCsv {
  LineReader reader;
  OpenCsv() = default;
  OpenCsv(const OpenCsv&) = delete;
  OpenCsv& operator=(const OpenCsv&) = delete;
  ~OpenCsv() { close_line_reader(reader); }
};

int fail(PageWriter& out, const RunParameters& p, const std::string& message) {
  print_error_page(out, message, p.version_text);
  return 1;
}

std::string date_text(const LocalDate& d) {
  char text[64];
  std::snprintf(text, sizeof text, "%d/%02d/%02d", d.year, d.month, d.day);
  return text;
}

}  // namespace

int run_sequence(int argc, const char* const argv[], PageWriter& out, const CgiSource& cgi) {
  RunParameters p;
  // A server may hand a query string without "=" to the program as its
  // arguments (the old ISINDEX form; Apache and IIS do), which would let a
  // client name the file that the command line's export writes and removes.
  // Under a web server the arguments therefore never choose the mode.
  const bool request = argc == 1 || cgi.gateway_interface != nullptr;
  if (request) {
    // Some servers start a CGI with nearly every signal blocked; a time-out
    // or stop must still reach the run.
    unblock_termination_signals();
    if (const auto pairs = split_form_pairs(cgi)) apply_form_pairs(p, *pairs);
  } else if (argc < 4) {
    return fail(out, p, too_few_parameters_message(argc));
  } else {
    apply_arguments(p, argc, argv);
  }
  apply_defaults(p);

  const LocalDate today = local_date();  // one date for the whole run
  const bool exporting = p.sch != "non";
  RunOwnedFile export_file;
  std::string csv_name = p.csv;  // the file stage 4 opens
  if (exporting) {
    complete_schedule_name(p.sch, today);
    if ((request && refused_request_name(p.sch)) || !file_opens(p.sch)) {
      return fail(out, p, schedule_missing_message(p.sch));
    }
    if (request) {
      export_file.name = create_guarded_file(std::string(private_export_prefix), std::string(private_export_suffix));
      csv_name = export_file.name;
    }
    if (!csv_name.empty()) start_exporter(p.sch, csv_name);
  } else if (request && refused_request_name(p.csv)) {
    csv_name.clear();
  }

  ColourTable colours;
  if (!(request && refused_request_name(p.type))) colours = load_colour_table(p.type);

  OpenCsv csv;
  if (csv_name.empty() || !open_line_reader(csv.reader, csv_name) ||
      (request && exporting && file_size(csv_name) <= 0)) {
    return fail(out, p, csv_missing_message(p.csv));
  }

  if (p.sel == "today" && p.disp == "D") p.sel = date_text(today);
  if (p.disp == "D" && p.sel.size() != 10) return fail(out, p, date_length_message(p.sel));
  const std::string normalized = normalize_date(p.sel);
  p.sel_year = substring(normalized, 1, 4);
  p.sel_month = substring(normalized, 6, 2);
  p.sel_day = substring(normalized, 9, 2);

  DayTable table = load_day_table(csv.reader, p.sel, colours);
  close_line_reader(csv.reader);
  if (exporting) {
    if (request) {
      remove_guarded_file(export_file.name);
      export_file.name.clear();
    } else {
      remove_csv_file(p.csv);
    }
  }
  sort_day_table(table);
  print_day_page(out, p, table, today.year);
  return 0;
}
