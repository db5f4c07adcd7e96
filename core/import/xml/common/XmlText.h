#pragma once
// Reading values out of NF-e/CT-e elements: element texts, numbers written
// with '.' as decimal separator, and the "0.00" form of the staging files.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace kalvix::xml {

// Text of the first direct child element called `name`; empty when absent.
std::string_view ChildText(pugi::xml_node element, const char* name);

// First direct child that is an element, whatever its name.
pugi::xml_node firstChildElement(pugi::xml_node element);

// A decimal written with '.', optional sign and exponent, blanks around it
// allowed; nullopt for anything else (including the empty text).
std::optional<double> parseDecimal(std::string_view text);

// A whole number (optional sign, digits, blanks around it); nullopt otherwise.
std::optional<std::int64_t> parseWholeNumber(std::string_view text);

// The value with exactly two decimals, '.' as separator, no thousands
// separator, rounded half away from zero on its shortest decimal form (so
// 1.005 gives "1.01", as a person reading the file expects).
std::string FormatDecimal2(double value);

// FormatDecimal2 of the text; "0.00" when it is absent or unreadable.
std::string decimal2OrZero(std::string_view text);

// The text's value with exactly `decimals` decimals, rounded half away from
// zero on its written digits; zero with that many decimals when it is
// absent or unreadable.
std::string decimalOrZero(std::string_view text, std::size_t decimals);

// ASCII case-insensitive search; npos when absent. `upperPattern` must be
// given in upper case.
std::size_t findNoCase(std::string_view text, std::string_view upperPattern, std::size_t from = 0);

}  // namespace kalvix::xml
