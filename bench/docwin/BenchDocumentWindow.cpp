// What the NF-e import window costs an import, and whether it keeps
// drawing while the grid fills: the same folder imported on a plain worker
// with no window, in the window with its notices on (a row for every
// event, voided range and broken file: the most rows a folder gives), and
// on the plain worker again, in one run. Each run empties the NF-e tables
// first, so all three import the same documents into the same tables.
//
//   kalvix-bench-docwin DIR FOLDER   (DIR: a data folder, FOLDER: NF-e XML files)
//
// Prints one line: files read, seconds without the window (mean of the two
// runs), seconds in the window, their ratio, event-loop turns, the longest
// gap between two turns (ms), its 99th percentile (ms), the events the
// import posted and the rows the grid ended with.

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <vector>

#include "core/app/DataModule.h"
#include "core/common/Error.h"
#include "core/common/ImportWorker.h"
#include "core/common/MessageSink.h"
#include "core/import/xml/nfe/NfeImport.h"
#include "core/shell/Desktop.h"
#include "gui/common/UiMessages.h"
#include "gui/import/common/StatusGridView.h"
#include "gui/import/xml/XmlImportWindow.h"
#include "gui/shell/ShellContext.h"

namespace {

class ErrMessages : public kalvix::MessageSink {
 public:
  void showMessage(const std::string& text, const std::string&) override { std::cerr << text << "\n"; }
};

class NoDesktop : public kalvix::Desktop {
 public:
  bool canOpenDocuments() const override { return false; }
  bool openDocument(const std::filesystem::path&) override { return false; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "uso: kalvix-bench-docwin DIR PASTA\n";
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  using namespace kalvix;
  using namespace kalvix::gui;
  ErrMessages errors;
  std::unique_ptr<DataModule> module;
  try {
    module = DataModule::open(DataFolder(argv[1]), errors);
  } catch (const KalvixError& e) {
    std::cerr << describe(e) << "\n";
    return 1;
  }
  const std::filesystem::path folder = argv[2];
  const auto empty = [&] {
    module->session().execute("delete from NFE_PRODUTOS");
    module->session().execute("delete from NFE_CABECALHO");
  };
  nfe::NfeImportOptions options;
  options.showNotices = true;

  std::int64_t files = 0;
  auto plain = [&] {
    empty();
    QElapsedTimer clock;
    clock.start();
    DiscardingSink nowhere;
    ImportOutcome outcome;
    ImportWorker worker([&](std::stop_token stop) { outcome = nfe::importNfe(*module, folder, nowhere, options, stop); });
    worker.start();
    worker.join();
    if (outcome.status == OutcomeStatus::Failed || outcome.status == OutcomeStatus::Stopped)
      std::cerr << "a importação sem janela falhou: " << outcome.verdict << "\n";
    files = outcome.files;
    return clock.elapsed() / 1000.0;
  };

  const double before = plain();

  UiMessages messages;
  messages.setPresenter([](const QString& text, const QString&) { std::cerr << text.toStdString() << "\n"; });
  NoDesktop desktop;
  ImportDialogs dialogs;
  XmlImportWindow window(XmlDocumentKind::Nfe, ShellContext{*module, messages, desktop}, dialogs, nullptr);
  window.noticesBox()->setChecked(true);
  std::atomic<long long> posted{0};
  window.setWorkerTap([&](const ImportEvent&) { ++posted; });
  window.show();
  QApplication::processEvents();
  empty();

  std::vector<qint64> gaps;
  QElapsedTimer turn;
  QTimer ticker;
  ticker.setInterval(1);
  QObject::connect(&ticker, &QTimer::timeout, [&] { gaps.push_back(turn.restart()); });
  QElapsedTimer clock;
  clock.start();
  turn.start();
  ticker.start();
  window.importFolder(QString::fromStdString(folder.string()));
  while (window.busy()) QApplication::processEvents(QEventLoop::AllEvents, 5);
  ticker.stop();
  const double inWindow = clock.elapsed() / 1000.0;

  const double after = plain();
  const double withoutWindow = (before + after) / 2;
  std::sort(gaps.begin(), gaps.end());
  const qint64 longest = gaps.empty() ? 0 : gaps.back();
  const qint64 p99 = gaps.empty() ? 0 : gaps[gaps.size() * 99 / 100];
  std::printf("%lld %.2f %.2f %.3f %zu %lld %lld %lld %d\n", static_cast<long long>(files), withoutWindow,
              inWindow, inWindow / withoutWindow, gaps.size(), static_cast<long long>(longest),
              static_cast<long long>(p99), posted.load(), window.grid()->rows().rowCount());
  return 0;
}
