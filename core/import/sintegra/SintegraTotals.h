#pragma once
// Whether a SINTEGRA file is whole: it holds SINTEGRA records (not binary
// junk), ends with its closing record 90, and the totals that record 90
// gives per record type (and "99" for the whole file) match the records
// that are there.

#include <string>
#include <vector>

namespace kalvix {

struct SintegraCheck {
  // Set when the file must not be loaded at all: why, and what to do.
  std::string refusal;
  // Totals of record 90 that disagree with the file, one text each.
  std::vector<std::string> mismatches;
};

// `lines` are the file's lines without their line ends.
SintegraCheck checkSintegraFile(const std::vector<std::string>& lines);

}  // namespace kalvix
