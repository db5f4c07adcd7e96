#pragma once
// The icons of the status grid's row kinds, one image set in the program's
// resources (drawn by kalvix-make-images): done, error, duplicates,
// processing, information.

#include <QPixmap>
#include <QString>

#include "core/common/StatusRow.h"

namespace kalvix::gui {

QPixmap statusIcon(StatusKind kind);
// What the kind means, for the icon's tooltip.
QString statusKindName(StatusKind kind);

}  // namespace kalvix::gui
