#pragma once
// Pictures of the NF-e, CT-e and SINTEGRA import windows (idle and in the
// middle of an import) and of the clearing window, for the screenshots of
// the desktop.

#include <QString>

namespace kalvix::gui {

class MainWindow;
class UiMessages;

// Saves the pictures of these windows in `dir`, each name ending in
// `suffix` (the theme). `messages` records what the windows say. False
// when a picture could not be made or saved.
bool saveDocumentWindowPictures(MainWindow& window, UiMessages& messages, const QString& dir,
                                const QString& suffix);

}  // namespace kalvix::gui
