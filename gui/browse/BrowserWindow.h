#pragma once
// The register table browser "TfrmConsultaGeral": the tables of one
// layout, each in a tab of its own, with column filters, sums, ordering of
// the fetched rows and exports. Not modal, opened maximised; several can be
// open at once. Every statement runs off the UI thread: the rows through
// the tab's reader, sums, distinct values and exports on job runners.

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/browse/FilterTable.h"
#include "core/browse/Layouts.h"
#include "core/browse/Sums.h"
#include "gui/common/JobRunner.h"
#include "gui/common/RunningWork.h"
#include "gui/shell/ShellContext.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTableWidget;

namespace kalvix::gui {

class BrowserPage;
class LogWindows;

inline constexpr const char* kShowAllCaption = "Exibir todos registros";
inline constexpr const char* kExportAllCaption = "Exportar todos os blocos.";
inline constexpr const char* kLoadingCaption = "Carregando registros.";
inline constexpr const char* kRowsSuffix = " Registros.";
inline constexpr const char* kNoBlockRowsMessage = "Nenhum bloco deste layout tem registros: nada foi exportado.";

// The column whose title was right-clicked last.
struct TitleColumn {
  QString field;
  QString title;
  int index = -1;
};

// What the filter dialog answered.
struct FilterAnswer {
  QString value;
  FilterKind kind = FilterKind::EqualTo;
};

// routine: TfrmConsultaGeral
class BrowserWindow : public QWidget, public RunningWork {
  Q_OBJECT
 public:
  explicit BrowserWindow(ShellContext context, QWidget* parent = nullptr);
  ~BrowserWindow() override;

  // routine: AtualizaLayout
  void atualizaLayout(const QString& code);
  // Chooses a block of the list and opens (or shows) its tab.
  void openBlock(const QString& block);
  // routine: OpenBlockPage
  void openBlockPage();

  // The right-clicked title; the title menu's commands act on it.
  void recordColumn(int index);
  // routine: popGrid items
  void filterColumn();
  void sumColumn();
  void clearFilterColumn();
  void clearSumColumn();
  void orderColumn();
  // routine: btnDeletarClick ("Deletar Campo", the selected sum row)
  void deleteSumRow();
  // routine: btnFecharClick ("Fechar Consulta")
  void closePage();
  // routine: btnExcelClick
  void exportExcel();
  // routine: CalcSums
  void calcSums();

  // Tests answer the filter dialog themselves; by default it is shown
  // modally.
  using FilterAsker = std::function<std::optional<FilterAnswer>(const QString& field, const QString& table)>;
  void setFilterAsker(FilterAsker asker) { asker_ = std::move(asker); }

  const QString& layoutConsulta() const { return layoutConsulta_; }
  BrowserPage* currentPage() const;
  std::vector<BrowserPage*> pages() const;
  const FilterTable& filters() const { return filters_; }
  const SumList& sums() const { return sums_; }
  const TitleColumn& coodGrid() const { return coodGrid_; }
  QComboBox* layoutList() const { return cmbLayout_; }
  QComboBox* blockList() const { return cmbBloco_; }
  QCheckBox* showAllOption() const { return chkTodosReg_; }
  QCheckBox* exportAllOption() const { return chkExportALL_; }
  QLabel* rowCountLabel() const { return lblTotReg_; }
  QTableWidget* sumGrid() const { return gridSoma_; }
  QWidget* sumPanel() const { return pnlSoma_; }
  QTabWidget* tabs() const { return pages_; }
  QMenu* titleMenu() const { return popGrid_; }
  QAction* titleAction(const QString& caption) const;
  LogWindows* logWindows() const { return logs_; }
  // An export, a sum or a stop is running.
  bool busy() const { return jobs_.busy() || sumJobs_.busy(); }
  // An export, a sum, or a tab reading its rows; the stop keeps the rows
  // already shown.
  QStringList runningJobs() const override;
  void stopRunningJobs() override;
  // The last export's workbook (empty until one is written).
  QString lastWorkbook() const { return lastWorkbook_; }

 signals:
  // An export ended (its message, if any, was shown).
  void exportFinished();
  // Sums were computed again.
  void sumsUpdated();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildWindow();
  BrowserPage* openTablePage(const Block& block);  // routine: OpenTablePage
  BrowserPage* pageOf(const std::string& table) const;
  void pageChanged();
  void showRowCount();
  void showSumGrid();
  std::optional<FilterAnswer> askFilter(const QString& field, const QString& table);
  void startDatabaseSums(BrowserPage* page);
  void jobStarted(bool running);
  bool showAll() const;

  ShellContext context_;
  QString layoutConsulta_;
  std::vector<Block> blocks_;
  FilterTable filters_;
  SumList sums_;
  int pageCount_ = 0;
  TitleColumn coodGrid_;
  FilterAsker asker_;
  LogWindows* logs_;
  JobRunner jobs_;     // exports
  JobRunner sumJobs_;  // sums the database computes
  bool sumsPending_ = false;
  QString lastWorkbook_;

  QComboBox* cmbLayout_;
  QComboBox* cmbBloco_;
  QCheckBox* chkTodosReg_;
  QCheckBox* chkExportALL_;
  QPushButton* btnExcel_;
  QPushButton* btnFechar_;
  QPushButton* btnStop_;
  QLabel* lblTotReg_;
  QTabWidget* pages_;
  QSplitter* splitter_;
  QWidget* pnlSoma_;
  QTableWidget* gridSoma_;
  QMenu* popGrid_;
};

}  // namespace kalvix::gui
