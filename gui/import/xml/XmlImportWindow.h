#pragma once
// The NF-e and CT-e import windows: one class, a table of what sets them
// apart (captions, grid widths, the sub-folder box, where the folder is
// remembered). The user picks a folder (or drops one), sets the files per
// block and whether notices are listed; the import runs on the worker and
// the window draws its rows. At the end it shows the cancellations applied,
// offers the list of files not imported and, when documents were stored
// more than once, the button that removes the later copies.

#include <QPointer>
#include <QString>

#include "gui/import/common/ImportWindow.h"
#include "gui/import/xml/DuplicateDeletion.h"
#include "gui/log/LogView.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace kalvix::gui {

class BlockSizeField;

inline constexpr const char* kDocumentFolderTitle = "Selecione o Arquivo";
inline constexpr const char* kDocumentFolderButton = "Selecionar";
inline constexpr const char* kDropFolderMessage = "Arraste uma pasta com os arquivos XML a importar.";
inline constexpr const char* kImportNote =
    "OBS: Recomenda que os arquivos a serem importados estejam no \"C: (Disco Rigido)\" do computador local.";

// routine: TfrmImportNFe / TfrmImportCTe
class XmlImportWindow : public ImportWindow {
  Q_OBJECT
 public:
  XmlImportWindow(XmlDocumentKind kind, ShellContext context, ImportDialogs dialogs, QWidget* parent);
  ~XmlImportWindow() override;

  XmlDocumentKind kind() const { return kind_; }
  QCheckBox* noticesBox() const { return chkExibir_; }
  // "Pesquisar em subpastas?"; nullptr in the CT-e window, which reads the
  // chosen folder only.
  QCheckBox* subfoldersBox() const { return chkSub_; }
  BlockSizeField* blockSizeField() const { return txtQTDBlocos_; }
  QLabel* cancelledLabel() const { return lblCanceladas_; }
  QPushButton* notImportedButton() const { return btnNotImport_; }
  QPushButton* duplicatesButton() const { return btnExcluirNF_; }
  // The list of files not imported opened last, while it is open.
  LogView* notImportedView() const { return notImportedView_; }

  // routine: btnImportarClick
  void importar();
  // The same import for a folder given without the dialog (a drop).
  void importFolder(const QString& folder);
  // routine: btnExcluirNFClick
  void deleteDuplicates();
  // routine: btnNotImportClick
  void showNotImportedList();

 signals:
  void duplicatesDeleted();

 protected:
  void onDuplicates(const QString& caption) override;
  void onImportEnded(const ImportOutcome& outcome) override;
  void dropped(const QStringList& paths) override;

 private:
  void begin();
  void start(const QString& folder, const QString& blockSize);
  std::filesystem::path notImportedFile() const;

  XmlDocumentKind kind_;
  QCheckBox* chkExibir_ = nullptr;
  QCheckBox* chkSub_ = nullptr;
  BlockSizeField* txtQTDBlocos_ = nullptr;
  QLabel* lblCanceladas_ = nullptr;
  QPushButton* btnNotImport_ = nullptr;
  QPushButton* btnExcluirNF_ = nullptr;
  QPointer<LogView> notImportedView_;
};

}  // namespace kalvix::gui
