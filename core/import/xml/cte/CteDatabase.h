#pragma once
// What the CT-e import asks of the database besides its loads: the next
// document code and batch, the duplicate count, the cancellations and the
// removal of repeated documents.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kalvix {
class DataModule;
class StatusGrid;
class Transaction;
}

namespace kalvix {

// Keys per UPDATE statement: keeps every statement far below the
// engine's limit on the length of an IN list.
inline constexpr std::size_t kCancellationKeysPerStatement = 500;
// Undoes the cancellations alone when one of their statements fails.
inline constexpr const char* kCteCancellationsSavepoint = "CTE_CANCELLATIONS";
// Documents removed per pass of the duplicate removal.
inline constexpr int kDuplicatesPerPass = 1400;

// "select max(cod_cte)+1 ..." as a whole number; 1 for an empty table.
std::int64_t MaxIndexcte(DataModule& module);

// "<n> CT-e duplicadas encontradas." when some access key is stored more
// than once, empty otherwise; `count` receives n.
std::string CountDuplicates(DataModule& module, std::int64_t* count = nullptr);

// The statements that mark `keys` cancelled, each with at most
// kCancellationKeysPerStatement keys, quoted as literals.
std::vector<std::string> cancellationStatements(const std::vector<std::string>& keys);

struct CancellationOutcome {
  bool ok = true;
  std::int64_t keys = 0;  // lines of the key file (0 when there was none)
};

// Applies the keys of `keyFile` (one per line) to CTE_CABECALHO, adds the
// row "<n> CTe canceladas" and deletes the file. The statements run in the
// import's own `transaction`, which the import commits with its closing
// (ImportJournal), so a stopped or undone import changes no CSTAT, of its
// own documents or of earlier ones. A failed statement is shown by
// ExecSQL, changes nothing and makes `ok` false; the file is deleted all
// the same. A stop passes as KalvixError(Stopped).
CancellationOutcome ApplyCancellations(DataModule& module, const std::filesystem::path& keyFile, StatusGrid& grid,
                                       Transaction& transaction);

struct CteDuplicateRemoval {
  bool ok = true;
  int passes = 0;            // passes that deleted documents
  std::int64_t removed = 0;  // CT-e removed
  std::string error;         // the database's message when a pass failed
};

// Removes repeated CT-e (same CH_CTE), keeping the copy with the smallest
// COD_CTE, in passes of at most kDuplicatesPerPass documents; their
// invoice lines go first. Passes already done stay committed.
CteDuplicateRemoval deleteDuplicateCtes(DataModule& module);

}  // namespace kalvix
