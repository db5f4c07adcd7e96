#include "gui/query/ParameterDialog.h"

#include <QAbstractItemDelegate>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/common/Error.h"
#include "gui/common/Text.h"
#include "gui/common/UiMessages.h"

namespace kalvix::gui {

namespace {

constexpr int kVisibleRowsAtMost = 12;

}  // namespace

ParameterDialog::ParameterDialog(ParametroConsulta dialog, UiMessages& messages, QWidget* parent)
    : QDialog(parent), dialog_(std::move(dialog)), messages_(messages) {
  setObjectName("frmParametroConsulta");
  setWindowTitle(QString::fromUtf8(kParameterDialogCaption));

  const auto& scanned = dialog_.rows();
  grid_ = new QTableWidget(static_cast<int>(scanned.size()), 2, this);
  grid_->setObjectName("StringGrid");
  // The title row stays blank: the names say what each value is.
  grid_->setHorizontalHeaderLabels({QString(), QString()});
  grid_->verticalHeader()->hide();
  grid_->verticalHeader()->setDefaultSectionSize(kParameterRowHeight);
  grid_->horizontalHeader()->setDefaultSectionSize(kParameterValueWidth);
  grid_->setColumnWidth(0, kParameterNameWidth);
  grid_->setColumnWidth(1, kParameterValueWidth);
  grid_->horizontalHeader()->setStretchLastSection(true);
  grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  // Not on a change of the current cell: showing the dialog opens the
  // editor on the first value itself.
  grid_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                         QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
  for (int r = 0; r < grid_->rowCount(); ++r) {
    // The names are the markers' own: an edited name would leave its
    // markers in the statement, so only the values can be typed.
    auto* name = new QTableWidgetItem(qs(scanned[static_cast<std::size_t>(r)].name));
    name->setFlags(Qt::ItemIsEnabled);
    grid_->setItem(r, 0, name);
    grid_->setItem(r, 1, new QTableWidgetItem(QString()));
  }
  const int shownRows = std::min(std::max(grid_->rowCount(), 1), kVisibleRowsAtMost);
  grid_->setMinimumSize(kParameterNameWidth + kParameterValueWidth + 2 * grid_->frameWidth() + 4,
                        grid_->horizontalHeader()->sizeHint().height() + shownRows * kParameterRowHeight +
                            2 * grid_->frameWidth() + 2);

  btnSalvar_ = new QPushButton(QStringLiteral("Continuar"), this);
  btnSalvar_->setObjectName("btnSalvar");
  btnSalvar_->setDefault(true);
  btnCancelar_ = new QPushButton(QStringLiteral("Cancelar"), this);
  btnCancelar_->setObjectName("dxButton2");
  btnCancelar_->setAutoDefault(false);
  connect(btnSalvar_, &QPushButton::clicked, this, &ParameterDialog::continuar);
  connect(btnCancelar_, &QPushButton::clicked, this, &ParameterDialog::cancelar);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnSalvar_);
  buttons->addWidget(btnCancelar_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(grid_);
  layout->addLayout(buttons);
}

std::vector<ParameterRow> ParameterDialog::rows() const {
  std::vector<ParameterRow> rows = dialog_.rows();
  for (int r = 0; r < grid_->rowCount() && r < static_cast<int>(rows.size()); ++r)
    rows[static_cast<std::size_t>(r)].value = utf8(grid_->item(r, 1)->text());
  return rows;
}

void ParameterDialog::setValue(int row, const QString& value) {
  if (QTableWidgetItem* item = grid_->item(row, 1)) item->setText(value);
}

void ParameterDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (grid_->rowCount() == 0) return;
  grid_->setFocus();
  grid_->setCurrentCell(0, 1);
  grid_->editItem(grid_->item(0, 1));
}

// What is still in the cell editor counts as typed.
void ParameterDialog::commitEditor() {
  if (auto* editor = grid_->viewport()->findChild<QLineEdit*>()) {
    if (editor->isVisible()) emit grid_->itemDelegate()->commitData(editor);
  }
}

void ParameterDialog::continuar() {
  commitEditor();
  // The values are tried on a copy: a value a marker cannot take is
  // refused here, while the user can still correct it.
  ParametroConsulta trial = dialog_;
  trial.rows() = rows();
  try {
    trial.ApplyParameters();
  } catch (const KalvixError& e) {
    messages_.show(qs(describe(e)), QString::fromUtf8(kParameterDialogCaption));
    for (int r = 0; r < grid_->rowCount(); ++r)
      if (qs(e.message()).contains("\"" + grid_->item(r, 0)->text() + "\"")) {
        const auto* editor = grid_->viewport()->findChild<QLineEdit*>();
        const bool editingThere = editor && editor->isVisible() && grid_->currentRow() == r;
        grid_->setCurrentCell(r, 1);
        if (!editingThere) grid_->editItem(grid_->item(r, 1));
        break;
      }
    return;
  }
  how_ = ParameterDialogResult::Continue;
  accept();
}

void ParameterDialog::cancelar() {
  how_ = ParameterDialogResult::Cancel;
  QDialog::reject();
}

void ParameterDialog::reject() {
  // The close box and Esc: the query keeps its text, markers included.
  how_ = ParameterDialogResult::Close;
  QDialog::reject();
}

}  // namespace kalvix::gui
