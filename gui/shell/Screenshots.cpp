/*
 * Drives the real main window through its states and saves a picture of each, once per theme.
 * takeScreenshots prepares the window, then for each theme opens a piece of the interface, lets
 * the event loop paint it, saves it and hides it again before the next. Windows are shown without
 * blocking, because the same thread has to go on and take the picture. A picture that fails does
 * not end the run; failures are remembered and decide the exit code.
 */
#include "gui/shell/Screenshots.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QRadioButton>
#include <QScreen>
#include <QTextStream>
#include <QThread>
#include <QToolButton>
#include <filesystem>

#include "core/app/DataModule.h"
#include "core/export/Export.h"
#include "core/import/ImportBorrow.h"
#include "core/shell/Desktop.h"
#include "gui/browse/BrowserScreenshots.h"
#include "gui/import/xml/DocumentWindowScreenshots.h"
#include "gui/common/Questions.h"
#include "gui/common/Theme.h"
#include "gui/common/UiMessages.h"
#include "gui/import/sped/ImportScreenshots.h"
#include "gui/log/LogWindows.h"
#include "gui/query/QueryScreenshots.h"
#include "gui/shell/KeyTips.h"
#include "gui/shell/MainWindow.h"
#include "gui/shell/RecentGrid.h"
#include "gui/shell/Ribbon.h"
#include "gui/shell/ShortcutBar.h"
#include "gui/shell/SuggestionDialog.h"

namespace kalvix::gui {

namespace {

// A plain sleep would leave paints and timers pending; turning the event loop handles them, and
// the short sleep keeps the wait from using a whole processor.
void settle(int ms = 250) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
}

// Saves the pictures taken here and remembers failure: once failed_ is set, later successes do not
// clear it.
class Saver {
 public:
  // The folder is created with its missing parents, since saving a picture does not create it.
  explicit Saver(const QString& dir) : dir_(dir) { QDir().mkpath(dir); }
  void save(const QPixmap& picture, const QString& name) {
    const QString path = dir_.filePath(name + ".png");
    if (!picture.save(path)) {
      QTextStream(stderr) << "não foi possível gravar " << path << "\n";
      failed_ = true;
    } else {
      QTextStream(stdout) << path << "\n";
    }
  }
  void save(QWidget& widget, const QString& name) {
    settle();
    save(widget.grab(), name);
  }
  bool failed() const { return failed_; }

 private:
  QDir dir_;
  bool failed_ = false;
};

// The main window with the drop-down list open over it, as the screen
// shows them (a pop-up is a window of its own).
QPixmap withPopup(MainWindow& window, QMenu& menu) {
  QPixmap picture = window.grab();
  QPainter painter(&picture);
  // The menu's corner goes from screen to window coordinates: a menu at (300, 200) over a window
  // whose origin is at (100, 50) is painted at (200, 150). What reaches past the window's edge is
  // cut off, as the picture has the window's size.
  const QPoint at = window.mapFromGlobal(menu.mapToGlobal(QPoint(0, 0)));
  painter.drawPixmap(at, menu.grab());
  return picture;
}

// The query at the top of the recent list, run again as a double click
// does: its export writes into a log window, which is shown again for the
// picture (the export closes it once the workbook is handed over).
void rerunTop(MainWindow& window) {
  bool done = false;
  // Connected before the rerun starts, so that one ending at once is still noticed.
  QObject::connect(&window, &MainWindow::rerunFinished, &window, [&done] { done = true; },
                   Qt::SingleShotConnection);
  window.rerun(window.recentGrid()->cellText(1));
  QElapsedTimer clock;
  clock.start();
  while (!done && clock.elapsed() < 120000) QApplication::processEvents(QEventLoop::AllEvents, 50);
  // There may be no log window, for instance when the rerun exported nothing.
  if (LogView* log = window.logWindows()->last()) log->show();
  settle();
}

}  // namespace

Desktop& screenshotDesktop() {
  // Opens nothing: a screenshot run never starts a spreadsheet or a browser.
  class NoDesktop : public Desktop {
   public:
    bool canOpenDocuments() const override { return false; }
    bool openDocument(const std::filesystem::path&) override { return false; }
  };
  // Static, so the returned reference stays valid after the call.
  static NoDesktop desktop;
  return desktop;
}

