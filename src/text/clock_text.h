#pragma once
#include <string>
#include <string_view>

// Minutes since midnight of a time written H:MM or HH:MM; 0 for other forms.
// Hours are not limited to a day: 24:00 gives 1440.
int time_to_minutes(std::string_view text);

// Gives an H:MM time its leading zero ("9:30:00" becomes "09:30"): the
// padded text, written into room, or text itself where it has no H: form.
std::string_view pad_time(std::string_view text, char (&room)[5]);
