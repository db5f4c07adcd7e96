#pragma once
// Where the fields of lines written under older layout versions go in
// today's register tables. The table is generated at build time from the
// version history in schema/sped (versions.csv, renamed.csv) by schemagen.

#include <string_view>
#include <vector>

namespace kalvix::sped {

struct OlderLayout {
  std::string_view layout;  // EFD, EPC, ECD, ECF
  std::string_view reg;     // register code
  int from;                 // first and last version of this field order
  int to;
  std::vector<int> targets;  // field i + 1 of the older line goes to field targets[i] (REG = 1)
};

const std::vector<OlderLayout>& olderLayouts();

}  // namespace kalvix::sped
