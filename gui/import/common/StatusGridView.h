#pragma once
// The status grid every import window shows: four columns with the
// window's widths, rows 22 pixels high, the kind's icon stretched over the
// first cell, new rows scrolled into view. A double click on a row that
// carries a message opens it in the log viewer.

#include <QTableView>
#include <array>
#include <functional>

#include "gui/import/common/StatusGridModel.h"

namespace kalvix::gui {

inline constexpr int kStatusRowHeight = 22;
inline constexpr const char* kErrorLogCaption = "Error";

class StatusGridView : public QTableView {
  Q_OBJECT
 public:
  explicit StatusGridView(QWidget* parent = nullptr);

  StatusGridModel& rows() { return model_; }
  const StatusGridModel& rows() const { return model_; }
  // The first three columns; the last one fills the rest of the grid.
  void setColumnWidths(const std::array<int, StatusGridModel::kColumns>& widths);

  // Shows a message: (caption, text). The window gives the log viewer.
  using LogOpener = std::function<void(const QString& caption, const QString& text)>;
  void setLogOpener(LogOpener opener) { openLog_ = std::move(opener); }
  // routine: StringGridDblClick. Opens the row's message; false when it has none.
  bool openMessage(int row);

 private:
  StatusGridModel model_;
  LogOpener openLog_;
};

}  // namespace kalvix::gui
