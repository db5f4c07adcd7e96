#pragma once
// What the database holds for an audit case, and beside it.
//
// SPED and SINTEGRA files are told apart by their opening record (0000, or
// record 10): its CNPJ and period. A file belongs to the case when its
// CNPJ is the case's and its period shares a month with the case's; the
// EFD-Contribuições, the ECD and the ECF are delivered by the company for
// all its establishments, so for them the CNPJ root (first 8 digits)
// decides. NF-e and CT-e carry no such file: their documents are counted
// by whether the CNPJ is a party and by the month they were issued in.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/db/ValueText.h"
#include "core/queries/AuditPackSql.h"

namespace kalvix {

class DataModule;
struct AuditCase;

// How a stored file stands to the case.
enum class BatchFit {
  Case,           // the case's CNPJ (or root) and months
  PartlyOutside,  // the case's, but its period also covers months outside the case
  OtherMonths,    // the case's CNPJ, no month of the case
  OtherTaxpayer,  // another CNPJ (another root for company-wide layouts)
};

struct AuditBatch {
  std::int64_t batch = 0;
  std::string layout;            // "EFD", "EPC", "ECD", "ECF", "SINTEGRA"
  std::string cnpj;              // as the opening record has it
  std::string firstDay, lastDay; // dd/mm/yyyy; empty when the record's dates do not read
  std::string source;            // the file it was imported from (journal), may be empty
  std::optional<CalendarDate> importedAt;  // when (journal)
  BatchFit fit = BatchFit::Case;
  bool inCase() const { return fit == BatchFit::Case || fit == BatchFit::PartlyOutside; }
};

// NF-e or CT-e documents of the database against the case.
struct AuditDocuments {
  std::int64_t ofCase = 0;       // the CNPJ is a party, issued in the case's months
  std::int64_t otherMonths = 0;  // the CNPJ is a party, issued in another month (or no date)
  std::int64_t others = 0;       // the CNPJ is no party
};

struct AuditScope {
  std::vector<AuditBatch> batches;  // every stored SPED and SINTEGRA file, by batch
  AuditDocuments nfe, cte;

  // Nothing of the case: no file of it and no document of its months.
  bool empty() const;
  // Something stored that is not the case's (files or documents).
  bool hasOutside() const;
  // Files outside the case (every fit but Case; PartlyOutside included).
  bool hasOutsideFiles() const;
  // The case's batches of a layout ("EFD"...).
  std::vector<std::int64_t> caseBatches(const std::string& layout) const;
  // One sentence naming what is outside the case: the other CNPJs and
  // months with their batches, the documents; empty when nothing is.
  std::string outsideSentence() const;
  // Why a case is empty, for the message the run refuses with.
  std::string emptyReason(const AuditCase& auditCase) const;
};

// Reads the opening records and the journal, and counts the documents.
AuditScope auditScopeOf(DataModule& module, const AuditCase& auditCase);

// The filter that keeps the case's batches in the register tables of every
// layout (none, for a layout the case has no file of). It applies even
// where the database holds nothing else: a file imported while the pack
// runs stays out of it, as it stays out of the summary.
BatchFilter caseFilter(DataModule& module, const AuditScope& scope);

// Words of a fit for the summary.
const char* batchFitText(BatchFit fit);

}  // namespace kalvix
