/*
 * Keeps a running total as one 128-bit integer, units_, counted in steps of 10^-scale_, and writes
 * it either exactly or rounded to cents. add() brings the total and the new value to the finer of
 * their two scales before adding, and addFloat() reaches it with the decimal digits of a double.
 * The scale never goes down, and the two output methods change nothing.
 */
#include "core/browse/ExactSum.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/common/Error.h"

namespace kalvix {
namespace {

constexpr int kMaxScale = 18;

__int128 power10(int n) {
  __int128 p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

[[noreturn]] void overflow() {
  throw KalvixError(ErrorKind::Input, "A soma excede o maior valor que o programa calcula.", {},
                    "Filtre a tabela para somar menos registros.");
}

__int128 times(__int128 a, __int128 b) {
  __int128 r;
  // The builtin reports a product that does not fit, so it ends in the error and not in a wrapped
  // total.
  if (__builtin_mul_overflow(a, b, &r)) overflow();
  return r;
}

std::string digits(unsigned __int128 value) {
  std::string text;
  // The loop runs at least once, so zero gives "0" and not an empty text.
  do {
    text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  return text;
}

}  // namespace

void ExactSum::add(std::int64_t units, int scale) {
  if (scale < 0 || scale > kMaxScale)
    throw KalvixError(ErrorKind::Input, "Escala decimal fora do esperado: " + std::to_string(scale) + ".");
  // A finer value rescales the total first: 1.5 held as 15 at scale 1, plus 225 at scale 2,
  // becomes 150 + 225 = 375, or 3.75. A coarser value is scaled up instead.
  if (scale > scale_) {
    units_ = times(units_, power10(scale - scale_));
    scale_ = scale;
  }
  const __int128 value = times(units, power10(scale_ - scale));
  if (__builtin_add_overflow(units_, value, &units_)) overflow();
}

void ExactSum::addFloat(double value) {
  // Infinity and NaN have no decimal digits to add, so they end in the same error.
  if (!std::isfinite(value)) overflow();
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
  // d.ddddde±x: the digits and the power of ten of the last one.
  const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  const auto e = text.find('e');
  const bool negative = text[0] == '-';
  std::string mantissa;
  for (char c : text.substr(0, e))
    if (c >= '0' && c <= '9') mantissa += c;
  // 12.5 is printed as 1.25e+01: the mantissa is 125 and the exponent 1 - 2 = -1, meaning 125
  // tenths.
  int exponent = std::atoi(std::string(text.substr(e + 1)).c_str()) - static_cast<int>(mantissa.size() - 1);
  // Beyond 18 decimals the digits are rounded away.
  while (exponent < -kMaxScale && !mantissa.empty()) {
    const bool up = mantissa.back() >= '5';
    mantissa.pop_back();
    ++exponent;
    if (up) {
      std::int64_t rest = mantissa.empty() ? 0 : std::stoll(mantissa);
      mantissa = std::to_string(rest + 1);
    }
  }
  if (mantissa.empty() || mantissa.size() > 18) overflow();
  std::int64_t units = std::stoll(mantissa);
  if (negative) units = -units;
  if (exponent >= 0) {
    const __int128 whole = times(units, power10(exponent));
    if (whole > INT64_MAX || whole < INT64_MIN) overflow();
    add(static_cast<std::int64_t>(whole), 0);
  } else {
    add(units, -exponent);
  }
}

std::string ExactSum::exact() const {
  const bool negative = units_ < 0;
  std::string text = digits(negative ? static_cast<unsigned __int128>(-units_) : static_cast<unsigned __int128>(units_));
  if (scale_ > 0) {
    // Zeros are put in front until one digit stands before the point: 5 at scale 3 becomes "0005",
    // then "0.005".
    if (text.size() <= static_cast<std::size_t>(scale_)) text.insert(0, static_cast<std::size_t>(scale_) - text.size() + 1, '0');
    const std::size_t point = text.size() - static_cast<std::size_t>(scale_);
    std::string fraction = text.substr(point);
    text.resize(point);
    text.push_back('.');
    text.append(fraction);
    while (text.back() == '0') text.pop_back();
    // Trimming zeros stops at the point, so 1500 at scale 2 goes from "15.00" to "15." and loses
    // the point here.
    if (text.back() == '.') text.pop_back();
  }
  if (!negative || text == "0") return text;
  std::string signed_ = "-";
  signed_ += text;
  return signed_;
}

std::string ExactSum::formatted() const {
  // To cents, half away from zero.
  __int128 cents = units_;
  if (scale_ > 2) {
    const __int128 divisor = power10(scale_ - 2);
    const __int128 half = divisor / 2;
    // Integer division cuts toward zero, so the half takes the total's sign: -1235 at scale 3
    // gives (-1235 - 5) / 10 = -124, shown as "-1,24".
    cents = (units_ >= 0 ? units_ + half : units_ - half) / divisor;
  } else {
    cents = times(units_, power10(2 - scale_));
  }
  // The sign is taken after rounding, so -0.004 shows as "0,00" without a minus.
  const bool negative = cents < 0;
  std::string text = digits(negative ? static_cast<unsigned __int128>(-cents) : static_cast<unsigned __int128>(cents));
  // At least three digits leave one for the whole part: 7 cents become "007", then "0,07".
  if (text.size() < 3) text.insert(0, 3 - text.size(), '0');
  const std::string fraction = text.substr(text.size() - 2);
  const std::string whole = text.substr(0, text.size() - 2);
  std::string grouped;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    // A dot goes in where the digits left are a multiple of three: "1234567" gets one before the 2
    // and one before the 5.
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += '.';
    grouped += whole[i];
  }
  return (negative ? "-" : "") + grouped + "," + fraction;
}

}  // namespace kalvix
