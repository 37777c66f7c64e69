/* The floor for starting a process: writes a page of argv[1] bytes to
 * standard output in one write and exits, reading nothing. */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char head[] = "Content-Type: text/html\n\n<html>\n";
static const char tail[] = "</html>\n";

int main(int argc, char** argv) {
  size_t size = argc > 1 ? strtoul(argv[1], NULL, 10) : 0;
  if (size < sizeof head + sizeof tail) size = sizeof head + sizeof tail;
  char* page = malloc(size);
  if (page == NULL) return 1;
  memset(page, ' ', size);
  memcpy(page, head, sizeof head - 1);
  memcpy(page + size - (sizeof tail - 1), tail, sizeof tail - 1);
  for (size_t done = 0; done < size;) {
    ssize_t n = write(1, page + done, size - done);
    if (n <= 0) return 1;
    done += (size_t)n;
  }
  return 0;
}
