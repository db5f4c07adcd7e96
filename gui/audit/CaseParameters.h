#pragma once
// The parameters of a pack an auditor may change for one case: the pack's
// own defaults, in their order, then every marker of its checks that
// nothing fills (not the pack, not the check's line, not the case), with
// no value. Only the values the auditor changed go to the run as
// overrides, so the values a check's line gives stay in force otherwise.

#include <map>
#include <string>
#include <vector>

#include "core/queries/AuditPack.h"

namespace kalvix::gui {

struct PackParameter {
  std::string name;
  std::string defaultValue;  // may be "$NAME": the case's value of that name
};

std::vector<PackParameter> packParameters(const AuditPack& pack, const Catalogue& catalogue);

// NAME -> value for every value in `typed` (one per parameter, in order)
// that differs from its default.
std::map<std::string, std::string> changedValues(const std::vector<PackParameter>& parameters,
                                                 const std::vector<std::string>& typed);

// What "$NAME" stands for, in words for the dialog; "" for other values.
std::string caseValueMeaning(const std::string& value);

}  // namespace kalvix::gui
