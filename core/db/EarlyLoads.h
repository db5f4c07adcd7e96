#pragma once
// Loads of staging files that start while an importer is still writing
// them. Routing a SPED file into its staging files is work done before any
// load can begin; the biggest table's load is the floor of a folder load,
// so starting it during the routing, on a spare attachment, takes the
// routing off the import's critical path. Each early load follows its file
// through a StagingGrowth and ends at the writer's final count; the folder
// load (StagingFolderLoad.h) then reports it among the other files, in
// name order, as if it had loaded it itself.
//
//   EarlyLoads early(pool, session, options);
//   auto growth = std::make_shared<StagingGrowth>();
//   if (early.start(file, growth, rowsSoFar)) stagingFile.follow(growth);
//   ... routing ends, the files are closed ...
//   loadStagingFolder(pool, session, folder, ext, grid, options, &early);
//
// A load whose file could not be written in full is abandoned (nothing of
// it stays); a stop of the job's token stops every early load. start,
// abandon and abandonAll are the routing's (one thread); wait is the folder
// load's, once the routing has ended and nothing is abandoned any more.

#include <exception>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "core/common/Error.h"
#include "core/db/BulkLoader.h"
#include "core/db/LoadPool.h"

namespace kalvix {

class Session;
class StagingGrowth;

class EarlyLoads {
 public:
  // How a load ended, as the folder load reports a file.
  struct Outcome {
    LoadResult loaded;
    std::optional<KalvixError> error;  // it failed, or was stopped
    std::exception_ptr unexpected;     // anything but a KalvixError
  };

  // `options` are those of the folder load to come (the job's stop among
  // them); `own` is the job's attachment, whose settings the early loads'
  // attachments copy.
  EarlyLoads(LoadPool& pool, Session& own, LoadOptions options);
  // Stops and waits for every load still running.
  ~EarlyLoads();
  EarlyLoads(const EarlyLoads&) = delete;
  EarlyLoads& operator=(const EarlyLoads&) = delete;

  // Starts loading `file` (into the table its name gives) on an attachment
  // the pool spares, reading it as `growth` says it grows; `expectedRows`
  // are rows known to come. False when the pool has none to spare or the
  // attachment cannot be opened: the file then loads with the others.
  bool start(const std::filesystem::path& file, std::shared_ptr<StagingGrowth> growth, std::int64_t expectedRows);

  // Whether `file` (by its name) has an early load, and whether any has.
  bool has(const std::filesystem::path& file) const;
  bool empty() const;

  // Its file will not be loaded (it could not be written in full): the load
  // is stopped, waited for and forgotten; nothing of it stays.
  void abandon(const std::filesystem::path& file);
  // Every load: the import failed or stops.
  void abandonAll();
  // Asks every load still running to stop, without waiting.
  void stopAll();

  // The routing that writes the files has ended: its attachment's place in
  // the pool, held since the start so that routing and early loads never
  // take more cores than the pool allows, goes back for the folder load.
  void routingEnded() { routing_.reset(); }

  // Waits for the load of `file` to end and hands over its outcome.
  Outcome wait(const std::filesystem::path& file);

 private:
  struct Load {
    std::filesystem::path file;
    std::stop_source stop;
    std::optional<std::stop_callback<std::function<void()>>> jobStop;
    std::optional<LoadPool::Slot> slot;  // given back after the attachment has gone
    std::unique_ptr<Session> session;
    std::thread thread;
    Outcome outcome;
  };
  void run(Load& load, std::shared_ptr<StagingGrowth> growth, std::int64_t expectedRows);
  std::list<Load>::iterator find(const std::filesystem::path& file);
  void join(std::list<Load>::iterator load);

  LoadPool& pool_;
  Session& own_;
  const LoadOptions options_;
  std::optional<LoadPool::Slot> routing_;
  mutable std::mutex mutex_;  // loads_ (the list, not a load's own fields)
  std::list<Load> loads_;
};

}  // namespace kalvix
