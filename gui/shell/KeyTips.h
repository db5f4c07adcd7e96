#pragma once
// The ribbon's key tips: Alt pressed and released alone shows, on every
// command of the tab in view, the letter its caption marks with "&"; that
// letter then runs the command (the first one in ribbon order when two
// share it). Esc, a click or any other key hides them. Alt with the letter
// runs a command at once, as Qt's mnemonics do.

#include <QList>
#include <QObject>

class QLabel;
class QToolButton;

namespace kalvix::gui {

class Ribbon;

class KeyTips : public QObject {
  Q_OBJECT
 public:
  explicit KeyTips(Ribbon* ribbon);

  bool showing() const { return !badges_.isEmpty(); }
  void showTips();
  void hideTips();
  // Runs the command whose key tip is `letter`; false when none has it.
  bool press(QChar letter);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Ribbon* ribbon_;
  QList<QLabel*> badges_;
  bool altAlone_ = false;
};

// The letter after the "&" of a caption, upper case; null when none.
QChar keyTipOf(const QString& caption);

}  // namespace kalvix::gui
