#pragma once
// Numbers of input files written as staging text without passing through a
// double: the digits are shifted and rounded as text, so "0000000012345"
// divided by 100 is exactly "123.45" and halves round away from zero.

#include <optional>
#include <string>
#include <string_view>

namespace kalvix {

// `text` (spaces around it ignored; an optional sign, digits, at most one
// '.') divided by 10^shift and written with `decimals` decimals and '.'
// as separator; nullopt when it is not such a number.
std::optional<std::string> scaledDecimal(std::string_view text, int shift, int decimals);

// A value of an XML document with `decimals` decimals; "0.00" (or the
// zero of that many decimals) when it is absent or unreadable.
std::string decimalOrZero(std::string_view text, int decimals = 2);

// A whole number ("0042" -> 42, spaces around ignored), nullopt otherwise.
std::optional<long long> wholeNumber(std::string_view text);

}  // namespace kalvix
