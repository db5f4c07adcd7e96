#pragma once
// Core's message boxes on the desktop. showMessage may be called from any
// thread: a worker's message is posted to the UI thread and shown there;
// the worker never waits for the user.

#include <QObject>
#include <QString>
#include <functional>

#include "core/common/MessageSink.h"

namespace kalvix::gui {

inline constexpr const char* kApplicationTitle = "Zorbel";

class UiMessages : public QObject, public MessageSink {
  Q_OBJECT
 public:
  // Shows one message; the default is a modal information box.
  using Presenter = std::function<void(const QString& text, const QString& caption)>;

  explicit UiMessages(QObject* parent = nullptr);

  void showMessage(const std::string& text, const std::string& caption = {}) override;
  // The same from Qt code on the UI thread.
  void show(const QString& text, const QString& caption = {});

  // Tests and screenshots record instead of opening boxes; an empty
  // presenter restores the information box.
  void setPresenter(Presenter presenter);

  // While the program leaves, having stopped its jobs at the user's word,
  // what they still say (mostly that they were stopped) goes to the
  // program's log instead of boxes nobody waits for.
  void setQuiet(bool quiet) { quiet_ = quiet; }
  bool quiet() const { return quiet_; }

 private:
  Presenter presenter_;
  bool quiet_ = false;
};

}  // namespace kalvix::gui
