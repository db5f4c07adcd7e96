/*
 * Renders numbers, dates, times and booleans as text with a decimal comma and day-first dates. The
 * functions append to the caller's string, leaving what it already holds, and share no state.
 * Decimals come in as a scaled integer or as text with a dot, and both routes drop trailing
 * fraction zeros. Floats given as text are parsed first and then take the same path as binary
 * ones.
 */
#include "core/export/PtBrFormat.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace kalvix {
namespace {

void appendTwo(std::string& out, int value) {
  out.push_back(static_cast<char>('0' + value / 10 % 10));
  out.push_back(static_cast<char>('0' + value % 10));
}

}  // namespace

void appendInteger(std::string& out, std::int64_t value) {
  char buffer[24];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, r.ptr);
}

// The value is unscaled / 10^scale: -1050 with scale 2 splits into "10" and "50", loses the last
// zero and gives "-10,5". A negative scale multiplies instead, so 12 with scale -2 gives "1200".
void appendDecimal(std::string& out, std::int64_t unscaled, int scale) {
  if (scale <= 0) {
    appendInteger(out, unscaled);
    // Zero takes no extra zeros, otherwise scale -2 would give "000".
    if (unscaled != 0) out.append(static_cast<std::size_t>(-scale), '0');
    return;
  }
  // The unsigned magnitude, so that INT64_MIN does not overflow.
  const bool negative = unscaled < 0;
  const unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(unscaled)
                                                : static_cast<unsigned long long>(unscaled);
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, magnitude);
  std::size_t length = static_cast<std::size_t>(r.ptr - digits);
  const auto decimals = static_cast<std::size_t>(scale);
  // Left-pad so there is at least one integer digit.
  char padded[64];
  // For 5 with scale 3, pad is 3 and the digits become "0005", which splits into "0" and "005" for
  // "0,005".
  std::size_t pad = length <= decimals ? decimals - length + 1 : 0;
  std::memset(padded, '0', pad);
  std::memcpy(padded + pad, digits, length);
  length += pad;
  const std::size_t integerDigits = length - decimals;
  std::size_t fractionEnd = length;
  while (fractionEnd > integerDigits && padded[fractionEnd - 1] == '0') --fractionEnd;
  if (negative && magnitude != 0) out.push_back('-');
  out.append(padded, integerDigits);
  if (fractionEnd > integerDigits) {
    out.push_back(',');
    out.append(padded + integerDigits, fractionEnd - integerDigits);
  }
}

// Rewrites the to_chars result one character at a time: 1234567 with 3 significant digits comes as
// "1.23e+06" and leaves as "1,23E6".
void appendFloat(std::string& out, double value, int significantDigits) {
  if (std::isnan(value)) {
    out.append("NAN");
    return;
  }
  if (std::isinf(value)) {
    out.append(value < 0 ? "-INF" : "INF");
    return;
  }
  if (value == 0) {  // also -0
    out.push_back('0');
    return;
  }
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general,
                               significantDigits);
  for (const char* p = buffer; p < r.ptr; ++p) {
    const char c = *p;
    if (c == '.') {
      out.push_back(',');
    } else if (c == 'e') {
      out.push_back('E');
      // The exponent keeps a minus, drops a plus and loses its leading zeros, but its last digit
      // always stays.
      ++p;
      if (p < r.ptr && *p == '-') out.push_back('-');
      if (p < r.ptr && (*p == '-' || *p == '+')) ++p;
      while (p + 1 < r.ptr && *p == '0') ++p;
      out.append(p, static_cast<std::size_t>(r.ptr - p));
      break;
    } else {
      out.push_back(c);
    }
  }
}

void appendDate(std::string& out, int year, int month, int day) {
  appendTwo(out, day);
  out.push_back('/');
  appendTwo(out, month);
  out.push_back('/');
  // Years 0 to 999 are padded to four digits, so 987 gives "0987"; others are written as they are.
  if (year >= 0 && year < 1000) {
    out.push_back(static_cast<char>('0' + year / 1000));
    out.push_back(static_cast<char>('0' + year / 100 % 10));
    appendTwo(out, year % 100);
  } else {
    appendInteger(out, year);
  }
}

void appendTime(std::string& out, int hours, int minutes, int seconds) {
  appendTwo(out, hours);
  out.push_back(':');
  appendTwo(out, minutes);
  out.push_back(':');
  appendTwo(out, seconds);
}

void appendBoolean(std::string& out, bool value) { out.append(value ? "True" : "False"); }

void appendDecimalText(std::string& out, std::string_view text) {
  const auto dot = text.find('.');
  // Text without a dot is copied unchanged, so the zeros of "100" are not taken for fraction
  // zeros.
  if (dot == std::string_view::npos) {
    out.append(text);
    return;
  }
  const bool negative = !text.empty() && text.front() == '-';
  const std::string_view whole = text.substr(negative ? 1 : 0, dot - (negative ? 1 : 0));
  std::string_view fraction = text.substr(dot + 1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  // Tested after the trimming, so that "-0.00" counts as zero and loses its sign.
  const bool zero = fraction.empty() && whole.find_first_not_of('0') == std::string_view::npos;
  if (negative && !zero) out.push_back('-');
  out.append(whole.empty() ? std::string_view("0") : whole);
  if (!fraction.empty()) {
    out.push_back(',');
    out.append(fraction);
  }
}

void appendFloatText(std::string& out, std::string_view text, int significantDigits) {
  double value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must parse; otherwise it is copied as it came, dot included.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
    out.append(text);
    return;
  }
  appendFloat(out, value, significantDigits);
}

// Counts characters by skipping continuation bytes (10xxxxxx): "são" has 4 bytes and gives 3.
std::size_t utf8Length(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace kalvix
