#pragma once
// The log windows of the exports: every export that shows its progress
// opens a new one, and its lines go to the one opened last, also after
// " Sair " has hidden it. Hidden windows live until their owner closes.

#include <QObject>
#include <QPointer>

#include "gui/log/LogView.h"

namespace kalvix::gui {

class LogWindows : public QObject {
  Q_OBJECT
 public:
  // `owner`: the window the log windows are centred on and live with.
  explicit LogWindows(QWidget* owner);

  LogView* open(const QString& caption);  // creates, shows, becomes the last
  void addLine(const QString& line);      // to the last window, if any
  void closeLast();                       // hides the last window
  LogView* last() const { return last_; }

 signals:
  void opened(LogView* view);

 private:
  QWidget* owner_;
  QPointer<LogView> last_;
};

}  // namespace kalvix::gui
