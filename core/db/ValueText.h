#pragma once
// How values read from the database are written as text (numbers with '.',
// dates dd/mm/yyyy, timestamps dd/mm/yyyy hh:mm:ss), and the engine's own
// date and time encodings decoded without a round trip through the client.

#include <cstdint>
#include <string>

namespace kalvix {

struct CalendarDate {
  int year = 0, month = 0, day = 0;
  int hours = 0, minutes = 0, seconds = 0;
};

// `value` scaled by 10^scale (the engine's scale: -2 for NUMERIC(18,2)).
std::string formatScaled(std::int64_t value, int scale);
std::string formatDate(const CalendarDate& d);       // dd/mm/yyyy
std::string formatTime(const CalendarDate& d);       // hh:mm:ss
std::string formatTimestamp(const CalendarDate& d);  // dd/mm/yyyy hh:mm:ss

// The engine's DATE (days since 17/11/1858) and TIME (1/10000 s since
// midnight) as a calendar date and a time of day.
CalendarDate decodeEngineDate(std::int32_t days);
void decodeEngineTime(std::uint32_t fractions, CalendarDate& into);

}  // namespace kalvix