int takeScreenshots(MainWindow& window, UiMessages& messages, const QString& dir) {
  QStringList said;
  messages.setPresenter([&said](const QString& text, const QString&) { said << text; });
  Saver saver(dir);
  window.show();
  settle(500);
  // A few recent queries make the grid look as it does in use.
  if (window.recentGrid()->cellText(1).isEmpty())
    QTextStream(stderr) << "aviso: a lista de consultas recentes está vazia\n";
  // Row 1 is the newest query, just below the title; selecting it puts a highlighted cell in the
  // pictures.
  window.recentGrid()->selectRow1Based(1);
  // Each shortcut is added at the left, so the last name here, actImportEPC, ends up leftmost.
  for (const char* name : {"actImportNFe", "actImportEFD", "actImportEPC"})
    window.shortcutBar()->addShortcut(window.action(name));

  // Set by a failure in any of the four picture families saved at the end of each pass, not just
  // the browsers.
  bool browserFailed = false;
  for (const Theme theme : {Theme::Classic, Theme::Dark}) {
    const QString suffix = theme == Theme::Dark ? "noturno" : "classico";
    (theme == Theme::Dark ? window.darkOption() : window.classicOption())->setChecked(true);
    // The grid's own painter uses the selection colours only while its window is active.
    window.activateWindow();
    window.ribbon()->setCurrentTab(0);
    saver.save(window, "principal-" + suffix);

    if (auto* tips = window.ribbon()->findChild<KeyTips*>()) {
      tips->showTips();
      saver.save(window, "dicas-de-tecla-" + suffix);
      // Hidden again so that the tips do not show in the pictures that follow.
      tips->hideTips();
    }

    window.ribbon()->setCurrentTab(1);
    saver.save(window, "principal-layouts-" + suffix);
    window.ribbon()->setCurrentTab(0);

    QMenu* list = window.importButton()->menu();
    // popup returns at once, where exec would wait for a choice; the point is the button's lower
    // left corner, so the list opens right below it.
    list->popup(window.importButton()->mapToGlobal(QPoint(0, window.importButton()->height())));
    settle();
    saver.save(withPopup(window, *list), "importar-dados-" + suffix);
    list->hide();

    rerunTop(window);
    if (LogView* log = window.logWindows()->last()) {
      saver.save(*log, "log-" + suffix);
      log->hide();
    }

    SuggestionDialog suggestion(window.webAddresses().url(WebPage::Home), &window);
    // show rather than exec: a modal loop would hold the run until someone closed the dialog.
    suggestion.show();
    saver.save(suggestion, "sugestao-" + suffix);
    suggestion.hide();

    QMessageBox region(QMessageBox::Information, QString::fromUtf8(kApplicationTitle),
                       QString::fromUtf8(kRegionMessage), QMessageBox::Ok, &window);
    region.show();
    saver.save(region, "regiao-" + suffix);
    region.hide();

    // Closing with two imports running.
    const auto leave = yesNoBox(&window,
                                QString::fromUtf8(kLeaveQuestion)
                                    .arg(QString::fromUtf8(kEpcImportHolder) + "\n" +
                                         QString::fromUtf8(kEfdImportHolder)),
                                window.windowTitle());
    leave->show();
    saver.save(*leave, "sair-com-trabalho-" + suffix);
    leave->hide();
    // The call comes first in each of these tests, so a family is still photographed after an
    // earlier one has failed.
    if (!saveDocumentWindowPictures(window, messages, dir, suffix)) browserFailed = true;

    if (!saveBrowserPictures(window, dir, suffix)) browserFailed = true;
    if (!saveQueryPictures(window, messages, dir, suffix)) browserFailed = true;
    if (!saveImportPictures(window, messages, dir, suffix)) browserFailed = true;
  }
  // The loop ends in the dark theme, so the classic one is chosen again before closing.
  window.classicOption()->setChecked(true);
  // Whatever a picture left running is stopped, without a question.
  window.setQuestion([](QWidget*, const QString&, const QString&) { return true; });
  // closeEvent may ask about running work; the question set above answers yes, so nobody has to be
  // there.
  window.close();
  return saver.failed() || browserFailed ? 1 : 0;
}

}  // namespace kalvix::gui
