/*
 * Drives a real browser window through its own entry points until it looks as it does in use,
 * saves a picture of it, then does the same with a filter dialog. Reads and sums run on other
 * threads, so settleUntil stands between a step and the next one that needs its result. Each
 * recordColumn call sets the column that the titleAction after it works on, so their order
 * matters.
 */
#include "gui/browse/BrowserScreenshots.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextStream>
#include <QThread>

#include "core/app/DataModule.h"
#include "core/browse/FilteredSql.h"
#include "core/browse/TableColumns.h"
#include "gui/browse/BrowseTableModel.h"
#include "gui/browse/BrowserPage.h"
#include "gui/browse/BrowserWindow.h"
#include "gui/browse/FilterDialog.h"
#include "gui/common/UiMessages.h"
#include "gui/shell/MainWindow.h"
#include "gui/shell/ScreenshotSupport.h"

namespace kalvix::gui {

namespace {

// Gives -1 for a name the table lacks; recordColumn answers such an index by clearing its record.
int columnNamed(BrowserPage& page, const char* name) {
  for (int c = 0; c < page.model().columnCount(); ++c)
    if (page.model().columns()[static_cast<std::size_t>(c)].name == name) return c;
  return -1;
}

}  // namespace

bool saveBrowserPictures(MainWindow& window, const QString& dir, const QString& suffix) {
  // Browsers opened earlier are children of the main window too, so the new one is known only by
  // its absence from this list.
  const auto before = window.findChildren<BrowserWindow*>();
  window.action("actConsEFD")->trigger();
  BrowserWindow* browser = nullptr;
  for (BrowserWindow* found : window.findChildren<BrowserWindow*>())
    if (!before.contains(found)) browser = found;
  if (!browser) return false;
  browser->openBlock("C170");
  BrowserPage* page = browser->currentPage();
  if (!page || !settleUntil([&] { return !page->model().loading(); })) {
    QTextStream(stderr) << "aviso: o bloco C170 não abriu (a base de dados tem o exemplo da EFD?)\n";
    browser->close();
    return false;
  }
  // A filter on the description and two sums, as an auditor leaves them.
  browser->setFilterAsker([](const QString&, const QString&) {
    // Answers in place of the modal dialog, whose exec() would hold this function until somebody
    // closed it.
    return std::optional<FilterAnswer>(FilterAnswer{QString::fromUtf8("marcador"), FilterKind::Contains});
  });
  browser->recordColumn(columnNamed(*page, "DESCR_COMPL"));
  browser->titleAction("Filtrar")->trigger();
  for (const char* column : {"VL_ITEM", "QTD"}) {
    browser->recordColumn(columnNamed(*page, column));
    browser->titleAction("Somar Campos")->trigger();
    settleUntil([&] { return !browser->busy(); });
  }
  bool saved = settleUntil([&] { return !page->model().loading() && !browser->busy(); }) &&
               saveWidgetPicture(*browser, dir, "navegador-" + suffix);

  // The filter dialog of the unit column, its values read.
  Session& session = window.module().session();
  const std::string table = page->table();
  const ColumnInfo column = page->model().columns()[static_cast<std::size_t>(columnNamed(*page, "UNID"))];
  UiMessages messages;
  FilterDialog dialog(
      "UNID", QString::fromStdString(table),
      [&session, table, column](std::stop_token stop) {
        auto own = Session::open(session.client(), session.settings());
        return distinctValues(*own, table, column, stop);
      },
      messages, browser);
  // Shown with show() and not exec(), so the lines below can work its controls.
  dialog.show();
  dialog.lookupButton()->click();
  settleUntil([&] { return !dialog.lookingUp(); });
  dialog.valueList()->setCurrentIndex(dialog.valueList()->count() - 1);
  dialog.valueEdit()->setText(dialog.valueList()->currentText());
  // The picture is taken before `saved` is tested, so a failed first picture does not prevent the
  // second.
  saved = saveWidgetPicture(dialog, dir, "filtro-" + suffix) && saved;
  dialog.hide();
  browser->close();
  return saved;
}

}  // namespace kalvix::gui
