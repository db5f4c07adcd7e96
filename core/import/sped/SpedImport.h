#pragma once
// Importing SPED text files (EFD ICMS/IPI, EFD-Contribuições, ECD, ECF)
// into their register tables: one call runs a whole import on the calling
// thread (a worker), reporting only through its event sink.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/common/ImportEvents.h"

namespace kalvix {

class DataModule;

enum class SpedLayout { Efd, Epc, Ecd, Ecf };

struct SpedImportOptions {
  // EFD-Contribuições, ECD and ECF: the user's answer to the stored-batch
  // question (storedBatchQuestion), asked before the import starts. With a
  // batch stored and no Yes here, the import changes nothing and fails.
  bool clearStoredBatch = false;
  // EFD only: before starting, wait (`esperarInterval` at a time, at most
  // six times) while `otherImportRunning` says the EFD-Contribuições import
  // beside it is still running.
  bool esperar = false;
  std::function<bool()> otherImportRunning;
  std::chrono::milliseconds esperarInterval{1000};
};

// The Yes/No question an import of `layout` needs answered before it
// starts: whether to clear the layout's stored data. Empty when nothing is
// stored (or the layout never asks).
struct StoredBatchQuestion {
  std::string text;
  std::string caption;
};
std::optional<StoredBatchQuestion> storedBatchQuestion(DataModule& module, SpedLayout layout);

// Runs the import; the last event posted is Finished with the returned
// outcome. A stop through `stop` ends it with OutcomeStatus::Stopped and
// nothing of it stored.
ImportOutcome importSped(DataModule& module, SpedLayout layout,
                         const std::vector<std::filesystem::path>& files, ImportEventSink& events,
                         const SpedImportOptions& options = {}, std::stop_token stop = {});

}  // namespace kalvix
