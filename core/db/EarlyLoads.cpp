/*
 * Runs each early load on its own thread, with its own session and pool slot, and keeps it in a
 * list until it is abandoned or the object goes. A load's thread writes its outcome without the
 * mutex, so the outcome is read only after the join. The mutex guards the list alone.
 */
#include "core/db/EarlyLoads.h"

#include <algorithm>

#include "core/common/Stop.h"
#include "core/db/Session.h"
#include "core/db/SqlText.h"
#include "core/db/StagingGrowth.h"

namespace kalvix {
namespace fs = std::filesystem;

EarlyLoads::EarlyLoads(LoadPool& pool, Session& own, LoadOptions options)
    : pool_(pool), own_(own), options_(std::move(options)), routing_(pool.own()) {}

// A std::thread destroyed while still joinable ends the program, so every load is joined before
// the list goes.
EarlyLoads::~EarlyLoads() { abandonAll(); }

bool EarlyLoads::start(const fs::path& file, std::shared_ptr<StagingGrowth> growth, std::int64_t expectedRows) {
  if (options_.stop.stop_requested() || has(file)) return false;
  auto slot = pool_.spare();
  if (!slot) return false;
  std::unique_ptr<Session> session;
  try {
    session = own_.openAnother();
  } catch (const std::exception&) {
    return false;  // no more attachments to be had (a server's limit)
  }
  std::lock_guard lock(mutex_);
  // A list keeps its elements in place as others come and go, so the reference the thread holds
  // stays valid.
  Load& load = loads_.emplace_back();
  load.file = file;
  load.slot.emplace(std::move(*slot));
  load.session = std::move(session);
  // The job's stop is passed on to the load's own stop source, which lets abandon stop one load
  // while the others run on.
  load.jobStop.emplace(options_.stop, [source = load.stop]() mutable { source.request_stop(); });
  load.thread = std::thread([this, &load, growth = std::move(growth), expectedRows]() mutable {
    run(load, std::move(growth), expectedRows);
  });
  return true;
}

void EarlyLoads::run(Load& load, std::shared_ptr<StagingGrowth> growth, std::int64_t expectedRows) {
  LoadOptions options = options_;
  options.stop = load.stop.get_token();
  options.growth = std::move(growth);
  options.expectedRows = expectedRows;
  try {
    // The engine stops the statement it is running when the load stops.
    InterruptOnStop interrupt(*load.session, options.stop);
    // The table is the file name without extension, in capitals: c170.txt loads into C170.
    load.outcome.loaded =
        BulkLoader(*load.session).loadFile(load.file, toUpperAscii(load.file.stem().string()), options);
  } catch (const KalvixError& e) {
    load.outcome.error = e;
  } catch (...) {
    load.outcome.unexpected = std::current_exception();
  }
  load.session.reset();  // detached before the slot is given back
  load.slot.reset();
}

namespace {
// Loads are known by their file's name: the folder load lists the same
// files by another spelling of the folder.
auto ofFile(const fs::path& file) {
  return [name = file.filename()](const auto& load) { return load.file.filename() == name; };
}
}  // namespace

std::list<EarlyLoads::Load>::iterator EarlyLoads::find(const fs::path& file) {
  std::lock_guard lock(mutex_);
  return std::find_if(loads_.begin(), loads_.end(), ofFile(file));
}

bool EarlyLoads::has(const fs::path& file) const {
  std::lock_guard lock(mutex_);
  return std::any_of(loads_.begin(), loads_.end(), ofFile(file));
}

bool EarlyLoads::empty() const {
  std::lock_guard lock(mutex_);
  return loads_.empty();
}

void EarlyLoads::join(std::list<Load>::iterator load) {
  // A load already waited for is no longer joinable, so a later abandonAll passes over it.
  if (load->thread.joinable()) load->thread.join();
}

void EarlyLoads::abandon(const fs::path& file) {
  const auto load = find(file);
  if (load == loads_.end()) return;
  load->stop.request_stop();
  join(load);
  std::lock_guard lock(mutex_);
  loads_.erase(load);
}

void EarlyLoads::abandonAll() {
  // Takes and releases the mutex itself, so it must come before the lock below; std::mutex is not
  // recursive.
  stopAll();
  std::lock_guard lock(mutex_);
  for (auto load = loads_.begin(); load != loads_.end(); ++load) join(load);
  loads_.clear();
}

void EarlyLoads::stopAll() {
  std::lock_guard lock(mutex_);
  for (Load& load : loads_) load.stop.request_stop();
}

EarlyLoads::Outcome EarlyLoads::wait(const fs::path& file) {
  const auto load = find(file);
  if (load == loads_.end()) {
    Outcome none;
    none.error = stoppedError();
    return none;
  }
  join(load);
  // The load stays listed, so has still finds the file afterwards.
  return load->outcome;
}

}  // namespace kalvix
