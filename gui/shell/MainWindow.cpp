/*
 * Builds the main window and turns what the user does in it into commands, pages and query reruns.
 * The command table drives most of it: the constructor makes an action per entry, ribbon buttons
 * and drop-down items trigger those actions, and runCommand decides by kind. Start-up has two
 * halves, formCreate at the end of the constructor and formShow on the first show event. A rerun
 * goes through jobs_, whose outcome callback puts the cursor and grid back in order. Closing
 * depends on stopping_ and leave_: with work running the window asks, requests the stop, polls
 * until nothing runs and then closes itself.
 */
#include "gui/shell/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>
#include <filesystem>

#include "core/app/DataModule.h"
#include "core/common/Error.h"
#include "core/queries/QueryRun.h"
#include "core/shell/Desktop.h"
#include "core/shell/Workspace.h"
#include "gui/common/Placeholder.h"
#include "gui/common/Questions.h"
#include "gui/common/Resources.h"
#include "gui/common/Text.h"
#include "gui/common/UiMessages.h"
#include "gui/log/LogWindows.h"
#include "gui/shell/Banner.h"
#include "gui/shell/KeyTips.h"
#include "gui/shell/RecentGrid.h"
#include "gui/shell/RecentRerun.h"
#include "gui/shell/Ribbon.h"
#include "gui/shell/ShortcutBar.h"
#include "gui/shell/SuggestionDialog.h"
#include "gui/shell/Updater.h"

