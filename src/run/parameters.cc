#include "run/parameters.h"

#include "schedule/schedule_name.h"

namespace {
std::string* field_named(RunParameters& p, const std::string& name) {
  if (name == "path") return &p.path;
  if (name == "sch") return &p.sch;
  if (name == "sel") return &p.sel;
  if (name == "csv") return &p.csv;
  if (name == "type") return &p.type;
  if (name == "disp") return &p.disp;
  if (name == "mode") return &p.mode;
  if (name == "msg") return &p.msg;
  return nullptr;
}
}  // namespace

void apply_form_data(RunParameters& p, std::string_view data) {
  for_each_form_pair(data, [&p](const FormPair& pair) {
    if (std::string* field = field_named(p, pair.name)) *field = pair.value;
  });
}

void apply_arguments(RunParameters& p, int argc, const char* const argv[]) {
  std::string* const order[] = {&p.sch, &p.csv, &p.sel, &p.disp, &p.mode, &p.msg};
  for (int i = 1; i < argc && i <= 6; ++i) *order[i - 1] = argv[i];
}

void apply_defaults(RunParameters& p) {
  if (p.type.empty()) p.type = colour_file_name(p.sch);
  if (p.csv.empty()) p.csv = "tolv.csv";
  if (p.disp != "M") p.disp = "D";
  if (p.mode != "I") p.mode = "B";
  if (p.msg != "N") p.msg = "Y";
  if (p.path.empty()) p.path = "/cgi-bin/tolv/merolin.exe";
}
