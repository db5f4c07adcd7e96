#pragma once
// "Validação antes de Excecutar a Consulta": the rows the validation query
// found, before the query runs. "Continuar" accepts (the run goes on),
// "Cancelar" and the close box reject; "Exportar Excel" writes the rows to
// "validacoes.txt" in Exports (and its workbook, opened for the user) on a
// worker, and the dialog stays open.

#include <QDialog>

#include "core/db/Session.h"
#include "core/shell/DataFolder.h"
#include "gui/common/JobRunner.h"

class QLabel;
class QPushButton;

namespace kalvix {
class Desktop;
}

namespace kalvix::gui {

class AutoHeightGrid;
class LogWindows;
class ResultTableModel;
class UiMessages;

inline constexpr const char* kValidationExportFile = "validacoes.txt";

// Where the dialog's export goes and who hears about it.
struct ValidationExport {
  DataFolder folder;
  LogWindows* logs = nullptr;  // progress lines; nullptr: none
  Desktop* desktop = nullptr;  // opens the workbook; nullptr: this machine's
  UiMessages* messages = nullptr;
};

// routine: TfrmValidacaoConsulta
class ValidationDialog : public QDialog {
  Q_OBJECT
 public:
  ValidationDialog(QueryResult rows, ValidationExport exporting, QWidget* parent = nullptr);
  ~ValidationDialog() override;

  AutoHeightGrid* grid() const { return gridSemNCM_; }
  ResultTableModel* model() const { return model_; }
  QPushButton* continueButton() const { return btnContinuar_; }
  QPushButton* cancelButton() const { return btnCancelar_; }
  QPushButton* exportButton() const { return btnExportar_; }
  bool exporting() const { return jobs_.busy(); }

  // routine: btnExportarClick
  void exportRows();

 signals:
  void exportFinished();

 private:
  ValidationExport export_;
  ResultTableModel* model_;
  AutoHeightGrid* gridSemNCM_;
  QPushButton* btnContinuar_;
  QPushButton* btnCancelar_;
  QPushButton* btnExportar_;
  JobRunner jobs_;
};

}  // namespace kalvix::gui
