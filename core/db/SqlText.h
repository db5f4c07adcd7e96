#pragma once
// SQL is built as text. Values from users or files only ever enter it
// through quoteLiteral() or after isNumber(); names only through
// checkedIdentifier(), which refuses anything but a plain identifier.

#include <string>
#include <string_view>

namespace kalvix {

// 'text' with every apostrophe doubled: the value can never end the literal.
std::string quoteLiteral(std::string_view value);

// An optional sign, digits, and at most one '.' with digits after it.
bool isNumber(std::string_view value);

// Returns the name unchanged when it is a plain, unquoted Firebird
// identifier (letters, digits, '_' and '$', starting with a letter, at most
// 63 characters); throws KalvixError otherwise.
const std::string& checkedIdentifier(const std::string& name);
bool isIdentifier(std::string_view name);

std::string toUpperAscii(std::string_view text);

}  // namespace kalvix
