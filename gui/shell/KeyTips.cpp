/*
 * Lets the ribbon be used from the keyboard. A filter on the whole application waits for Alt to be
 * pressed and released alone, then puts a letter badge on each visible button of the current tab
 * that has one. The next letter key triggers its button. altAlone_ remembers the pending Alt press
 * between events, and badges_ holds the labels on screen.
 */
#include "gui/shell/KeyTips.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>

#include "gui/shell/Ribbon.h"

namespace kalvix::gui {

// "F&iscal" gives I; a caption without a mark gives a null QChar.
QChar keyTipOf(const QString& caption) {
  for (qsizetype i = 0; i + 1 < caption.size(); ++i)
    if (caption.at(i) == '&' && caption.at(i + 1) != '&') return caption.at(i + 1).toUpper();
  return {};
}

KeyTips::KeyTips(Ribbon* ribbon) : QObject(ribbon), ribbon_(ribbon) { qApp->installEventFilter(this); }

void KeyTips::showTips() {
  // Removes earlier badges first, so a second call does not stack them.
  hideTips();
  for (QToolButton* button : ribbon_->buttons(ribbon_->currentTab())) {
    const QChar letter = keyTipOf(button->text());
    if (letter.isNull() || !button->isVisible()) continue;
    auto* badge = new QLabel(QString(letter), ribbon_);
    badge->setObjectName("KeyTip");
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet("QLabel#KeyTip { background: #3b3b3b; color: white; border: 1px solid #f0f0f0;"
                         " border-radius: 3px; font-weight: bold; padding: 0px 4px; }");
    badge->adjustSize();
    // Centred, overlapping the button's bottom by 3 pixels: a badge 16 wide on a button 60 wide
    // starts at x 22.
    const QPoint at = button->mapTo(ribbon_, QPoint((button->width() - badge->width()) / 2,
                                                     button->height() - 3));  // under the caption
    badge->move(at);
    badge->show();
    badge->raise();
    badges_ << badge;
  }
}

void KeyTips::hideTips() {
  qDeleteAll(badges_);
  badges_.clear();
}

bool KeyTips::press(QChar letter) {
  for (QToolButton* button : ribbon_->buttons(ribbon_->currentTab())) {
    if (keyTipOf(button->text()) != letter.toUpper() || !button->isVisible()) continue;
    // Comes before the action, because showMenu() returns only when the menu closes and the badges
    // would stay until then.
    hideTips();
    if (button->menu())
      button->showMenu();
    else
      button->click();
    return true;
  }
  return false;
}

bool KeyTips::eventFilter(QObject* watched, QEvent* event) {
  // Open menus and modal windows get their keys untouched.
  if (!ribbon_->window()->isActiveWindow() || QApplication::activePopupWidget() ||
      QApplication::activeModalWidget())
    return false;
  switch (event->type()) {
    case QEvent::KeyPress: {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (key->isAutoRepeat()) return false;
      // Qt reports the Alt key's own press with or without the Alt
      // modifier depending on the platform: only the other modifiers count.
      altAlone_ = key->key() == Qt::Key_Alt &&
                  !(key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::MetaModifier));
      // Any other key has cleared altAlone_ by now, so releasing Alt after a combination such as
      // Alt+F shows no tips.
      if (!showing()) return false;
      // Badges stay for now; the release of Alt hides them.
      if (key->key() == Qt::Key_Alt) return false;
      const QString text = key->text();
      if (key->key() != Qt::Key_Escape && !text.isEmpty() && text.at(0).isLetter() && press(text.at(0))) return true;
      hideTips();
      // Escape is used up by closing the tips, while other unmatched keys go on to their widget.
      return key->key() == Qt::Key_Escape;
    }
    case QEvent::KeyRelease: {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Alt && altAlone_ && !key->isAutoRepeat()) {
        altAlone_ = false;
        showing() ? hideTips() : showTips();
        return true;
      }
      return false;
    }
    case QEvent::MouseButtonPress:
      altAlone_ = false;
      if (showing()) hideTips();
      return false;
    default:
      return false;
  }
  (void)watched;
}

}  // namespace kalvix::gui
