#pragma once
// Every import holds the database under its own name while it runs, on an
// attachment of its worker thread: a window can list it and stop it, and
// work that must run alone (clearing, duplicate removal) is refused while it
// runs instead of mixing with it.

#include <optional>
#include <stop_token>
#include <utility>

#include "core/app/DataModule.h"
#include "core/app/DatabaseBorrow.h"
#include "core/common/ImportEvents.h"
#include "core/common/ImportOutcome.h"

namespace kalvix {

inline constexpr const char* kEfdImportHolder = "Importação EFD";
inline constexpr const char* kEpcImportHolder = "Importação EFD-Contribuições";
inline constexpr const char* kEcdImportHolder = "Importação ECD";
inline constexpr const char* kEcfImportHolder = "Importação ECF";
inline constexpr const char* kNfeImportHolder = "Importação NF-e";
inline constexpr const char* kCteImportHolder = "Importação CT-e";
inline constexpr const char* kSintegraImportHolder = "Importação SINTEGRA";

// Runs `job(stopToken)` holding the database as `holder`; the token passed
// on is stopped by `stop` and by a window that stops the holder, and a stop
// also interrupts the statement (a load, an index rebuild) the import's
// attachment is running, so jobs need no interrupt of their own. When the
// database is held by work that runs alone, the import ends as failed with
// that work's name, before it reads or changes anything.
template <class Job>
ImportOutcome runHoldingDatabase(DataModule& module, const char* holder, std::stop_token stop,
                                 ImportEventSink& events, Job&& job) {
  std::optional<DatabaseBorrow> borrow;
  try {
    borrow.emplace(module.borrow(holder, std::move(stop)));
  } catch (const DatabaseBusyError& busy) {
    ImportOutcome outcome;
    outcome.status = OutcomeStatus::Failed;
    outcome.verdict = busy.message();
    outcome.error = busy;
    events.finished(outcome);
    return outcome;
  }
  return std::forward<Job>(job)(borrow->stopToken());
}

}  // namespace kalvix
