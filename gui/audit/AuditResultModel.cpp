/*
 * Holds the outcome of each finished check as one table row and turns it into text, alignment and
 * colour on request. Rows enter through append() and leave together through clear(), both of which
 * announce the change so attached views stay in step. data() works everything out from the stored
 * outcome on each call, so nothing derived is kept that could go stale.
 */
#include "gui/audit/AuditResultModel.h"

#include <QColor>

#include "core/queries/CatalogueGroups.h"
#include "gui/common/Text.h"

namespace kalvix::gui {

AuditResultModel::AuditResultModel(QObject* parent) : QAbstractTableModel(parent) {}

void AuditResultModel::clear() {
  beginResetModel();
  rows_.clear();
  endResetModel();
}

// The new row's position is taken before the insertion is announced, since rowCount() grows with
// push_back. `index` is only the number shown to the user and plays no part in where the row goes.
void AuditResultModel::append(std::size_t index, AuditCheckOutcome outcome) {
  const int row = rowCount();
  beginInsertRows({}, row, row);
  rows_.push_back({index, std::move(outcome)});
  endInsertRows();
}

int AuditResultModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

// ColumnCount stands last in the enum, so a column added before it is counted here, but it still
// needs its own case in data() and headerData().
int AuditResultModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant AuditResultModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const Row& row = rows_[static_cast<std::size_t>(index.row())];
  const AuditCheckOutcome& o = row.outcome;
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
    switch (index.column()) {
      case NumberColumn: return static_cast<qulonglong>(row.index);
      case GroupColumn: {
        // A leading '@' is dropped for the lookup only: "@X" is looked up as "X", and if that has
        // no name the cell shows "@X" as stored.
        const std::string code = !o.layout.empty() && o.layout[0] == '@' ? o.layout.substr(1) : o.layout;
        const std::string name = result_pesquisa(code);
        return qs(name.empty() ? o.layout : name);
      }
      case NameColumn: return qs(o.consulta);
      case StatusColumn: return QString::fromUtf8(auditStatusText(o.status));
      // A check that did not run gets an empty cell rather than 0, so it can't be mistaken for one
      // that ran and found nothing.
      case FindingsColumn: return o.status == AuditStatus::Run ? QVariant(static_cast<qlonglong>(o.findings)) : QVariant();
      case ScopeColumn: return o.status == AuditStatus::Run ? QString::fromUtf8(auditCheckScopeText(o.scope)) : QString();
      case MessageColumn: return qs(o.message);
    }
    return {};
  }
  if (role == Qt::TextAlignmentRole && (index.column() == NumberColumn || index.column() == FindingsColumn))
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  // A check that read more than the case's files is worth a second look.
  if (role == Qt::ForegroundRole && index.column() == ScopeColumn && o.status == AuditStatus::Run &&
      o.scope != AuditCheckScope::Case)
    return QColor(190, 120, 0);
  if (role == Qt::ForegroundRole && index.column() == StatusColumn) {
    if (o.status == AuditStatus::Failed) return QColor(200, 40, 40);
    if (o.status == AuditStatus::Skipped) return QColor(190, 120, 0);
  }
  return {};
}

QVariant AuditResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
  switch (section) {
    case NumberColumn: return QString::fromUtf8("Nº");
    case GroupColumn: return QStringLiteral("Grupo");
    case NameColumn: return QStringLiteral("Consulta");
    case StatusColumn: return QString::fromUtf8("Situação");
    case FindingsColumn: return QStringLiteral("Achados");
    case ScopeColumn: return QStringLiteral("Escopo");
    case MessageColumn: return QStringLiteral("Mensagem");
  }
  return {};
}

}  // namespace kalvix::gui
