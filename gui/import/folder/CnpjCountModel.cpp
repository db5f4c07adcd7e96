/*
 * Shows a list of CNPJ counts as a two-column table that the view cannot edit. The whole list is
 * swapped at once by setCounts(), and data() reads it by row: the CNPJ as text on the left, the
 * quantity as a number on the right.
 */
#include "gui/import/folder/CnpjCountModel.h"

#include "gui/common/Text.h"

namespace kalvix::gui {

CnpjCountModel::CnpjCountModel(QObject* parent) : QAbstractTableModel(parent) {}

int CnpjCountModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(counts_.size());
}

int CnpjCountModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant CnpjCountModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const CnpjCount& row = counts_[static_cast<std::size_t>(index.row())];
  if (role == Qt::TextAlignmentRole)
    return static_cast<int>(index.column() == 1 ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
  if (role != Qt::DisplayRole) return {};
  return index.column() == 0 ? QVariant(qs(row.CNPJ)) : QVariant(row.QTD);
}

QVariant CnpjCountModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section == 0) return QString::fromUtf8("CNPJs");
  if (section == 1) return QString::fromUtf8("Qtd");
  return {};
}

// The reset tells attached views to drop their old indices and read everything again, so the list
// can shrink or become empty without a view still asking for rows past its end.
void CnpjCountModel::setCounts(std::vector<CnpjCount> counts) {
  beginResetModel();
  counts_ = std::move(counts);
  endResetModel();
}

}  // namespace kalvix::gui
