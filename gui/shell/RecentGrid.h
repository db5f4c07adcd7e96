#pragma once
// The grid of the queries run last: one column, 15 rows of 25 pixels, row 0
// the title "Ultimas Consultas Utilizadas" (never selectable), rows 1 to 14
// the names, newest first. In the classic theme it draws its own cells
// (bold title, bold selection on the selection colours while the window
// is active); in the dark theme the style draws them.

#include <QStyledItemDelegate>
#include <QTableWidget>
#include <string>
#include <vector>

namespace kalvix::gui {

inline constexpr const char* kRecentTitle = "Ultimas Consultas Utilizadas";
inline constexpr int kRecentRows = 15;
inline constexpr int kRecentRowHeight = 25;
inline constexpr int kRecentWidth = 506;

class RecentGrid : public QTableWidget {
  Q_OBJECT
 public:
  explicit RecentGrid(QWidget* parent = nullptr);

  // Shows the names (newest first); names past row 14 have no row.
  void setNames(const std::vector<std::string>& names);
  QString cellText(int row) const;
  // Selects column 0 of `row` as a click does (rows 1 and up).
  void selectRow1Based(int row);
  // True while this grid paints its own cells (classic theme).
  bool ownerDrawn() const;
  void setOwnerDrawn(bool on);

 signals:
  // routine: sgUltimasSelectCell
  void cellChosen(const QString& text);
  // routine: sgUltimasDblClick
  void rerunRequested(const QString& text);
};

// routine: sgUltimasDrawCell
class RecentCellPainter : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace kalvix::gui
