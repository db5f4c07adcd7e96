/*
 * Lets the user pick or drop a folder, scans it on a worker for the SPED files of one month, and
 * opens an import window for each kind found. scan() checks the month, clears the old results and
 * starts the job; scanEnded() takes over the lists and enables "Continuar"; continuar() hands them
 * to the import windows and closes this one. Most entry points test scanning() first, so one scan
 * runs at a time. Closing during a scan only asks it to stop, and scanEnded() closes the window
 * afterwards.
 */
#include "gui/import/folder/FolderBatchWindow.h"

#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>
#include <chrono>
#include <memory>
#include <optional>

#include "core/app/DataModule.h"
#include "core/common/Error.h"
#include "core/common/Stop.h"
#include "core/import/sped/folder/FolderScan.h"
#include "gui/common/EnterKey.h"
#include "gui/common/Text.h"
#include "gui/common/UiMessages.h"
#include "gui/import/common/BusyAnimation.h"
#include "gui/import/sped/SpedImportWindow.h"

namespace kalvix::gui {

// What a scan leaves: the lists and counts found, and the error that ended
// it early (what was found up to then stays).
struct FolderScanResult {
  // Built inside the job, so it stays empty if the job ends before that; scanEnded() tests it
  // before reading.
  std::optional<SpedFolderScan> scan;
  // Text of a KalvixError that was not a stop. The worker catches that error, so the outcome is
  // not Failed and this string is what tells scanEnded() about it.
  std::string error;
};

namespace {

constexpr int kButtonWidth = 110;

// The folder a long scan is in, told to the window a few times a second at
// most (a share with thousands of folders would flood it otherwise).
constexpr auto kFolderNoticeInterval = std::chrono::milliseconds(150);

// `prefix` and a folder shortened in the middle to the label's width (a
// share's path can be longer than the window); the whole path in its
// tooltip.
void showPath(QLabel& label, const QString& prefix, const QString& folder) {
  // The prefix and 8 pixels of slack come off the label's width: a 600 pixel label with a 120
  // pixel prefix leaves 472 for the path. The floor of 80 keeps the room from going to zero or
  // below when the label is narrow.
  const QString path = QDir::toNativeSeparators(folder);
  const int room = std::max(80, label.width() - label.fontMetrics().horizontalAdvance(prefix) - 8);
  label.setText(prefix + label.fontMetrics().elidedText(path, Qt::ElideMiddle, room));
  label.setToolTip(path);
}

void showScanningIn(QLabel& label, const QString& folder) {
  showPath(label, QString::fromUtf8(kScanningLabel), folder);
}

// Picks the first local directory among the dropped items; plain files and remote URLs are
// skipped. An empty result means there is nothing to scan, which both drag handlers rely on.
QString droppedFolder(const QMimeData* mime) {
  if (!mime || !mime->hasUrls()) return {};
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir()) return url.toLocalFile();
  return {};
}

}  // namespace

FolderBatchWindow::FolderBatchWindow(ShellContext context, ImportDialogs dialogs, QWidget* parent)
    : QWidget(parent), context_(context), dialogs_(std::move(dialogs)) {
  // buildWindow() creates gif_, so it has to run before the animation is loaded.
  buildWindow();
  gif_->load(context_.module.dirSYS());
}

// Gone with the program during a scan: the scan stops at its next entry.
FolderBatchWindow::~FolderBatchWindow() {
  // The stop is requested before the wait, which would otherwise last until the whole folder had
  // been read. The wait itself matters because the job's callbacks use this window.
  jobs_.requestStop();
  jobs_.wait();
}

// Builds one of the two result grids over a model that the window keeps as a member. The model is
// set before the header is configured, because sections 0 and 1 exist only once it supplies its
// columns.
QTableView* FolderBatchWindow::countGrid(CnpjCountModel& model, const char* name) {
  auto* grid = new QTableView(this);
  grid->setObjectName(name);
  grid->setModel(&model);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->verticalHeader()->hide();
  grid->verticalHeader()->setDefaultSectionSize(22);
  grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  grid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
  grid->horizontalHeader()->resizeSection(1, 60);
  grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return grid;
}

