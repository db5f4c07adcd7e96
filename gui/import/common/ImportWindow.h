#pragma once
// What every import window shares: the heading and the animation, the
// status grid with "Detalhes:" above it, the processing label with the
// reading speed beside it, the note, and " Sair ", "Interromper" and
// "Importar". The window draws what its import posts (through an
// ImportEventAdapter) and never waits for the worker.
//
// Busy from the start of an import (questions and dialogs included) until
// its worker has returned: a busy window refuses to close, and Esc stops
// its import (after a confirmation) instead of closing it. Idle, Esc closes
// it. Files or folders dropped onto an idle window reach dropped().
//
// A window of one kind derives from it, puts its own controls in the areas
// below and starts its import with startImport().

#include <QString>
#include <QWidget>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "core/common/ImportEvents.h"
#include "gui/common/JobRunner.h"
#include "gui/common/RunningWork.h"
#include "gui/import/common/ImportDialogs.h"
#include "gui/import/common/ImportEventAdapter.h"
#include "gui/import/common/ProgressRate.h"
#include "gui/shell/ShellContext.h"

class QBoxLayout;
class QLabel;
class QPushButton;

namespace kalvix::gui {

class BusyAnimation;
class StatusGridView;

inline constexpr const char* kImportarCaption = "Importar";
inline constexpr const char* kStopCaption = "Interromper";
inline constexpr const char* kDetalhesCaption = "Detalhes:";
inline constexpr const char* kStartedLabel = " Processamento iniciado.";
inline constexpr const char* kErrorLabel = " Error: ";
inline constexpr const char* kStopQuestion =
    "Deseja interromper a importação? O que ela já gravou será desfeito.";
inline constexpr const char* kStoppingLabel = "Interrompendo a importação...";

// How one kind of window looks.
struct ImportWindowLook {
  const char* objectName = "";  // the form's name ("TfrmImportEFD")
  QString caption;
  QString heading;
  std::array<int, 4> columnWidths{22, 320, 72, 220};
  QString note;  // the line at the bottom; empty for none
  QSize size{660, 560};
  bool staysOnTop = false;
  // What the window's import is called when the program lists what runs
  // (core's holder name, "Importação EFD").
  QString jobName;
};

class ImportWindow : public QWidget, public RunningWork {
  Q_OBJECT
 public:
  ImportWindow(ShellContext context, ImportDialogs dialogs, const ImportWindowLook& look, QWidget* parent);
  ~ImportWindow() override;

  bool busy() const { return busy_; }
  // An import's worker is running (not a question or a dialog).
  bool importing() const { return importing_->load(); }
  // Whether this window is busy, readable from any thread and valid after
  // the window is gone (false then): another import waits on it.
  std::function<bool()> busyProbe() const;

  // Stops the running import after the user confirms; false when nothing
  // runs or the user said No.
  bool askStop();
  // Stops it without asking.
  void requestStop();

  // Busy, its import (or the task before it) by name; the stop asks nothing.
  QStringList runningJobs() const override;
  void stopRunningJobs() override;

  StatusGridView* grid() const { return grid_; }
  BusyAnimation* animation() const { return gif_; }
  QLabel* headingLabel() const { return heading_; }
  QLabel* processingLabel() const { return lblProcessamento_; }
  QLabel* rateLabel() const { return rate_; }
  QLabel* noteLabel() const { return note_; }
  QPushButton* importButton() const { return btnImportar_; }
  QPushButton* stopButton() const { return btnStop_; }
  QPushButton* exitButton() const { return btnSair_; }
  // How the last import ended (its Finished event, or the worker's failure).
  const std::optional<ImportOutcome>& lastOutcome() const { return outcome_; }
  // Holds or records the worker at chosen events (screenshots, tests).
  void setWorkerTap(ImportEventAdapter::WorkerTap tap) { adapter_.setWorkerTap(std::move(tap)); }

 signals:
  void busyChanged(bool busy);
  // The import's worker has returned and the window shows its end.
  void importEnded(const ImportOutcome& outcome);

 protected:
  // Places for the window's own controls: under the heading, under the
  // processing label, and at the left of the bottom buttons.
  QBoxLayout* optionsArea() const { return optionsArea_; }
  QBoxLayout* infoArea() const { return infoArea_; }
  QBoxLayout* buttonArea() const { return buttonArea_; }

  // The events the shared parts do not draw.
  virtual void onLabel(ImportLabel label, const QString& text, bool visible);
  virtual void onDuplicates(const QString& caption);
  // After the shared parts show the end of an import.
  virtual void onImportEnded(const ImportOutcome& outcome);
  // Local files or folders dropped onto the idle window.
  virtual void dropped(const QStringList& paths);

  // The start of every import: an empty grid, " Processamento iniciado.",
  // "Importar" disabled, the window busy.
  void beginImport();
  // Back to idle without an import (a dialog cancelled, a question
  // answered No): "Importar" enabled, animation off, `label` shown.
  void cancelImport(const QString& label = {});
  // Runs the import on the worker; its events reach the window through the
  // adapter it is given. The window stays busy until it returns.
  using ImportJob = std::function<ImportOutcome(ImportEventSink& events, std::stop_token stop)>;
  void startImport(ImportJob job);
  // A short job that is not an import (a question's lookup, a removal), on
  // the same worker. The caller keeps the window busy around it.
  void runTask(JobRunner::Job job, JobRunner::Done done);
  void setBusy(bool busy);

  void closeEvent(QCloseEvent* event) override;     // routine: FormClose
  void keyPressEvent(QKeyEvent* event) override;    // routine: FormKeyDown
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void showEvent(QShowEvent* event) override;

  ShellContext context_;
  ImportDialogs dialogs_;

 private:
  void buildWindow(const ImportWindowLook& look);
  void handle(const ImportEvent& event);
  void jobDone(const JobOutcome& job);

  ImportEventAdapter adapter_;
  std::shared_ptr<std::atomic<bool>> importing_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> busyFlag_ = std::make_shared<std::atomic<bool>>(false);
  bool busy_ = false;
  bool messageShown_ = false;  // the running import showed a message box
  bool centred_ = false;
  QString jobName_;
  ProgressRate progress_;
  std::optional<ImportOutcome> outcome_;

  QLabel* heading_ = nullptr;
  BusyAnimation* gif_ = nullptr;
  QBoxLayout* optionsArea_ = nullptr;
  StatusGridView* grid_ = nullptr;
  QLabel* lblProcessamento_ = nullptr;
  QLabel* rate_ = nullptr;
  QBoxLayout* infoArea_ = nullptr;
  QLabel* note_ = nullptr;
  QBoxLayout* buttonArea_ = nullptr;
  QPushButton* btnImportar_ = nullptr;
  QPushButton* btnStop_ = nullptr;
  QPushButton* btnSair_ = nullptr;
  // Last: destroyed first, so the worker has returned before the adapter
  // and the widgets it reaches go.
  JobRunner jobs_;
};

}  // namespace kalvix::gui
