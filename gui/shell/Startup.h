#pragma once
// The desktop's entry: the application "Zorbel", the data module opened
// before any window (its failures end the program with their message), the
// "Debug" parameter, then the main window until it closes.
//
//   kalvix-desktop [Debug] [--data-dir DIR] [--screenshot DIR]
//
// The data folder is ./DB (or the current folder when it is a DB folder),
// or DIR. --screenshot saves a picture of every window in both themes to
// DIR and ends.

#include <QString>
#include <QStringList>
#include <memory>

class QTranslator;

namespace kalvix {
class DataFolder;
class DataModule;
}  // namespace kalvix

namespace kalvix::gui {

class UiMessages;

inline constexpr const char* kVersionMessage = "2.31";

int runDesktop(int argc, char** argv);

// The data module of `folder`, or nullptr after its failure (no client
// library, a database missing, read-only or in use) was shown.
std::unique_ptr<DataModule> openDataModule(const DataFolder& folder, UiMessages& messages);
// Qt's own texts (file and folder dialogs, the buttons of message boxes,
// the menu of text fields) in Brazilian Portuguese whatever the user's
// locale, as the program's own are: the first of `folders` that holds
// Qt's "qtbase" translation for pt_BR. Returns the translator installed on
// the application, or nullptr when none was found (Qt keeps its English).
QTranslator* installQtTranslation(const QStringList& folders);
// Qt's translation folder, then "translations" beside the program (a
// program copied with its libraries).
QStringList qtTranslationFolders();

// "2.31" when the first parameter is exactly "Debug".
void showVersionWhenDebug(const QString& firstParameter, UiMessages& messages);

}  // namespace kalvix::gui
