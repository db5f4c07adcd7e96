#pragma once
// What the main window and the windows it opens share: the data module
// (opened before any window), the message boxes and the desktop that opens
// documents and pages. Tests hand in recording ones.

#include <QLocale>

namespace kalvix {
class DataModule;
class Desktop;
}  // namespace kalvix

namespace kalvix::gui {

class UiMessages;

struct ShellContext {
  DataModule& module;
  UiMessages& messages;
  Desktop& desktop;
  // The regional settings the start-up check reads.
  QLocale locale = QLocale::system();
};

}  // namespace kalvix::gui
