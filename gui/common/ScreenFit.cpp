#include "gui/common/ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace kalvix::gui {
namespace {

// What a window manager adds around a window before it is shown (its
// frame is not known yet): the title bar and the borders.
constexpr QSize kFrameAllowance{16, 40};

}  // namespace

void resizeWithinScreen(QWidget& window, QSize wanted) {
  const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  if (!screen) {
    window.resize(wanted);
    return;
  }
  const QSize room = screen->availableGeometry().size() - kFrameAllowance;
  window.resize(wanted.boundedTo(room).expandedTo(window.minimumSizeHint().boundedTo(room)));
}

}  // namespace kalvix::gui
