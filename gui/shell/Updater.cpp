/*
 * Puts a waiting replacement in the updater's place, checks that the program is there, and starts
 * it detached with the data folder as its working folder. Each failure comes back as a message in
 * UpdaterStart, with `started` left false, for the caller to show.
 */
#include "gui/shell/Updater.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "gui/common/Text.h"

namespace kalvix::gui {

UpdaterStart startUpdater(const DataFolder& folder) {
  const QString program = qs(folder.file(kUpdaterProgram).string());
  const QString replacement = qs(folder.file(kUpdaterReplacement).string());
  UpdaterStart result;
  if (QFile::exists(replacement)) {
    // QFile::rename() does not overwrite an existing file, so the old program has to go first.
    QFile::remove(program);
    if (!QFile::rename(replacement, program)) {
      // The old program is gone or locked: say so rather than start nothing.
      result.message = QString::fromUtf8("Não foi possível instalar a atualização baixada (%1). "
                                         "Verifique as permissões da pasta de dados e tente novamente.")
                           .arg(replacement);
      QFile::remove(replacement);
      return result;
    }
    // The execute right is added to the permissions the file already has, since a downloaded file
    // may come without it.
    QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
  }
  if (!QFileInfo(program).isFile()) {
    result.message = QString::fromUtf8("O programa de atualização não foi encontrado: %1").arg(program);
    return result;
  }
  result.started = QProcess::startDetached(program, {}, qs(folder.dirSYS().string()));
  if (!result.started)
    result.message = QString::fromUtf8("O programa de atualização não pôde ser iniciado: %1").arg(program);
  return result;
}

}  // namespace kalvix::gui
