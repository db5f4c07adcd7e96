#pragma once
// The two imports of a folder scan run side by side: EFD-Contribuições on
// one worker, EFD ICMS/IPI on another that first waits (a few seconds at
// most) for the first to end. Each works on an attachment of its own; their
// loads share the data module's pool, so side by side they load over no
// more attachments than the pool's number (at least their own two).

#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <vector>

#include "core/common/ImportWorker.h"
#include "core/import/sped/SpedImport.h"

namespace kalvix {

class DataModule;

struct FolderImportOptions {
  // The user's answer to the EFD-Contribuições stored-batch question,
  // asked before the imports start (storedBatchQuestion).
  bool clearStoredEpc = false;
};

class FolderBatchImport {
 public:
  // Each import reports to its own sink. An empty list starts no import.
  // `stop`: a stop both imports also obey (besides requestStop).
  FolderBatchImport(DataModule& module, std::vector<std::filesystem::path> filesEFD,
                    std::vector<std::filesystem::path> filesEPC, ImportEventSink& efdObserver,
                    ImportEventSink& epcObserver, FolderImportOptions options = {},
                    std::stop_token stop = {});
  ~FolderBatchImport();
  FolderBatchImport(const FolderBatchImport&) = delete;
  FolderBatchImport& operator=(const FolderBatchImport&) = delete;

  // Starts the EFD-Contribuições import, then the EFD import (which waits
  // for the other only when it was started). Once only.
  void start();
  // Waits until both imports have ended.
  void wait();
  // Stops both imports; each ends with its "stopped" outcome.
  void requestStop();
  bool running() const;

  bool efdStarted() const { return efdWorker_ != nullptr; }
  bool epcStarted() const { return epcWorker_ != nullptr; }
  // Valid after wait().
  const ImportOutcome& efdResult() const { return efdResult_; }
  const ImportOutcome& epcResult() const { return epcResult_; }
  // An exception that escaped an import (they report their own failures as
  // status rows; this is for the unexpected).
  std::exception_ptr efdError() const;
  std::exception_ptr epcError() const;
  // Both imports that were started ended with "Concluído com sucesso.".
  bool succeeded() const;
  // Some import that was started was stopped.
  bool stopped() const;

 private:
  DataModule& module_;
  std::vector<std::filesystem::path> filesEFD_;
  std::vector<std::filesystem::path> filesEPC_;
  ImportEventSink& efdObserver_;
  ImportEventSink& epcObserver_;
  FolderImportOptions options_;
  std::stop_token stop_;
  SpedImportOptions efdOptions_;
  SpedImportOptions epcOptions_;
  ImportOutcome efdResult_;
  ImportOutcome epcResult_;
  std::unique_ptr<ImportWorker> epcWorker_;
  std::unique_ptr<ImportWorker> efdWorker_;
};

}  // namespace kalvix
