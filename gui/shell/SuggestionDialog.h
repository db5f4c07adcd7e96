#pragma once
// "Enviar sugestão.": where to send a suggestion or a problem, and what to
// do before calling support. A static window.

#include <QDialog>

namespace kalvix::gui {

inline constexpr const char* kSuggestionCaption = "Enviar sugestão.";

// routine: TfrmSugestao
class SuggestionDialog : public QDialog {
  Q_OBJECT
 public:
  SuggestionDialog(const QString& homePage, QWidget* parent = nullptr);
};

}  // namespace kalvix::gui
