#pragma once
// A transaction of one job on one attachment. Statements join it only when
// it is handed to them (Session::execute(transaction, sql), openCursor,
// query, scalar), so a statement one window issues never lands in the
// transaction another job holds open.
//
// It ends exactly once: commit() or rollback(), or a quiet rollback when it
// goes out of scope still open (an exception on the way). A commit the
// engine refuses is rolled back, then reported; a rollback never throws.
//
//   Transaction transaction(session);
//   session.execute(transaction, "delete from EFD_C100 where LOTE_IMPORT = 3");
//   session.execute(transaction, "delete from EFD_C170 where LOTE_IMPORT = 3");
//   transaction.commit();

#include <string>

namespace Firebird {
class ITransaction;
}

namespace kalvix {

class Session;

enum class Isolation {
  ReadCommitted,  // every statement sees the newest committed versions
  Snapshot,       // the whole transaction sees the database as it was at its start
};

struct TransactionOptions {
  bool readOnly = false;
  Isolation isolation = Isolation::ReadCommitted;
  // False ("no wait"): a row another transaction holds fails at once
  // instead of waiting for that transaction to end.
  bool wait = true;
  // Bulk inserts: the engine keeps no undo log for the transaction.
  bool noAutoUndo = false;
};

class Transaction {
 public:
  // Starts the transaction on `session`'s attachment. On a read-only session
  // the transaction is read-only and never waits, whatever `options` says.
  // Throws KalvixError(Database).
  explicit Transaction(Session& session, TransactionOptions options = {});
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Ends it, keeping its work. When the engine refuses (a full disk, a
  // conflict found at commit), the transaction is rolled back and the
  // refusal thrown as KalvixError.
  void commit();
  // Commits its work and stays open for more.
  void commitRetaining();
  // Ends it, undoing its work. Never throws; a no-op once ended.
  void rollback() noexcept;

  bool active() const { return raw_ != nullptr; }
  Session& session() const { return session_; }
  const TransactionOptions& options() const { return options_; }
  // The engine's handle, for code of this folder that prepares statements
  // itself (the bulk loader, the row source). Null once ended.
  Firebird::ITransaction* raw() const { return raw_; }

 private:
  Session& session_;
  TransactionOptions options_;
  Firebird::ITransaction* raw_ = nullptr;
};

}  // namespace kalvix
