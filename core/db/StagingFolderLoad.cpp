#include "core/db/StagingFolderLoad.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/common/Cores.h"
#include "core/common/Error.h"
#include "core/common/StatusGrid.h"
#include "core/common/Stop.h"
#include "core/db/EarlyLoads.h"
#include "core/db/LoadPool.h"
#include "core/db/Session.h"
#include "core/db/SqlText.h"

namespace kalvix {
namespace fs = std::filesystem;

std::string stagingDisplayName(const fs::path& file) {
  std::string name = toUpperAscii(file.stem().string());
  std::replace(name.begin(), name.end(), '_', ' ');
  return name;
}

namespace {

// Opening an attachment costs about what loading this much of a staging
// file does (3 ms embedded, more on a server): a file smaller than that is
// loaded sooner by an attachment already open.
constexpr std::uintmax_t kBytesWorthAnAttachment = 64 * 1024;

std::vector<fs::path> stagingFiles(const fs::path& folder, const std::string& extension) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (!entry.is_regular_file()) continue;
    if (toUpperAscii(entry.path().extension().string()) == toUpperAscii(extension))
      files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// One staging file and how its load ended.
struct FileLoad {
  fs::path file;
  std::uintmax_t bytes = 0;
  bool early = false;    // loading since it was written (EarlyLoads)
  bool biggest = false;  // the first taken, when none loads early
  bool done = false;
  LoadResult loaded;
  std::optional<KalvixError> error;  // the load failed (or was stopped)
  std::exception_ptr unexpected;     // anything but a KalvixError: ends the folder load
};

std::string tableOf(const fs::path& file) { return toUpperAscii(file.stem().string()); }

// Loads one file; a file that loaded rows is deleted. A failure is kept in
// `load.error`; a stop and anything unexpected reach the caller.
void loadOne(BulkLoader& loader, FileLoad& load, const LoadOptions& options) {
  try {
    load.loaded = loader.loadFile(load.file, tableOf(load.file), options);
    if (load.loaded.rows > 0) {
      std::error_code ec;
      fs::remove(load.file, ec);
    }
  } catch (const KalvixError& e) {
    if (isStop(e)) throw;
    load.error = e;
  }
}

// The rows of one loaded file.
void report(StatusGrid& grid, const FileLoad& load, FolderLoadOutcome& outcome) {
  ++outcome.files;
  const std::string display = stagingDisplayName(load.file);
  if (load.error) {
    ++outcome.failed;
    grid.addRow(StatusKind::Error, "Falha ao importar " + display + ".", "Error", load.error->what());
    return;
  }
  outcome.rows += load.loaded.rows;
  outcome.tables.push_back({tableOf(load.file), load.loaded.rows});
  if (load.loaded.rows == 0) {
    ++outcome.empty;
    grid.addRow(StatusKind::Error, "Falha ao importar " + display + ".", "Error");
  }
  grid.addRow(StatusKind::Done, display + " Importado. " + std::to_string(load.loaded.rows) + " Registro(s) ",
              "Sucesso");
}

FolderLoadOutcome loadSerially(Session& session, const std::vector<fs::path>& files, StatusGrid& grid,
                               const LoadOptions& options) {
  FolderLoadOutcome outcome;
  BulkLoader loader(session);
  for (const auto& file : files) {
    throwIfStopped(options.stop);
    FileLoad load;
    load.file = file;
    loadOne(loader, load, options);
    report(grid, load, outcome);
  }
  return outcome;
}

// The files of one folder load spread over the job's attachment and the
// spare ones of the pool. Workers take files biggest first; only the
// calling thread (the job's) touches the grid, reporting the files in name
// order as soon as every file before them has ended. A file that loads
// early has a thread of its own that waits for its load to end.
class ParallelFolderLoad {
 public:
  ParallelFolderLoad(LoadPool& pool, Session& own, const std::vector<fs::path>& files, const LoadOptions& options,
                     EarlyLoads* early)
      : pool_(pool), own_(own), options_(options), early_(early) {
    for (const auto& file : files) {
      FileLoad load;
      load.file = file;
      load.early = early_ && early_->has(file);
      std::error_code ec;
      load.bytes = fs::file_size(file, ec);
      if (ec) load.bytes = 0;
      if (!load.early) untakenBytes_ += load.bytes;
      loads_.push_back(std::move(load));
    }
    for (std::size_t i = 0; i < loads_.size(); ++i)
      if (!loads_[i].early) order_.push_back(i);
    // The biggest table sets the floor of the whole load: it starts first.
    std::stable_sort(order_.begin(), order_.end(),
                     [this](std::size_t a, std::size_t b) { return loads_[a].bytes > loads_[b].bytes; });
    if (!order_.empty() && order_.size() == loads_.size()) loads_[order_.front()].biggest = true;
  }

  ~ParallelFolderLoad() {
    {
      std::lock_guard lock(mutex_);
      halted_ = true;
    }
    if (early_) early_->stopAll();
    for (auto& worker : workers_)
      if (worker.joinable()) worker.join();
  }

  ParallelFolderLoad(const ParallelFolderLoad&) = delete;
  ParallelFolderLoad& operator=(const ParallelFolderLoad&) = delete;