namespace kalvix::gui {

namespace {

// Taken off the available screen area in formCreate: an area of 1920x1040 gives a window of
// 1910x970.
constexpr int kScreenHeightMargin = 70;
constexpr int kScreenWidthMargin = 10;
constexpr std::chrono::milliseconds kLeaveCheckInterval{25};

QString iconPath(const char* icon) { return QString(":/images/%1.png").arg(icon); }

// Link labels keep the colour they were given: they are written again, in
// the link colour of the theme, whenever the theme changes.
void paintLink(QLabel* label) {
  // The "#" target only makes the text clickable; the click is handled by the label's callback.
  // The text is escaped because the label shows rich text, and both values go through one arg
  // call, so a "%1" inside a link text is left alone.
  label->setText(QString("<a href=\"#\" style=\"color:%1;\">%2</a>")
                     .arg(QApplication::palette().color(QPalette::Link).name(),
                          label->property("linkText").toString().toHtmlEscaped()));
}

// A label that reads as a link and reports its click.
QLabel* linkLabel(const QString& objectName, const QString& text, QWidget* parent,
                  std::function<void()> onClick) {
  auto* label = new QLabel(parent);
  // Set before paintLink, which reads the text from here. The property also marks the label as a
  // link for applyThemeChoice.
  label->setProperty("linkText", text);
  paintLink(label);
  label->setObjectName(objectName);
  label->setTextFormat(Qt::RichText);
  label->setCursor(Qt::PointingHandCursor);
  QObject::connect(label, &QLabel::linkActivated, parent, [onClick = std::move(onClick)] { onClick(); });
  return label;
}

}  // namespace

// The order of construction matters: buildRibbon looks up the actions made in the loop, and
// formCreate touches the ribbon, banner, grid and theme buttons, so it comes last. web_ takes its
// folder from context_, because the parameter has already been moved from.
MainWindow::MainWindow(ShellContext context, QWidget* parent)
    : QMainWindow(parent),
      context_(std::move(context)),
      web_(context_.module.folder()),
      question_([](QWidget* parent, const QString& text, const QString& caption) {
        return askYesNo(parent, text, caption);
      }) {
  loadResources();
  setObjectName("frmPrincipal");
  setWindowTitle(QString::fromUtf8(kMainWindowCaption));
  setContextMenuPolicy(Qt::NoContextMenu);  // the toolbar is not the user's to hide
  logs_ = new LogWindows(this);

  for (const Command& command : commands()) {
    // The drop-down gets no action, as its button only opens a list. Looking up its name in
    // actions_ therefore gives null.
    if (command.kind == CommandKind::ImportMenu) continue;
    auto* action = new QAction(QIcon(iconPath(command.icon)), qs(command.caption()), this);
    // formShow finds the actions of the stored shortcuts by this object name, so renaming a
    // command orphans the shortcuts users have saved.
    action->setObjectName(command.name);
    action->setToolTip(withoutKeyTips(qs(command.caption())));
    // The lambda keeps a reference to the table entry, so the vector behind commands() has to
    // outlive the window and must not be reallocated.
    connect(action, &QAction::triggered, this, [this, &command] { runCommand(command); });
    actions_.insert(command.name, action);
  }
  buildRibbon();
  toolbar_ = new ShortcutBar(this);
  addToolBar(Qt::TopToolBarArea, toolbar_);
  buildCentre();

  // The recent list may change on a worker (a rerun): the grid follows on
  // the UI thread.
  context_.module.setRecentQueriesListener([this](const std::vector<std::string>& names) {
    // On the UI thread the grid is set at once. From a worker the names are copied into the posted
    // lambda, which may run after this call and its reference are gone.
    if (QThread::currentThread() == thread())
      grid_->setNames(names);
    else
      postToUi(this, [this, names] { grid_->setNames(names); });
  });
  formCreate();
}

// Stops and waits first, so that no job of this window still runs while its members go away. The
// listener captures this and has to leave the module before the window is gone.
MainWindow::~MainWindow() {
  jobs_.requestStop();
  jobs_.wait();
  context_.module.setRecentQueriesListener({});
}

void MainWindow::buildRibbon() {
  ribbon_ = new Ribbon(QString::fromUtf8(kRibbonCaption), this);
  const int menus = ribbon_->addTab(QString::fromUtf8(kMenusTab));
  const int layouts = ribbon_->addTab(QString::fromUtf8(kLayoutsTab));
  QMenu* importList = nullptr;
  for (const Command& command : commands()) {
    const int tab = command.tab == RibbonTab::Menus ? menus : layouts;
    if (command.kind == CommandKind::ImportMenu) {
      importButton_ = ribbon_->addButton(tab, qs(command.group), qs(command.ribbonCaption), iconPath(command.icon));
      importButton_->setObjectName("RibbonButton");
      importButton_->setProperty("action", QString(command.name));
      importList = new QMenu(importButton_);
      importList->setObjectName(kImportMenuName);
      importButton_->setMenu(importList);
      // A click opens the list straight away; the button has no command of its own.
      importButton_->setPopupMode(QToolButton::InstantPopup);
      continue;
    }
    QAction* action = actions_.value(command.name);
    // Relies on the table order: the drop-down entry has to come before the imports. An import met
    // while importList is still null would get a ribbon button of its own.
    if (command.kind == CommandKind::Import && importList) {
      if (command.separatorBefore) importList->addSeparator();
      QAction* item = importList->addAction(action->icon(), qs(command.ribbonCaption));
      // The suffix keeps the item's name apart from the action's, so formShow's search by command
      // name finds the action and not this list entry.
      item->setObjectName(QString(command.name) + "Item");
      // The item passes its click on to the shared action, so list, ribbon and toolbar all end in
      // runCommand.
      connect(item, &QAction::triggered, action, &QAction::trigger);
      continue;
    }
    QToolButton* button = ribbon_->addButton(tab, qs(command.group), qs(command.ribbonCaption), iconPath(command.icon));
    button->setProperty("action", QString(command.name));
    connect(button, &QToolButton::clicked, action, &QAction::trigger);
  }
  new KeyTips(ribbon_);
  // The ribbon takes the place of the menu bar, which is why stopEverything reaches it through
  // menuWidget().
  setMenuWidget(ribbon_);
}

QWidget* MainWindow::linksPanel() {
  auto* panel = new QWidget(this);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);

  auto* logoButton = new QToolButton(panel);
  logoButton->setObjectName("imgLogo");
  logoButton->setIcon(QIcon(":/images/logo.png"));
  // The icon size follows the picture; otherwise the button would shrink it to the style's default
  // size.
  logoButton->setIconSize(QPixmap(":/images/logo.png").size());
  logoButton->setAutoRaise(true);
  logoButton->setCursor(Qt::PointingHandCursor);
  logoButton->setToolTip(web_.url(WebPage::Home));
  connect(logoButton, &QToolButton::clicked, this, [this] { openPage(WebPage::Home); });
  layout->addWidget(logoButton, 0, Qt::AlignLeft);
  layout->addWidget(linkLabel("Label9", web_.url(WebPage::Home), panel, [this] { openPage(WebPage::Home); }));
  layout->addSpacing(12);

  auto* videos = new QGroupBox(QStringLiteral("Vídeos"), panel);
  auto* videoLayout = new QVBoxLayout(videos);
  videoLayout->addWidget(linkLabel("Label2", QString::fromUtf8("Apresentação Inicial"), videos,
                                   [this] { openPage(WebPage::VideoIntro); }));
  videoLayout->addWidget(linkLabel("Label3", QString::fromUtf8("Como extrair informações do sistema"), videos,
                                   [this] { openPage(WebPage::VideoExtracting); }));
  videoLayout->addWidget(linkLabel("Label4", QString::fromUtf8("Como importar informações SPED"), videos,
                                   [this] { openPage(WebPage::VideoImporting); }));
  layout->addWidget(videos);

