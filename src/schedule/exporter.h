#pragma once
#include <string>

// Has the scheduler program export the schedule file into csv and waits for
// it to end, for at most time_limit_seconds when that is positive (0: no
// limit). False when the exporter was stopped at the limit: whatever it has
// written then is no export. A program that cannot be found or started is not
// reported: the missing CSV file shows it at the next stage.
bool start_exporter(const std::string& schedule, const std::string& csv, int time_limit_seconds);

// The server's setting for a request's export time limit, in seconds.
inline constexpr const char* export_time_limit_variable = "MEROLIN_EXPORT_TIMEOUT";
inline constexpr int default_export_time_limit = 60;

// The setting's value when it is one to five decimal digits naming 1 to
// 86400 seconds, and nothing else; otherwise (absent, empty, a sign, a
// blank, a fraction, 0, too large) the default.
int export_time_limit(const char* setting);

// export_time_limit of the setting in this run's environment.
int configured_export_time_limit();

// The exporter's argument vector: its name, "/export" and the two file names
// joined by a comma, unquoted (a blank stays inside the third word).
std::string exporter_argument(const std::string& schedule, const std::string& csv);

// Deletes the CSV file once it has been read; a failure is ignored.
void remove_csv_file(const std::string& csv);
