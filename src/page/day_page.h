#pragma once
#include "page/html.h"
#include "run/parameters.h"
#include "schedule/day_table.h"

// The whole response of a successful run: header, the form that posts back
// for another day or group, the table frame with the time axis, the member
// rows and the footer. The year select runs from 2002 to the later of 2011
// and the year after current_year (the run's local year), so the shown year
// and the next are always on offer.
void print_day_page(PageWriter& out, const RunParameters& parameters, const DayTable& table,
                    int current_year);
