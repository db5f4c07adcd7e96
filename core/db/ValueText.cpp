/*
 * Turns the engine's integers into text by arithmetic alone. Dates and times are first decoded
 * into a CalendarDate, whose fields the format functions then join. decodeEngineTime sets only the
 * time fields, so it can complete a value that decodeEngineDate returned.
 */
#include "core/db/ValueText.h"

namespace kalvix {
namespace {

std::string two(int v) {
  char b[3] = {static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10), 0};
  return b;
}

// Days between 17/11/1858 (the engine's day 0) and 01/01/1970.
constexpr std::int64_t kEngineEpochToUnix = 40587;

}  // namespace

std::string formatScaled(std::int64_t value, int scale) {
  if (scale >= 0) {
    std::string s = std::to_string(value);
    if (scale > 0 && value != 0) s.append(static_cast<std::size_t>(scale), '0');
    return s;
  }
  const bool negative = value < 0;
  // Work on the unsigned magnitude so INT64_MIN does not overflow.
  unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value)
                                          : static_cast<unsigned long long>(value);
  std::string digits = std::to_string(magnitude);
  const auto decimals = static_cast<std::size_t>(-scale);
  // Pads so that a digit stands before the point: -5 with scale -2 goes from 5 to 005, 0.05 and
  // finally -0.05.
  if (digits.size() <= decimals) digits.insert(0, decimals - digits.size() + 1, '0');
  digits.insert(digits.size() - decimals, 1, '.');
  return negative ? "-" + digits : digits;
}

std::string formatDate(const CalendarDate& d) {
  return two(d.day) + "/" + two(d.month) + "/" + std::to_string(d.year);
}

std::string formatTime(const CalendarDate& d) {
  return two(d.hours) + ":" + two(d.minutes) + ":" + two(d.seconds);
}

std::string formatTimestamp(const CalendarDate& d) { return formatDate(d) + " " + formatTime(d); }

CalendarDate decodeEngineDate(std::int32_t days) {
  // Civil date from a day count (H. Hinnant's algorithm, proleptic Gregorian).
  std::int64_t z = days - kEngineEpochToUnix + 719468;
  // Integer division truncates toward zero, so a negative z is shifted first to round down; doe
  // then stays within 0 to 146096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, which puts the leap day last; January and February therefore add
  // 1 to the year below. Engine day 0 gives doy 261 and mp 8, hence 17/11/1858.
  const unsigned mp = (5 * doy + 2) / 153;
  CalendarDate d;
  d.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  d.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  d.year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (d.month <= 2 ? 1 : 0));
  return d;
}

void decodeEngineTime(std::uint32_t fractions, CalendarDate& into) {
  // Fractions of a second are dropped: 495300000 gives 49530 seconds, which is 13:45:30.
  const std::uint32_t seconds = fractions / 10000;
  into.hours = static_cast<int>(seconds / 3600);
  into.minutes = static_cast<int>(seconds / 60 % 60);
  into.seconds = static_cast<int>(seconds % 60);
}

}  // namespace kalvix
