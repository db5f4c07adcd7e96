#pragma once
// Pictures of the table browser (a tab with a filter and sums) and of the
// filter dialog, for the screenshots of the desktop.

#include <QString>

namespace kalvix::gui {

class MainWindow;

// Opens a browser of the EFD layout from the main window's ribbon and
// saves navegador-SUFFIX.png and filtro-SUFFIX.png in `dir`. False when a
// picture could not be made or saved.
bool saveBrowserPictures(MainWindow& window, const QString& dir, const QString& suffix);

}  // namespace kalvix::gui