  auto* support = new QGroupBox(QStringLiteral("Suporte"), panel);
  auto* supportLayout = new QVBoxLayout(support);
  supportLayout->addWidget(linkLabel("Label5", QString::fromUtf8("Envie sua sugestão ou problema."), support,
                                     [this] { showSuggestion(); }));
  supportLayout->addWidget(linkLabel("Label8", QString::fromUtf8("Clique aqui e saiba como."), support,
                                     [this] { showSuggestion(); }));
  layout->addWidget(support);

  auto* visual = new QGroupBox(QString::fromUtf8("Visual do sistema:"), panel);
  auto* visualLayout = new QHBoxLayout(visual);
  rdbClassic_ = new QRadioButton(QString::fromUtf8("Clássico"), visual);
  rdbClassic_->setObjectName("rdbClassic");
  rdbDark_ = new QRadioButton(QString::fromUtf8("Noturno"), visual);
  rdbDark_->setObjectName("rdbDark");
  // Checked before the handlers below are connected, so this default applies and stores nothing.
  // After them it would write Classic over the user's saved choice before formCreate has read it.
  rdbClassic_->setChecked(true);
  visualLayout->addWidget(rdbClassic_);
  visualLayout->addWidget(rdbDark_);
  visualLayout->addStretch();
  // Checking an option (by the user or at creation) applies its theme.
  connect(rdbDark_, &QRadioButton::toggled, this, [this](bool on) {
    // Switching fires toggled on both buttons, once with false and once with true. The test lets
    // only the newly checked one act, so the theme is applied once.
    if (on) applyThemeChoice(Theme::Dark);
  });
  connect(rdbClassic_, &QRadioButton::toggled, this, [this](bool on) {
    if (on) applyThemeChoice(Theme::Classic);
  });
  layout->addWidget(visual);
  layout->addStretch();
  return panel;
}

void MainWindow::buildCentre() {
  auto* centre = new QWidget(this);
  auto* layout = new QVBoxLayout(centre);
  layout->setContentsMargins(16, 12, 16, 8);

  grid_ = new RecentGrid(centre);
  connect(grid_, &RecentGrid::cellChosen, this, [this](const QString& text) { idSG_ = text; });
  connect(grid_, &RecentGrid::rerunRequested, this, [this](const QString& text) {
    // A rerun records the chosen text as a plain cell choice does, then starts the query.
    idSG_ = text;
    rerun(text);
  });

  auto* top = new QHBoxLayout;
  top->addWidget(grid_, 0, Qt::AlignTop);
  top->addSpacing(32);
  top->addWidget(linksPanel(), 1);
  layout->addLayout(top);
  layout->addStretch();

  banner_ = new Banner(centre);
  connect(banner_, &Banner::clicked, this, [this](int position) { openPage(bannerPage(position)); });
  layout->addWidget(banner_, 0, Qt::AlignHCenter);
  setCentralWidget(centre);
}

// An exception skips the remaining steps and shows one general message, but the window still
// opens. A failure while reading the theme, for example, also leaves the window without its
// screen-based size.
void MainWindow::formCreate() {
  try {
    const auto confDb = context_.module.folder().file(DataFolder::kConfDb);
    // Without the configuration database the theme keeps its initial value and the banner stays on
    // its first picture.
    if (std::filesystem::exists(confDb)) {
      visualSystem_ = readVisualLayout(context_.module.folder());
      // The last picture is only reached by the rotation.
      banner_->setPosition(QRandomGenerator::global()->bounded(kBannerPictures - 1));
    }
    // Checking the button fires its toggled handler, and that applies the dark theme to the ribbon
    // and grid and writes the setting back.
    if (visualSystem_ == "Dark") rdbDark_->setChecked(true);
    if (const QScreen* screen = QApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      resize(area.width() - kScreenWidthMargin, area.height() - kScreenHeightMargin);
    }
    ribbon_->setCurrentTab(0);
    processFoldersFile(context_.module.folder());
  } catch (const std::exception&) {
    context_.messages.show(QString::fromUtf8(kCreateErrorMessage));
  }
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Show events come again each time the window is hidden and shown, while formShow may run only
  // once. The flag is set before the call, so a show event arriving during formShow does not start
  // it a second time.
  if (shown_) return;
  shown_ = true;
  formShow();
}

