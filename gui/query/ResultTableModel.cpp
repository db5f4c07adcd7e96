/*
 * Shows a fetched QueryResult as a flat table: the model owns the rows from construction and does
 * not change them, so it needs no change signals.
 */
#include "gui/query/ResultTableModel.h"

#include "gui/common/Text.h"

namespace kalvix::gui {

ResultTableModel::ResultTableModel(QueryResult result, QObject* parent)
    : QAbstractTableModel(parent), result_(std::move(result)) {}

int ResultTableModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a cell, and cells have no children.
  return parent.isValid() ? 0 : static_cast<int>(result_.rows.size());
}

int ResultTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(result_.columns.size());
}

QVariant ResultTableModel::data(const QModelIndex& index, int role) const {
  // Past this check the row and column are within the result, so the lookups below need no further
  // range test.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const auto column = static_cast<std::size_t>(index.column());
  const auto& row = result_.rows[static_cast<std::size_t>(index.row())];
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
    // A short row (never from the engine) shows blanks rather than reading past its end.
    if (column >= row.size() || !row[column]) return QString();
    return qs(*row[column]);
  }
  // Alignment follows the column's type, so a NULL in a numeric column still counts as
  // right-aligned.
  if (role == Qt::TextAlignmentRole)
    return QVariant::fromValue(result_.columns[column].numeric() ? Qt::AlignRight | Qt::AlignVCenter
                                                                 : Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

QVariant ResultTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  // Rows are numbered from 1: section 0 shows 1.
  if (orientation == Qt::Vertical) return section + 1;
  if (section < 0 || section >= columnCount()) return {};
  return qs(result_.columns[static_cast<std::size_t>(section)].name);
}

}  // namespace kalvix::gui
