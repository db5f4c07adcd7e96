/*
 * Lets the user choose all layouts, one layout or one import batch, asks for confirmation and
 * deletes on a worker. Two runners share the window: jobs_ deletes and batchJobs_ reads the batch
 * list, and updateChoices enables the controls from the busy state of both. A new layout goes
 * through loadBatches to showBatches. execute copies the choice out of the widgets, asks, and
 * starts the worker, whose finish handler reports the outcome and reads the batches again.
 */
#include "gui/maintenance/ClearingWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>
#include <memory>

#include "core/app/DataModule.h"
#include "core/common/Error.h"
#include "core/common/MessageSink.h"
#include "gui/common/Text.h"
#include "gui/common/UiMessages.h"
#include "gui/log/LogView.h"
#include "gui/maintenance/LayoutBatches.h"

namespace kalvix::gui {

namespace {

constexpr int kWindowWidth = 520;
constexpr const char* kWorking = "Apagando os dados, aguarde...";
constexpr const char* kReadingBatches = "Lendo os lotes...";
constexpr const char* kIrreversible = "Essa operação não pode ser revertida.";

}  // namespace

// The caller owns the box even when it has a parent, and must release it before that parent is
// destroyed. With No as the default, Enter on a freshly opened box deletes nothing.
std::unique_ptr<QMessageBox> clearingQuestionBox(const QString& text, QWidget* parent) {
  auto box = std::make_unique<QMessageBox>(QMessageBox::Warning, QString::fromUtf8(kClearingCaption), text,
                                           QMessageBox::Yes | QMessageBox::No, parent);
  box->button(QMessageBox::Yes)->setText(QString::fromUtf8("&Sim"));
  box->button(QMessageBox::No)->setText(QString::fromUtf8("&Não"));
  box->setDefaultButton(QMessageBox::No);
  return box;
}

// clearAll wins over a batch, and a batch over the whole layout. The number is filled in before
// the name, so a name that holds a percent marker cannot catch it: batch 12 of layout X reads
// "Será apagado o lote 12 de "X"", then come the working tables and the warning.
QString clearingQuestion(bool clearAll, const QString& layout, std::optional<std::int64_t> batch) {
  QString what;
  if (clearAll)
    what = QString::fromUtf8("Serão apagados todos os dados importados de todos os layouts");
  else if (batch)
    what = QString::fromUtf8("Será apagado o lote %1 de \"%2\"").arg(*batch).arg(layout);
  else
    what = QString::fromUtf8("Serão apagados todos os dados importados de \"%1\"").arg(layout);
  return what + QString::fromUtf8(", e as tabelas de trabalho (TB_LANC_A, TB_LANC_B e TB_MEM_CALC_PC). ") +
         QString::fromUtf8(kIrreversible) + QString::fromUtf8("\n\nDeseja continuar?");
}

ClearingWindow::ClearingWindow(ShellContext context, QWidget* parent)
    : GuardedDialog(parent), context_(std::move(context)) {
  setWindowTitle(QString::fromUtf8(kClearingCaption));
  setObjectName("TfrmDeleteLayout");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  // Only Yes counts as consent; No and closing the box both give false.
  question_ = [this](const QString& text, const QString&) {
    return clearingQuestionBox(text, this)->exec() == QMessageBox::Yes;
  };

  auto* heading = new QLabel(QString::fromUtf8("Limpeza dos dados importados."), this);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);

  cmbLayout_ = new QComboBox(this);
  cmbLayout_->setObjectName("cmbLayout");
  for (const std::string& caption : clearingLayoutCaptions()) cmbLayout_->addItem(qs(caption));
  cmbLayout_->setCurrentIndex(0);

  ckbClearAll_ = new QCheckBox(QString::fromUtf8(kClearAllCaption), this);
  ckbClearAll_->setObjectName("ckbClearAll");
  // Ticked before the signals are connected, so no handler runs yet; the updateChoices call that
  // ends the constructor brings the controls in line.
  ckbClearAll_->setChecked(true);

  cmbLote_ = new QComboBox(this);
  cmbLote_->setObjectName("cmbLote");
  cmbLote_->addItem(QString::fromUtf8(kAllBatchesItem));

  btnDeletarCliente_ = new QPushButton(QString::fromUtf8(kExecuteCaption), this);
  btnDeletarCliente_->setObjectName("btnDeletarCliente");
  btnDeletarCliente_->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
  // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in another control
  // could then start the run.
  btnDeletarCliente_->setAutoDefault(false);
  btnDeletarCliente_->setMinimumHeight(34);
  btnSair_ = new QPushButton(QString::fromUtf8(kSairCaption), this);
  btnSair_->setObjectName("dxButton2");
  btnSair_->setAutoDefault(false);
  btnSair_->setMinimumHeight(34);

