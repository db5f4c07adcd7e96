/*
 * Drives an NF-e or CT-e import from the window's side. A folder arrives from the dialog or from a
 * drop, the old results are hidden, and the options are read from the widgets and copied into a
 * job for the worker. The job's results come back through onDuplicates and onImportEnded, which
 * reveal the buttons and the count that apply. Removing duplicates is a second job that shares the
 * busy state with the import, so neither starts while the other runs.
 */
#include "gui/import/xml/XmlImportWindow.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <filesystem>

#include "core/app/DataModule.h"
#include "core/import/ImportBorrow.h"
#include "core/import/xml/cte/CteImport.h"
#include "core/import/xml/nfe/NfeFiles.h"
#include "core/import/xml/nfe/NfeImport.h"
#include "core/shell/Workspace.h"
#include "gui/common/Text.h"
#include "gui/common/UiMessages.h"
#include "gui/import/common/BusyAnimation.h"
#include "gui/import/xml/BlockSizeField.h"
#include "gui/import/xml/NotImportedList.h"
#include "gui/log/LogView.h"

namespace kalvix::gui {

namespace {

namespace fs = std::filesystem;

// Filled by position in textsOf(), so a field added or moved here has to be moved in both
// initialisers there too.
struct XmlWindowTexts {
  const char* objectName;
  const char* caption;
  const char* heading;
  std::array<int, 4> widths;
  const char* notices;         // chkExibir
  const char* blockSizeLabel;  // Label3
  bool subfolders;             // chkSub exists
  const char* cancelled;       // after the count in lblCanceladas
  ImportKind initialDir;       // line of InitialDir.conf
};

// The tables are function statics, so the returned reference stays valid and callers may hold on
// to it.
const XmlWindowTexts& textsOf(XmlDocumentKind kind) {
  static const XmlWindowTexts nfe{"TfrmImportNFe",
                                  "Importar NF-e / NFC-e",
                                  "Importação Arquivos digitais Nota Fiscal Eletrônica (NF-e ou NFC-e).",
                                  {22, 532, 79, 377},
                                  "Exibir Mensagens de NF-e Canceladas, CC-e e MF-e?",
                                  "Quantidade Notas por bloco:",
                                  true,
                                  " Notas Canceladas",
                                  ImportKind::Nfe};
  // The CT-e folder is remembered in the line no other import uses.
  static const XmlWindowTexts cte{"TfrmImportCTe",
                                  "Importar CT-e",
                                  "Importação Arquivos digitais Conhecimento de Transporte (CT-e)",
                                  {22, 551, 82, 350},
                                  "Exibir Mensagens de CT-e Canceladas e CC-e",
                                  "Quantidade CT-e(s) por bloco:",
                                  false,
                                  " CT-e(s) Cancelados",
                                  ImportKind::Unused};
  return kind == XmlDocumentKind::Nfe ? nfe : cte;
}

// A free function because its result is an argument of the base class constructor, which runs
// before kind_ is set.
ImportWindowLook lookOf(XmlDocumentKind kind) {
  const XmlWindowTexts& texts = textsOf(kind);
  ImportWindowLook look;
  look.objectName = texts.objectName;
  look.caption = QString::fromUtf8(texts.caption);
  look.heading = QString::fromUtf8(texts.heading);
  look.columnWidths = texts.widths;
  look.note = QString::fromUtf8(kImportNote);
  // The four columns side by side, with the scroll bar and the margins.
  look.size = QSize(1056, 620);
  look.staysOnTop = true;
  look.jobName = QString::fromUtf8(kind == XmlDocumentKind::Nfe ? kNfeImportHolder : kCteImportHolder);
  return look;
}

int initialDirLine(XmlDocumentKind kind) { return static_cast<int>(textsOf(kind).initialDir); }

}  // namespace

XmlImportWindow::XmlImportWindow(XmlDocumentKind kind, ShellContext context, ImportDialogs dialogs,
                                 QWidget* parent)
    : ImportWindow(context, std::move(dialogs), lookOf(kind), parent), kind_(kind) {
  const XmlWindowTexts& texts = textsOf(kind);

  chkExibir_ = new QCheckBox(QString::fromUtf8(texts.notices), this);
  chkExibir_->setObjectName("chkExibir");
  chkExibir_->setChecked(false);
  txtQTDBlocos_ = new BlockSizeField(
      [this](const QString& message) { context_.messages.show(message, windowTitle()); }, this);
  txtQTDBlocos_->setFixedWidth(90);
  auto* sizeLabel = new QLabel(QString::fromUtf8(texts.blockSizeLabel), this);
  sizeLabel->setObjectName("Label3");
  sizeLabel->setBuddy(txtQTDBlocos_);

  auto* options = new QHBoxLayout;
  options->addWidget(chkExibir_);
  options->addSpacing(24);
  options->addWidget(sizeLabel);
  options->addWidget(txtQTDBlocos_);
  // For CT-e the box is never created and chkSub_ stays null, so any use of it needs the NF-e kind
  // or a null check.
  if (texts.subfolders) {
    chkSub_ = new QCheckBox(QString::fromUtf8("Pesquisar em subpastas?"), this);
    chkSub_->setObjectName("chkSub");
    chkSub_->setChecked(true);
    options->addSpacing(24);
    options->addWidget(chkSub_);
  }
  options->addStretch(1);
  optionsArea()->addLayout(options);

  lblCanceladas_ = new QLabel(QString::fromUtf8("0") + QString::fromUtf8(texts.cancelled), this);
  lblCanceladas_->setObjectName("lblCanceladas");
  QFont bold = lblCanceladas_->font();
  bold.setBold(true);
  lblCanceladas_->setFont(bold);
  lblCanceladas_->hide();
  // Beside the buttons of the end of an import: a row that is always
  // there, so the grid keeps its height (and its last row in view).
  buttonArea()->addWidget(lblCanceladas_);
  buttonArea()->addSpacing(8);

  btnNotImport_ = new QPushButton(QString::fromUtf8(kNotImportedButton), this);
  btnNotImport_->setObjectName("btnNotImport");
  btnExcluirNF_ = new QPushButton(QString::fromUtf8(kind == XmlDocumentKind::Nfe ? kNfeDuplicatesButton
                                                                                  : kCteDuplicatesCaption),
                                  this);
  btnExcluirNF_->setObjectName("btnExcluirNF");
  // Both buttons start hidden and are revealed by the results of an import. Auto-default is off so
  // that Enter in a dialog does not press one of them.
  for (QPushButton* button : {btnNotImport_, btnExcluirNF_}) {
    button->setAutoDefault(false);
    button->hide();
    buttonArea()->addWidget(button);
  }

  connect(importButton(), &QPushButton::clicked, this, [this] { importar(); });
  connect(btnNotImport_, &QPushButton::clicked, this, [this] { showNotImportedList(); });
  connect(btnExcluirNF_, &QPushButton::clicked, this, [this] { deleteDuplicates(); });
}

XmlImportWindow::~XmlImportWindow() = default;

// What the last import showed goes when the next one starts.
void XmlImportWindow::begin() {
  lblCanceladas_->hide();
  btnExcluirNF_->hide();
  btnNotImport_->hide();
  beginImport();
}

void XmlImportWindow::importar() {
  // Busy also covers a running removal of duplicates, so the folder is not asked for while
  // documents are being deleted.
  if (busy()) return;
  // The button takes no focus from the field when clicked by a key or a
  // test: the rule is applied here as well, before the dialog.
  const QString blockSize = txtQTDBlocos_->check();
  // Runs before the dialog, so giving up there still leaves the previous import's count and
  // buttons hidden.
  begin();
  const QString startDir = qs(context_.module.loadInitialDir(initialDirLine(kind_)));
  const QString folder = dialogs_.chooseFolder(this, QString::fromUtf8(kDocumentFolderTitle),
                                               QString::fromUtf8(kDocumentFolderButton), startDir);
  if (folder.isEmpty()) {
    // begin() has already started the import's state; leaving without this call would skip its
    // counterpart.
    cancelImport();
    return;
  }
  start(folder, blockSize);
}

// Takes the folder as given, without checking that it exists or is a directory; dropped() makes
// that check before calling.
void XmlImportWindow::importFolder(const QString& folder) {
  if (busy()) return;
  const QString blockSize = txtQTDBlocos_->check();
  begin();
  start(folder, blockSize);
}

// Expects begin() to have run and the block size to have passed the field's check. For example,
// "/dados/nfe//" is cleaned to "/dados/nfe" and remembered as "/dados/nfe/", while the import
// itself gets the folder as it was passed in.
void XmlImportWindow::start(const QString& folder, const QString& blockSize) {
  // The folder itself is remembered (the trailing separator keeps it from
  // being taken for a file whose folder is stored).
  context_.module.saveInitialDir(initialDirLine(kind_), utf8(QDir::cleanPath(folder)) + "/");
  animation()->setRunning(true);
  // Everything the job needs is copied out of the widgets here, on the window's thread, because
  // widgets must not be read from a worker. The module goes as a pointer and so has to outlive the
  // job.
  DataModule* module = &context_.module;
  const fs::path path = fs::path(utf8(folder));
  const std::string size = utf8(blockSize);
  const bool notices = chkExibir_->isChecked();
  if (kind_ == XmlDocumentKind::Nfe) {
    nfe::NfeImportOptions options;
    options.blockSize = size;
    options.showNotices = notices;
    // Safe to dereference in this branch, since the constructor creates the box for NF-e.
    options.includeSubfolders = chkSub_->isChecked();
    startImport([module, path, options](ImportEventSink& events, std::stop_token stop) {
      return nfe::importNfe(*module, path, events, options, std::move(stop));
    });
  } else {
    CteImportOptions options;
    options.blockSize = size;
    options.showNotices = notices;
    startImport([module, path, options](ImportEventSink& events, std::stop_token stop) {
      return importCte(*module, path, events, options, std::move(stop));
    });
  }
}

// An empty caption keeps the text the button already has, from the constructor or from an earlier
// import.
void XmlImportWindow::onDuplicates(const QString& caption) {
  if (!caption.isEmpty()) btnExcluirNF_->setText(caption);
  btnExcluirNF_->show();
}

std::filesystem::path XmlImportWindow::notImportedFile() const {
  const DataFolder& folder = context_.module.folder();
  return kind_ == XmlDocumentKind::Nfe ? nfe::notImportedFile(folder) : cteNotImportedFile(folder);
}

// With 3 cancellations an NF-e window shows "3 Notas Canceladas"; with none the label stays
// hidden, as begin() left it.
void XmlImportWindow::onImportEnded(const ImportOutcome& outcome) {
  if (outcome.cancellations > 0) {
    lblCanceladas_->setText(QString::number(outcome.cancellations) + QString::fromUtf8(textsOf(kind_).cancelled));
    lblCanceladas_->show();
  }
  // The error code overload does not throw: if the file cannot be checked, exists() gives false
  // and the button stays hidden. The count alone is not enough, as the button would have no list
  // to open.
  std::error_code ec;
  btnNotImport_->setVisible(outcome.notImported > 0 && fs::exists(notImportedFile(), ec));
}

void XmlImportWindow::showNotImportedList() {
  // At most one list is kept open. The view deletes itself on close and the QPointer then turns
  // null, so a list the user has already closed is not touched here. If the file cannot be read,
  // the pointer ends up null as well.
  if (notImportedView_) notImportedView_->close();
  notImportedView_ = showNotImported(notImportedFile(), this, context_.messages);
}

void XmlImportWindow::deleteDuplicates() {
  if (busy()) return;
  // Set before the task starts, so a second click, a drop or an import returns at its own busy
  // check until the end callback clears it.
  setBusy(true);
  importButton()->setEnabled(false);
  btnExcluirNF_->setEnabled(false);
  setCursor(Qt::BusyCursor);
  DataModule* module = &context_.module;
  const XmlDocumentKind kind = kind_;
  // Shared by both lambdas, so the text outlives this function: the task writes it and the end
  // callback reads it once the task has finished.
  auto message = std::make_shared<std::string>();
  runTask([module, kind, message](std::stop_token) { *message = deleteDuplicateDocuments(*module, kind); },
          [this, message](const JobOutcome& outcome) {
            unsetCursor();
            importButton()->setEnabled(true);
            btnExcluirNF_->setEnabled(true);
            setBusy(false);
            // The text is filled in when the deletion returns normally, so other outcomes show
            // their own message. The button then stays visible and the removal can be tried again.
            if (outcome.kind == JobOutcome::Kind::Finished) {
              // Nothing is left to remove.
              btnExcluirNF_->hide();
              context_.messages.show(qs(*message), QString::fromUtf8(kDuplicatesDeletedCaption));
            } else {
              context_.messages.show(qs(outcome.message), windowTitle());
            }
            // Emitted after success and failure alike, once the window is usable again; a listener
            // cannot take it as proof that anything was deleted.
            emit duplicatesDeleted();
          });
}

// The first folder wins and the rest is ignored: dropping a.xml, lote1 and lote2 imports lote1.
// Loose files alone bring up the message.
void XmlImportWindow::dropped(const QStringList& paths) {
  for (const QString& path : paths)
    if (QFileInfo(path).isDir()) {
      importFolder(path);
      return;
    }
  context_.messages.show(QString::fromUtf8(kDropFolderMessage), windowTitle());
}

}  // namespace kalvix::gui
