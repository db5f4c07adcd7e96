#pragma once
// Pictures of every window of the desktop, in both themes, for the
// documentation and for a person to look at: kalvix-desktop --screenshot DIR.

#include <QString>

namespace kalvix {
class Desktop;
}

namespace kalvix::gui {

class MainWindow;
class UiMessages;

// The desktop a screenshot run opens documents with: none.
Desktop& screenshotDesktop();

// The main window must use screenshotDesktop(). Returns the program's exit code (1 when a picture could not be saved).
int takeScreenshots(MainWindow& window, UiMessages& messages, const QString& dir);

}  // namespace kalvix::gui
