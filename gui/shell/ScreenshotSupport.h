#pragma once
// What every window family's screenshots need: waiting (with the event
// loop turning) until a window shows what the picture is for, and saving
// a picture under the run's folder.

#include <QString>
#include <functional>

class QPixmap;
class QWidget;

namespace kalvix::gui {

// Turns the event loop until `done` holds, at most `ms` milliseconds, then
// a quarter of a second more so the last paints land. False on a timeout.
bool settleUntil(const std::function<bool()>& done, int ms = 60000);
// Turns the event loop for `ms` milliseconds.
void settleFor(int ms);

// Saves `picture` as DIR/NAME.png and prints the path (stderr on failure).
bool savePicture(const QPixmap& picture, const QString& dir, const QString& name);
// The same for what `widget` shows, once its last paints have landed.
bool saveWidgetPicture(QWidget& widget, const QString& dir, const QString& name);

}  // namespace kalvix::gui
