/*
 * Builds the real boxes as lambdas that capture nothing, so the returned value can be copied and
 * kept freely. They are modal: the file, folder and log lambdas make their window on the stack,
 * run it and destroy it on return.
 */
#include "gui/import/common/ImportDialogs.h"

#include <QFileDialog>

#include "gui/common/Questions.h"
#include "gui/common/ScreenFit.h"
#include "gui/log/LogView.h"

namespace kalvix::gui {
namespace {

constexpr QSize kDialogSize{860, 540};

}  // namespace

ImportDialogs standardImportDialogs() {
  ImportDialogs dialogs;
  // No file filter, no read-only box, resizable.
  dialogs.chooseFiles = [](QWidget* parent, const QString& title, const QString& startDir, bool several) {
    QFileDialog dialog(parent, title, startDir);
    // Both modes accept only files that exist; they differ in how many may be picked.
    dialog.setFileMode(several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setSizeGripEnabled(true);
    // Room for the names, sizes and dates of the files without cutting them.
    resizeWithinScreen(dialog, kDialogSize);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
  };
  dialogs.chooseFolder = [](QWidget* parent, const QString& title, const QString& acceptLabel,
                            const QString& startDir) {
    QFileDialog dialog(parent, title, startDir);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setLabelText(QFileDialog::Accept, acceptLabel);
    resizeWithinScreen(dialog, kDialogSize);
    // Emptiness is tested before front(), which must not be called on an empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().front();
  };
  dialogs.askYesNo = [](QWidget* parent, const QString& text, const QString& caption) {
    // This is the free function askYesNo; the member being filled is reached only through dialogs,
    // so nothing recurses.
    return askYesNo(parent, text, caption);
  };
  dialogs.showLog = [](QWidget* parent, const QString& caption, const QString& text) {
    // On the stack despite its parent: exec() blocks until the viewer closes, and its destructor
    // then detaches it from the parent.
    LogView view(caption, parent);
    view.addLine(text);
    view.exec();
  };
  return dialogs;
}

}  // namespace kalvix::gui
