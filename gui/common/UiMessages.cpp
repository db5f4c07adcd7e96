/*
 * Carries a message to the UI thread and then to its presenter. showMessage converts the strings
 * and either calls show directly or posts it, and show picks between the log and the box.
 */
#include "gui/common/UiMessages.h"

#include <QApplication>
#include <QDebug>
#include <QMessageBox>
#include <QThread>

#include "gui/common/JobRunner.h"
#include "gui/common/Text.h"

namespace kalvix::gui {

UiMessages::UiMessages(QObject* parent) : QObject(parent) { setPresenter({}); }

void UiMessages::setPresenter(Presenter presenter) {
  presenter_ = presenter ? std::move(presenter) : [](const QString& text, const QString& caption) {
    QMessageBox::information(QApplication::activeWindow(),
                             caption.isEmpty() ? QString(kApplicationTitle) : caption, text);
  };
}

void UiMessages::showMessage(const std::string& text, const std::string& caption) {
  // Converted before posting, so the lambda owns its copies and the caller's strings may go at
  // once.
  const QString qText = qs(text);
  const QString qCaption = qs(caption);
  if (QThread::currentThread() == thread())
    show(qText, qCaption);
  else
    postToUi(this, [this, qText, qCaption] { show(qText, qCaption); });
}

void UiMessages::show(const QString& text, const QString& caption) {
  // Tested when shown, not when posted: a message still queued when quiet is set goes to the log.
  if (quiet_) {
    qInfo().noquote() << (caption.isEmpty() ? QString(kApplicationTitle) : caption) << ":" << text;
    return;
  }
  if (presenter_) presenter_(text, caption);
}

}  // namespace kalvix::gui
