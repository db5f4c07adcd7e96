#pragma once
// Column sums of the browser: the sum rows of every tab of a window (the
// window's sum list) and their computation, exact to the cent.

#include <stop_token>
#include <string>
#include <vector>

#include "core/browse/FilterTable.h"
#include "core/db/Session.h"

namespace kalvix {

class BrowseTab;

inline constexpr const char* kCannotSumMessage = "Coluna não pode ser somada";

// Integer, decimal and floating columns can be summed; no other kind.
bool canSum(ColumnKind kind);

struct SumRow {
  std::string table;   // the tab's table
  std::string column;  // the summed column
  std::string value;   // the sum as shown ("1.234,56"); empty until computed
};

class SumList {
 public:
  // Adds a sum row for a column of a tab. Throws KalvixError(Input) with
  // kCannotSumMessage for a column that cannot be summed (nothing added).
  // A column already summed keeps its one row; false then.
  bool add(const std::string& table, const ColumnInfo& column);
  // "Limpar Soma" / "Deletar Campo": false when there was no such row.
  bool remove(const std::string& table, const std::string& column);
  // A tab closes: its sum rows go, the other tabs' stay.
  void removeTable(const std::string& table);
  void setValue(const std::string& table, const std::string& column, std::string value);

  // Every row, ordered by table (rows of one table in the order added).
  const std::vector<SumRow>& rows() const { return rows_; }
  std::vector<std::string> columnsOf(const std::string& table) const;
  bool empty() const { return rows_.empty(); }

 private:
  std::vector<SumRow> rows_;
};

// Recomputes the sums of a tab. When the tab fetches every row ("Exibir
// todos registros"), the database adds up the whole filtered table in one
// statement with the tab's conditions; otherwise the totals run over the
// rows fetched so far. Both add exactly (never in floating point) and show
// two decimals. Throws KalvixError (the statement failed, or Stopped).
// routine: CalcSums
void CalcSums(Session& session, const BrowseTab& tab, const FilterTable& filters, SumList& sums,
              std::stop_token stop = {});

// The sums over the tab's fetched rows, one per column named (formatted).
std::vector<std::string> fetchedSums(const BrowseTab& tab, const std::vector<std::string>& columns);
// The sums the database computes over the filtered table (formatted).
std::vector<std::string> databaseSums(Session& session, const std::string& table,
                                      const std::vector<ColumnInfo>& columns, const FilterTable& filters,
                                      const std::vector<std::string>& summed, std::stop_token stop = {});

}  // namespace kalvix