  lblProcessamento_ = new QLabel(this);
  lblProcessamento_->setObjectName("lblProcessamento");
  lblProcessamento_->setWordWrap(true);

  auto* choices = new QGridLayout;
  choices->addWidget(new QLabel(QString::fromUtf8("Layout:"), this), 0, 0);
  choices->addWidget(cmbLayout_, 0, 1);
  choices->addWidget(ckbClearAll_, 1, 1);
  choices->addWidget(new QLabel(QString::fromUtf8("Lote (LOTE_IMPORT):"), this), 2, 0);
  choices->addWidget(cmbLote_, 2, 1);
  choices->setColumnStretch(1, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnDeletarCliente_, 1);
  buttons->addWidget(btnSair_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 12, 14, 12);
  layout->setSpacing(10);
  layout->addWidget(heading);
  layout->addLayout(choices);
  layout->addLayout(buttons);
  layout->addWidget(lblProcessamento_);
  setFixedWidth(kWindowWidth);

  connect(ckbClearAll_, &QCheckBox::toggled, this, [this] { updateChoices(); });
  connect(cmbLayout_, &QComboBox::currentIndexChanged, this, [this] { loadBatches(); });
  connect(btnDeletarCliente_, &QPushButton::clicked, this, [this] { execute(); });
  connect(btnSair_, &QPushButton::clicked, this, [this] { reject(); });
  updateChoices();
}

ClearingWindow::~ClearingWindow() = default;

void ClearingWindow::setQuestion(Question question) { question_ = std::move(question); }

// The list position is the enum value: 0 and no selection (-1) give None, and 1 to
// kClearingLayoutCount are cast directly. The captions must therefore keep the order of
// ClearingLayout.
ClearingLayout ClearingWindow::chosenLayout() const {
  const int index = cmbLayout_->currentIndex();
  if (index < 1 || index > kClearingLayoutCount) return ClearingLayout::None;
  return static_cast<ClearingLayout>(index);
}

// An empty result means no single batch was chosen. The first item carries no data, so it gives an
// empty result both as kAllBatchesItem and while it shows kReadingBatches; only the items added by
// showBatches hold a number.
std::optional<std::int64_t> ClearingWindow::chosenBatch() const {
  if (ckbClearAll_->isChecked() || chosenLayout() == ClearingLayout::None) return std::nullopt;
  const QVariant batch = cmbLote_->currentData();
  if (!batch.isValid()) return std::nullopt;
  return batch.toLongLong();
}

// With "Limpar todos layout(s)" ticked the layout and batch do not count:
// they are shown disabled so the window says what will be deleted.
void ClearingWindow::updateChoices() {
  const bool working = jobs_.busy();
  const bool single = !ckbClearAll_->isChecked();
  cmbLayout_->setEnabled(!working && single);
  // A count of 1 means the list has only its first item, so there is no batch to pick.
  cmbLote_->setEnabled(!working && single && chosenLayout() != ClearingLayout::None && !batchJobs_.busy() &&
                       cmbLote_->count() > 1);
  ckbClearAll_->setEnabled(!working);
  btnDeletarCliente_->setEnabled(!working);
  btnSair_->setEnabled(!working);
}

void ClearingWindow::loadBatches() {
  const ClearingLayout layout = chosenLayout();
  if (batchJobs_.busy()) {
    // One reader at a time: the newest choice is read when this one ends.
    pendingBatches_ = layout;
    batchJobs_.requestStop();
    return;
  }
  // This read serves the newest choice. If the mark stayed set, the finish handler would start one
  // read after another.
  pendingBatches_.reset();
  cmbLote_->clear();
  cmbLote_->addItem(QString::fromUtf8(kAllBatchesItem));
  if (layout == ClearingLayout::None) {
    updateChoices();
    return;
  }
  cmbLote_->setItemText(0, QString::fromUtf8(kReadingBatches));
  // The worker opens its own reader from base, which must outlive the read. The shared vector is
  // written by the worker and read by the finish handler once the job is over.
  Session& base = context_.module.session();
  const std::vector<std::string> tables = context_.module.list_tables();
  auto batches = std::make_shared<std::vector<std::int64_t>>();
  batchJobs_.start(
      [&base, tables, layout, batches](std::stop_token stop) {
        // A reader of its own: stopping it interrupts nothing else.
        const auto reader = base.openAnother({.readOnly = true});
        *batches = layoutBatches(*reader, tables, layout, stop);
      },
      [this, layout, batches](const JobOutcome& outcome) {
        // A choice made during the read makes its result stale, whatever the outcome: pick layout
        // 1, then 3, and the read of 1 is stopped, its result dropped and 3 read. loadBatches
        // takes the layout from the list again, so pendingBatches_ serves here only as a mark.
        if (pendingBatches_) {
          loadBatches();
          return;
        }
        if (outcome.kind == JobOutcome::Kind::Failed)
          lblProcessamento_->setText(QString::fromUtf8("Não foi possível ler os lotes: ") + qs(outcome.message));
        showBatches(layout, *batches);
      });
  updateChoices();
}

