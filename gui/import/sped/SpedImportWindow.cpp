/*
 * Imports SPED files of four layouts through one window class, with their differences kept in a
 * constant table. A run starts in importar, which claims the window with beginImport, may first
 * ask the database about a stored batch, and reaches chooseAndStart, which settles the files and
 * starts importSped on the worker. Progress comes back through onLabel, onDuplicates and
 * onImportEnded. Between beginImport and startImport, a run that is given up has to pass through
 * cancelImport. Jobs capture the module pointer and copies of what they need instead of the window
 * itself.
 */
#include "gui/import/sped/SpedImportWindow.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <vector>

#include "core/app/DataModule.h"
#include "core/import/ImportBorrow.h"
#include "core/maintenance/Clearing.h"
#include "gui/common/Text.h"
#include "gui/common/UiMessages.h"
#include "gui/import/common/BusyAnimation.h"

namespace kalvix::gui {
namespace {

// The values are positional, so a change to SpedWindowKind's fields touches every row. The number
// after the dialog title is the line of InitialDir.conf for that layout; 4 is taken by the folder
// batch window. A nullptr in place of the duplicates caption means the window gets no such button.
const SpedWindowKind kKinds[] = {
    {SpedLayout::Efd, "TfrmImportEFD", "Importar EFD", "Importação Arquivos digitais SPED Fiscal (EFD).",
     "Selecione os arquivos EFD", 1, true, false, true, false, "Excluir EFD(s) duplicados", kEfdImportHolder},
    {SpedLayout::Epc, "TfrmImportEPC", "Importar EFD-Contribuições", "Importação Arquivos digitais EFD-Contribuições.",
     "Selecione o arquivo EFD-Contribuições", 3, false, false, true, true, "Excluir E-Cont. duplicados",
     kEpcImportHolder},
    {SpedLayout::Ecd, "TfrmImportECD", "Importar SPED Contábil", "Importação Arquivos digitais SPED Contábil (ECD).",
     "Selecione o arquivo ECD", 2, false, true, false, true, nullptr, kEcdImportHolder},
    {SpedLayout::Ecf, "TfrmImportECF", "Importar SPED Contábil Fiscal",
     "Importação Arquivos digitais SPED Contábil Fiscal.", "Selecione os arquivos ECF", 6, true, true, false, true,
     nullptr, kEcfImportHolder},
};

ImportWindowLook lookOf(const SpedWindowKind& kind) {
  ImportWindowLook look;
  look.objectName = kind.objectName;
  look.caption = QString::fromUtf8(kind.caption);
  look.heading = QString::fromUtf8(kind.heading);
  look.note = QString::fromUtf8(kObsNote);
  look.staysOnTop = kind.staysOnTop;
  // The same name labels the window's job and, in importar, the borrowing of the database.
  look.jobName = QString::fromUtf8(kind.holder);
  return look;
}

// What a drop hands over: files as they are, and the ".txt" files of a
// dropped folder (in name order, any letter case), as one would pick them.
QStringList droppedFiles(const QStringList& paths) {
  QStringList files;
  for (const QString& path : paths) {
    const QFileInfo info(path);
    if (!info.isDir()) {
      files << path;
      continue;
    }
    const QDir folder(path);
    // Subfolders are not entered. The contains test keeps a.txt from being listed twice when it is
    // dropped ahead of the folder that holds it.
    for (const QString& name : folder.entryList({"*.txt"}, QDir::Files, QDir::Name | QDir::IgnoreCase))
      if (!files.contains(folder.filePath(name))) files << folder.filePath(name);
  }
  return files;
}

std::vector<std::filesystem::path> toPaths(const QStringList& files) {
  std::vector<std::filesystem::path> paths;
  for (const QString& file : files) paths.emplace_back(utf8(file));
  return paths;
}

}  // namespace

// Returns a reference into the static table, so it stays valid for the whole run. A layout without
// a row gets the EFD one.
const SpedWindowKind& spedWindowKind(SpedLayout layout) {
  for (const auto& kind : kKinds)
    if (kind.layout == layout) return kind;
  return kKinds[0];
}

// The base class is built before kind_ exists, so its look needs a lookup of its own.
SpedImportWindow::SpedImportWindow(SpedLayout layout, ShellContext context, ImportDialogs dialogs, QWidget* parent)
    : ImportWindow(context, std::move(dialogs), lookOf(spedWindowKind(layout)), parent),
      kind_(spedWindowKind(layout)) {
  buildControls();
  connect(importButton(), &QPushButton::clicked, this, [this] { importar(); });
}

// Only the blocks label is made for every layout. The counter, the period and the duplicates
// button depend on the kind, which is why later code tests those pointers before using them.
void SpedImportWindow::buildControls() {
  lblBlocos_ = new QLabel(QString::fromUtf8(kBlocosCaption), this);
  lblBlocos_->setObjectName("lblBlocos");
  lblBlocos_->setWordWrap(true);
  lblBlocos_->hide();
  paintBlocksRed();

  if (kind_.fileCounter) {
    lblArquivos_ = new QLabel(QString::fromUtf8(kArquivosCaption), this);
    lblArquivos_->setObjectName("lblArquivos");
    txtPeriodo_ = new QLineEdit(this);
    txtPeriodo_->setObjectName("txtPeriodo");
    txtPeriodo_->setReadOnly(true);
    txtPeriodo_->setFixedWidth(80);
    txtPeriodo_->setAlignment(Qt::AlignCenter);
    auto* row = new QHBoxLayout;
    row->addWidget(lblArquivos_);
    row->addStretch(1);
    row->addWidget(new QLabel(QString::fromUtf8(kPeriodoCaption), this));
    row->addWidget(txtPeriodo_);
    infoArea()->addLayout(row);
  }
  infoArea()->addWidget(lblBlocos_);

  if (kind_.duplicates) {
    btnDup_ = new QPushButton(QString::fromUtf8(kind_.duplicates), this);
    btnDup_->setObjectName("btnDup");
    btnDup_->setFlat(true);
    // Starts disabled; onDuplicates turns it on when an import reports repeated files.
    btnDup_->setEnabled(false);
    btnDup_->setAutoDefault(false);
    connect(btnDup_, &QPushButton::clicked, this, &SpedImportWindow::removeDuplicates);
    buttonArea()->addWidget(btnDup_);
  }
}

// Red that reads on the light and on the dark look (told by the window's
// own background, which has changed by the time the change arrives).
void SpedImportWindow::paintBlocksRed() {
  const bool dark = palette().color(QPalette::Window).lightness() < 128;
  QPalette red = lblBlocos_->palette();
  red.setColor(QPalette::WindowText, dark ? QColor(255, 120, 120) : QColor(200, 0, 0));
  lblBlocos_->setPalette(red);
}

void SpedImportWindow::changeEvent(QEvent* event) {
  ImportWindow::changeEvent(event);
  // A palette change can arrive before buildControls has made the label.
  if (event->type() == QEvent::PaletteChange && lblBlocos_) {
    // Setting the label's own palette sends no change to the window.
    paintBlocksRed();
  }
}

// An empty list means that the files are still to be chosen in the dialog. What the last run left
// in the labels is cleared before anything else can fail or be cancelled.
void SpedImportWindow::importar(const QStringList& list, bool esperar) {
  if (busy()) return;
  beginImport();
  lblBlocos_->hide();
  if (lblArquivos_) lblArquivos_->setText(QString::fromUtf8(kArquivosCaption));
  if (txtPeriodo_) txtPeriodo_->clear();
  if (!kind_.asksStoredBatch) {
    chooseAndStart(list, esperar, false);
    return;
  }
  // Whether a batch is stored is a question for the database: asked on the
  // worker, under the import's own name, like the import itself.
  auto question = std::make_shared<std::optional<StoredBatchQuestion>>();
  DataModule* module = &context_.module;
  const SpedLayout layout = kind_.layout;
  const char* holder = kind_.holder;
  // The answer travels in the shared question: the job writes it, and the second function reads it
  // once the job is over. The borrow ends with the job, so the database is not held while the
  // person decides.
  runTask(
      [module, layout, holder, question](std::stop_token stop) {
        const DatabaseBorrow borrow = module->borrow(holder, std::move(stop));
        *question = storedBatchQuestion(*module, layout);
      },
      [this, question, list, esperar](const JobOutcome& done) {
        // A stopped job ends quietly; only a failure shows its message. Both release the window.
        if (done.kind != JobOutcome::Kind::Finished) {
          if (done.kind == JobOutcome::Kind::Failed) context_.messages.show(qs(done.message), windowTitle());
          cancelImport();
          return;
        }
        bool clear = false;
        // An empty answer means there is nothing to ask, and the import goes on with clear false.
        // A No, or a missing askYesNo, gives up the whole import instead of importing beside the
        // stored batch.
        if (*question) {
          if (!dialogs_.askYesNo || !dialogs_.askYesNo(this, qs((*question)->text), qs((*question)->caption))) {
            cancelImport();
            return;
          }
          clear = true;
        }
        chooseAndStart(list, esperar, clear);
      });
}

// Expects beginImport to have run already. A list that came with the call skips the dialog, as
// with a drop.
void SpedImportWindow::chooseAndStart(const QStringList& list, bool esperar, bool clearStored) {
  QStringList files = list;
  if (files.isEmpty()) {
    const QString start = qs(context_.module.loadInitialDir(kind_.initialDir));
    if (dialogs_.chooseFiles)
      files = dialogs_.chooseFiles(this, QString::fromUtf8(kind_.dialogTitle), start, kind_.severalFiles);
    if (files.isEmpty()) {
      cancelImport();
      return;
    }
  }
  // Reached only with at least one file, which front() needs. The first file decides the folder
  // remembered, even when the files came without the dialog.
  context_.module.saveInitialDir(kind_.initialDir, utf8(files.front()));
  animation()->setRunning(true);

  SpedImportOptions options;
  options.clearStoredBatch = clearStored;
  // Waiting makes sense only when there is another import to ask about: esperar true with
  // otherImport_ unset becomes false.
  options.esperar = esperar && otherImport_;
  options.otherImportRunning = otherImport_;
  DataModule* module = &context_.module;
  const SpedLayout layout = kind_.layout;
  startImport([module, layout, paths = toPaths(files), options](ImportEventSink& events, std::stop_token stop) {
    return importSped(*module, layout, paths, events, options, std::move(stop));
  });
}

// Texts for a control that this layout lacks are dropped. The visible flag counts only for the
// blocks label; the others stay as they are.
void SpedImportWindow::onLabel(ImportLabel label, const QString& text, bool visible) {
  switch (label) {
    case ImportLabel::Arquivos:
      if (lblArquivos_) lblArquivos_->setText(text);
      break;
    case ImportLabel::Periodo:
      if (txtPeriodo_) txtPeriodo_->setText(text);
      break;
    case ImportLabel::Blocos:
      if (visible)
        showBlocks(text);
      else
        lblBlocos_->hide();
      break;
    case ImportLabel::Processamento:
      break;
  }
}

void SpedImportWindow::showBlocks(const QString& text) {
  lblBlocos_->setText(text);
  lblBlocos_->setToolTip(text);
  lblBlocos_->show();
}

// An empty caption keeps the text already on the button. Losing the flat look marks it as ready to
// press.
void SpedImportWindow::onDuplicates(const QString& caption) {
  if (!btnDup_) return;
  if (!caption.isEmpty()) btnDup_->setText(caption);
  btnDup_->setFlat(false);
  btnDup_->setEnabled(true);
}

// ECD and ECF do not say which registers have no table while they run:
// the window shows them from the outcome, as the other two do.
void SpedImportWindow::onImportEnded(const ImportOutcome& outcome) {
  const bool shownByImport = kind_.layout == SpedLayout::Efd || kind_.layout == SpedLayout::Epc;
  if (shownByImport || outcome.missingRegisters.empty()) return;
  QString codes;
  // Joins the codes with commas and no blanks: J800 and J801 become "J800,J801" after the prefix.
  for (const std::string& code : outcome.missingRegisters) codes += (codes.isEmpty() ? "" : ",") + qs(code);
  showBlocks(QString::fromUtf8(kMissingBlocksPrefix) + codes);
}

void SpedImportWindow::removeDuplicates() {
  if (!btnDup_ || busy()) return;
  // This task does not go through beginImport, so it sets the busy state and disables the controls
  // by hand; the completion function below has to undo each of these on success and on failure.
  setBusy(true);
  btnDup_->setEnabled(false);
  importButton()->setEnabled(false);
  animation()->setRunning(true);
  DataModule* module = &context_.module;
  const SpedLayout layout = kind_.layout;
  runTask(
      [module, layout](std::stop_token) {
        // The button exists for EFD and EFD-Contribuições only, so the else branch stands for the
        // latter. The stop token is ignored: a removal under way is not cut short by a stop
        // request.
        if (layout == SpedLayout::Efd)
          removeDuplicateEfd(*module);
        else
          removeDuplicateEpc(*module);
      },
      [this](const JobOutcome& done) {
        animation()->setRunning(false);
        importButton()->setEnabled(true);
        setBusy(false);
        if (done.kind == JobOutcome::Kind::Finished) {
          // The button stays disabled from the start of the removal, until onDuplicates enables it
          // again.
          btnDup_->setFlat(true);
          context_.messages.show(QString::fromUtf8(kDuplicatesRemoved), windowTitle());
        } else {
          // Refused while another job holds the database, or failed: the
          // repeated imports are still there to remove.
          btnDup_->setEnabled(true);
          context_.messages.show(qs(done.message), windowTitle());
        }
      });
}

void SpedImportWindow::dropped(const QStringList& paths) {
  const QStringList files = droppedFiles(paths);
  if (files.isEmpty()) {
    context_.messages.show(QString::fromUtf8(kNoFileDropped), windowTitle());
    return;
  }
  // Counted after folders are expanded, so one folder with two .txt files is refused here as well.
  // Nothing is imported then, not even the first file.
  if (!kind_.severalFiles && files.size() > 1) {
    context_.messages.show(QString::fromUtf8(kOneFileAtATime), windowTitle());
    return;
  }
  importar(files);
}

}  // namespace kalvix::gui
