#include "gui/import/xml/DocumentWindowScreenshots.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTextStream>
#include <QThread>
#include <functional>
#include <optional>

#include "gui/maintenance/ClearingWindow.h"
#include "gui/shell/MainWindow.h"
#include "gui/shell/Screenshots.h"

namespace kalvix::gui {

namespace {

bool waitFor(const std::function<bool()>& done, int ms = 60000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
  // Let the last paints through.
  const qint64 end = clock.elapsed() + 250;
  while (clock.elapsed() < end) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return true;
}

bool save(QWidget& widget, const QString& dir, const QString& name) {
  waitFor([] { return true; });
  const QString path = QDir(dir).filePath(name + ".png");
  if (!widget.grab().save(path)) {
    QTextStream(stderr) << "não foi possível gravar " << path << "\n";
    return false;
  }
  QTextStream(stdout) << path << "\n";
  return true;
}

// The window as it opens, then with one layout and its batches chosen and
// the question it asks before deleting.
bool saveClearing(MainWindow& window, const ShellContext& context, const QString& dir, const QString& suffix) {
  ClearingWindow clearing(context, &window);
  clearing.show();
  bool saved = save(clearing, dir, "limpar-dados-" + suffix);

  clearing.clearAllBox()->setChecked(false);
  clearing.layoutList()->setCurrentIndex(static_cast<int>(ClearingLayout::Efd));
  waitFor([&] { return !clearing.loadingBatches(); });
  clearing.batchList()->setCurrentIndex(clearing.batchList()->count() - 1);
  const QVariant batch = clearing.batchList()->currentData();
  const auto question = clearingQuestionBox(
      clearingQuestion(false, clearing.layoutList()->currentText(),
                       batch.isValid() ? std::optional<std::int64_t>(batch.toLongLong()) : std::nullopt),
      &clearing);
  saved = save(clearing, dir, "limpar-dados-lote-" + suffix) && saved;
  question->show();
  saved = save(*question, dir, "limpar-dados-pergunta-" + suffix) && saved;
  question->hide();
  clearing.hide();
  return saved;
}

}  // namespace

bool saveDocumentWindowPictures(MainWindow& window, UiMessages& messages, const QString& dir,
                                const QString& suffix) {
  const ShellContext context{window.module(), messages, screenshotDesktop()};
  return saveClearing(window, context, dir, suffix);
}

}  // namespace kalvix::gui