  FolderLoadOutcome run(StatusGrid& grid) {
    std::stop_callback wake(options_.stop, [this] { halt(); });
    FolderLoadOutcome outcome;
    std::size_t reported = 0;
    bool stopped = false;
    std::exception_ptr unexpected;
    std::unique_lock lock(mutex_);
    for (FileLoad& load : loads_) {
      if (!load.early) continue;
      ++running_;
      workers_.emplace_back([this, &load] { waitForEarly(load); });
    }
    workers_.emplace_back([this] { work(own_); });
    for (;;) {
      addWorkers();
      std::vector<const FileLoad*> ready;
      while (reported < loads_.size() && loads_[reported].done) ready.push_back(&loads_[reported++]);
      if (!ready.empty()) {
        // Posting a row may stop the job (a window's stop arrives on the
        // same thread): never while holding the lock the stop needs.
        lock.unlock();
        for (const FileLoad* load : ready) {
          if (stopped || unexpected) break;
          if (load->unexpected)
            unexpected = load->unexpected;
          else if (load->error && isStop(*load->error))
            stopped = true;
          else
            report(grid, *load, outcome);
        }
        // The early loads would otherwise run on to their end.
        if ((stopped || unexpected) && early_) early_->stopAll();
        lock.lock();
        if (stopped || unexpected) halted_ = true;
        continue;
      }
      if (reported == loads_.size()) break;
      if (halted_ && running_ == 0 && attaching_ == 0) break;
      changed_.wait(lock);
    }
    lock.unlock();
    for (auto& worker : workers_) worker.join();
    workers_.clear();
    if (unexpected) std::rethrow_exception(unexpected);
    if (stopped || reported < loads_.size()) throw stoppedError();
    return outcome;
  }

 private:
  void halt() {
    {
      std::lock_guard lock(mutex_);
      halted_ = true;
    }
    changed_.notify_all();
  }

  // With the lock held: one more attachment for each file no attachment
  // has taken yet, while the pool spares them and the files left are worth
  // opening it for.
  void addWorkers() {
    while (!halted_ && order_.size() - taken_ > attaching_ && workers_.size() < loads_.size() &&
           untakenBytes_ >= kBytesWorthAnAttachment * (attaching_ + 1)) {
      auto slot = pool_.spare();
      if (!slot) return;
      ++attaching_;
      workers_.emplace_back([this, slot = std::move(*slot)]() mutable { workOnSpare(std::move(slot)); });
    }
  }

  void workOnSpare(LoadPool::Slot slot) {
    std::unique_ptr<Session> session;
    try {
      session = own_.openAnother();
    } catch (const std::exception&) {
      // No more attachments to be had (a server's limit): the load goes on
      // with those it has.
    }
    {
      std::lock_guard lock(mutex_);
      --attaching_;
    }
    changed_.notify_all();
    if (!session) return;
    {
      InterruptOnStop interrupt(*session, options_.stop);
      work(*session);
    }
    session.reset();  // detached before the slot is given back
  }

  void work(Session& session) {
    BulkLoader loader(session);
    while (FileLoad* load = take()) {
      // The biggest table (loading early, or the first taken) sets how long
      // the folder load lasts; beside it the others give way for cores
      // (measured on 2 cores: EFD ICMS/IPI 6.95 s -> 6.74 s end to end).
      if (!load->biggest) lowerThreadPriority();
      try {
        loadOne(loader, *load, options_);
      } catch (const KalvixError& e) {
        load->error = e;  // the stop
      } catch (...) {
        load->unexpected = std::current_exception();
      }
      {
        std::lock_guard lock(mutex_);
        load->done = true;
        --running_;
        if (load->unexpected || (load->error && isStop(*load->error))) halted_ = true;
      }
      changed_.notify_all();
    }
  }

  void waitForEarly(FileLoad& load) {
    EarlyLoads::Outcome outcome = early_->wait(load.file);
    load.loaded = outcome.loaded;
    load.error = std::move(outcome.error);
    load.unexpected = outcome.unexpected;
    if (!load.error && !load.unexpected && load.loaded.rows > 0) {
      std::error_code ec;
      fs::remove(load.file, ec);
    }
    {
      std::lock_guard lock(mutex_);
      load.done = true;
      --running_;
      if (load.unexpected || (load.error && isStop(*load.error))) halted_ = true;
    }
    changed_.notify_all();
  }

  FileLoad* take() {
    std::lock_guard lock(mutex_);
    if (halted_ || options_.stop.stop_requested() || taken_ == order_.size()) return nullptr;
    ++running_;
    FileLoad* load = &loads_[order_[taken_++]];
    untakenBytes_ -= load->bytes;
    return load;
  }

  LoadPool& pool_;
  Session& own_;
  const LoadOptions options_;
  EarlyLoads* const early_;
  std::vector<FileLoad> loads_;     // name order, the order of the rows
  std::vector<std::size_t> order_;  // load order: biggest first
  std::vector<std::thread> workers_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t taken_ = 0;     // files of order_ handed out
  std::size_t running_ = 0;   // handed out, not ended
  std::size_t attaching_ = 0; // workers still opening their attachment
  std::uintmax_t untakenBytes_ = 0;
  bool halted_ = false;       // no more files are handed out
};

}  // namespace

FolderLoadOutcome loadStagingFolder(Session& session, const fs::path& folder, const std::string& extension,
                                    StatusGrid& grid, const LoadOptions& options) {
  return loadSerially(session, stagingFiles(folder, extension), grid, options);
}

FolderLoadOutcome loadStagingFolder(LoadPool& pool, Session& session, const fs::path& folder,
                                    const std::string& extension, StatusGrid& grid, const LoadOptions& options,
                                    EarlyLoads* early) {
  std::vector<fs::path> files = stagingFiles(folder, extension);
  const bool anyEarly = early && !early->empty();
  const LoadPool::Slot own = pool.own();
  if (!anyEarly && (!pool.parallel() || files.size() < 2)) return loadSerially(session, files, grid, options);
  ParallelFolderLoad load(pool, session, files, options, early);
  return load.run(grid);
}

}  // namespace kalvix
