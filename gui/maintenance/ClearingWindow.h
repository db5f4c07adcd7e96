#pragma once
// The clearing window: empties the tables of every layout, of one layout,
// or one import batch of a layout, together with the working tables. It
// asks before anything is deleted (deletions are final), deletes on a
// worker, and says so when another job holds the database.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/maintenance/Clearing.h"
#include "gui/common/GuardedDialog.h"
#include "gui/common/JobRunner.h"
#include "gui/shell/ShellContext.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QMessageBox;
class QPushButton;

namespace kalvix::gui {

inline constexpr const char* kClearingCaption = "Limpar Dados";
inline constexpr const char* kClearAllCaption = "Limpar todos layout(s)";
inline constexpr const char* kExecuteCaption = "Executar. (OBS: essa opção não pode ser revertida)";
inline constexpr const char* kAllBatchesItem = "Todos os lotes";
inline constexpr const char* kChooseLayoutMessage =
    "Selecione o layout a ser limpo ou marque \"Limpar todos layout(s)\".";

// What the user is asked before a run, and the run's words while it works.
QString clearingQuestion(bool clearAll, const QString& layout, std::optional<std::int64_t> batch);
// The box that asks it: "Sim" and "Não", "Não" the default.
std::unique_ptr<QMessageBox> clearingQuestionBox(const QString& text, QWidget* parent);

// routine: TfrmDeleteLayout
class ClearingWindow : public GuardedDialog {
  Q_OBJECT
 public:
  // Yes/No question; true for Yes. The default opens a box whose default
  // button is No; tests answer in its place.
  using Question = std::function<bool(const QString& text, const QString& caption)>;

  explicit ClearingWindow(ShellContext context, QWidget* parent = nullptr);
  ~ClearingWindow() override;

  void setQuestion(Question question);

  QComboBox* layoutList() const { return cmbLayout_; }
  QCheckBox* clearAllBox() const { return ckbClearAll_; }
  QComboBox* batchList() const { return cmbLote_; }
  QPushButton* executeButton() const { return btnDeletarCliente_; }
  QLabel* statusLabel() const { return lblProcessamento_; }
  bool busy() const { return jobs_.busy(); }
  // True while the batches of the chosen layout are being read.
  bool loadingBatches() const { return batchJobs_.busy(); }

  // routine: btnDeletarClienteClick
  void execute();

 signals:
  void clearingFinished();

 protected:
  void showEvent(QShowEvent* event) override;
  // Esc, " Sair " and the close box do nothing while the clearing runs.
  bool refuseWhileBusy() override { return jobs_.busy(); }

 private:
  ClearingLayout chosenLayout() const;
  std::optional<std::int64_t> chosenBatch() const;
  void updateChoices();
  void loadBatches();
  void showBatches(ClearingLayout layout, const std::vector<std::int64_t>& batches);
  void setWorking(bool working);

  ShellContext context_;
  Question question_;
  JobRunner jobs_;
  JobRunner batchJobs_;
  // The layout whose batches the list should show once the reader is free.
  std::optional<ClearingLayout> pendingBatches_;
  QComboBox* cmbLayout_ = nullptr;
  QCheckBox* ckbClearAll_ = nullptr;
  QComboBox* cmbLote_ = nullptr;
  QPushButton* btnDeletarCliente_ = nullptr;
  QPushButton* btnSair_ = nullptr;
  QLabel* lblProcessamento_ = nullptr;
};

}  // namespace kalvix::gui
