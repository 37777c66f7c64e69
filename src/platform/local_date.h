#pragma once

struct LocalDate {
  int year = 0;
  int month = 0;
  int day = 0;
};

// Today's date in the machine's local time zone.
LocalDate local_date();
