#pragma once
// The pictures of the desktop live in a resource file compiled into the
// static library; a static library's resources must be registered once
// before the first use. Safe to call more than once.

namespace kalvix::gui {

void loadResources();

}  // namespace kalvix::gui
