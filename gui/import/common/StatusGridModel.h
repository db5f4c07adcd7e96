#pragma once
// The rows of an import's status grid as a table model: four columns (the
// kind's icon, " Ação", "Status", "Mensagem"). Row indices are the ones
// core's StatusGrid gives, so an event names its row directly.

#include <QAbstractTableModel>
#include <vector>

#include "core/common/StatusRow.h"

namespace kalvix::gui {

class StatusGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { Tipo = 0, Acao = 1, Status = 2, Mensagem = 3 };
  static constexpr int kColumns = 4;
  // The row's StatusKind (as int) on column 0.
  static constexpr int KindRole = Qt::UserRole + 1;

  explicit StatusGridModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // The row at `index` reads `row`; a new index adds the rows up to it.
  void setRow(int index, const StatusRow& row);
  // An empty grid (the start of every import).
  void clear();

  const std::vector<StatusRow>& rows() const { return rows_; }
  // The row's message, empty for none or for a row that does not exist.
  QString message(int row) const;

 private:
  std::vector<StatusRow> rows_;
};

}  // namespace kalvix::gui
