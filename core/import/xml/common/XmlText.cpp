/*
 * Reads texts and numbers out of XML elements and writes decimals as text with a fixed number of
 * places. Plain digits are rounded as characters by roundDecimalText; other spellings go through
 * parseDecimal to a double and back through formatDecimal, which ends in the same rounding. An
 * unreadable number gives nullopt from the parsers and a zero from the functions that return text.
 * The functions share no state.
 */
#include "core/import/xml/common/XmlText.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace kalvix::xml {

// The view points into the document's own memory, so it is valid only while the document lives and
// the node's text is unchanged. A null element gives an empty text, as pugixml allows such calls
// on null handles.
std::string_view ChildText(pugi::xml_node element, const char* name) {
  return element.child(name).child_value();
}

pugi::xml_node firstChildElement(pugi::xml_node element) {
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element) return child;
  return {};
}

namespace {
std::string_view trimBlanks(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}
}  // namespace

std::optional<double> parseDecimal(std::string_view text) {
  std::string_view v = trimBlanks(text);
  // std::from_chars does not accept a leading plus, so it is taken off first; a minus it reads
  // itself.
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
  // The whole text must be consumed, so "12,5" fails at the comma. The finite check is needed
  // because from_chars also reads "inf" and "nan".
  if (ec != std::errc() || end != v.data() + v.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<std::int64_t> parseWholeNumber(std::string_view text) {
  std::string_view v = trimBlanks(text);
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
  // Leftover characters, as the ".0" in "12.0", make the text unreadable, and so does a number
  // that does not fit in 64 bits.
  if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return value;
}

namespace {

// "digits[.digits]" (sign already taken off) rounded half away from zero
// to `decimals` decimals, as text.
std::string roundDecimalText(std::string_view whole, std::string_view fraction, bool negative,
                             std::size_t decimals) {
  while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
  std::string digits(whole.empty() ? std::string_view("0") : whole);
  digits.append(fraction.substr(0, decimals));
  for (std::size_t k = fraction.size(); k < decimals; ++k) digits += '0';
  // The first dropped digit alone decides. With two decimals, "1.005" keeps the digits 100 and
  // drops a 5, so they become 101 and the result is "1.01".
  if (fraction.size() > decimals && fraction[decimals] >= '5') {
    int i = static_cast<int>(digits.size()) - 1;
    for (; i >= 0; --i) {
      if (digits[static_cast<std::size_t>(i)] == '9') {
        digits[static_cast<std::size_t>(i)] = '0';
      } else {
        ++digits[static_cast<std::size_t>(i)];
        break;
      }
    }
    // The carry ran past the first digit: 9.995 with two decimals turns 999 into 000, and the 1
    // put in front makes 1000, written "10.00".
    if (i < 0) digits.insert(digits.begin(), '1');
  }
  while (digits.size() < decimals + 1) digits.insert(digits.begin(), '0');
  std::string out;
  out.reserve(digits.size() + 2);
  // Tested after rounding, so -0.004 with two decimals gives "0.00" without a sign.
  if (negative && digits.find_first_not_of('0') != std::string::npos) out += '-';
  out.append(digits, 0, digits.size() - decimals);
  if (decimals > 0) {
    out += '.';
    out.append(digits, digits.size() - decimals, decimals);
  }
  return out;
}

bool allDigits(std::string_view v) {
  for (char c : v)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string zeroWith(std::size_t decimals) {
  return decimals == 0 ? std::string("0") : "0." + std::string(decimals, '0');
}

std::string formatDecimal(double value, std::size_t decimals) {
  if (!std::isfinite(value)) return zeroWith(decimals);
  // Fixed notation can be long: the largest double has 309 digits before the point, and the
  // tiniest ones need more than 300 places after it.
  char buffer[400];
  // Without a precision, to_chars writes the shortest digits that read back as the same double, so
  // the rounding works on 1.005 and not on its longer binary expansion.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) return zeroWith(decimals);
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  const std::size_t point = text.find('.');
  if (point == std::string_view::npos) return roundDecimalText(text, {}, negative, decimals);
  return roundDecimalText(text.substr(0, point), text.substr(point + 1), negative, decimals);
}

}  // namespace

std::string FormatDecimal2(double value) { return formatDecimal(value, 2); }

std::string decimal2OrZero(std::string_view text) { return decimalOrZero(text, 2); }

std::string decimalOrZero(std::string_view text, std::size_t decimals) {
  // Most values are plain decimals ("110.00", "55.0000000000"): rounded on
  // their own digits, without a trip through binary floating point.
  std::string_view v = trimBlanks(text);
  bool negative = false;
  if (!v.empty() && (v.front() == '-' || v.front() == '+')) {
    negative = v.front() == '-';
    v.remove_prefix(1);
  }
  const std::size_t point = v.find('.');
  const std::string_view whole = v.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : v.substr(point + 1);
  // Texts such as ".5", "5." and "1e3" fail this test and go through parseDecimal below; "1e3"
  // becomes 1000 and, with two decimals, "1000.00".
  if (!whole.empty() && allDigits(whole) && allDigits(fraction) &&
      (point == std::string_view::npos || !fraction.empty()))
    return roundDecimalText(whole, fraction, negative, decimals);
  const auto value = parseDecimal(text);
  return value ? formatDecimal(*value, decimals) : zeroWith(decimals);
}

std::size_t findNoCase(std::string_view text, std::string_view upperPattern, std::size_t from) {
  if (upperPattern.empty()) return from <= text.size() ? from : std::string_view::npos;
  const char first = upperPattern.front();
  const char firstLower = (first >= 'A' && first <= 'Z') ? static_cast<char>(first + 32) : first;
  const std::size_t n = upperPattern.size();
  const bool letter = first != firstLower;
  for (std::size_t i = from; i + n <= text.size(); ++i) {
    if (!letter) {
      // The length covers just the positions where the whole pattern still fits, so a hit can be
      // compared to its end without reading past the text.
      const void* hit = std::memchr(text.data() + i, first, text.size() - n + 1 - i);
      if (!hit) return std::string_view::npos;
      i = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    } else if (text[i] != first && text[i] != firstLower) {
      continue;
    }
    std::size_t k = 1;
    for (; k < n; ++k) {
      char t = text[i + k];
      if (t >= 'a' && t <= 'z') t = static_cast<char>(t - 32);
      if (t != upperPattern[k]) break;
    }
    if (k == n) return i;
  }
  return std::string_view::npos;
}

}  // namespace kalvix::xml
