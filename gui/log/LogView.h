#pragma once
// The log viewer: a fixed 1126x369 window with one read-only text area and
// " Sair ", which only hides it (whoever opened it may go on writing).

#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QPushButton;

namespace kalvix::gui {

inline constexpr const char* kSairCaption = " Sair ";
inline constexpr int kLogViewWidth = 1126;
inline constexpr int kLogViewHeight = 369;

// routine: TfrmLogView
class LogView : public QDialog {
  Q_OBJECT
 public:
  explicit LogView(const QString& caption, QWidget* parent = nullptr);

  // Appends one line below the others and keeps the last line in view.
  void addLine(const QString& line);
  QStringList lines() const;

 private:
  QPlainTextEdit* memoLog_;
  QPushButton* sair_;
};

}  // namespace kalvix::gui
