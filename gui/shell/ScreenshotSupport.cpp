/*
 * Waits while the event loop keeps turning, and writes pictures as PNG files, reporting each path
 * or failure on the console.
 */
#include "gui/shell/ScreenshotSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTextStream>
#include <QThread>
#include <QWidget>

namespace kalvix::gui {

namespace {
constexpr int kLastPaintsMs = 250;
}

void settleFor(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
}

bool settleUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer clock;
  clock.start();
  // The condition is tested before the clock, so one that already holds succeeds even with a limit
  // of 0.
  while (!done()) {
    if (clock.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
  settleFor(kLastPaintsMs);
  return true;
}

bool savePicture(const QPixmap& picture, const QString& dir, const QString& name) {
  // This only joins the path; the folder must already exist or the save fails.
  const QString path = QDir(dir).filePath(name + ".png");
  if (!picture.save(path)) {
    QTextStream(stderr) << "não foi possível gravar " << path << "\n";
    return false;
  }
  QTextStream(stdout) << path << "\n";
  return true;
}

bool saveWidgetPicture(QWidget& widget, const QString& dir, const QString& name) {
  // Paints still queued must be handled before the grab.
  settleFor(kLastPaintsMs);
  return savePicture(widget.grab(), dir, name);
}

}  // namespace kalvix::gui
