#pragma once
// Who holds the database. A job that works on the database from a thread
// of its own borrows it under a name the user knows ("Importação EFD",
// "Exportação", "Limpeza de dados"): for as long as the borrow lives the
// thread has an attachment of its own (DataModule::session() on that thread
// returns it), the name is listed among the holders a window can show, and
// the holder can be asked to stop (its stop token is requested and the
// statement its attachment runs is interrupted).
//
//   auto borrow = module.borrow("Importação EFD", stop);
//   Session& session = module.session();      // the borrow's attachment
//   ... throwIfStopped(borrow.stopToken()) where progress is reported ...
//
// Jobs that must run alone (clearing, removal of repeated imports) borrow
// with borrowAlone: refused with DatabaseBusyError while anyone else holds
// the database, and while they run every other borrow is refused the same
// way. A borrow taken on a thread that already holds one is part of that
// job: it shares its attachment and its stop, and checks nothing.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/common/Error.h"

namespace kalvix {

class Session;

inline constexpr const char* kDatabaseBusyMessage = "O banco de dados está em uso por: ";
inline constexpr const char* kDatabaseBusyAdvice = ". Aguarde ou interrompa.";

struct HolderState;

// One holder as a window lists it. A copy stays valid after the holder has
// ended (asking it to stop then does nothing).
class DatabaseHolder {
 public:
  explicit DatabaseHolder(std::shared_ptr<HolderState> state) : state_(std::move(state)) {}
  const std::string& name() const;
  std::uint64_t id() const;
  std::thread::id thread() const;
  bool alone() const;
  bool stopRequested() const;
  // Requests the holder's stop token and interrupts the statement its
  // attachment is running. Safe from any thread.
  void requestStop() const;

 private:
  std::shared_ptr<HolderState> state_;
};

// Another job holds the database: the message names the holders, and the
// window can offer to stop them.
class DatabaseBusyError : public KalvixError {
 public:
  explicit DatabaseBusyError(std::vector<DatabaseHolder> holders);
  const std::vector<DatabaseHolder>& holders() const { return holders_; }

 private:
  std::vector<DatabaseHolder> holders_;
};

class DatabaseLender;

// The borrow itself: move-only, released when it goes out of scope (the
// attachment closes, the name leaves the list).
class DatabaseBorrow {
 public:
  DatabaseBorrow(DatabaseBorrow&& other) noexcept;
  DatabaseBorrow& operator=(DatabaseBorrow&&) = delete;
  DatabaseBorrow(const DatabaseBorrow&) = delete;
  ~DatabaseBorrow();

  Session& session() const;
  // Requested when the caller's token is, or when a window asks the
  // holder to stop.
  std::stop_token stopToken() const;
  DatabaseHolder holder() const { return DatabaseHolder(state_); }

 private:
  friend class DatabaseLender;
  DatabaseBorrow(DatabaseLender& lender, std::shared_ptr<HolderState> state, bool owner,
                 std::stop_token callerStop);

  DatabaseLender* lender_;
  std::shared_ptr<HolderState> state_;
  bool owner_;  // false for a borrow nested in one of the same thread
  // The caller's stop passes to the holder's.
  std::unique_ptr<std::stop_callback<std::function<void()>>> link_;
};

// The registry of holders of one database; DataModule owns one.
class DatabaseLender {
 public:
  // `attach` opens a new attachment (with the module's settings).
  explicit DatabaseLender(std::function<std::unique_ptr<Session>()> attach);
  ~DatabaseLender();

  DatabaseBorrow borrow(std::string name, std::stop_token stop, bool alone);
  std::vector<DatabaseHolder> holders() const;
  // The attachment the calling thread borrowed; nullptr when it holds none.
  Session* sessionOfThisThread() const;

 private:
  friend class DatabaseBorrow;
  void release(const std::shared_ptr<HolderState>& state);

  std::function<std::unique_ptr<Session>()> attach_;
  mutable std::mutex mutex_;
  std::map<std::thread::id, std::shared_ptr<HolderState>> byThread_;
  std::uint64_t nextId_ = 1;
};

}  // namespace kalvix
