/*
 * Creates the log windows and sends lines to the newest.
 */
#include "gui/log/LogWindows.h"

namespace kalvix::gui {

LogWindows::LogWindows(QWidget* owner) : QObject(owner), owner_(owner) {}

LogView* LogWindows::open(const QString& caption) {
  auto* view = new LogView(caption, owner_);
  // The QPointer becomes null when Qt deletes the view, after which addLine() and closeLast() do
  // nothing.
  last_ = view;
  if (owner_ && owner_->isVisible())
    view->move(owner_->geometry().center() - QPoint(view->width() / 2, view->height() / 2));
  view->show();
  emit opened(view);
  return view;
}

void LogWindows::addLine(const QString& line) {
  if (last_) last_->addLine(line);
}

void LogWindows::closeLast() {
  if (last_) last_->hide();
}

}  // namespace kalvix::gui
