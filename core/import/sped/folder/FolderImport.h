#pragma once
// The two imports of a folder scan run side by side: EFD-Contribuições on
// one worker, EFD ICMS/IPI on another that first waits (a few seconds at
// most) for the first to end. Both share the one data module; their use of
// the connection is serialised by its import lock.

#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/common/ImportObserver.h"
#include "core/common/ImportWorker.h"
#include "core/import/sped/SpedImport.h"

namespace kalvix {

class DataModule;

struct FolderImportOptions {
  std::chrono::milliseconds loadWaitInterval{5000};
};

class FolderBatchImport {
 public:
  // Each import reports to its own observer. An empty list starts no import.
  FolderBatchImport(DataModule& module, std::vector<std::filesystem::path> filesEFD,
                    std::vector<std::filesystem::path> filesEPC, ImportObserver& efdObserver,
                    ImportObserver& epcObserver, FolderImportOptions options = {});
  ~FolderBatchImport();
  FolderBatchImport(const FolderBatchImport&) = delete;
  FolderBatchImport& operator=(const FolderBatchImport&) = delete;

  // Starts the EFD-Contribuições import, then the EFD import (which waits
  // for the other only when it was started). Once only.
  void start();
  // Waits until both imports have ended.
  void wait();
  bool running() const;

  bool efdStarted() const { return efdWorker_ != nullptr; }
  bool epcStarted() const { return epcWorker_ != nullptr; }
  // Valid after wait().
  const SpedImportResult& efdResult() const { return efdResult_; }
  const SpedImportResult& epcResult() const { return epcResult_; }
  // An exception that escaped an import (they report their own failures as
  // status rows; this is for the unexpected).
  std::exception_ptr efdError() const;
  std::exception_ptr epcError() const;
  // Both imports that were started ended with "Concluído com sucesso.".
  bool succeeded() const;

 private:
  DataModule& module_;
  std::vector<std::filesystem::path> filesEFD_;
  std::vector<std::filesystem::path> filesEPC_;
  ImportObserver& efdObserver_;
  ImportObserver& epcObserver_;
  FolderImportOptions options_;
  SpedImportOptions efdOptions_;
  SpedImportOptions epcOptions_;
  SpedImportResult efdResult_;
  SpedImportResult epcResult_;
  std::unique_ptr<ImportWorker> epcWorker_;
  std::unique_ptr<ImportWorker> efdWorker_;
};

}  // namespace kalvix
