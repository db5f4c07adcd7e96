#pragma once
// A ribbon made of plain widgets: the caption at the left of a tab bar, and
// under it one page per tab with groups of large buttons, each group named
// below its buttons. "&" in a button's caption is its key tip (Alt and the
// letter, underlined while Alt is held).

#include <QString>
#include <QWidget>

class QLabel;
class QStackedWidget;
class QTabBar;
class QToolButton;

namespace kalvix::gui {

class Ribbon : public QWidget {
  Q_OBJECT
 public:
  Ribbon(const QString& caption, QWidget* parent = nullptr);

  int addTab(const QString& caption);
  // A large button (picture above the caption) in `group` of tab `tab`; the
  // group is created at the right of the tab's groups on first use.
  QToolButton* addButton(int tab, const QString& group, const QString& caption, const QString& icon);

  int tabCount() const;
  QString tabCaption(int tab) const;
  QStringList groupCaptions(int tab) const;
  QList<QToolButton*> buttons(int tab) const;
  void setCurrentTab(int tab);
  int currentTab() const;

  // "Ribbon - Silver" or "Ribbon - Obsidian".
  void setRibbonStyle(const QString& name);
  QString ribbonStyle() const { return style_; }

 private:
  QWidget* groupOf(int tab, const QString& group);

  QLabel* caption_;
  QTabBar* tabs_;
  QStackedWidget* pages_;
  QString style_;
};

}  // namespace kalvix::gui
