#pragma once
#include "page/html.h"
#include "run/parameters.h"
#include "schedule/day_table.h"

// The whole response of a successful run: header, the form that posts back
// for another day or group, the table frame with the time axis, the member
// rows and the footer.
void print_day_page(PageWriter& out, const RunParameters& parameters, const DayTable& table);