void MainWindow::formShow() {
  checkRegion();
  // A stored name with no matching object, or whose object is not an action, reaches restore as
  // null.
  toolbar_->restore(readShortcuts(context_.module.folder()), [this](const std::string& name) -> QAction* {
    return qobject_cast<QAction*>(findChild<QObject*>(qs(name)));
  });
  grid_->item(0, 0)->setText(QString::fromUtf8(kRecentTitle));
  context_.module.ControleConsultas("", "");
}

// Both tests have to hold exactly: a locale with a decimal comma but the short date dd/MM/yy still
// gets the message and the document.
void MainWindow::checkRegion() {
  // The program writes its own numbers and dates in the Brazilian form; the
  // check only tells the user why other programs may read them oddly.
  const bool brazilian = context_.locale.decimalPoint() == QStringLiteral(",") &&
                        context_.locale.dateFormat(QLocale::ShortFormat) == QStringLiteral("dd/MM/yyyy");
  if (brazilian) return;
  context_.messages.show(QString::fromUtf8(kRegionMessage));
  openDataDocument(kRegionDocument);
}

// routine: FormClose. With work running, the user chooses: go on, or
// stop everything and leave once it has ended (each job undoes what it had
// not finished; the window keeps drawing meanwhile).
void MainWindow::closeEvent(QCloseEvent* event) {
  // leave_ is set only by waitAndLeave, once nothing runs, and lets its own close() pass without
  // asking again.
  if (!leave_) {
    // The stop is already under way, so further clicks on the close box are dropped; waitAndLeave
    // will close the window.
    if (stopping_) {
      event->ignore();
      return;
    }
    const QStringList running = runningJobs();
    if (!running.isEmpty()) {
      event->ignore();
      const QString text = QString::fromUtf8(kLeaveQuestion).arg(running.join("\n"));
      // The event is already ignored here, so answering no leaves the window open and the work
      // untouched.
      if (!question_(this, text, windowTitle())) return;
      stopEverything();
      waitAndLeave();
      return;
    }
  }
  // A failure to store the shortcuts is reported but does not keep the window open.
  try {
    writeShortcuts(context_.module.folder(), toolbar_->names());
  } catch (const KalvixError& e) {
    context_.messages.show(qs(describe(e)));
  }
  jobs_.requestStop();
  event->accept();
}

// The database's holders first, in the order they borrowed it; then what
// the windows run without it (a scan, a browser reading its rows).
QStringList MainWindow::runningJobs() const {
  QStringList names;
  for (const DatabaseHolder& holder : context_.module.holders()) names << qs(holder.name());
  names += jobNames(context_.module, jobs_, QString::fromUtf8(kQueryRunHolder));
  // Any top-level window that also implements RunningWork is asked, so a new window with
  // background work joins in by implementing it.
  for (QWidget* window : QApplication::topLevelWidgets())
    if (const auto* work = dynamic_cast<const RunningWork*>(window)) names += work->runningJobs();
  // The same work can turn up both as a database holder and in a job list; the user should read
  // its name once.
  names.removeDuplicates();
  return names;
}

// Only asks for the stop and returns at once. It reaches the same sources as runningJobs: work
// listed there but not stopped here would keep waitAndLeave polling until it ended by itself.
void MainWindow::stopEverything() {
  stopping_ = true;
  // What the stopped jobs still say is not for a box now.
  context_.messages.setQuiet(true);
  jobs_.requestStop();
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* work = dynamic_cast<RunningWork*>(window)) work->stopRunningJobs();
  for (const DatabaseHolder& holder : context_.module.holders()) holder.requestStop();
  // Nothing new starts while the program leaves.
  for (QWidget* part : {menuWidget(), static_cast<QWidget*>(toolbar_), centralWidget()})
    if (part) part->setEnabled(false);
  // Override cursors stack, so this one needs its own restore, in waitAndLeave. A rerun's wait
  // cursor is taken off by that job's callback.
  QApplication::setOverrideCursor(Qt::BusyCursor);
}

// Looks again every few milliseconds, the event loop running in between,
// and closes once nothing runs.
void MainWindow::waitAndLeave() {
  const QStringList running = runningJobs();
  if (!running.isEmpty()) {
    statusBar()->showMessage(QString::fromUtf8(kLeavingStatus).arg(running.join(", ")));
    // With this as the context object, a pending check is dropped if the window is destroyed
    // first.
    QTimer::singleShot(kLeaveCheckInterval, this, [this] { waitAndLeave(); });
    return;
  }
  QApplication::restoreOverrideCursor();
  // Has to be set before close(): stopping_ is still true, and closeEvent would otherwise ignore
  // the event.
  leave_ = true;
  close();
}

