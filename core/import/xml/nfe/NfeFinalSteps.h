#pragma once
// What follows the last block of an NF-e import, and the removal of
// documents imported more than once: code and duplicate lookups, the
// cancellations collected by the scan, the deletion of second copies.

#include <cstdint>
#include <string>

namespace kalvix {
class DataModule;
class StatusGrid;
class Transaction;
}

namespace kalvix::nfe {

inline constexpr const char* kDuplicatesFound = " Notas duplicadas encontradas.";
inline constexpr const char* kDuplicatesDeleted = "NF-e(s) deletadas com sucesso.";
// Access keys per UPDATE: well below the engine's limit on an IN list.
inline constexpr std::size_t kKeysPerStatement = 500;
// Undoes the cancellations alone when one of their statements fails.
inline constexpr const char* kCancellationsSavepoint = "NFE_CANCELLATIONS";
// Documents per deletion pass.
inline constexpr int kDocumentsPerPass = 1400;

// Greatest COD_NFE stored, 0 for an empty table. Errors reach the caller.
std::int64_t MaxIndexNFE(DataModule& module);

// "<n> Notas duplicadas encontradas." when n access keys are stored more
// than once, else empty. `count` receives n when given.
std::string CountDuplicates(DataModule& module, std::int64_t* count = nullptr);

struct CancellationOutcome {
  bool ok = true;       // false when an UPDATE failed (nothing was changed)
  std::int64_t keys = 0;  // lines of the key file; 0 when there was none
};

// Marks the documents whose keys the last scan collected as cancelled
// (CSTAT '101') inside the import's own `transaction`, adds the row
// "<n> NFe canceladas" and deletes the key file. Nothing is committed here:
// the import commits the cancellations with its closing (ImportJournal),
// so a stopped or undone import changes no CSTAT, of its own documents or
// of earlier ones. A stop passes as KalvixError(Stopped).
CancellationOutcome ApplyCancellations(DataModule& module, StatusGrid& grid, Transaction& transaction);

struct DuplicateDeletion {
  bool ok = true;
  int passes = 0;
  std::int64_t documents = 0;  // header rows deleted
  std::string error;
};

// Deletes, pass after pass, the copies of each repeated access key with
// the greatest COD_NFE, keeping the first import of every document.
DuplicateDeletion deleteDuplicateNfe(DataModule& module);

}  // namespace kalvix::nfe
