#include "gui/import/common/StatusIcons.h"

#include <QPixmapCache>

#include "gui/common/Resources.h"

namespace kalvix::gui {
namespace {

const char* fileOf(StatusKind kind) {
  switch (kind) {
    case StatusKind::Done: return ":/images/status/done.png";
    case StatusKind::Error: return ":/images/status/error.png";
    case StatusKind::Duplicates: return ":/images/status/duplicates.png";
    case StatusKind::Processing: return ":/images/status/processing.png";
    case StatusKind::Information: return ":/images/status/information.png";
  }
  return ":/images/status/information.png";
}

}  // namespace

// Every cell of column 0 asks for its icon on each paint: the pictures are
// read once and kept in Qt's pixmap cache (which also frees them with the
// application, unlike a static pixmap).
QPixmap statusIcon(StatusKind kind) {
  loadResources();
  const QString file = QString::fromLatin1(fileOf(kind));
  QPixmap icon;
  if (!QPixmapCache::find(file, &icon)) {
    icon.load(file);
    QPixmapCache::insert(file, icon);
  }
  return icon;
}

QString statusKindName(StatusKind kind) {
  switch (kind) {
    case StatusKind::Done: return QString::fromUtf8("Concluído");
    case StatusKind::Error: return QString::fromUtf8("Erro");
    case StatusKind::Duplicates: return QString::fromUtf8("Duplicados");
    case StatusKind::Processing: return QString::fromUtf8("Processando");
    case StatusKind::Information: return QString::fromUtf8("Informação");
  }
  return {};
}

}  // namespace kalvix::gui
