/*
 * Builds the log window around a text area that is also the only store of the lines: addLine()
 * appends to it and lines() splits its text again.
 */
#include "gui/log/LogView.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace kalvix::gui {

LogView::LogView(const QString& caption, QWidget* parent) : QDialog(parent) {
  setObjectName("TfrmLogView");
  setWindowTitle(caption);
  // A window of its own beside the others (never modal for exports), with
  // a maximise box but no resizing border.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  setFixedSize(kLogViewWidth, kLogViewHeight);

  memoLog_ = new QPlainTextEdit(this);
  memoLog_->setObjectName("memoLog");
  memoLog_->setReadOnly(true);
  memoLog_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Without wrapping each log line stays one row, and a long one is read by scrolling sideways.
  memoLog_->setLineWrapMode(QPlainTextEdit::NoWrap);
  memoLog_->clear();

  sair_ = new QPushButton(QString::fromUtf8(kSairCaption), this);
  sair_->setObjectName("dxButton2");
  sair_->setMinimumWidth(110);
  connect(sair_, &QPushButton::clicked, this, &QWidget::hide);

  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(sair_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->addWidget(memoLog_, 1);
  layout->addLayout(bottom);
}

void LogView::addLine(const QString& line) {
  memoLog_->appendPlainText(line);
  // Runs on every append, so a reader who has scrolled up is taken back to the end.
  memoLog_->verticalScrollBar()->setValue(memoLog_->verticalScrollBar()->maximum());
}

QStringList LogView::lines() const {
  QString text = memoLog_->toPlainText();
  // Splitting an empty text would give a list with one empty string, and an empty log would seem
  // to hold a line.
  if (text.isEmpty()) return {};
  return text.split('\n');
}

}  // namespace kalvix::gui
