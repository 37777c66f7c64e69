#include "run/messages.h"

// The texts are kept whole at any length; the error page has no fixed slot.

std::string too_few_parameters_message(int argument_count) {
  return "パラメータが足りません。(" + std::to_string(argument_count) + ")　\n";
}

std::string schedule_missing_message(const std::string& schedule) {
  return "スケジュールファイル *.sch (" + schedule + ")がありません。\n";
}

std::string csv_missing_message(const std::string& csv) {
  return "CSV 入力 ファイル(" + csv + ")がありません。\n";
}

std::string date_length_message(const std::string& sel) {
  return "指定日(yyyy/mm/dd)が１０桁ではありません。(" + sel + ")\n";
}
