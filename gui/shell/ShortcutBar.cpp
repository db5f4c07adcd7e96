/*
 * Keeps a short list of recent commands with the toolbar's own action list as its only storage.
 * addShortcut() makes every change to that list, restore() replays saved names through it, and
 * names() reads the result back for saving.
 */
#include "gui/shell/ShortcutBar.h"

#include <QAction>
#include <QToolButton>

#include "gui/common/Text.h"
#include "gui/shell/Commands.h"

namespace kalvix::gui {

namespace {
constexpr int kButtonHeight = 38;
constexpr int kIconSize = 32;
}  // namespace

ShortcutBar::ShortcutBar(QWidget* parent) : QToolBar(parent) {
  setObjectName("ToolBar");
  setMovable(false);
  setFloatable(false);
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setIconSize(QSize(kIconSize, kIconSize));
  setMinimumHeight(kButtonHeight + 6);
}

void ShortcutBar::addShortcut(QAction* action) {
  if (!action || action->objectName().isEmpty()) return;
  const QString caption = withoutKeyTips(action->text());
  for (QAction* shortcut : actions()) {
    if (withoutKeyTips(shortcut->text()) == caption) {
      removeAction(shortcut);
      break;
    }
  }
  // Read again after the search because actions() returns a copy that would still hold a removed
  // shortcut. Removing the twin first means that repeating a command on a full bar pushes out no
  // other.
  const QList<QAction*> left = actions();
  if (left.size() >= kMaxShortcuts) removeAction(left.at(kMaxShortcuts - 1));
  const QList<QAction*> now = actions();
  // A null position appends, which on an empty bar is also the left end.
  insertAction(now.isEmpty() ? nullptr : now.first(), action);
  if (auto* button = qobject_cast<QToolButton*>(widgetForAction(action))) {
    button->setMinimumHeight(kButtonHeight);
    button->setToolTip(withoutKeyTips(action->text()));
  }
}

void ShortcutBar::restore(const std::vector<std::string>& names,
                          const std::function<QAction*(const std::string&)>& find) {
  // Each addition goes to the left, so saved names A, B, C are added as C, B, A and end up in
  // their saved order.
  for (auto it = names.rbegin(); it != names.rend(); ++it)
    if (QAction* action = find(*it)) addShortcut(action);
}

std::vector<std::string> ShortcutBar::names() const {
  std::vector<std::string> list;
  for (const QAction* action : actions()) list.push_back(utf8(action->objectName()));
  return list;
}

}  // namespace kalvix::gui
