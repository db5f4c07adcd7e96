#pragma once
// The SINTEGRA import window: one file, chosen in the dialog (which starts
// at the folder remembered for SINTEGRA) or dropped onto the window, is
// converted and loaded on the worker while the grid shows each record type.

#include <QString>

#include "gui/import/common/ImportWindow.h"

namespace kalvix::gui {

inline constexpr const char* kSintegraDialogTitle = "Selecione o Arquivo";
inline constexpr const char* kSintegraStartError = "Erro Sintegra ";
inline constexpr const char* kDropFileMessage = "Arraste o arquivo Sintegra a importar.";

// routine: TfrmImportSintegra
class SintegraImportWindow : public ImportWindow {
  Q_OBJECT
 public:
  SintegraImportWindow(ShellContext context, ImportDialogs dialogs, QWidget* parent);

  // routine: btnimportarClick
  void importar();
  // The same import for a file given without the dialog (a drop).
  void importFile(const QString& file);

 protected:
  void dropped(const QStringList& paths) override;

 private:
  void start(const QString& file);
};

}  // namespace kalvix::gui
