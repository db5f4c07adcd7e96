/*
 * Imports one SINTEGRA file from a window whose frame, busy state and worker come from
 * ImportWindow. The button goes through importar and the file dialog, a drop goes through
 * importFile; both call beginImport first and meet in start, which remembers the file's path and
 * hands importSintegra to the worker. An empty choice or a failed start goes through cancelImport
 * instead.
 */
#include "gui/import/sintegra/SintegraImportWindow.h"

#include <QFileInfo>
#include <QPushButton>
#include <filesystem>

#include "core/app/DataModule.h"
#include "core/import/ImportBorrow.h"
#include "core/common/Error.h"
#include "core/import/sintegra/SintegraImport.h"
#include "core/shell/Workspace.h"
#include "gui/common/Text.h"
#include "gui/common/UiMessages.h"
#include "gui/import/common/BusyAnimation.h"
#include "gui/import/xml/XmlImportWindow.h"

namespace kalvix::gui {

namespace {

constexpr int kInitialDirLine = static_cast<int>(ImportKind::Sintegra);

ImportWindowLook sintegraLook() {
  ImportWindowLook look;
  look.objectName = "TfrmImportSintegra";
  look.caption = QString::fromUtf8("Importar Sintegra");
  look.heading = QString::fromUtf8("Importação Arquivos digitais Sintegra");
  look.columnWidths = {22, 559, 82, 343};
  look.note = QString::fromUtf8(kImportNote);
  look.size = QSize(1056, 560);
  look.staysOnTop = true;
  look.jobName = QString::fromUtf8(kSintegraImportHolder);
  return look;
}

}  // namespace

SintegraImportWindow::SintegraImportWindow(ShellContext context, ImportDialogs dialogs, QWidget* parent)
    : ImportWindow(context, std::move(dialogs), sintegraLook(), parent) {
  connect(importButton(), &QPushButton::clicked, this, [this] { importar(); });
}

void SintegraImportWindow::importar() {
  if (busy()) return;
  beginImport();
  const QString startDir = qs(context_.module.loadInitialDir(kInitialDirLine));
  const QStringList files = dialogs_.chooseFiles(this, QString::fromUtf8(kSintegraDialogTitle), startDir, false);
  if (files.isEmpty()) {
    cancelImport();
    return;
  }
  start(files.front());
}

void SintegraImportWindow::importFile(const QString& file) {
  if (busy()) return;
  beginImport();
  start(file);
}

void SintegraImportWindow::start(const QString& file) {
  try {
    context_.module.saveInitialDir(kInitialDirLine, utf8(file));
    animation()->setRunning(true);
    // The job captures the module pointer and its own copy of the path, not the window or the
    // string reference, so the module must outlive it.
    DataModule* module = &context_.module;
    const std::filesystem::path path(utf8(file));
    startImport([module, path](ImportEventSink& events, std::stop_token stop) {
      return importSintegra(*module, path, events, std::move(stop));
    });
  } catch (const std::exception& e) {
    // Undoes beginImport before the message appears, so a failed start does not leave the window
    // in its importing state.
    cancelImport();
    context_.messages.show(QString::fromUtf8(kSintegraStartError) + QString::fromUtf8(e.what()), windowTitle());
  }
}

void SintegraImportWindow::dropped(const QStringList& paths) {
  // Takes the first path that is a file and ignores the rest: a folder, a.txt and b.txt give a.txt
  // alone. The message appears when no path is a file.
  for (const QString& path : paths)
    if (QFileInfo(path).isFile()) {
      importFile(path);
      return;
    }
  context_.messages.show(QString::fromUtf8(kDropFileMessage), windowTitle());
}

}  // namespace kalvix::gui
