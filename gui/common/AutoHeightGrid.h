#pragma once
// A grid whose rows grow to show their text in full: each row on screen
// gets the height its tallest cell needs with the text wrapped at the
// column's width (plus 4 pixels), and cells draw their text word-wrapped.
// Heights are measured only for the rows on screen, and only when a scroll
// that moves by at least one row, a change of size or of the rows, or the
// first paint asks for it; rows that fit on one line keep the default
// height. For lists of a few thousand rows (query results, search lists),
// not for the browser's big tables.

#include <QTableView>

namespace kalvix::gui {

// routine: TLD_DBGrid
class AutoHeightGrid : public QTableView {
  Q_OBJECT
 public:
  explicit AutoHeightGrid(QWidget* parent = nullptr);

  void setModel(QAbstractItemModel* model) override;
  // The heights must be measured again before the next paint.
  bool heightsPending() const { return heightsPending_; }
  // The height a row needs (what the next paint gives it when on screen).
  int measuredHeight(int row) const;

 signals:
  // The grid's window changed its size.
  void resized();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void askHeights();
  void updateRowHeights();

  bool heightsPending_ = true;
};

}  // namespace kalvix::gui
