#pragma once
// The search list of the query window: one row per catalogue entry that
// the typed text finds, with the columns "Layout", "Consulta" and
// "Descrição". Read-only.

#include <QAbstractTableModel>
#include <vector>

#include "core/queries/SearchList.h"

namespace kalvix::gui {

inline constexpr int kSearchLayoutWidth = 119;
inline constexpr int kSearchConsultaWidth = 215;
inline constexpr int kSearchDescricaoWidth = 567;

class SearchListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { LayoutColumn, ConsultaColumn, DescricaoColumn, ColumnCount };

  explicit SearchListModel(QObject* parent = nullptr);

  void setRecords(std::vector<SearchRecord> records);
  const std::vector<SearchRecord>& records() const { return records_; }
  const SearchRecord& record(int row) const { return records_[static_cast<std::size_t>(row)]; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  std::vector<SearchRecord> records_;
};

}  // namespace kalvix::gui
