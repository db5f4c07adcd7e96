/*
 * Parses numbers from input files and rewrites them as decimal text, working on the digits
 * themselves. scaledDecimal() checks the form, moves the point, rounds with a carry and drops
 * leading zeros; decimalOrZero() builds on it with a fallback, while wholeNumber() yields an
 * integer.
 */
#include "core/import/sintegra/DecimalText.h"

#include <cctype>
#include <limits>

namespace kalvix {
namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

// True for empty text as well, so callers test for emptiness themselves.
bool allDigits(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::optional<std::string> scaledDecimal(std::string_view text, int shift, int decimals) {
  text = trimmed(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const auto dot = text.find('.');
  std::string whole(text.substr(0, dot));
  std::string fraction(dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1));
  // ".5" passes but "5." does not; a second point lands in the fraction and fails the digit test.
  if ((whole.empty() && fraction.empty()) || !allDigits(whole) || !allDigits(fraction) ||
      (dot != std::string_view::npos && fraction.empty()))
    return std::nullopt;

  // Move the decimal point `shift` places to the left.
  if (static_cast<int>(whole.size()) < shift) whole.insert(0, shift - whole.size(), '0');
  // "5" with shift 2 is padded to "05", so the fraction becomes "05" and the whole part is left
  // empty.
  fraction.insert(0, whole.substr(whole.size() - shift));
  whole.erase(whole.size() - shift);

  // Round half away from zero at `decimals`.
  std::string digits = whole + fraction;
  // "1995" with shift 2 and one decimal keeps 3 digits; the next is '5', so "199" carries to "200"
  // and gives "20.0".
  std::size_t keep = whole.size() + static_cast<std::size_t>(decimals);
  if (digits.size() < keep) digits.append(keep - digits.size(), '0');
  const bool roundUp = digits.size() > keep && digits[keep] >= '5';
  digits.resize(keep);
  if (roundUp) {
    std::size_t i = digits.size();
    while (i > 0) {
      --i;
      if (digits[i] == '9') {
        digits[i] = '0';
      } else {
        ++digits[i];
        break;
      }
      // Reached at the first digit only when it was a 9: "9.99" with one decimal goes from "99" to
      // "00" to "100", giving "10.0".
      if (i == 0) {
        digits.insert(0, 1, '1');
        ++keep;
      }
    }
  }
  // Split from the end, so a digit added by the carry falls into the integer part.
  std::string intPart = digits.substr(0, digits.size() - decimals);
  std::string fracPart = digits.substr(digits.size() - decimals);
  const auto firstNonZero = intPart.find_first_not_of('0');
  intPart = firstNonZero == std::string::npos ? "0" : intPart.substr(firstNonZero);
  // Keeps a value rounded to zero from carrying a sign: "-0.001" with two decimals gives "0.00".
  const bool zero = intPart == "0" && fracPart.find_first_not_of('0') == std::string::npos;

  std::string out = negative && !zero ? "-" : "";
  out += intPart;
  if (decimals > 0) out += "." + fracPart;
  return out;
}

std::string decimalOrZero(std::string_view text, int decimals) {
  if (auto value = scaledDecimal(text, 0, decimals)) return *value;
  return *scaledDecimal("0", 0, decimals);
}

std::optional<long long> wholeNumber(std::string_view text) {
  text = trimmed(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || !allDigits(text)) return std::nullopt;
  long long value = 0;
  for (char c : text) {
    const int digit = c - '0';
    // Tested before multiplying, because signed overflow is undefined. The magnitude is built as a
    // positive number, so the lowest long long is refused as well.
    if (value > (std::numeric_limits<long long>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

}  // namespace kalvix
