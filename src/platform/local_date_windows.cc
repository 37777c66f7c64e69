#include "platform/local_date.h"

#include <windows.h>

LocalDate local_date() {
  // The C runtime's localtime reads TZ its own way (and wrongly under Wine);
  // the system's clock settings are what the scheduler's users see.
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return LocalDate{now.wYear, now.wMonth, now.wDay};
}
