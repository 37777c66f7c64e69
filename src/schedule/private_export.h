#pragma once
#include <string_view>

// A request's export goes into a file of its own in the CGI directory, named
// private_export_prefix + six letters or digits + private_export_suffix. No
// request may name such a file, and only files of that form are ever removed
// as left over from a run that died.
inline constexpr std::string_view private_export_prefix = "merolin-";
inline constexpr std::string_view private_export_suffix = ".csv";
inline constexpr std::size_t private_export_unique_length = 6;

// True when the final name component has the private file's form. Letters of
// the prefix and suffix match in either case, since the Windows file system
// ignores case.
bool private_export_name(std::string_view file_name);

// Removes, from the current directory, the private files of earlier runs
// that have ended without removing them (killed, or the power gone); the file
// of a run still going is claimed and stays, however long its export takes.
// Only names of the private file's form are touched.
void remove_dead_exports();
