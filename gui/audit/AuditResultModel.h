#pragma once
// The checks of a pack's run as they finish: number, group, name, status
// ("Executada", "Ignorada", "Falhou"), findings, what a check that ran read
// ("Caso", "Base toda"...) and the validation's words or the error. Read-only; rows are only appended (or all cleared).

#include <QAbstractTableModel>
#include <vector>

#include "core/queries/AuditPack.h"

namespace kalvix::gui {

class AuditResultModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column {
    NumberColumn,
    GroupColumn,
    NameColumn,
    StatusColumn,
    FindingsColumn,
    ScopeColumn,  // what a check that ran read: the case's files, or more
    MessageColumn,
    ColumnCount
  };

  explicit AuditResultModel(QObject* parent = nullptr);

  void clear();
  void append(std::size_t index, AuditCheckOutcome outcome);
  const AuditCheckOutcome& outcome(int row) const { return rows_[static_cast<std::size_t>(row)].outcome; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  struct Row {
    std::size_t index;  // the check's number in its pack, from 1
    AuditCheckOutcome outcome;
  };
  std::vector<Row> rows_;
};

}  // namespace kalvix::gui
