#pragma once
// "Consulta Dados": the user picks a layout group and one of its catalogue
// queries, reads its description and runs it with "Executar consulta.".
// The run is core's (ExecutaConsulta) on a worker: the window keeps
// drawing and answering, "Parar" stops it, its validation and parameter
// dialogs open on the UI thread while the worker waits, and its export
// writes its progress line by line into a log window. A search box finds
// queries of every group by name or description, accents and case aside.
// "Pacotes de auditoria" opens the audit packs for a case.

#include <filesystem>
#include <memory>

#include "core/queries/Catalogue.h"
#include "core/queries/QueryRun.h"
#include "core/queries/SearchList.h"
#include "gui/common/GuardedDialog.h"
#include "gui/common/JobRunner.h"
#include "gui/common/RunningWork.h"
#include "gui/shell/ShellContext.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QFrame;

namespace kalvix::gui {

class AutoHeightGrid;
class LogWindows;
class SearchListModel;

inline constexpr const char* kQueryWindowCaption = "Consulta Dados";
inline constexpr const char* kRunCaption = "Executar consulta.";
inline constexpr const char* kVideoPanelText =
    "Duvidas? Acesse o link abaixo para assistir o vídeo explicativo no Youtube.";
inline constexpr const char* kAllowFiltersCaption = "Permitir Filtros antes de Exportar";
inline constexpr const char* kAuditPacksCaption = "Pacotes de auditoria";
inline constexpr int kSearchGridHeight = 330;
inline constexpr int kQueryListRows = 30;

// routine: TfrmConsultaDados
class QueryWindow : public GuardedDialog, public RunningWork {
  Q_OBJECT
 public:
  explicit QueryWindow(ShellContext context, QWidget* parent = nullptr);
  ~QueryWindow() override;

  // Where the audit packs are read from (the shipped catalogue sources'
  // "packs" by default).
  void setPackFolder(std::filesystem::path folder) { packFolder_ = std::move(folder); }
  const std::filesystem::path& packFolder() const { return packFolder_; }

  // Choosing as the user does: the group list's item, then the query
  // list's (both by text; false when the list has no such item).
  bool chooseGroup(const QString& displayName);
  bool chooseQuery(const QString& name);

  // routine: btnExecutarClick
  void executar();
  void stop() { jobs_.requestStop(); }
  bool busy() const { return jobs_.busy(); }
  QStringList runningJobs() const override;
  void stopRunningJobs() override { stop(); }
  // What the last run ended in (nullptr before the first).
  const QueryRunResult* lastRun() const { return lastRun_.get(); }

  // routine: gdPesqDblClick
  void chooseSearchRow(int row);
  // routine: pnlYTClick
  void openVideo();
  // routine: btnPacotesClick
  void openAuditPacks();

  const Catalogue& catalogue() const { return catalogue_; }
  QComboBox* groupList() const { return cmbFiltroConsulta_; }
  QComboBox* queryList() const { return cmbconsulta_; }
  QPlainTextEdit* description() const { return memoDescricao_; }
  QFrame* videoPanel() const { return pnlYT_; }
  QRadioButton* allowFilters() const { return rdbSistema_; }
  QLineEdit* searchBox() const { return txtPesq_; }
  AutoHeightGrid* searchGrid() const { return gdPesq_; }
  SearchListModel* searchModel() const { return searchModel_; }
  QPushButton* runButton() const { return btnExecutar_; }
  QPushButton* stopButton() const { return btnParar_; }
  QPushButton* auditButton() const { return btnPacotes_; }
  QLabel* statusLabel() const { return lblStatus_; }
  LogWindows* logWindows() const { return logs_; }

 signals:
  void runFinished();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool refuseWhileBusy() override;  // with a message; Esc closes an idle window

 private:
  void buildControls();
  void groupChosen();               // routine: cmbFiltroConsultaExit
  void queryChosen();               // routine: cmbconsultaClick
  void searchTyped(const QString&); // routine: txtPesqKeyUp
  void placeSearchGrid();
  void setRunning(bool running);

  ShellContext context_;
  Catalogue catalogue_;
  std::vector<SearchRecord> searchRecords_;  // built when the search starts
  bool searchOpen_ = false;
  std::filesystem::path packFolder_;
  LogWindows* logs_ = nullptr;
  JobRunner jobs_;
  std::shared_ptr<QueryRunResult> lastRun_;

  QComboBox* cmbFiltroConsulta_ = nullptr;
  QComboBox* cmbconsulta_ = nullptr;
  QPlainTextEdit* memoDescricao_ = nullptr;
  QFrame* pnlYT_ = nullptr;
  QLabel* lblYTLink_ = nullptr;
  QRadioButton* rdbSistema_ = nullptr;
  QLineEdit* txtPesq_ = nullptr;
  AutoHeightGrid* gdPesq_ = nullptr;
  SearchListModel* searchModel_ = nullptr;
  QPushButton* btnExecutar_ = nullptr;
  QPushButton* btnParar_ = nullptr;
  QPushButton* btnPacotes_ = nullptr;
  QLabel* lblStatus_ = nullptr;
};

}  // namespace kalvix::gui
