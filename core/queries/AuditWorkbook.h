#pragma once
// The case workbook of an audit pack: one sheet per check with findings
// (typed cells, frozen header, filter) and the summary sheet "Resumo",
// written last and moved to the front.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/queries/AuditPack.h"

namespace kalvix {

class Cursor;
class XlsxWriter;

// Cell formats of the workbook.
struct AuditStyles {
  int text = 0, bold = 0, date = 0, timestamp = 0, amount = 0;
  explicit AuditStyles(XlsxWriter& xlsx);
};

// Sheet names: valid characters, at most 31 characters, unique without
// regard to case (as the spreadsheet compares them); "Resumo" is taken.
class AuditSheetNames {
 public:
  AuditSheetNames();
  std::string unique(const std::string& wanted);

 private:
  std::set<std::string> taken_;
};

// Writes the check's rows, the cursor standing on the first one, into
// `firstSheet` (and further sheets past the row limit), counting them and
// summing the total column into `outcome`. Sets `stopped` and returns
// early, the sheet left open, when the run is stopped.
void writeFindings(XlsxWriter& xlsx, const AuditStyles& styles, Cursor& cursor, const std::string& firstSheet,
                   AuditSheetNames& names, const AuditPackCheck& check, std::size_t index,
                   AuditCheckOutcome& outcome, AuditObserver& observer, const AuditRunOptions& options,
                   bool& stopped);

// The summary sheet, placed first.
void writeSummary(DataModule& module, XlsxWriter& xlsx, const AuditStyles& styles, const AuditPack& pack,
                  const AuditCase& auditCase, const std::string& generatedAt,
                  const std::vector<AuditCheckOutcome>& outcomes);

}  // namespace kalvix
