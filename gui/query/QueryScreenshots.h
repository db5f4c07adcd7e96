#pragma once
// Pictures of the query window (a query chosen, the search list open), its
// validation and parameter dialogs, and the audit pack dialog after a run,
// for the screenshots of the desktop.

#include <QString>

namespace kalvix::gui {

class MainWindow;
class UiMessages;

// Saves consulta-, consulta-pesquisa-, validacao-, parametros- and
// pacote-SUFFIX.png in `dir`. False when a picture could not be made or
// saved.
bool saveQueryPictures(MainWindow& window, UiMessages& messages, const QString& dir, const QString& suffix);

}  // namespace kalvix::gui
