#pragma once
// The import windows of the four SPED layouts (TfrmImportEFD,
// TfrmImportEPC, TfrmImportECD, TfrmImportECF): the shared import window
// with the file counter and the period (EFD, EFD-Contribuições), the
// registers without a table in red, and the removal of repeated imports
// (EFD, EFD-Contribuições).
//
// An import asks first (on a worker) whether the layout already holds a
// batch and, if so, the Yes/No question whether to clear it (default No;
// No ends there: no row, no dialog). Then the file dialog, at the folder
// remembered for the layout, unless the files were handed over (the
// folder batch, a drop). The import runs on the worker; the window draws.

#include <QString>
#include <QStringList>
#include <functional>

#include "core/import/sped/SpedImport.h"
#include "gui/import/common/ImportWindow.h"

class QLineEdit;

namespace kalvix::gui {

inline constexpr const char* kObsNote =
    "OBS: Recomenda que os arquivos a serem importados estejam no \"C: (Disco Rigido)\" do computador local.";
inline constexpr const char* kBlocosCaption = "Blocos que não tem no Kalvix:";
inline constexpr const char* kMissingBlocksPrefix = " Bloco que Não tem no Kalvix: ";
inline constexpr const char* kArquivosCaption = "0 Arquivos";
inline constexpr const char* kPeriodoCaption = "Período SPED Identificado";
inline constexpr const char* kOneFileAtATime =
    "Esta janela importa um arquivo por vez: solte apenas um arquivo sobre ela.";
inline constexpr const char* kNoFileDropped = "Nenhum arquivo .txt foi encontrado no que foi solto sobre a janela.";

// What sets the four windows apart.
struct SpedWindowKind {
  SpedLayout layout;
  const char* objectName;
  const char* caption;
  const char* heading;
  const char* dialogTitle;
  int initialDir;          // the layout's line of InitialDir.conf
  bool severalFiles;       // the dialog takes several files
  bool staysOnTop;
  bool fileCounter;        // lblArquivos and the period
  bool asksStoredBatch;    // the stored-batch question before the dialog
  const char* duplicates;  // caption of the removal button; nullptr: none
  const char* holder;      // the name the import holds the database under
};

const SpedWindowKind& spedWindowKind(SpedLayout layout);

// routine: TfrmImportEFD, TfrmImportEPC, TfrmImportECD, TfrmImportECF
class SpedImportWindow : public ImportWindow {
  Q_OBJECT
 public:
  SpedImportWindow(SpedLayout layout, ShellContext context, ImportDialogs dialogs, QWidget* parent = nullptr);

  SpedLayout layout() const { return kind_.layout; }

  // routine: Importar. Imports `list`, or the files chosen in the dialog
  // when it is empty. `esperar`: wait (a few seconds at most) while the
  // import given to setOtherImport runs.
  void importar(const QStringList& list = {}, bool esperar = false);
  // The import this one waits for when told to (the folder batch's
  // EFD-Contribuições beside its EFD).
  void setOtherImport(std::function<bool()> running) { otherImport_ = std::move(running); }
  // routine: btnDupClick
  void removeDuplicates();

  QLabel* blocksLabel() const { return lblBlocos_; }
  QLabel* filesLabel() const { return lblArquivos_; }
  QLineEdit* periodEdit() const { return txtPeriodo_; }
  QPushButton* duplicatesButton() const { return btnDup_; }

 protected:
  void onLabel(ImportLabel label, const QString& text, bool visible) override;
  void onDuplicates(const QString& caption) override;
  void onImportEnded(const ImportOutcome& outcome) override;
  void dropped(const QStringList& paths) override;
  void changeEvent(QEvent* event) override;

 private:
  void buildControls();
  void chooseAndStart(const QStringList& list, bool esperar, bool clearStored);
  void showBlocks(const QString& text);
  void paintBlocksRed();

  const SpedWindowKind& kind_;
  std::function<bool()> otherImport_;
  QLabel* lblBlocos_ = nullptr;
  QLabel* lblArquivos_ = nullptr;
  QLineEdit* txtPeriodo_ = nullptr;
  QPushButton* btnDup_ = nullptr;
};

}  // namespace kalvix::gui
