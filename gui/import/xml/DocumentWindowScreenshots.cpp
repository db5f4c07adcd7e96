#include "gui/import/xml/DocumentWindowScreenshots.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QTextStream>
#include <QThread>
#include <functional>
#include <optional>

#include "gui/import/common/ImportDialogs.h"
#include "gui/import/common/WorkerGate.h"
#include "gui/import/sintegra/SintegraImportWindow.h"
#include "gui/import/xml/BlockSizeField.h"
#include "gui/import/xml/XmlImportWindow.h"
#include "gui/maintenance/ClearingWindow.h"
#include "gui/shell/MainWindow.h"
#include "gui/shell/ScreenshotSupport.h"
#include "gui/shell/Screenshots.h"

namespace kalvix::gui {

namespace {

// The window as it opens, then with one layout and its batches chosen and
// the question it asks before deleting.
bool saveClearing(MainWindow& window, const ShellContext& context, const QString& dir, const QString& suffix) {
  ClearingWindow clearing(context, &window);
  clearing.show();
  bool saved = saveWidgetPicture(clearing, dir, "limpar-dados-" + suffix);

  clearing.clearAllBox()->setChecked(false);
  clearing.layoutList()->setCurrentIndex(static_cast<int>(ClearingLayout::Efd));
  settleUntil([&] { return !clearing.loadingBatches(); });
  clearing.batchList()->setCurrentIndex(clearing.batchList()->count() - 1);
  const QVariant batch = clearing.batchList()->currentData();
  const auto question = clearingQuestionBox(
      clearingQuestion(false, clearing.layoutList()->currentText(),
                       batch.isValid() ? std::optional<std::int64_t>(batch.toLongLong()) : std::nullopt),
      &clearing);
  saved = saveWidgetPicture(clearing, dir, "limpar-dados-lote-" + suffix) && saved;
  question->show();
  saved = saveWidgetPicture(*question, dir, "limpar-dados-pergunta-" + suffix) && saved;
  question->hide();
  clearing.hide();
  return saved;
}

// Where the screenshot run finds files to import: KALVIX_SCREENSHOT_DOCUMENTS
// holds nfe/, cte/ and sintegra.txt (scripts/screenshots.sh makes them).
QString inputOf(const char* name) {
  const QString root = qEnvironmentVariable("KALVIX_SCREENSHOT_DOCUMENTS");
  if (root.isEmpty()) return {};
  const QString path = QDir(root).filePath(QString::fromUtf8(name));
  return QFileInfo::exists(path) ? path : QString();
}

// Dialogs that answer with the run's input and say No to every question.
ImportDialogs answering(const QString& input) {
  ImportDialogs dialogs;
  dialogs.chooseFolder = [input](QWidget*, const QString&, const QString&, const QString&) { return input; };
  dialogs.chooseFiles = [input](QWidget*, const QString&, const QString&, bool) { return QStringList{input}; };
  dialogs.askYesNo = [](QWidget*, const QString&, const QString&) { return false; };
  dialogs.showLog = [](QWidget*, const QString&, const QString&) {};
  return dialogs;
}

// The first row added or rewritten whose action contains `text`.
WorkerGate::Match rowSays(std::string text) {
  return [text = std::move(text)](const ImportEvent& event) {
    const StatusRow* row = nullptr;
    if (const auto* added = std::get_if<event::RowAdded>(&event)) row = &added->row;
    if (const auto* changed = std::get_if<event::RowChanged>(&event)) row = &changed->row;
    return row && row->acao.find(text) != std::string::npos;
  };
}

// The window idle, then held by a gate in the middle of an import of
// `input` (a grid with rows, the animation and the speed), then at its end.
bool saveImportWindow(ImportWindow& importWindow, const std::function<void()>& start, const QString& input,
                      const char* holdAt, const QString& dir, const QString& name, const QString& suffix) {
  importWindow.show();
  bool saved = saveWidgetPicture(importWindow, dir, name + "-" + suffix);
  if (input.isEmpty()) {
    QTextStream(stderr) << "aviso: sem arquivos para importar em KALVIX_SCREENSHOT_DOCUMENTS: " << name
                        << " só parada\n";
    importWindow.hide();
    return saved;
  }
  WorkerGate gate(rowSays(holdAt));
  importWindow.setWorkerTap(gate.tap());
  start();
  if (!settleUntil([&] { return gate.reached() || !importWindow.busy(); }, 120000) || !gate.reached()) {
    QTextStream(stderr) << "aviso: a importação de " << name << " não chegou a \"" << holdAt << "\"\n";
    saved = false;
  }
  // The rows and the speed of what came before the gate.
  settleFor(250);
  saved = saveWidgetPicture(importWindow, dir, name + "-andamento-" + suffix) && saved;
  gate.release();
  saved = settleUntil([&] { return !importWindow.busy(); }, 300000) && saved;
  importWindow.setWorkerTap({});
  importWindow.hide();
  return saved;
}

bool saveXmlWindow(MainWindow& window, const ShellContext& context, XmlDocumentKind kind, const QString& dir,
                   const QString& name, const QString& suffix, const char* holdAt, bool withEnd) {
  const QString input = inputOf(kind == XmlDocumentKind::Nfe ? "nfe" : "cte");
  XmlImportWindow importWindow(kind, context, answering(input), &window);
  const auto start = [&importWindow] {
    // Small blocks and the notices: a grid with rows of every kind.
    importWindow.blockSizeField()->setText("100");
    importWindow.noticesBox()->setChecked(true);
    importWindow.importar();
  };
  bool saved = saveImportWindow(importWindow, start, input, holdAt, dir, name, suffix);
  if (withEnd && !input.isEmpty()) {
    // The same folder once more: duplicates to offer, and the end of a run.
    importWindow.show();
    importWindow.importar();
    saved = settleUntil([&] { return !importWindow.busy(); }, 300000) && saved;
    saved = saveWidgetPicture(importWindow, dir, name + "-concluido-" + suffix) && saved;
    importWindow.hide();
  }
  return saved;
}

bool saveSintegraWindow(MainWindow& window, const ShellContext& context, const QString& dir, const QString& name,
                        const QString& suffix) {
  const QString input = inputOf("sintegra.txt");
  SintegraImportWindow importWindow(context, answering(input), &window);
  const auto start = [&importWindow] { importWindow.importar(); };
  return saveImportWindow(importWindow, start, input, "Importando Sintegra 54", dir, name, suffix);
}

}  // namespace

bool saveDocumentWindowPictures(MainWindow& window, UiMessages& messages, const QString& dir,
                                const QString& suffix) {
  const ShellContext context{window.module(), messages, screenshotDesktop()};
  bool saved = saveXmlWindow(window, context, XmlDocumentKind::Nfe, dir, "importar-nfe", suffix, "Gravando Bloco 3", true);
  saved = saveXmlWindow(window, context, XmlDocumentKind::Cte, dir, "importar-cte", suffix, "Xml não tratado", false) &&
          saved;
  saved = saveSintegraWindow(window, context, dir, "importar-sintegra", suffix) && saved;
  return saveClearing(window, context, dir, suffix) && saved;
}

}  // namespace kalvix::gui
