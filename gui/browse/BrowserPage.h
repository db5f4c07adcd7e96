#pragma once
// One tab of the table browser: the white strip at its top and the grid of
// one table, over a BrowseTableModel. A plain table view: every row has the
// same height, so millions of rows scroll without measuring anything.

#include <QWidget>
#include <string>

#include "core/browse/BrowseTab.h"

class QLabel;
class QTableView;

namespace kalvix::gui {

class BrowseTableModel;

// Widest a column opens; a column of long text or of a blob gets this.
inline constexpr int kMaxColumnWidth = 200;
// Width per character of a title with a filter mark.
inline constexpr int kMarkedTitleCharWidth = 7;

class BrowserPage : public QWidget {
  Q_OBJECT
 public:
  // `number`: the window's count of tabs created, which names the parts.
  BrowserPage(Session& session, const std::string& table, int number, QWidget* parent = nullptr);

  BrowseTableModel& model() const { return *model_; }
  QTableView* grid() const { return grid_; }
  const std::string& table() const;

  // Column widths: a marked title shows in full, others open at most 200
  // pixels wide, large-object columns at 200.
  void fitColumns();

 signals:
  // A right-button press on a column's title.
  void titleMenuRequested(int column, const QPoint& globalPos);

 private:
  BrowseTableModel* model_;
  QTableView* grid_;
  QLabel* stripLabel_;
  bool fitted_ = false;  // the widths were fitted to rows of the current read
};

}  // namespace kalvix::gui
