#pragma once
// Lines written under older layout versions, brought to the field order of
// today's tables. Each takes the line as read and returns the new line.

#include <string>
#include <string_view>
#include <vector>

namespace kalvix::sped {

// EFD ICMS/IPI E310 of periods before 2017 into the 21 fields of the newer
// layout. False when the line has too few fields to be converted.
bool convertOldE310(std::string_view line, std::string& out);

// EFD-Contribuições M210 and M610 before layout 5: "0" in fields 5, 6 and 7.
std::string convertOldM210(std::string_view line);

// Any register of the version history (OlderLayouts.h): field i + 1 of the
// older line goes to field targets[i] of today's order, fields it lacks stay
// empty. A line with more fields than the older layout knows is not of that
// layout and stays as it is (false).
bool convertOlderLine(std::string_view line, const std::vector<int>& targets, std::string& out);

struct OlderLayout;
// The older field order of `reg` in `version` of `layout` (EFD, EPC, ECD,
// ECF), or nullptr when its lines only stop short of today's fields.
const OlderLayout* olderLayoutFor(std::string_view layout, std::string_view reg, int version);

}  // namespace kalvix::sped
