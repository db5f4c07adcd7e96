#pragma once
// "Pacotes de auditoria": every check of a pack for one case (a CNPJ, the
// first and the last month) run as one job, into one workbook. The dialog
// asks for the case and shows the pack's parameters with their defaults,
// which the auditor may change for this run; it refuses a CNPJ or a month
// it cannot use, saying what to type. The run goes on a worker with its
// progress (check i of n, its name, its rows), "Parar" stops it (and then
// no workbook is left), each check's status is listed as it finishes, and
// the case workbook is handed to the desktop at the end.

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "core/queries/AuditPack.h"
#include "core/queries/Catalogue.h"
#include "gui/audit/CaseParameters.h"
#include "gui/common/GuardedDialog.h"
#include "gui/common/JobRunner.h"
#include "gui/common/RunningWork.h"
#include "gui/shell/ShellContext.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace kalvix::gui {

class AuditResultModel;
class AutoHeightGrid;

inline constexpr const char* kAuditDialogCaption = "Pacotes de auditoria";

class AuditPackDialog : public GuardedDialog, public RunningWork {
  Q_OBJECT
 public:
  AuditPackDialog(ShellContext context, Catalogue catalogue, const std::filesystem::path& packFolder,
                  QWidget* parent = nullptr);
  ~AuditPackDialog() override;

  // Chooses a pack by its name; false when none has it.
  bool choosePack(const QString& name);
  const AuditPack* currentPack() const;

  // The case as typed, or nullopt after telling the user what to type.
  std::optional<AuditCase> caseFromFields();
  // Starts the run (after checking the case); false when it did not start.
  bool run();
  void stop() { jobs_.requestStop(); }
  bool busy() const { return jobs_.busy(); }
  QStringList runningJobs() const override;
  void stopRunningJobs() override { stop(); }
  // What the last run ended in (nullptr before the first).
  const AuditPackResult* lastResult() const { return lastResult_.get(); }

  QComboBox* packList() const { return cmbPacote_; }
  QLineEdit* cnpjEdit() const { return txtCnpj_; }
  QLineEdit* fromEdit() const { return txtInicio_; }
  QLineEdit* toEdit() const { return txtFim_; }
  QTableWidget* parameterGrid() const { return gridParametros_; }
  QPushButton* runButton() const { return btnExecutar_; }
  QPushButton* stopButton() const { return btnParar_; }
  QLabel* progressLabel() const { return lblProgresso_; }
  QProgressBar* progressBar() const { return progress_; }
  QLabel* outcomeLabel() const { return lblResultado_; }
  // "Atenção: …" when the database holds files or documents outside the case.
  QLabel* outsideLabel() const { return lblFora_; }
  AuditResultModel* resultModel() const { return results_; }
  AutoHeightGrid* resultGrid() const { return gridResultado_; }

 signals:
  void runFinished();

 protected:
  bool refuseWhileBusy() override;  // with a message

 private:
  void buildControls();
  void readPacks(const std::filesystem::path& folder);
  void packChosen();
  void setRunning(bool running);
  void refuse(const QString& text, QLineEdit* field);
  void finished(const JobOutcome& outcome);

  ShellContext context_;
  Catalogue catalogue_;
  std::vector<AuditPack> packs_;
  std::vector<PackParameter> parameters_;
  JobRunner jobs_;
  std::shared_ptr<AuditPackResult> lastResult_;

  QComboBox* cmbPacote_ = nullptr;
  QPlainTextEdit* memoDescricao_ = nullptr;
  QLineEdit* txtCnpj_ = nullptr;
  QLineEdit* txtInicio_ = nullptr;
  QLineEdit* txtFim_ = nullptr;
  QTableWidget* gridParametros_ = nullptr;
  QLabel* lblDica_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* lblProgresso_ = nullptr;
  AuditResultModel* results_ = nullptr;
  AutoHeightGrid* gridResultado_ = nullptr;
  QLabel* lblResultado_ = nullptr;
  QLabel* lblFora_ = nullptr;
  QPushButton* btnExecutar_ = nullptr;
  QPushButton* btnParar_ = nullptr;
  QPushButton* btnFechar_ = nullptr;
};

}  // namespace kalvix::gui