void FolderBatchWindow::buildWindow() {
  setObjectName("TfrmImportALL_SPED");
  setWindowTitle(QString::fromUtf8(kFolderBatchCaption));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(660, 480);
  setAcceptDrops(true);

  auto* heading =
      new QLabel(QString::fromUtf8("Varredura de pasta para importar SPED Fiscal e E-Contribuições  "), this);
  QFont headingFont = heading->font();
  headingFont.setBold(true);
  headingFont.setPointSizeF(headingFont.pointSizeF() * 1.25);
  heading->setFont(headingFont);
  heading->setWordWrap(true);
  gif_ = new BusyAnimation(this);

  txtAnode_ = new QLineEdit(this);
  txtAnode_->setObjectName("txtAnode");
  // The mask forces the shape but not a complete or valid month: a half-typed field still returns
  // text, with the blanks removed. That is why scan() parses it and handles the error.
  txtAnode_->setInputMask("99/9999;_");
  txtAnode_->setFixedWidth(90);
  txtAnode_->setAlignment(Qt::AlignCenter);

  btnPasta_ = new QPushButton("...", this);
  btnPasta_->setObjectName("BitBtn1");
  btnPasta_->setAutoDefault(false);
  btnPasta_->setFixedWidth(40);
  lblPasta_ = new QLabel(this);
  lblPasta_->setObjectName("lblPasta");
  lblPasta_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // An ignored width keeps a long path from demanding space in the layout; the label takes what is
  // left, and showPath() shortens the text to fit it.
  lblPasta_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

  gridEFD_ = countGrid(cdsEFD_, "DBGrid1");
  gridEPC_ = countGrid(cdsEPC_, "DBGrid2");
  lblResultado_ = new QLabel(this);
  lblResultado_->setObjectName("lblResultado");
  lblResultado_->setWordWrap(true);

  btnContinuar_ = new QPushButton(QString::fromUtf8("Continuar"), this);
  btnContinuar_->setObjectName("dxButton1");
  btnContinuar_->setEnabled(false);
  btnCancelar_ = new QPushButton(QString::fromUtf8("Cancelar"), this);
  btnCancelar_->setObjectName("dxButton4");
  for (QPushButton* button : {btnContinuar_, btnCancelar_}) {
    button->setMinimumWidth(kButtonWidth);
    button->setAutoDefault(false);
  }
  connect(btnPasta_, &QPushButton::clicked, this, &FolderBatchWindow::chooseFolder);
  connect(btnContinuar_, &QPushButton::clicked, this, &FolderBatchWindow::continuar);
  connect(btnCancelar_, &QPushButton::clicked, this, &FolderBatchWindow::cancelar);

  auto* top = new QHBoxLayout;
  top->addWidget(heading, 1);
  top->addWidget(gif_);
  auto* month = new QHBoxLayout;
  month->addWidget(new QLabel(QString::fromUtf8("Fitre os arquivos por Mês/Ano:"), this));
  month->addWidget(txtAnode_);
  month->addStretch(1);
  auto* folderLabel = new QLabel(
      QString::fromUtf8("Selecione a pasta a ser pesquisada. Subpastas já estão inclusas na pesquisa:"), this);
  folderLabel->setWordWrap(true);
  auto* folder = new QHBoxLayout;
  folder->addWidget(btnPasta_);
  folder->addWidget(lblPasta_, 1);
  auto* grids = new QGridLayout;
  grids->addWidget(new QLabel(QString::fromUtf8("Arquivos EFD encontrados"), this), 0, 0);
  grids->addWidget(new QLabel(QString::fromUtf8("Arquivos E-Contribuições encontrados"), this), 0, 1);
  grids->addWidget(gridEFD_, 1, 0);
  grids->addWidget(gridEPC_, 1, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(btnContinuar_);
  bottom->addWidget(btnCancelar_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->addLayout(top);
  layout->addLayout(month);
  layout->addWidget(folderLabel);
  layout->addLayout(folder);
  layout->addLayout(grids, 1);
  layout->addWidget(lblResultado_);
  layout->addLayout(bottom);
}

// routine: txtShow. The month field starts at the current month.
void FolderBatchWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The flag guards the month as well as the position, so showing the window again keeps what the
  // user typed and where it was moved.
  if (centred_) return;
  centred_ = true;
  txtAnode_->setText(qs(formatMonthYear(currentMonth())));
  // Typing a month replaces the one shown.
  txtAnode_->setFocus();
  txtAnode_->selectAll();
  if (QWidget* owner = parentWidget()) {
    // Half of the window's own size is taken from the owner's centre: for a 660 by 480 window and
    // a centre of (900, 500), the corner lands at (570, 260).
    const QRect area = owner->window()->frameGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
}

void FolderBatchWindow::chooseFolder() {
  if (scanning()) return;
  const QString start = qs(context_.module.loadInitialDir(kFolderInitialDir));
  // Without a dialog function the choice counts as cancelled, and the empty folder ends the method
  // below.
  const QString folder = dialogs_.chooseFolder
                             ? dialogs_.chooseFolder(this, QString::fromUtf8(kFolderDialogTitle),
                                                     QString::fromUtf8(kFolderDialogButton), start)
                             : QString();
  if (folder.isEmpty()) return;
  // Remembered before the scan starts, so the folder is offered next time even if the month is
  // refused or the scan is stopped.
  context_.module.saveInitialDir(kFolderInitialDir, utf8(folder + "/"));
  scan(folder);
}

// Starts a scan of the folder for the month in the field. The month is parsed before anything is
// cleared, so a wrong one leaves the previous results and the "Continuar" button as they were.
void FolderBatchWindow::scan(const QString& folder) {
  if (scanning()) return;
  MonthYear month;
  try {
    month = parseMonthYear(utf8(txtAnode_->text()));
  } catch (const KalvixError& e) {
    context_.messages.show(qs(describe(e)), windowTitle());
    txtAnode_->setFocus();
    return;
  }
  // A new scan replaces what the last one found.
  filesEFD_.clear();
  filesEPC_.clear();
  cdsEFD_.setCounts({});
  cdsEPC_.setCounts({});
  btnContinuar_->setEnabled(false);
  btnPasta_->setEnabled(false);
  showPath(*lblPasta_, QString(), folder);
  showScanningIn(*lblResultado_, folder);
  gif_->setRunning(true);

  // Shared by both callbacks: the worker fills it, and scanEnded() reads it once the job has an
  // outcome.
  auto result = std::make_shared<FolderScanResult>();
  const std::filesystem::path root(utf8(folder));
  // A posted notice can run after the label is gone. The guarded pointer is then null and the
  // notice does nothing.
  QPointer<QLabel> label = lblResultado_;
  jobs_.start(
      [result, root, month, label](std::stop_token stop) {
        result->scan.emplace(month, stop);
        // Set one interval back so that the first folder is shown at once. With folders entered at
        // 0, 100 and 160 ms, the first and third are shown and the second is dropped.
        auto lastNotice = std::chrono::steady_clock::now() - kFolderNoticeInterval;
        result->scan->setFolderListener([label, &lastNotice](const std::filesystem::path& current) {
          const auto now = std::chrono::steady_clock::now();
          if (now - lastNotice < kFolderNoticeInterval) return;
          lastNotice = now;
          const QString text = qs(current.string());
          // Widgets may be touched only on the UI thread, so the worker posts the text instead of
          // setting it.
          postToUi(label, [label, text] {
            if (label) showScanningIn(*label, text);
          });
        });
        try {
          result->scan->ListaArquivos(root, "*.*", true);
        } catch (const KalvixError& e) {
          // A stop is passed on so that the job's outcome is Stopped; kept as an error it would
          // look like a scan that had failed and had partial results to offer.
          if (isStop(e)) throw;
          result->error = describe(e);
        }
      },
      [this, result, month](const JobOutcome& done) { scanEnded(*result, month, done); });
}

// Brings the window back to rest after any outcome, then shows the results. Lists are taken over
// unless the scan was stopped, so one that ended in an error still offers what it found. A message
// comes after the labels and buttons are settled, and scanFinished() follows it.
void FolderBatchWindow::scanEnded(const FolderScanResult& result, MonthYear month, const JobOutcome& done) {
  gif_->setRunning(false);
  btnPasta_->setEnabled(true);
  // stopScan() disables this button, so it has to be enabled again here.
  btnCancelar_->setEnabled(true);
  // The tooltip still holds the last folder's path, which no longer matches the text.
  lblResultado_->setToolTip({});
  if (done.kind == JobOutcome::Kind::Stopped) {
    // A stopped scan offers nothing to import: part of a folder is not
    // what the user asked for.
    lblResultado_->setText(QString::fromUtf8(kScanStoppedLabel));
  } else if (result.scan) {
    filesEFD_ = result.scan->filesEFD();
    filesEPC_ = result.scan->filesEPC();
    cdsEFD_.setCounts(result.scan->cdsEFD());
    cdsEPC_.setCounts(result.scan->cdsEPC());
    const bool found = !filesEFD_.empty() || !filesEPC_.empty();
    btnContinuar_->setEnabled(found);
    if (found) btnContinuar_->setFocus();  // Enter goes on to the imports
    lblResultado_->setText(found ? QString()
                                 : QString::fromUtf8("Nenhum arquivo EFD ou EFD-Contribuições de %1 encontrado.")
                                       .arg(qs(formatMonthYear(month))));
  }
  // The error kept by the worker goes first; the job's own message is used only when an exception
  // escaped it. A stopped scan shows neither.
  if (!result.error.empty())
    context_.messages.show(qs(result.error), windowTitle());
  else if (done.kind == JobOutcome::Kind::Failed)
    context_.messages.show(qs(done.message), windowTitle());
  emit scanFinished();
  // Carries out the close that closeEvent() refused. The flag is cleared first, so it cannot close
  // the window after a later scan.
  if (closeWhenStopped_) {
    closeWhenStopped_ = false;
    close();
  }
}

// Only asks for the stop and returns at once; scanEnded() does the rest. The button is disabled
// meanwhile, so the request is not repeated by clicking.
void FolderBatchWindow::stopScan() {
  if (!scanning()) return;
  jobs_.requestStop();
  btnCancelar_->setEnabled(false);
  lblResultado_->setToolTip({});
  lblResultado_->setText(QString::fromUtf8(kScanStoppingLabel));
}

void FolderBatchWindow::cancelar() {
  if (scanning())
    stopScan();
  else
    close();
}

// Caps the preferred position so that the window's right edge stays on the screen. A 1000 pixel
// window on a 1366 pixel screen starts at 366 at most; on an 800 pixel screen the difference is
// -200, and 0 is used.
int efdWindowLeft(int screenWidth, int windowWidth) {
  return std::max(0, std::min(kEfdWindowLeft, screenWidth - windowWidth));
}

// Opens one import window per list that has files and starts its import. The new windows belong to
// this window's parent, not to this window, so they live on after the close at the end.
void FolderBatchWindow::continuar() {
  if (scanning() || (filesEFD_.empty() && filesEPC_.empty())) return;
  QWidget* owner = parentWidget();
  const QScreen* screen = this->screen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1366, 768);
  // EFD-Contribuições at the screen's left edge, EFD beside it.
  auto open = [&](SpedLayout layout, bool beside) {
    auto* window = new SpedImportWindow(layout, context_, dialogs_, owner);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    // Measured after show(), because the window manager's frame is not part of the geometry before
    // that.
    const QSize frame = window->frameGeometry().size();
    const int left = beside ? efdWindowLeft(area.width(), frame.width()) : 0;
    // Centred vertically: 728 pixels of screen and a 600 pixel frame leave 64 above. A frame
    // taller than the screen starts at the top, keeping its title bar in reach.
    window->move(area.left() + left, area.top() + std::max(0, (area.height() - frame.height()) / 2));
    // The optional hook runs before importar() is called, so whatever it sets on the window is in
    // place when the import begins.
    if (setup_) setup_(*window);
    return window;
  };
  auto toList = [](const std::vector<std::filesystem::path>& files) {
    QStringList list;
    for (const auto& file : files) list << qs(file.string());
    return list;
  };
  SpedImportWindow* epc = nullptr;
  SpedImportWindow* efd = nullptr;
  if (!filesEPC_.empty()) {
    epc = open(SpedLayout::Epc, false);
    epc->importar(toList(filesEPC_));
  }
  if (!filesEFD_.empty()) {
    efd = open(SpedLayout::Efd, true);
    // The EFD window gets the other one's busy probe before its own import starts, and only if
    // that window was opened.
    if (epc) efd->setOtherImport(epc->busyProbe());
    efd->importar(toList(filesEFD_), epc != nullptr);
  }
  // Either pointer is null when its list was empty; the guard at the top rules out both being
  // null.
  emit importWindowsOpened(epc, efd);
  close();
}

void FolderBatchWindow::closeEvent(QCloseEvent* event) {
  // A scan in progress is stopped first; the window goes once it has ended.
  if (scanning()) {
    closeWhenStopped_ = true;
    stopScan();
    event->ignore();
    return;
  }
  gif_->setRunning(false);
  event->accept();
}

// Esc does what "Cancelar" does: stops a scan, else closes the window.
// Enter clicks the focused button; in the month field it opens the folder
// dialog.
void FolderBatchWindow::keyPressEvent(QKeyEvent* event) {
  // The focused button comes first, so Enter on "Continuar" after a scan starts the imports and
  // does not reach the month field's case.
  if (clickFocusedButton(event)) return;
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && txtAnode_->hasFocus()) {
    event->accept();
    chooseFolder();
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    cancelar();
    return;
  }
  QWidget::keyPressEvent(event);
}

void FolderBatchWindow::dragEnterEvent(QDragEnterEvent* event) {
  // Applies the same test as dropEvent(), so the cursor promises a drop only where one would be
  // taken.
  if (!scanning() && !droppedFolder(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void FolderBatchWindow::dropEvent(QDropEvent* event) {
  const QString folder = droppedFolder(event->mimeData());
  if (scanning() || folder.isEmpty()) return;
  event->acceptProposedAction();
  // Posted so that the drop is answered before scan() runs, since that may show a message about
  // the month. scan() tests scanning() again, which covers a scan started in between.
  postToUi(this, [this, folder] { scan(folder); });
}

}  // namespace kalvix::gui
