/* The floor for a CGI program: a page of the size given as QUERY_STRING
 * "size=N" (header included), written in one go. */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char head[] = "Content-Type: text/html\n\n<html>\n";
static const char tail[] = "</html>\n";

int main(void) {
  const char* query = getenv("QUERY_STRING");
  const char* at = query ? strstr(query, "size=") : NULL;
  size_t size = at ? strtoul(at + 5, NULL, 10) : 0;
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
