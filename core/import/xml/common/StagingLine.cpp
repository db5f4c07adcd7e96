/*
 * Appends values to a staging line, cleaning those that hold separators.
 */
#include "core/import/xml/common/StagingLine.h"

namespace kalvix::xml {

StagingLine& StagingLine::add(std::string_view value) {
  // A flag, not empty text, marks the start: "" then "x" gives "|x".
  if (!first_) text_ += '|';
  first_ = false;
  if (value.find_first_of("|\r\n") == std::string_view::npos) {
    text_.append(value);
    return *this;
  }
  for (char c : value) {
    if (c == '\r' || c == '\n') continue;
    text_ += c == '|' ? '[' : c;
  }
  return *this;
}

}  // namespace kalvix::xml
