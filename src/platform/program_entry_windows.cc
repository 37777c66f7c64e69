#include "platform/program_entry.h"

#include <string>
#include <vector>

#include "platform/code_page.h"

// A wide entry point (linked with -municode): the narrow argv of the C
// runtime would have gone through the system's code page with best-fit
// mapping, turning a yen sign into a backslash.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(wide_to_cp932(argv[i]));
  std::vector<char*> pointers;
  for (std::string& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  return program_main(argc, pointers.data());
}
