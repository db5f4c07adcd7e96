#include "gui/common/Resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initKalvixResources() { Q_INIT_RESOURCE(kalvix); }

namespace kalvix::gui {

void loadResources() {
  static const bool loaded = [] {
    initKalvixResources();
    return true;
  }();
  (void)loaded;
}

}  // namespace kalvix::gui
