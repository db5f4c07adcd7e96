/*
 * Drives the real import windows with scripted dialog answers and saves pictures of them idle and
 * in mid-import. Each import gets a WorkerGate as its tap, which holds the worker at a chosen
 * point while the window is grabbed. Afterwards the stop is requested, the gate released and the
 * window watched until it is no longer busy. The four layouts are pictured one after another, then
 * the folder window with the imports it opens.
 */
#include "gui/import/sped/ImportScreenshots.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTextStream>
#include <QThread>
#include <functional>
#include <memory>

#include "core/app/DataModule.h"
#include "core/shell/Desktop.h"
#include "gui/import/common/WorkerGate.h"
#include "gui/import/folder/FolderBatchWindow.h"
#include "gui/import/sped/SpedImportWindow.h"
#include "gui/shell/MainWindow.h"
#include "gui/shell/ScreenshotSupport.h"
#include "gui/shell/Screenshots.h"

namespace kalvix::gui {
namespace {

// An unset or empty variable falls back to a path relative to the working directory.
QString inputsFolder() {
  const QString given = qEnvironmentVariable("KALVIX_SCREENSHOT_INPUTS");
  return given.isEmpty() ? QStringLiteral("tests/data/sped") : given;
}

// The sample of a layout: the first file of the folder whose first line
// opens with the layout's header.
QString sampleOf(SpedLayout layout) {
  const QDir folder(inputsFolder());
  for (const QString& name : folder.entryList({"*.txt"}, QDir::Files, QDir::Name)) {
    QFile file(folder.filePath(name));
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QByteArray line = file.readLine();
    const QList<QByteArray> fields = line.split('|');
    // Guards the reads of fields[1] and fields[2]. A line starting with a bar splits into an empty
    // first piece, so the register code is at index 1.
    if (fields.size() < 4 || fields[1] != "0000") continue;
    // ECD and ECF name themselves; EFD and EFD-Contribuições headers differ
    // by their number of fields (as the folder scan tells them apart).
    const bool ecd = fields[2] == "LECD";
    const bool ecf = fields[2] == "LECF";
    // The count includes the empty piece before the first bar and the line end after the last one:
    // an EFD header of 15 fields gives 17 pieces, an EFD-Contribuições header of 14 gives 16.
    const bool matches = layout == SpedLayout::Ecd   ? ecd
                         : layout == SpedLayout::Ecf ? ecf
                         : layout == SpedLayout::Efd ? !ecd && !ecf && fields.size() == 17
                                                     : !ecd && !ecf && fields.size() == 16;
    if (matches) return folder.filePath(name);
  }
  return {};
}

// The answers a person would give: the sample as the file, Yes to clearing.
ImportDialogs answers(const QString& file, const QString& folder) {
  ImportDialogs dialogs;
  // An empty name still makes a list of one entry, which importar would take as a chosen file;
  // spedPictures therefore returns before importing when it has no sample.
  dialogs.chooseFiles = [file](QWidget*, const QString&, const QString&, bool) { return QStringList{file}; };
  dialogs.chooseFolder = [folder](QWidget*, const QString&, const QString&, const QString&) { return folder; };
  dialogs.askYesNo = [](QWidget*, const QString&, const QString&) { return true; };
  dialogs.showLog = [](QWidget*, const QString&, const QString&) {};
  return dialogs;
}

// Held after the first tables are loaded: the grid shows the file read,
// the blocks saved and a few loads, the animation runs.
WorkerGate::Match halfWay() { return atRow(" Importado. ", 3); }

// The stop is requested while the worker is still held; released first, it could go on loading
// tables before it saw the request. The wait keeps the caller from closing the window or dropping
// the gate under a running job.
void stopAndWait(ImportWindow& window, WorkerGate& gate) {
  window.requestStop();
  gate.release();
  settleUntil([&] { return !window.busy(); });
}

const char* nameOf(SpedLayout layout) {
  switch (layout) {
    case SpedLayout::Efd: return "efd";
    case SpedLayout::Epc: return "epc";
    case SpedLayout::Ecd: return "ecd";
    case SpedLayout::Ecf: return "ecf";
  }
  return "efd";
}

// Saves the idle picture even without a sample, then returns false because the second one cannot
// be made.
bool spedPictures(MainWindow& main, const ShellContext& context, SpedLayout layout, const QString& dir,
                  const QString& suffix) {
  const QString name = QString("importar-%1").arg(nameOf(layout));
  const QString sample = sampleOf(layout);
  auto window = std::make_unique<SpedImportWindow>(layout, context, answers(sample, {}), &main);
  window->show();
  settleFor(400);
  bool saved = savePicture(window->grab(), dir, name + "-" + suffix);
  if (sample.isEmpty()) {
    QTextStream(stderr) << "aviso: sem arquivo de exemplo para " << name << " em " << inputsFolder() << "\n";
    window->close();
    return false;
  }
  // Declared after the window and so destroyed before it; stopAndWait has to end the job that uses
  // the tap before this scope closes.
  WorkerGate gate(halfWay());
  window->setWorkerTap(gate.tap());
  window->importar();
  // An import that fails or ends before the third matching row also ends this wait, so held alone
  // does not prove that the gate was reached.
  const bool held = settleUntil([&] { return gate.reached() || !window->busy(); });
  settleFor(800);
  if (!held || !gate.reached()) {
    QTextStream(stderr) << "aviso: a importação de " << name << " não chegou ao meio\n";
    saved = false;
  } else {
    saved = savePicture(window->grab(), dir, name + "-andamento-" + suffix) && saved;
  }
  stopAndWait(*window, gate);
  window->close();
  return saved;
}

// The two windows as the screen shows them, over the main window.
QPixmap besideEachOther(MainWindow& main, const std::vector<QWidget*>& windows) {
  const QRect screen = main.screen() ? main.screen()->availableGeometry() : QRect(0, 0, 1366, 768);
  QPixmap picture(screen.size());
  picture.fill(main.palette().color(QPalette::Window));
  QPainter painter(&picture);
  // Window positions count from the desktop's origin, the picture from the screen's corner: on a
  // screen starting at x = 1920, a window at 2620 is drawn at 700.
  painter.drawPixmap(main.geometry().topLeft() - screen.topLeft(), main.grab());
  for (QWidget* window : windows) {
    const QPoint at = window->geometry().topLeft() - screen.topLeft();
    // grab() leaves out the window frame, so a grey border one pixel wide stands in for it and
    // separates overlapping windows.
    painter.fillRect(QRect(at, window->size()).adjusted(-1, -1, 1, 1), QColor(90, 90, 90));
    painter.drawPixmap(at, window->grab());
  }
  return picture;
}

bool folderPictures(MainWindow& main, const ShellContext& context, const QString& dir, const QString& suffix) {
  const QString efd = sampleOf(SpedLayout::Efd);
  auto window = std::make_unique<FolderBatchWindow>(context, answers(QString(), inputsFolder()), &main);
  window->show();
  settleFor(400);
  bool saved = savePicture(window->grab(), dir, "importar-pasta-" + suffix);

  // The month of the EFD sample, so that the scan finds it.
  QString month = "06/2008";
  QFile file(efd);
  if (file.open(QIODevice::ReadOnly)) {
    const QList<QByteArray> fields = file.readLine().split('|');
    // The start date is written day, month, year: "01062008" gives "06" and "2008", joined as
    // "06/2008". Without a readable sample the default month stays.
    if (fields.size() > 4 && fields[4].size() == 8) month = QString::fromLatin1(fields[4].mid(2, 2) + "/" + fields[4].mid(4));
  }
  window->monthEdit()->setText(month);
  window->chooseFolder();
  settleUntil([&] { return !window->scanning(); });
  settleFor(400);
  saved = savePicture(window->grab(), dir, "importar-pasta-encontrados-" + suffix) && saved;

  // Gates live on the heap so that their addresses hold while the vector grows. QPointer turns
  // null when a window is deleted, hence the tests before each use below.
  std::vector<std::unique_ptr<WorkerGate>> gates;
  std::vector<QPointer<SpedImportWindow>> opened;
  // Must be set before continuar, which opens the windows and runs this on each one ahead of its
  // import.
  window->setImportWindowSetup([&](SpedImportWindow& import) {
    gates.push_back(std::make_unique<WorkerGate>(halfWay()));
    import.setWorkerTap(gates.back()->tap());
    opened.emplace_back(&import);
  });
  window->continuar();
  // The EFD import waits a few seconds for the other before it reads.
  const bool held = settleUntil([&] {
    for (const auto& gate : gates)
      if (!gate->reached()) return false;
    // With no window opened the loop passes at once, so an empty list must not count as reached.
    return !gates.empty();
  });
  settleFor(800);
  std::vector<QWidget*> shown;
  for (const auto& import : opened)
    if (import) shown.push_back(import);
  if (held && !shown.empty())
    saved = savePicture(besideEachOther(main, shown), dir, "importar-pasta-andamento-" + suffix) && saved;
  else
    saved = false;
  // Every stop is requested before any gate opens, so no import runs on while another is still
  // being told to stop.
  for (std::size_t i = 0; i < opened.size(); ++i)
    if (opened[i]) opened[i]->requestStop();
  for (const auto& gate : gates) gate->release();
  settleUntil([&] {
    for (const auto& import : opened)
      if (import && import->busy()) return false;
    return true;
  });
  for (const auto& import : opened)
    if (import) import->close();
  settleFor(400);
  return saved;
}

}  // namespace

bool saveImportPictures(MainWindow& window, UiMessages& messages, const QString& dir, const QString& suffix) {
  const ShellContext context{window.module(), messages, screenshotDesktop()};
  bool saved = true;
  // The call stands to the left of the && so that one failed layout does not keep the next from
  // being pictured.
  for (const SpedLayout layout : {SpedLayout::Efd, SpedLayout::Epc, SpedLayout::Ecd, SpedLayout::Ecf})
    saved = spedPictures(window, context, layout, dir, suffix) && saved;
  return folderPictures(window, context, dir, suffix) && saved;
}

}  // namespace kalvix::gui
