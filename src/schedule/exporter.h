#pragma once
#include <string>

// Has the scheduler program export the schedule file into csv and waits for
// it to end. A program that cannot be found or started is not reported: the
// missing CSV file shows it at the next stage.
void start_exporter(const std::string& schedule, const std::string& csv);

// The exporter's argument vector: its name, "/export" and the two file names
// joined by a comma, unquoted (a blank stays inside the third word).
std::string exporter_argument(const std::string& schedule, const std::string& csv);

// Deletes the CSV file once it has been read; a failure is ignored.
void remove_csv_file(const std::string& csv);
