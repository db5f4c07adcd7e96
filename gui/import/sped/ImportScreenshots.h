#pragma once
// Pictures of the SPED import windows and of the folder batch window, idle
// and in the middle of a real import, for the desktop's screenshot run.

#include <QString>

namespace kalvix::gui {

class MainWindow;
class UiMessages;

// Saves importar-<kind>-SUFFIX.png (idle) and importar-<kind>-andamento-SUFFIX.png
// (an import held half way) for efd, epc, ecd, ecf and pasta, in `dir`.
// The inputs are the SPED samples of $KALVIX_SCREENSHOT_INPUTS (else
// tests/data/sped): one file per layout, found by its first line. Every
// import pictured is stopped, so the data folder keeps what it had.
// False when a picture could not be made or saved.
bool saveImportPictures(MainWindow& window, UiMessages& messages, const QString& dir, const QString& suffix);

}  // namespace kalvix::gui
