#pragma once
#include <string>

// The four failures of a run, formatted for the error page (unescaped).
std::string too_few_parameters_message(int argument_count);
std::string schedule_missing_message(const std::string& schedule);
std::string csv_missing_message(const std::string& csv);
std::string date_length_message(const std::string& sel);
