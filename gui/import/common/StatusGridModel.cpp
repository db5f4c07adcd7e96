/*
 * Serves a growing list of status rows to a table view: rows are written through setRow() and
 * clear(), and the view reads them back through data(). Each change is announced with the matching
 * model signal, which is what makes an attached view repaint or scroll. Column 0 carries no text,
 * only an icon, a tooltip and the kind number, while the other three give the row's strings.
 */
#include "gui/import/common/StatusGridModel.h"

#include "gui/common/Text.h"
#include "gui/import/common/StatusIcons.h"

namespace kalvix::gui {
namespace {

// A row added only to reach a later index has nothing to show, not even
// an icon.
bool blank(const StatusRow& row) { return row.acao.empty() && row.status.empty() && row.mensagem.empty(); }

}  // namespace

StatusGridModel::StatusGridModel(QObject* parent) : QAbstractTableModel(parent) {}

int StatusGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int StatusGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant StatusGridModel::data(const QModelIndex& index, int role) const {
  // Invalid or foreign indices end here, so the lookup below stays within rows_.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const StatusRow& row = rows_[static_cast<std::size_t>(index.row())];
  if (index.column() == Tipo) {
    if (blank(row)) return {};
    switch (role) {
      case Qt::DecorationRole: return statusIcon(row.kind);
      case Qt::ToolTipRole: return statusKindName(row.kind);
      case KindRole: return static_cast<int>(row.kind);
      default: return {};
    }
  }
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  switch (index.column()) {
    case Acao: return qs(row.acao);
    case Status: return qs(row.status);
    case Mensagem: return qs(row.mensagem);
    default: return {};
  }
}

QVariant StatusGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case Tipo: return QString();
    case Acao: return QString::fromUtf8(" Ação");
    case Status: return QString::fromUtf8("Status");
    case Mensagem: return QString::fromUtf8("Mensagem");
    default: return {};
  }
}

// Replaces a row in place, or grows the list to reach a later index. With 2 rows, index 5
// announces rows 2 to 5 and leaves 2 to 4 blank. The new row is filled before endInsertRows(), so
// a view that reacts to the insertion already reads its text. Negative indices are ignored.
void StatusGridModel::setRow(int index, const StatusRow& row) {
  if (index < 0) return;
  const auto at = static_cast<std::size_t>(index);
  if (at >= rows_.size()) {
    beginInsertRows({}, static_cast<int>(rows_.size()), index);
    rows_.resize(at + 1);
    rows_[at] = row;
    endInsertRows();
    return;
  }
  rows_[at] = row;
  emit dataChanged(this->index(index, 0), this->index(index, kColumns - 1));
}

void StatusGridModel::clear() {
  if (rows_.empty()) return;
  beginResetModel();
  rows_.clear();
  endResetModel();
}

QString StatusGridModel::message(int row) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
  return qs(rows_[static_cast<std::size_t>(row)].mensagem);
}

}  // namespace kalvix::gui
