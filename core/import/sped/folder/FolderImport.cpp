/*
 * Runs up to two imports, one worker for each file list that is not empty. start() creates the
 * workers, each worker's function stores its outcome in its own result member, and wait() joins
 * them. A null worker pointer means that import was not started, and the status queries rely on
 * this. The outcomes are written on the worker threads without a lock, so call wait() before
 * reading them.
 */
#include "core/import/sped/folder/FolderImport.h"

namespace kalvix {

// The module and both sinks are held by reference and must outlive this object.
FolderBatchImport::FolderBatchImport(DataModule& module, std::vector<std::filesystem::path> filesEFD,
                                     std::vector<std::filesystem::path> filesEPC,
                                     ImportEventSink& efdObserver, ImportEventSink& epcObserver,
                                     FolderImportOptions options, std::stop_token stop)
    : module_(module),
      filesEFD_(std::move(filesEFD)),
      filesEPC_(std::move(filesEPC)),
      efdObserver_(efdObserver),
      epcObserver_(epcObserver),
      options_(options),
      stop_(std::move(stop)) {}

// The workers refer to the options and results held here: they must end
// before those go.
FolderBatchImport::~FolderBatchImport() { wait(); }

void FolderBatchImport::start() {
  // A second call would replace workers that may still be running.
  if (epcWorker_ || efdWorker_) return;
  epcOptions_.clearStoredBatch = options_.clearStoredEpc;

  if (!filesEPC_.empty()) {
    epcWorker_ = std::make_unique<ImportWorker>(
        [this](std::stop_token stop) {
          epcResult_ = importSped(module_, SpedLayout::Epc, filesEPC_, epcObserver_, epcOptions_, stop);
        },
        stop_);
    // running() is true from here on, so the EFD import sees it at once.
    epcWorker_->start();
  }
  if (!filesEFD_.empty()) {
    // With no EFD-Contribuições files there is nothing to wait for, so this stays false and no
    // callback is set.
    efdOptions_.esperar = epcWorker_ != nullptr;
    if (epcWorker_) {
      // The raw pointer stays good because epcWorker_ is not replaced and the destructor joins
      // both workers before the members go.
      ImportWorker* other = epcWorker_.get();
      efdOptions_.otherImportRunning = [other] { return other->running(); };
    }
    efdWorker_ = std::make_unique<ImportWorker>(
        [this](std::stop_token stop) {
          efdResult_ = importSped(module_, SpedLayout::Efd, filesEFD_, efdObserver_, efdOptions_, stop);
        },
        stop_);
    efdWorker_->start();
  }
}

void FolderBatchImport::wait() {
  if (epcWorker_) epcWorker_->join();
  if (efdWorker_) efdWorker_->join();
}

void FolderBatchImport::requestStop() {
  if (epcWorker_) epcWorker_->requestStop();
  if (efdWorker_) efdWorker_->requestStop();
}

bool FolderBatchImport::stopped() const {
  return (epcWorker_ && epcResult_.stopped()) || (efdWorker_ && efdResult_.stopped());
}

bool FolderBatchImport::running() const {
  return (epcWorker_ && epcWorker_->running()) || (efdWorker_ && efdWorker_->running());
}

std::exception_ptr FolderBatchImport::efdError() const {
  return efdWorker_ ? efdWorker_->error() : nullptr;
}

std::exception_ptr FolderBatchImport::epcError() const {
  return epcWorker_ ? epcWorker_->error() : nullptr;
}

// An import that was not started counts as successful, so two empty lists give true. An escaped
// exception counts as failure whatever the stored outcome says.
bool FolderBatchImport::succeeded() const {
  const bool epcOk = !epcWorker_ || (!epcWorker_->error() && epcResult_.succeeded());
  const bool efdOk = !efdWorker_ || (!efdWorker_->error() && efdResult_.succeeded());
  return epcOk && efdOk;
}

}  // namespace kalvix
