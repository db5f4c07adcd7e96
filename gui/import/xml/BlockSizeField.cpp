#include "gui/import/xml/BlockSizeField.h"

#include <QFocusEvent>
#include <QRegularExpressionValidator>

#include "core/import/xml/common/BlockSize.h"
#include "gui/common/Text.h"

namespace kalvix::gui {

namespace {
// Nine digits always fit a whole number; typing more is refused like a letter.
constexpr const char* kDigits = "[0-9]{0,9}";
}  // namespace

BlockSizeField::BlockSizeField(std::function<void(const QString&)> tell, QWidget* parent)
    : QLineEdit(QString::fromUtf8(kDefaultBlockSize), parent), tell_(std::move(tell)) {
  setObjectName("txtQTDBlocos");
  // routine: txtQTDBlocosKeyPress
  setValidator(new QRegularExpressionValidator(QRegularExpression(kDigits), this));
}

QString BlockSizeField::check() {
  const xml::BlockSize size = xml::resolveBlockSize(utf8(text()));
  if (!size.message.empty()) {
    setText(qs(size.text));
    if (tell_) tell_(qs(size.message));
  }
  return text();
}

void BlockSizeField::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // A pop-up (the message box itself) takes the focus too: check once.
  if (event->reason() != Qt::PopupFocusReason) check();
}

}  // namespace kalvix::gui
