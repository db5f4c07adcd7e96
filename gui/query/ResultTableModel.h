#pragma once
// Rows already fetched (a QueryResult), read-only, for small grids such as
// the rows a validation query found. Numbers align right; NULL is blank.

#include <QAbstractTableModel>

#include "core/db/Session.h"

namespace kalvix::gui {

class ResultTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit ResultTableModel(QueryResult result, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  const QueryResult& result() const { return result_; }

 private:
  QueryResult result_;
};

}  // namespace kalvix::gui
