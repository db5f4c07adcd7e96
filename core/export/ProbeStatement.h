#pragma once
// The statement an export runs, and the one-row probe it opens first to
// learn the columns and whether there is any row at all.

#include <string>

namespace kalvix {

// The whole statement in upper case, string literals included (so that a
// literal typed in lower case matches the upper-case data). Letters with
// accents of Latin-1 are raised too ("são" becomes "SÃO").
std::string upperCaseStatement(const std::string& sql);

// The probe of an upper-case statement:
// - "FIRST " at character position 1 to 99: "select FIRST 1   " followed by
//   the text from the blank after the number that follows FIRST;
// - else "SELECT" somewhere: " FIRST 1 " inserted after "SELECT" and the
//   character that follows it;
// - else the statement unchanged.
std::string probeStatement(const std::string& upperSql);

}  // namespace kalvix