// The name is the command's, such as "actImportEFD". A second call for the same name replaces the
// first opener; a command without one shows the placeholder message.
void MainWindow::setWindowOpener(const QString& commandName, std::function<void()> open) {
  openers_.insert(commandName, std::move(open));
}

// Gives null for an unknown name and for the drop-down, which has no action.
QAction* MainWindow::action(const QString& name) const { return actions_.value(name); }

void MainWindow::runCommand(const Command& command) {
  const QString name = command.name;
  if (command.kind == CommandKind::Import) toolbar_->addShortcut(actions_.value(name));
  switch (command.kind) {
    case CommandKind::Import:
    case CommandKind::Window:
    case CommandKind::Browser:
      if (const auto open = openers_.value(name)) {
        open();
      } else {
        showPlaceholder(context_.messages, qs(command.target));
      }
      return;
    case CommandKind::Updater: {
      const UpdaterStart start = startUpdater(context_.module.folder());
      if (!start.started) context_.messages.show(start.message);
      return;
    }
    case CommandKind::WebPage:
      // The target is a key, looked up among the web settings. A key that matches none opens
      // nothing and shows no message.
      for (const auto& setting : webSettings())
        if (qs(setting.key) == qs(command.target)) openPage(setting.page);
      return;
    case CommandKind::Document:
      openDataDocument(command.target);
      return;
    case CommandKind::ImportMenu:
      return;
  }
}

void MainWindow::openPage(WebPage page) {
  const QString url = web_.url(page);
  if (!context_.desktop.openDocument(utf8(url).c_str()))
    context_.messages.show(QString::fromUtf8("Não foi possível abrir a página %1: nenhum navegador respondeu. "
                                             "Abra o endereço no navegador.")
                               .arg(url));
}

// The path is relative to the data folder. A missing file is caught first, so the user can tell it
// from a file that no program would open.
void MainWindow::openDataDocument(const char* relative) {
  const auto path = context_.module.folder().file(relative);
  if (!std::filesystem::exists(path)) {
    context_.messages.show(QString::fromUtf8("O documento não foi encontrado: %1").arg(qs(path.string())));
    return;
  }
  if (!context_.desktop.openDocument(path))
    context_.messages.show(
        QString::fromUtf8("Não foi possível abrir o documento %1: nenhum programa respondeu.").arg(qs(path.string())));
}

void MainWindow::showSuggestion() {
  SuggestionDialog dialog(web_.url(WebPage::Home), this);
  dialog.exec();
}

// The choice is stored first, but a failed write is only reported: the theme still changes for
// this session.
void MainWindow::applyThemeChoice(Theme theme) {
  try {
    writeVisualLayout(context_.module.folder(), visualLayoutOf(theme));
  } catch (const KalvixError& e) {
    context_.messages.show(qs(describe(e)));
  }
  visualSystem_ = theme == Theme::Dark ? "Dark" : "Classic";
  applyTheme(theme);
  ribbon_->setRibbonStyle(QString::fromUtf8(theme == Theme::Dark ? kDarkRibbonStyle : kClassicRibbonStyle));
  grid_->setOwnerDrawn(visualSystem_ != "Dark");
  // Comes after applyTheme, because paintLink takes the link colour from the application's
  // palette. The search covers nested children, so links inside the group boxes are found too.
  for (QLabel* label : findChildren<QLabel*>())
    if (label->property("linkText").isValid()) paintLink(label);
}

void MainWindow::rerun(const QString& name) {
  if (name.isEmpty()) return;
  // A second request is refused, not queued. The check comes before the cursor change, so this
  // early return has nothing to restore.
  if (jobs_.busy()) {
    context_.messages.show(QString::fromUtf8("Aguarde: uma consulta ainda está em execução."));
    return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  ExportOptions options;
  options.openExcel = true;
  options.ExportDataset = false;
  options.showProcess = true;
  // The job keeps a pointer into the context, which stays valid because the destructor waits for
  // the job.
  options.desktop = &context_.desktop;
  RerunJob job{context_.module, *logs_, context_.messages, options, utf8(name)};
  job.dialogParent = this;
  auto result = job.result;
  jobs_.start(std::move(job), [this, result](const JobOutcome& outcome) {
    // Done before looking at the outcome, so the cursor comes back after a failure as well as
    // after a success.
    QApplication::restoreOverrideCursor();
    if (outcome.kind == JobOutcome::Kind::Failed) context_.messages.show(qs(outcome.message));
    // Row 0 holds the title, so row 1 is the first query. idSG_ is read again to match the new
    // selection.
    grid_->selectRow1Based(1);
    idSG_ = grid_->cellText(1);
    emit rerunFinished();
  });
}

}  // namespace kalvix::gui
