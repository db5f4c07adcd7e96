#pragma once
// The "files per block" field of the NF-e and CT-e windows (txtQTDBlocos):
// digits only, and a value below 100 is raised to 100 with the message
// "Valor não pode ser menor que 100." when the field is left, or at the
// latest when an import starts.

#include <QLineEdit>
#include <functional>

namespace kalvix::gui {

inline constexpr const char* kDefaultBlockSize = "10000";

class BlockSizeField : public QLineEdit {
  Q_OBJECT
 public:
  // `tell` shows the message (a message box in the window).
  explicit BlockSizeField(std::function<void(const QString&)> tell, QWidget* parent = nullptr);

  // routine: txtQTDBlocosExit
  // Applies the rule to the text; returns the text the import gets.
  QString check();

 protected:
  void focusOutEvent(QFocusEvent* event) override;

 private:
  std::function<void(const QString&)> tell_;
};

}  // namespace kalvix::gui
