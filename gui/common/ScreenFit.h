#pragma once
// Window sizes that fit the screen: a window designed larger than a
// 1366x768 screen's work area (a panel takes some of it, the title bar
// more) opens at the size that fits, never past the screen's edge.

#include <QSize>

class QWidget;

namespace kalvix::gui {

// Resizes `window` to `wanted`, or less when its screen's work area, less
// the window's frame, is smaller.
void resizeWithinScreen(QWidget& window, QSize wanted);

}  // namespace kalvix::gui
