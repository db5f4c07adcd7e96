#pragma once
// The import journal: every import batch is written to IMPORT_JOURNAL as
// open before anything of it reaches the register tables, and closed in
// one commit after its last load. Batch numbers come from one database
// sequence shared by every layout, so a number is never given twice,
// whatever the layout's tables hold.
//
// While its import runs, an open entry is held: a transaction of the
// import's attachment (the lease) keeps the entry's row locked, and closing
// or undoing the import happens in that same transaction. An open entry
// nobody holds belongs to an import that was killed, lost power or lost
// its server: its rows are deleted when the data folder is next opened. On
// a server shared by several clients this tells a dead import from one
// another client is still running, whoever that client is: the engine ends
// a lost attachment's transactions, and with them its locks.
//
// The lease also holds the layout (IMPORT_LOCK): an import numbers its
// parent keys after the greatest stored ones, so two imports of one layout
// at once, from two clients of a server, would give the same keys; the
// second waits until the first ends.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kalvix {

class DataModule;
class Session;
class Transaction;

inline constexpr const char* kJournalTable = "IMPORT_JOURNAL";
inline constexpr const char* kBatchSequence = "GEN_LOTE_IMPORT";
inline constexpr const char* kLayoutLockTable = "IMPORT_LOCK";

// Creates the journal table, the layout lock table and the batch sequence
// when the database lacks them (databases made before the journal existed),
// the sequence starting after the greatest batch stored in any layout.
// Cheap when they exist.
void ensureJournal(Session& session);

// The next batch number of the shared sequence (never reused, also when an
// import takes one and fails).
std::int64_t nextBatchNumber(Session& session);

class ImportJournal {
 public:
  // `layout` is the table prefix the batch's rows live under ("EFD",
  // "EPC", "ECD", "ECF", "NFE_", "CTE_", "SINTEGRA").
  ImportJournal(DataModule& module, std::string layout);
  // An import that neither closed nor undid its batches (an exception on the
  // way out) is undone here.
  ~ImportJournal();
  ImportJournal(const ImportJournal&) = delete;
  ImportJournal& operator=(const ImportJournal&) = delete;

  // Holds the layout for this import, waiting (and saying so through the
  // module's messages) while another import of it runs on the database.
  // openBatch holds it first; an importer that reads the greatest stored
  // keys before its first batch calls this before it reads them. A stop
  // of the job's attachment ends the wait (KalvixError Stopped).
  void holdLayout();
  // Takes the next batch number and records it as open (committed at once,
  // then held by this import). `source` is the user's file or folder the
  // batch comes from.
  std::int64_t openBatch(const std::string& source);
  // Marks every open batch of this import closed in one commit, lets the
  // layout go and writes the database to disk, so that a success reported
  // afterwards survives a power cut.
  void close();
  // The transaction the import's last changes run in (the lease that holds
  // its entries and its layout), so that they and the closing are one
  // commit: a stop or a kill before it leaves none of them. Rolling it back
  // undoes those changes; undo() and close() then take a new one.
  Transaction& finalTransaction();
  // Closes the batches inside finalTransaction() and commits it, with the
  // same guarantees as close(). Ended (rolled back), the batches are closed
  // in a transaction of their own.
  void close(Transaction& finalTransaction);
  // Deletes every row of the open batches from the layout's tables and
  // marks them undone, in one transaction; lets the layout go. Returns the
  // batches undone.
  std::vector<std::int64_t> undo();

  bool pending() const { return !batches_.empty(); }
  // Whether this import holds its layout now. Until it does, the data
  // folder's staging files of the layout may be another import's.
  bool holdsLayout() const;
  const std::vector<std::int64_t>& batches() const { return batches_; }
  // The source recorded for a batch number (as text, the way a staging line
  // carries it); empty when unknown.
  std::string sourceOf(std::string_view batch) const;

 private:
  // The transaction that holds this import's entries and its layout, made on
  // first use on the calling thread's attachment.
  Transaction& lease();
  void releaseLease() noexcept;

  DataModule& module_;
  std::string layout_;
  std::unique_ptr<Transaction> lease_;
  bool holdsLayout_ = false;
  bool finalChanges_ = false;  // the lease carries the import's last changes
  std::vector<std::int64_t> batches_;
  std::vector<std::pair<std::int64_t, std::string>> sources_;
};

// Holds, in `transaction` (a no-wait one), the layout the clearing prefix
// `tpTable` names ("EFD" holds what the imports of "EFD_" hold) for as
// long as the transaction lives, so that no import of it starts before the
// deletions end. An import of it running now (a job of this program or
// another client of a server database) is storing rows that a deletion
// would take from under it, or that would follow it: KalvixError(Database)
// then, and nothing may be deleted.
void holdLayoutToClear(Transaction& transaction, const std::string& tpTable);

struct UnfinishedImport {
  std::int64_t batch = 0;
  std::string layout;
  std::string source;
};

struct RecoveryReport {
  std::vector<UnfinishedImport> undone;
  std::vector<std::string> rebuiltIndexes;
  std::size_t running = 0;  // open batches an import still holds (another client's)
};

// routine: recovery of unfinished imports. Undoes every batch left open
// that no import holds, and rebuilds every index left inactive (a load
// killed while its indexes were switched off) unless some import is still
// running. Runs when the data folder is opened, before any other work;
// tells `module.messages()` what it did.
RecoveryReport recoverUnfinishedImports(DataModule& module);

// Deletes the rows of `batch` from every table of `layout` that has a
// batch column, and marks the journal entry undone, in one transaction
// (its own, or `transaction`, left open for the caller to commit).
void undoBatch(Session& session, const std::string& layout, std::int64_t batch);
void undoBatch(Transaction& transaction, const std::string& layout, std::int64_t batch);

}  // namespace kalvix
