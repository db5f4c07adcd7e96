#pragma once
// Values written the Brazilian way whatever the machine's locale: decimal
// comma, no thousands separator, dates dd/mm/yyyy. Every function appends
// to `out` so that a whole row is built in one buffer without allocating
// per value.

#include <cstdint>
#include <string>
#include <string_view>

namespace kalvix {

void appendInteger(std::string& out, std::int64_t value);
// `unscaled` / 10^scale, with trailing zeros of the fraction dropped
// ("12,5", "3", "-0,07").
void appendDecimal(std::string& out, std::int64_t unscaled, int scale);
// At most `significantDigits` significant digits, shortest form ("0,3",
// "1,5E20", "1E-7").
void appendFloat(std::string& out, double value, int significantDigits);
void appendDate(std::string& out, int year, int month, int day);
void appendTime(std::string& out, int hours, int minutes, int seconds);
void appendBoolean(std::string& out, bool value);

// A number in the database's text form ("-12.50", "1.5e+20") rewritten
// the Brazilian way; kept as it stands when it is not a number.
void appendDecimalText(std::string& out, std::string_view text);
void appendFloatText(std::string& out, std::string_view text, int significantDigits);

// Significant digits of a floating column: 7 for single precision.
inline int floatDigits(unsigned byteLength) { return byteLength == 4 ? 7 : 15; }

// Characters (not bytes) of UTF-8 text.
std::size_t utf8Length(std::string_view text);

}  // namespace kalvix
