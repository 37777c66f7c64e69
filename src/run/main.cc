#include "page/html.h"
#include "run/run_sequence.h"

int main(int argc, char** argv) {
  PageWriter out;
  const int status = run_sequence(argc, argv, out, cgi_source_from_environment());
  flush(out);
  return status;
}
