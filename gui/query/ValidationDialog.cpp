/*
 * Shows the rows a validation query found and lets the user continue, cancel or export them.
 * Accepting means continue and rejecting means cancel, and the caller reads that answer from the
 * dialog's result. The export runs on a worker through jobs_ with its own copy of the rows, and
 * the answer can be given while it runs.
 */
#include "gui/query/ValidationDialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "core/export/Export.h"
#include "core/queries/QueryRun.h"
#include "gui/common/AutoHeightGrid.h"
#include "gui/common/Text.h"
#include "gui/common/UiMessages.h"
#include "gui/log/LogExportObserver.h"
#include "gui/query/ResultTableModel.h"

namespace kalvix::gui {

ValidationDialog::ValidationDialog(QueryResult rows, ValidationExport exporting, QWidget* parent)
    : QDialog(parent), export_(std::move(exporting)) {
  setObjectName("frmValidacaoConsulta");
  setWindowTitle(QString::fromUtf8(kValidationCaption));

  auto* headline = new QLabel(QString::fromUtf8(kValidationHeadline), this);
  headline->setObjectName("lblTitulo");
  QFont bold = headline->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.25);
  headline->setFont(bold);

  model_ = new ResultTableModel(std::move(rows), this);
  gridSemNCM_ = new AutoHeightGrid(this);
  gridSemNCM_->setObjectName("gridSemNCM");
  gridSemNCM_->setModel(model_);
  gridSemNCM_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  gridSemNCM_->setSelectionBehavior(QAbstractItemView::SelectRows);
  gridSemNCM_->horizontalHeader()->setStretchLastSection(true);
  // Columns as wide as their titles and first rows, within reason.
  gridSemNCM_->resizeColumnsToContents();
  // A column measured at 600 is cut to 420, while one of 90 stays as it is.
  for (int c = 0; c < model_->columnCount(); ++c)
    gridSemNCM_->setColumnWidth(c, std::min(gridSemNCM_->columnWidth(c), 420));

  btnExportar_ = new QPushButton(QStringLiteral("Exportar Excel"), this);
  btnExportar_->setObjectName("btnExportar");
  btnExportar_->setAutoDefault(false);
  btnContinuar_ = new QPushButton(QStringLiteral("Continuar"), this);
  btnContinuar_->setObjectName("btnContinuar");
  btnContinuar_->setAutoDefault(false);
  btnCancelar_ = new QPushButton(QStringLiteral("Cancelar"), this);
  btnCancelar_->setObjectName("btnCancelar");
  // Enter cancels, so a stray key does not let the query go on. The other two buttons give up
  // auto-default so that focus on them does not take this over.
  btnCancelar_->setDefault(true);
  connect(btnContinuar_, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancelar_, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnExportar_, &QPushButton::clicked, this, &ValidationDialog::exportRows);
  // Only the export button follows the job; "Continuar" and "Cancelar" stay usable.
  connect(&jobs_, &JobRunner::busyChanged, this, [this](bool busy) { btnExportar_->setEnabled(!busy); });

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnExportar_);
  buttons->addStretch();
  buttons->addWidget(btnContinuar_);
  buttons->addWidget(btnCancelar_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(headline);
  layout->addWidget(gridSemNCM_, 1);
  layout->addLayout(buttons);
  resize(900, 420);
}

// Joins without asking for a stop, so closing during an export waits for that job to end.
ValidationDialog::~ValidationDialog() { jobs_.wait(); }

void ValidationDialog::exportRows() {
  if (jobs_.busy()) return;
  setCursor(Qt::BusyCursor);
  // The worker reads this copy and not the model, which belongs to the dialog and the UI thread.
  auto rows = std::make_shared<QueryResult>(model_->result());
  ExportOptions options;
  options.openExcel = true;
  options.showProcess = true;
  options.desktop = export_.desktop;
  jobs_.start(
      [folder = export_.folder, logs = export_.logs, rows, options](std::stop_token stop) {
        // The lambda is not mutable, so its captured options are const and the stop token goes
        // into a copy.
        ExportOptions own = options;
        own.stop = stop;
        SilentExportObserver silent;
        std::unique_ptr<LogExportObserver> log;
        // Without log windows the silent observer takes the progress lines.
        if (logs) log = std::make_unique<LogExportObserver>(*logs);
        Exporta_Dataset(folder, *rows, kValidationExportFile, "", log ? static_cast<ExportObserver&>(*log) : silent,
                        own);
      },
      [this](const JobOutcome& outcome) {
        unsetCursor();
        // Only a failure is reported here, and only if there is somewhere to show it;
        // exportFinished follows in either case.
        if (outcome.kind == JobOutcome::Kind::Failed && export_.messages)
          export_.messages->show(qs(outcome.message), QString::fromUtf8(kValidationCaption));
        emit exportFinished();
      });
}

}  // namespace kalvix::gui
