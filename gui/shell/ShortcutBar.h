#pragma once
// The toolbar under the ribbon: shortcuts to the import commands used last,
// at most six, the most recent at the left, no two with the same caption.
// Its order is what shortcut.conf keeps (action names, left to right).

#include <QToolBar>
#include <functional>
#include <string>
#include <vector>

class QAction;

namespace kalvix::gui {

inline constexpr int kMaxShortcuts = 6;

class ShortcutBar : public QToolBar {
  Q_OBJECT
 public:
  explicit ShortcutBar(QWidget* parent = nullptr);

  // routine: add_ACT
  // A nameless action is ignored. The first shortcut whose caption, without
  // "&", equals the action's (also without "&") is removed; a full bar
  // drops its rightmost shortcut; the new one goes to the left.
  void addShortcut(QAction* action);

  // Rebuilds the bar from names in saved order (leftmost first): walked
  // from the last to the first, each name that `find` resolves is added.
  void restore(const std::vector<std::string>& names,
               const std::function<QAction*(const std::string&)>& find);

  // Action names, left to right.
  std::vector<std::string> names() const;
};

}  // namespace kalvix::gui
