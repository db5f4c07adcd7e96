/*
 * Pure text helpers for building SQL: one escapes a value, two test a text character by character,
 * and checkedIdentifier turns a failed test into an exception.
 */
#include "core/db/SqlText.h"

#include <cctype>

#include "core/common/Error.h"

namespace kalvix {

// O'Neil comes back as 'O''Neil'. The reserve covers only the outer quotes; doubled apostrophes
// may grow the string further.
std::string quoteLiteral(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out += '\'';
  for (char c : value) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

bool isNumber(std::string_view value) {
  std::size_t i = 0;
  if (i < value.size() && (value[i] == '-' || value[i] == '+')) ++i;
  // afterPoint starts true so that an integer passes, drops to false at the point and needs a
  // digit to recover: .5 and -3.25 pass, 12. and a lone sign do not.
  bool digits = false, point = false, afterPoint = true;
  for (; i < value.size(); ++i) {
    const char c = value[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digits = true;
      afterPoint = true;
    } else if (c == '.' && !point) {
      point = true;
      afterPoint = false;
    } else {
      return false;
    }
  }
  return digits && afterPoint;
}

bool isIdentifier(std::string_view name) {
  if (name.empty() || name.size() > 63) return false;
  if (!std::isalpha(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '$') return false;
  return true;
}

const std::string& checkedIdentifier(const std::string& name) {
  if (!isIdentifier(name))
    throw KalvixError(ErrorKind::Input, "Nome de tabela ou coluna inválido: " + name);
  return name;
}

std::string toUpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace kalvix
