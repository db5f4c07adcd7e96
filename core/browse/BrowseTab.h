#pragma once
// One open table of the browser: its columns, the statement it shows and
// the rows fetched so far, read in packets by a row source on threads of
// their own. No window types: a table model wraps it (rowCount = the
// fetched rows, canFetchMore/fetchMore = the next packet, data = value()).
//
//   BrowseTab tab(session, "EFD_C170", {.fetchAll = false}, [&] { post take() to the UI thread });
//   tab.open();                  // "select * from EFD_C170"
//   ... on the UI thread: tab.take(); then show tab.fetchedRows(), tab.rowCount()
//   tab.refresh(filters);        // the same table with its filters
//
// All calls but the `changed` notice come from the owner's thread. A model
// keeps its own row count and moves it after take() has returned the rows
// added (beginInsertRows over exactly those), and resets around refresh().
// Packets: with fetchAll every row the read delivers is taken; without it
// one packet per fetchMore(), the reader staying `packetsAhead` packets
// ahead so that the next one is usually ready when the grid asks.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/browse/FilterTable.h"
#include "core/db/RowSource.h"

namespace kalvix {

// The message of a fetch that ran out of memory: two lines.
inline constexpr const char* kTooManyRowsMessage =
    "Quantidade de registro excede a memória do computador!\n"
    "Desmarque a opção \"Exibir todos registros e tente novamente ou exporte para o Excel\"";

struct BrowseTabOptions {
  std::size_t packetRows = 100000;  // rows per packet
  // Rows the reader hands over at a time: the first rows show long before
  // the whole first packet is read. 0: whole packets.
  std::size_t sliceRows = 1000;
  bool fetchAll = true;             // "Exibir todos registros": every row, not packet by packet
  std::size_t packetsAhead = 1;     // packets read ahead of the ones taken
  bool countRows = true;            // count the whole result in parallel
  unsigned tableReaders = 0;        // attachments the table read is split over (RowSourceOptions)
};

class BrowseTab {
 public:
  // `table` must come from the database's list of tables. The columns are
  // read at once (throws KalvixError when the table cannot be read);
  // `changed` is called on a worker thread whenever rows, the row count or
  // the end of a read arrive.
  BrowseTab(Session& session, std::string table, BrowseTabOptions options = {},
            std::function<void()> changed = {});
  ~BrowseTab();
  BrowseTab(const BrowseTab&) = delete;
  BrowseTab& operator=(const BrowseTab&) = delete;

  const std::string& table() const { return table_; }
  const std::vector<ColumnInfo>& columns() const { return columns_; }
  const std::string& sql() const { return sql_; }
  const BrowseTabOptions& options() const { return options_; }
  void setFetchAll(bool all) { options_.fetchAll = all; }

  // The table as it stands ("select * from TABLE"), fetched rows dropped.
  // routine: OpenTablePage
  void open();
  // The table with its stored filters; fetched rows and any ordering dropped.
  // routine: RefreshPage
  void refresh(const FilterTable& filters);
  // Reads `sql` instead (any SELECT), on one attachment; open() and
  // refresh() read the table itself, split over several where it pays.
  void openStatement(std::string sql);
  // Stops the read; the rows fetched stay.
  void stop();

  // Moves the rows the read has ready into the fetched rows: all of them
  // with fetchAll, else up to the packets asked for. Returns the rows
  // added. Running out of memory stops the read and sets memoryExceeded().
  std::size_t take();
  // The grid reached the end of the fetched rows.
  bool canFetchMore() const;
  void fetchMore();
  // Waits until the packets asked for (every row with fetchAll), or
  // `atLeast` rows when fewer, are fetched, or the read has ended; for
  // callers without an event loop. Throws KalvixError(Stopped) on a stop.
  void waitFetched(std::stop_token stop, std::int64_t atLeast = INT64_MAX);
  // Waits for the row count (or the end of the read).
  std::optional<std::int64_t> waitRowCount(std::stop_token stop);

  std::int64_t fetchedRows() const { return fetched_; }
  // Rows of the whole result once counted.
  std::optional<std::int64_t> rowCount() const;
  RowSourceStatus status() const { return source_.status(); }
  // Every row of the result is among the fetched rows.
  bool allFetched() const;
  bool memoryExceeded() const { return memoryExceeded_; }

  // Values of fetched row `row` (in the order shown) and column `column`.
  bool isNull(std::int64_t row, std::size_t column) const;
  std::string display(std::int64_t row, std::size_t column) const;
  // The chunk and the row inside it of a shown row.
  std::pair<const RowChunk*, std::size_t> locate(std::int64_t row) const;
  const std::vector<RowChunk>& chunks() const { return chunks_; }

  // Orders the fetched rows by a column, ascending, NULLs first; nothing
  // goes to the database and the next open or refresh drops the order.
  void orderBy(std::size_t column);
  bool ordered() const { return !order_.empty(); }

 private:
  // Drops what the tab holds for a read of `sql`.
  void restart(std::string sql);
  std::int64_t wanted() const;
  void noteChange();
  // Waits up to a slice for the next change of the read.
  void waitChange(std::uint64_t seen);

  std::string table_;
  BrowseTabOptions options_;
  std::vector<ColumnInfo> columns_;
  std::function<void()> changed_;
  std::mutex changeMutex_;
  std::condition_variable change_;
  std::uint64_t changes_ = 0;  // changes of the read seen so far (waits wake on them)
  RowSource source_;
  std::string sql_;
  std::vector<RowChunk> chunks_;
  std::int64_t fetched_ = 0;
  std::int64_t packetsAsked_ = 0;
  std::vector<std::int64_t> order_;  // shown row -> fetched row, when ordered
  bool memoryExceeded_ = false;
};

// "Filtrar": checks the value against the column (KalvixError(Input) with
// what to type instead), stores the filter and reruns the tab with its
// filters. False when all 300 slots are taken: nothing is stored and the
// tab does not change. The window then recomputes its sums (CalcSums).
bool applyFilter(BrowseTab& tab, FilterTable& filters, Filter filter);
// "Limpar Filtro": frees the column's filter and reruns the tab; false
// (and nothing rerun) when the column had none.
bool clearFilter(BrowseTab& tab, FilterTable& filters, const std::string& field);

}  // namespace kalvix
