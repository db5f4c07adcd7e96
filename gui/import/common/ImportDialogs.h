#pragma once
// The boxes an import window opens for an answer: the file and folder
// dialogs, the Yes/No questions and the log viewer of a row's message.
// Windows take them as one value, so tests and screenshot runs hand in
// answers without a modal loop; the program uses standardImportDialogs().

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace kalvix::gui {

struct ImportDialogs {
  // The files to import, starting in `startDir`; empty when cancelled.
  std::function<QStringList(QWidget* parent, const QString& title, const QString& startDir, bool several)>
      chooseFiles;
  // A folder; empty when cancelled.
  std::function<QString(QWidget* parent, const QString& title, const QString& acceptLabel,
                        const QString& startDir)>
      chooseFolder;
  // A Yes/No question whose default is No; true for Yes.
  std::function<bool(QWidget* parent, const QString& text, const QString& caption)> askYesNo;
  // A long text in the log viewer, modal, freed when it closes.
  std::function<void(QWidget* parent, const QString& caption, const QString& text)> showLog;
};

ImportDialogs standardImportDialogs();

}  // namespace kalvix::gui
