#include "core/export/ProbeStatement.h"

#include <string_view>

namespace kalvix {
namespace {

constexpr std::string_view kFirst = "FIRST ";
constexpr std::string_view kSelect = "SELECT";
// "FIRST " starting at character 100 or later is some later limit, not
// the statement's own.
constexpr std::size_t kLastFirstPosition = 99;

// 1-based character position of byte `index` in UTF-8 text.
std::size_t characterPosition(const std::string& text, std::size_t index) {
  std::size_t position = 1;
  for (std::size_t i = 0; i < index; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++position;
  return position;
}

bool isBlank(char c) { return c == ' '; }

}  // namespace

std::string upperCaseStatement(const std::string& sql) {
  std::string upper = sql;
  for (std::size_t i = 0; i < upper.size(); ++i) {
    const auto c = static_cast<unsigned char>(upper[i]);
    if (c >= 'a' && c <= 'z') {
      upper[i] = static_cast<char>(c - 'a' + 'A');
    } else if (c == 0xC3 && i + 1 < upper.size()) {
      // U+00E0..U+00FE (but U+00F7, the division sign) -> U+00C0..U+00DE.
      const auto next = static_cast<unsigned char>(upper[i + 1]);
      if (next >= 0xA0 && next <= 0xBE && next != 0xB7) upper[i + 1] = static_cast<char>(next - 0x20);
      ++i;
    }
  }
  return upper;
}

std::string probeStatement(const std::string& upperSql) {
  const auto first = upperSql.find(kFirst);
  if (first != std::string::npos && characterPosition(upperSql, first) <= kLastFirstPosition) {
    std::size_t i = first + kFirst.size();
    while (i < upperSql.size() && isBlank(upperSql[i])) ++i;   // blanks before the number
    while (i < upperSql.size() && !isBlank(upperSql[i])) ++i;  // the number
    return "select FIRST 1   " + upperSql.substr(i);
  }
  const auto select = upperSql.find(kSelect);
  if (select != std::string::npos) {
    std::string probe = upperSql;
    std::size_t at = select + kSelect.size();
    // Past the character after SELECT (a whole UTF-8 character).
    if (at < probe.size()) {
      ++at;
      while (at < probe.size() && (static_cast<unsigned char>(probe[at]) & 0xC0) == 0x80) ++at;
    }
    probe.insert(at, " FIRST 1 ");
    return probe;
  }
  return upperSql;
}

}  // namespace kalvix
