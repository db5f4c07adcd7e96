#pragma once
// Lines written under older layout versions, brought to the field order of
// today's tables. Each takes the line as read and returns the new line.

#include <string>
#include <string_view>

namespace kalvix::sped {

// EFD ICMS/IPI E310 of periods before 2017 into the 21 fields of the newer
// layout. False when the line has too few fields to be converted.
bool convertOldE310(std::string_view line, std::string& out);

// EFD-Contribuições M210 and M610 before layout 5: "0" in fields 5, 6 and 7.
std::string convertOldM210(std::string_view line);

// ECD, by the version of the I010 line.
std::string convertEcdI051(std::string_view line, double version);
std::string convertEcdJ150(std::string_view line, double version);
std::string convertEcdJ215(std::string_view line, double version);

// ECF, by the version of the 0000 line. The register code selects the rule;
// registers without one come back unchanged.
std::string convertEcf(std::string_view code, std::string_view line, long version);

}  // namespace kalvix::sped
