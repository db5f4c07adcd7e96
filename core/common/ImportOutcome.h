#pragma once
// How an import ended, the same for every importer: what the window shows
// last, the error that ended it (the front end writes its prefixes), the
// batch it wrote and the rows each table received.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/common/Error.h"
#include "core/common/StatusRow.h"

namespace kalvix {

enum class OutcomeStatus {
  Succeeded,           // "Concluído com sucesso."
  FinishedWithErrors,  // ran to its end; some row carries an error
  Failed,              // an error ended it early (or it refused to start)
  Stopped,             // the user stopped it; what it wrote is undone
};

struct TableRows {
  std::string table;
  std::int64_t rows = 0;
};

// Where the time of an import went (seconds); filled by the XML imports.
struct ImportTimes {
  double total = 0;
  double read = 0;     // reading the input files
  double scan = 0;     // walking, reading and sorting files, writing blocks
  double convert = 0;  // blocks into staging lines
  double load = 0;     // bulk loads
  double loadWait = 0; // of those, what the import's thread waited for (all of
                       // it, unless blocks load beside the next one's scan)
  double final = 0;    // cancellations and duplicate count
};

struct ImportOutcome {
  OutcomeStatus status = OutcomeStatus::Failed;
  std::string verdict;               // the last text of lblProcessamento
  std::optional<KalvixError> error;  // what ended a failed or stopped import
  std::int64_t batch = 0;            // LOTE_IMPORT written by this import
  std::vector<TableRows> tables;     // rows loaded, table by table, in load order

  // Counts some imports keep (0 or empty for the others).
  std::int64_t files = 0;          // input files read
  std::int64_t documents = 0;      // XML documents converted
  int blocks = 0;                  // XML blocks
  int blockSize = 0;               // files per XML block
  std::vector<std::int64_t> blockDocuments;  // documents converted per block
  std::int64_t duplicates = 0;     // duplicate headers or keys found at the end
  std::int64_t cancellations = 0;  // cancellation keys applied
  std::int64_t notImported = 0;    // entries of the not-imported list
  std::filesystem::path notImportedFile;  // set when that list was written
  int voided = 0;                  // NF-e voided ranges met
  int corrections = 0;             // correction letters met
  std::vector<std::string> missingRegisters;  // registers without a table
  std::vector<std::string> warnings;          // layout warnings (lines too long)
  ImportTimes times;

  std::vector<StatusRow> rows;  // the status grid as it ended

  bool succeeded() const { return status == OutcomeStatus::Succeeded; }
  bool stopped() const { return status == OutcomeStatus::Stopped; }
  void addRows(const std::string& table, std::int64_t count) {
    for (auto& t : tables)
      if (t.table == table) {
        t.rows += count;
        return;
      }
    tables.push_back({table, count});
  }
  std::int64_t rowsOf(const std::string& table) const {
    for (const auto& t : tables)
      if (t.table == table) return t.rows;
    return 0;
  }
  std::int64_t totalRows() const {
    std::int64_t n = 0;
    for (const auto& t : tables) n += t.rows;
    return n;
  }
};

}  // namespace kalvix
