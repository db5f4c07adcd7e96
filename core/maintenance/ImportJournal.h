#pragma once
// The import journal: every import batch is written to IMPORT_JOURNAL as
// open before anything of it reaches the register tables, and closed in
// one commit after its last load. An entry still open when the data folder
// is next opened belongs to an import that was killed or lost power: its
// rows are deleted then, before anything else runs. Batch numbers come
// from one database sequence shared by every layout, so a number is never
// given twice, whatever the layout's tables hold.
//
// The entries of one import live and end together; a later job API can
// give the journal its own transaction without changing the table.

#include <cstdint>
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

// Creates the journal table and the batch sequence when the database lacks
// them (databases made before the journal existed), the sequence starting
// after the greatest batch stored in any layout. Cheap when both exist.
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

  // Takes the next batch number and records it as open (committed at once).
  // `source` is the user's file or folder the batch comes from.
  std::int64_t openBatch(const std::string& source);
  // Marks every open batch of this import closed in one commit and writes
  // the database to disk, so that a success reported afterwards survives
  // a power cut.
  void close();
  // The same inside `transaction` (on this thread's session), committed
  // here: the import's last changes and its closing are one commit, so a
  // stop or a kill before it leaves none of them. A transaction already
  // ended closes the batches in one of its own.
  void close(Transaction& transaction);
  // Deletes every row of the open batches from the layout's tables and
  // marks them undone, in one transaction. Returns the batches undone.
  std::vector<std::int64_t> undo();

  bool pending() const { return !batches_.empty(); }
  const std::vector<std::int64_t>& batches() const { return batches_; }
  // The source recorded for a batch number (as text, the way a staging line
  // carries it); empty when unknown.
  std::string sourceOf(std::string_view batch) const;

 private:
  DataModule& module_;
  std::string layout_;
  std::vector<std::int64_t> batches_;
  std::vector<std::pair<std::int64_t, std::string>> sources_;
};

struct UnfinishedImport {
  std::int64_t batch = 0;
  std::string layout;
  std::string source;
};

struct RecoveryReport {
  std::vector<UnfinishedImport> undone;
  std::vector<std::string> rebuiltIndexes;
};

// routine: recovery of unfinished imports. Undoes every batch left open
// and rebuilds every index left inactive (a load killed while its indexes
// were switched off). Runs when the data folder is opened, before any
// other work; tells `module.messages()` what it did. On a server database
// (shared with other programs) it only makes sure the journal exists.
RecoveryReport recoverUnfinishedImports(DataModule& module);

// Deletes the rows of `batch` from every table of `layout` that has a
// batch column, and marks the journal entry undone, in one transaction.
void undoBatch(Session& session, const std::string& layout, std::int64_t batch);

}  // namespace kalvix
