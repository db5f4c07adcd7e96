/*
 * Keeps a registry of the threads that hold the database, at most one entry per thread, and gives
 * an outermost borrow its own attachment. A borrow enters its shared state in the registry, opens
 * the attachment, then hooks the state's stop source to it; the destructor takes this apart
 * through the lender. A stop travels from the caller's token, or from a holder handle, into that
 * source and on to interrupt() on the attachment. One mutex guards the registry, and another in
 * the state keeps an interrupt from meeting an attachment that is being closed.
 */
#include "core/app/DatabaseBorrow.h"

#include <algorithm>

#include "core/db/Session.h"

namespace kalvix {

struct HolderState {
  std::uint64_t id = 0;
  std::string name;
  std::thread::id thread;
  bool alone = false;
  std::stop_source source;
  std::unique_ptr<Session> session;  // the borrow's attachment
  // What a stop interrupts: the attachment while the borrow lives, nullptr
  // before it is open and after it is released.
  std::mutex mutex;
  Session* running = nullptr;
  std::optional<std::stop_callback<std::function<void()>>> interrupt;
};

namespace {

std::string holderNames(const std::vector<DatabaseHolder>& holders) {
  std::string names;
  for (const auto& holder : holders) names += (names.empty() ? "" : ", ") + holder.name();
  return names;
}

}  // namespace

// ------------------------------------------------------------ DatabaseHolder

const std::string& DatabaseHolder::name() const { return state_->name; }
std::uint64_t DatabaseHolder::id() const { return state_->id; }
std::thread::id DatabaseHolder::thread() const { return state_->thread; }
bool DatabaseHolder::alone() const { return state_->alone; }
bool DatabaseHolder::stopRequested() const { return state_->source.stop_requested(); }
void DatabaseHolder::requestStop() const { state_->source.request_stop(); }

DatabaseBusyError::DatabaseBusyError(std::vector<DatabaseHolder> holders)
    : KalvixError(ErrorKind::Database, kDatabaseBusyMessage + holderNames(holders) + kDatabaseBusyAdvice),
      holders_(std::move(holders)) {}

// ------------------------------------------------------------ DatabaseBorrow

DatabaseBorrow::DatabaseBorrow(DatabaseLender& lender, std::shared_ptr<HolderState> state, bool owner,
                               std::stop_token callerStop)
    : lender_(&lender), state_(std::move(state)), owner_(owner) {
  // A default token has no stop state and gets no link. A token already requested runs the
  // callback right here, so the borrow starts out stopped. The raw pointer holds because state_
  // outlives link_.
  if (callerStop.stop_possible()) {
    HolderState* raw = state_.get();
    link_ = std::make_unique<std::stop_callback<std::function<void()>>>(
        std::move(callerStop), std::function<void()>([raw] { raw->source.request_stop(); }));
  }
}

DatabaseBorrow::DatabaseBorrow(DatabaseBorrow&& other) noexcept
    : lender_(other.lender_), state_(std::move(other.state_)), owner_(other.owner_), link_(std::move(other.link_)) {
  other.owner_ = false;
}

DatabaseBorrow::~DatabaseBorrow() {
  // Dropped first: destroying the callback waits for one running on another thread, so the
  // caller's token reaches nothing once release begins.
  link_.reset();
  if (owner_ && state_) lender_->release(state_);
}

Session& DatabaseBorrow::session() const { return *state_->session; }

std::stop_token DatabaseBorrow::stopToken() const { return state_->source.get_token(); }

// ------------------------------------------------------------ DatabaseLender

DatabaseLender::DatabaseLender(std::function<std::unique_ptr<Session>()> attach) : attach_(std::move(attach)) {}

DatabaseLender::~DatabaseLender() = default;

DatabaseBorrow DatabaseLender::borrow(std::string name, std::stop_token stop, bool alone) {
  const std::thread::id self = std::this_thread::get_id();
  std::shared_ptr<HolderState> state;
  {
    std::lock_guard lock(mutex_);
    // A nested borrow shares the outer state without owning it, so its end releases nothing, but
    // its own stop token still stops the whole job.
    if (const auto own = byThread_.find(self); own != byThread_.end())
      return DatabaseBorrow(*this, own->second, false, std::move(stop));
    std::vector<DatabaseHolder> blocking;
    // A job that runs alone is blocked by whoever is listed; an ordinary one only by a holder that
    // runs alone. Two ordinary jobs thus coexist, while a third asking to run alone is refused
    // with both names.
    for (const auto& [thread, holder] : byThread_)
      if (alone || holder->alone) blocking.emplace_back(holder);
    if (!blocking.empty()) throw DatabaseBusyError(std::move(blocking));
    state = std::make_shared<HolderState>();
    state->id = nextId_++;
    state->name = std::move(name);
    state->thread = self;
    state->alone = alone;
    byThread_.emplace(self, state);
  }
  // Listed from here on; the attachment opens outside the lock (attaching
  // takes a while and other threads may list or borrow meanwhile).
  try {
    auto session = attach_();
    std::lock_guard lock(state->mutex);
    state->session = std::move(session);
    state->running = state->session.get();
  } catch (...) {
    std::lock_guard lock(mutex_);
    // A failed attach must leave the list, or this thread's next borrow would count as nested in a
    // job without an attachment.
    byThread_.erase(self);
    throw;
  }
  HolderState* raw = state.get();
  // Must run without the state's mutex held: if a stop came while attaching, emplace calls this
  // lambda at once, and it locks that mutex.
  state->interrupt.emplace(state->source.get_token(), [raw] {
    std::lock_guard lock(raw->mutex);
    if (raw->running) raw->running->interrupt();
  });
  return DatabaseBorrow(*this, std::move(state), true, std::move(stop));
}

void DatabaseLender::release(const std::shared_ptr<HolderState>& state) {
  {
    std::lock_guard lock(mutex_);
    const auto it = byThread_.find(state->thread);
    if (it != byThread_.end() && it->second == state) byThread_.erase(it);
  }
  {
    std::lock_guard lock(state->mutex);
    state->running = nullptr;
  }
  // Done outside the state's mutex, because the stop it waits for may itself be waiting for that
  // lock. The attachment closes after this, when no interrupt can reach it.
  state->interrupt.reset();  // waits for a stop being delivered on another thread
  state->session.reset();
}

std::vector<DatabaseHolder> DatabaseLender::holders() const {
  std::lock_guard lock(mutex_);
  std::vector<DatabaseHolder> list;
  for (const auto& [thread, holder] : byThread_) list.emplace_back(holder);
  std::sort(list.begin(), list.end(),
            [](const DatabaseHolder& a, const DatabaseHolder& b) { return a.id() < b.id(); });
  return list;
}

Session* DatabaseLender::sessionOfThisThread() const {
  std::lock_guard lock(mutex_);
  const auto it = byThread_.find(std::this_thread::get_id());
  if (it == byThread_.end()) return nullptr;
  std::lock_guard stateLock(it->second->mutex);
  return it->second->session.get();
}

}  // namespace kalvix
