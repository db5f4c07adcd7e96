#pragma once
// The rows of one browser tab as a Qt table model over core's BrowseTab.
//
// The model keeps its own row count: rows reach the view only through
// beginInsertRows over exactly what BrowseTab::take() returned, and every
// new statement (refresh, filter, ordering) is a model reset. The tab's
// `changed` notice arrives on a reader thread; it only posts one pending
// notice to the UI thread and never waits.

#include <QAbstractTableModel>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/browse/BrowseTab.h"
#include "core/browse/FilterTable.h"

namespace kalvix::gui {

class BrowseTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  // Reads the table's columns at once (KalvixError when the table cannot
  // be read); rows come after open() or refresh().
  BrowseTableModel(Session& session, const std::string& table, BrowseTabOptions options,
                   QObject* parent = nullptr);
  ~BrowseTableModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

  const std::string& table() const { return tab_->table(); }
  const std::vector<ColumnInfo>& columns() const { return tab_->columns(); }
  BrowseTab& tab() { return *tab_; }
  const BrowseTab& tab() const { return *tab_; }

  // "select * from TABLE": no filter marks.
  void open(bool fetchAll);
  // The table with its stored filters; the titles take their marks.
  void refresh(const FilterTable& filters, bool fetchAll);
  // "Filtrar" / "Limpar Filtro" through core, the model reset around them.
  // Throws what applyFilter throws (the model stays as it was).
  bool applyFilter(FilterTable& filters, Filter filter, bool fetchAll);
  bool clearFilter(FilterTable& filters, const std::string& field, bool fetchAll);
  // "Ordenar": the fetched rows by one column, nothing sent to the database.
  void orderBy(int column);

  // The filter shown in a column's title (nullptr: none).
  const Filter* filterOf(const std::string& field) const;
  // The column's title: "NAME", "NAME * value" or "NAME = value".
  QString title(int column) const;

  // The first packet (every row with "Exibir todos registros") is still
  // being read.
  bool loading() const { return loading_; }
  // Rows shown so far.
  qint64 fetched() const { return rows_; }

 signals:
  // Rows arrived, the read ended or the loading state changed.
  void statusChanged();
  // The read failed (the engine's text) or ran out of memory (two-line
  // message); once per read.
  void readFailed(const QString& message);

 private:
  void onChanged();  // on the UI thread, after a notice from the reader
  void takeRows();
  // Tells the view of `added` rows the tab now holds past the ones it knew.
  void insertFetched(qint64 added);
  void updateLoading();
  template <typename Change>
  auto resetAround(bool newRead, Change&& change);

  // Declared before the tab: the reader threads the tab joins on
  // destruction may still raise this flag.
  std::atomic<bool> notified_{false};
  std::unique_ptr<BrowseTab> tab_;
  std::vector<Filter> shown_;  // the filters the titles show
  qint64 rows_ = 0;            // rows the view knows
  qint64 askedRows_ = 0;       // rows of the packets asked for (packet mode)
  bool loading_ = false;
  bool failureShown_ = false;
  // Between beginInsertRows and endInsertRows: whoever listens to them
  // (Qt's model tester does) may ask for more rows right then, and a second
  // insertion inside the first would break the view's count; the request
  // is taken up once the insertion has ended.
  bool inserting_ = false;
  bool fetchDeferred_ = false;
};

}  // namespace kalvix::gui
