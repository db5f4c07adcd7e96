#pragma once
// "Importar SPDEs" (TfrmImportALL_SPED): scans a folder and its subfolders
// for the EFD ICMS/IPI and EFD-Contribuições files of one month (on a
// worker, with the animation), lists how many of each kind were found per
// CNPJ, and on "Continuar" opens the EFD-Contribuições window at the left
// edge of the screen and the EFD window beside it, both not modal, each
// importing its list; the EFD import waits a few seconds at most for the
// other. "Cancelar" (or Esc) stops a scan in progress, and closes the
// window when none runs; closing it during a scan stops the scan first.

#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <vector>

#include "gui/common/JobRunner.h"
#include "gui/common/RunningWork.h"
#include "gui/import/common/ImportDialogs.h"
#include "gui/import/folder/CnpjCountModel.h"
#include "gui/shell/ShellContext.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace kalvix::gui {

class BusyAnimation;
class SpedImportWindow;
struct FolderScanResult;

inline constexpr const char* kFolderBatchCaption = "Importar SPDEs";
inline constexpr const char* kFolderDialogTitle = "Selecione o diretório";
inline constexpr const char* kFolderDialogButton = "Selecionar";
inline constexpr const char* kScanJobName = "Pesquisa de arquivos SPED na pasta";
inline constexpr const char* kScanningLabel = "Procurando arquivos em ";
inline constexpr const char* kScanStoppingLabel = "Interrompendo a pesquisa...";
inline constexpr const char* kScanStoppedLabel = "Pesquisa interrompida: escolha a pasta de novo para pesquisar.";
inline constexpr int kEfdWindowLeft = 700;
// Where "Continuar" puts the EFD window: 700 pixels from the screen's left
// edge, or less on a screen too narrow to show it whole there.
int efdWindowLeft(int screenWidth, int windowWidth);
// The line of InitialDir.conf that no importer uses keeps the last folder scanned.
inline constexpr int kFolderInitialDir = 4;

// routine: TfrmImportALL_SPED
class FolderBatchWindow : public QWidget, public RunningWork {
  Q_OBJECT
 public:
  FolderBatchWindow(ShellContext context, ImportDialogs dialogs, QWidget* parent = nullptr);
  ~FolderBatchWindow() override;

  // routine: BitBtn1Click. The folder dialog, then the scan.
  void chooseFolder();
  // Scans `folder` for files of the month typed (on the worker).
  void scan(const QString& folder);
  // routine: dxButton1Click
  void continuar();
  // "Cancelar": stops the scan when one runs, else closes the window.
  void cancelar();
  // Stops the scan in progress (it ends at the next folder entry, keeping
  // nothing it found).
  void stopScan();

  bool scanning() const { return jobs_.busy(); }
  QStringList runningJobs() const override {
    return scanning() ? QStringList{QString::fromUtf8(kScanJobName)} : QStringList{};
  }
  void stopRunningJobs() override { stopScan(); }
  // Runs on each import window "Continuar" opens, before its import
  // starts (screenshot runs hold the workers to picture them).
  void setImportWindowSetup(std::function<void(SpedImportWindow&)> setup) { setup_ = std::move(setup); }
  const std::vector<std::filesystem::path>& filesEFD() const { return filesEFD_; }
  const std::vector<std::filesystem::path>& filesEPC() const { return filesEPC_; }

  QLineEdit* monthEdit() const { return txtAnode_; }
  QPushButton* folderButton() const { return btnPasta_; }
  QPushButton* continueButton() const { return btnContinuar_; }
  QPushButton* cancelButton() const { return btnCancelar_; }
  BusyAnimation* animation() const { return gif_; }
  QLabel* resultLabel() const { return lblResultado_; }
  QTableView* efdGrid() const { return gridEFD_; }
  QTableView* epcGrid() const { return gridEPC_; }
  const CnpjCountModel& efdCounts() const { return cdsEFD_; }
  const CnpjCountModel& epcCounts() const { return cdsEPC_; }

 signals:
  void scanFinished();
  // "Continuar" opened these windows (nullptr for a kind without files).
  void importWindowsOpened(SpedImportWindow* epc, SpedImportWindow* efd);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void buildWindow();
  void scanEnded(const FolderScanResult& result, MonthYear month, const JobOutcome& done);
  QTableView* countGrid(CnpjCountModel& model, const char* name);

  ShellContext context_;
  ImportDialogs dialogs_;
  std::function<void(SpedImportWindow&)> setup_;
  std::vector<std::filesystem::path> filesEFD_;
  std::vector<std::filesystem::path> filesEPC_;
  CnpjCountModel cdsEFD_;
  CnpjCountModel cdsEPC_;
  bool centred_ = false;
  bool closeWhenStopped_ = false;

  QLineEdit* txtAnode_ = nullptr;
  QPushButton* btnPasta_ = nullptr;
  QLabel* lblPasta_ = nullptr;
  BusyAnimation* gif_ = nullptr;
  QTableView* gridEFD_ = nullptr;
  QTableView* gridEPC_ = nullptr;
  QLabel* lblResultado_ = nullptr;
  QPushButton* btnContinuar_ = nullptr;
  QPushButton* btnCancelar_ = nullptr;
  JobRunner jobs_;  // last: the scan ends before what it fills goes
};

}  // namespace kalvix::gui