void ClearingWindow::showBatches(ClearingLayout layout, const std::vector<std::int64_t>& batches) {
  cmbLote_->clear();
  cmbLote_->addItem(QString::fromUtf8(kAllBatchesItem));
  if (layout == chosenLayout())
    for (const std::int64_t batch : batches)
      cmbLote_->addItem(QString::fromUtf8("Lote %1").arg(batch), QVariant::fromValue<qlonglong>(batch));
  updateChoices();
}

// The argument drives only the text and the cursor. Which controls are enabled follows
// jobs_.busy() through updateChoices, so call this after the runner has changed state.
void ClearingWindow::setWorking(bool working) {
  lblProcessamento_->setText(working ? QString::fromUtf8(kWorking) : QString());
  if (working)
    setCursor(Qt::BusyCursor);
  else
    unsetCursor();
  updateChoices();
}

void ClearingWindow::execute() {
  if (jobs_.busy()) return;
  const bool clearAll = ckbClearAll_->isChecked();
  const ClearingLayout layout = chosenLayout();
  if (!clearAll && layout == ClearingLayout::None) {
    context_.messages.show(QString::fromUtf8(kChooseLayoutMessage), QString::fromUtf8(kClearingCaption));
    return;
  }
  const std::optional<std::int64_t> batch = chosenBatch();
  if (!question_(clearingQuestion(clearAll, cmbLayout_->currentText(), batch), QString::fromUtf8(kClearingCaption)))
    return;

  DataModule& module = context_.module;
  const int index = static_cast<int>(layout);
  const std::string layoutName = utf8(cmbLayout_->currentText());
  jobs_.start(
      [&module, clearAll, index, batch, layoutName](std::stop_token) {
        // The whole run holds the database alone: refused, with the name of
        // whoever holds it, before anything is deleted.
        const DatabaseBorrow borrow = module.borrowAlone(kClearingHolder);
        RecordingMessages quiet;  // the window says it once, when the run is over
        if (!batch) {
          runClearing(module, clearAll, index, quiet);
          return;
        }
        const std::string prefix = retTptable(index);
        // The list may be older than the data, so the batch is looked up again once the database
        // is held. Throwing here comes before the first deletion.
        if (!batchExists(module, prefix, *batch))
          throw KalvixError(ErrorKind::Input, "O lote " + std::to_string(*batch) + " não está mais em \"" +
                                                  layoutName + "\": nada foi apagado.");
        // The batch first: refused while an import of the layout runs, it
        // leaves the working tables as they are too.
        clearLayout(module, prefix, false, std::to_string(*batch));
        runClearing(module, false, static_cast<int>(ClearingLayout::None), quiet);  // the working tables
      },
      [this](const JobOutcome& outcome) {
        // This empties the status label, so it has to come before kClearingDone is written there.
        setWorking(false);
        const QString caption = QString::fromUtf8(kClearingCaption);
        if (outcome.kind == JobOutcome::Kind::Finished) {
          lblProcessamento_->setText(QString::fromUtf8(kClearingDone));
          context_.messages.show(QString::fromUtf8(kClearingDone), caption);
        } else {
          context_.messages.show(qs(outcome.message), caption);
        }
        // Done after a failure too, so the list shows the batches that are stored now.
        loadBatches();
        emit clearingFinished();
      });
  // Called after start, so that updateChoices finds jobs_ busy and disables the controls.
  setWorking(true);
}

// A spontaneous show comes from the window system, such as restoring a minimised window, and must
// not undo the user's choice. On other shows a box that was unticked emits toggled, and
// updateChoices disables both lists; the layout picked earlier stays selected.
void ClearingWindow::showEvent(QShowEvent* event) {
  // Every opening starts from the safest reading of the window: all layouts.
  if (!event->spontaneous()) ckbClearAll_->setChecked(true);
  QDialog::showEvent(event);
}

}  // namespace kalvix::gui
