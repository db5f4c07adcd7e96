/*
 * Serves the search records as a three-column table for the query window. Each new filter result
 * replaces the whole list through setRecords, and data reads the cells straight from it.
 */
#include "gui/query/SearchListModel.h"

#include "gui/common/Text.h"

namespace kalvix::gui {

SearchListModel::SearchListModel(QObject* parent) : QAbstractTableModel(parent) {}

// A full reset makes attached views drop their old indexes and selection, so a row number kept
// from before may now mean another record.
void SearchListModel::setRecords(std::vector<SearchRecord> records) {
  beginResetModel();
  records_ = std::move(records);
  endResetModel();
}

int SearchListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(records_.size());
}

int SearchListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant SearchListModel::data(const QModelIndex& index, int role) const {
  // record() does not check its row, so a stale or foreign index has to be stopped here.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  const SearchRecord& r = record(index.row());
  switch (index.column()) {
    case LayoutColumn: return qs(r.layout);
    case ConsultaColumn: return qs(r.consulta);
    case DescricaoColumn: return qs(r.descricao);
  }
  return {};
}

QVariant SearchListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Row headers get no text; the query window hides them anyway.
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
  switch (section) {
    case LayoutColumn: return QStringLiteral("Layout");
    case ConsultaColumn: return QStringLiteral("Consulta");
    case DescricaoColumn: return QString::fromUtf8("Descrição");
  }
  return {};
}

}  // namespace kalvix::gui
