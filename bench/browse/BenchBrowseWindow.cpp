// The register table browser as a user drives it, on a data folder whose
// EFD_C170 is loaded (scripts/bench-browse.sh loads one): the real window
// opens the table as the ribbon's "Abertura dos Blocos" does, then the grid
// is scrolled to the end of its fetched rows again and again, as a user
// holding End or dragging the scroll bar down does, so that each arrival at
// the end asks for the next packet of 100,000 rows, until PACKETS packets
// are in. With SHOW_ALL ("Exibir todos registros", the window's default)
// every row streams in while the grid keeps scrolling to the end.
//
// Prints, in seconds from the open: the first rows painted, the first
// packet in ("Carregando registros." gone) and the row count known (waited
// for up to 30 s once the scrolling is done); then
// the longest gap between two turns of the window's event loop (what a
// user feels as a frozen window), overall and once the first rows are
// shown, its 99th percentile, and resident memory against the rows
// fetched.
//
//   kalvix-bench-browse-window DIR [PACKETS] [SHOW_ALL]

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "core/app/DataModule.h"
#include "core/common/Error.h"
#include "core/shell/Desktop.h"
#include "gui/browse/BrowseTableModel.h"
#include "gui/browse/BrowserWindow.h"
#include "gui/common/UiMessages.h"

namespace {

using namespace kalvix;
using namespace kalvix::gui;

constexpr const char* kTable = "EFD_C170";

class NoDesktop : public Desktop {
 public:
  bool canOpenDocuments() const override { return false; }
  bool openDocument(const std::filesystem::path&) override { return false; }
};

double residentMegabytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// Calls `painted` at the first paint of the grid that has rows to show.
class FirstPaint : public QObject {
 public:
  FirstPaint(QTableView& grid, std::function<void()> painted) : grid_(grid), painted_(std::move(painted)) {
    grid_.viewport()->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && grid_.model() && grid_.model()->rowCount() > 0 && painted_) {
      auto painted = std::move(painted_);
      painted_ = nullptr;
      painted();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QTableView& grid_;
  std::function<void()> painted_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::cerr << "uso: kalvix-bench-browse-window DIR [PACOTES] [TODOS]\n";
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int packets = argc >= 3 ? std::stoi(argv[2]) : 10;
  const bool showAll = argc >= 4 && std::string(argv[3]) == "1";

  UiMessages messages;
  messages.setPresenter([](const QString& text, const QString&) { std::cerr << text.toStdString() << "\n"; });
  NoDesktop desktop;
  std::unique_ptr<DataModule> module;
  try {
    module = DataModule::open(DataFolder(argv[1]), messages);
  } catch (const KalvixError& e) {
    std::cerr << describe(e) << "\n";
    return 1;
  }

  BrowserWindow window(ShellContext{*module, messages, desktop, QLocale(QLocale::Portuguese, QLocale::Brazil)});
  window.resize(1600, 900);
  window.show();
  window.findChild<QCheckBox*>("chkTodosReg")->setChecked(showAll);
  window.atualizaLayout("EFD");
  QApplication::processEvents();

  std::vector<double> gaps;
  double longest = 0, longestShown = 0;  // ms
  double longestAt = 0;                   // s from the open, when the longest gap ended
  double firstPainted = -1, firstPacket = -1, counted = -1;
  std::vector<std::pair<qint64, double>> memory;  // rows fetched, MB
  QElapsedTimer clock;
  QElapsedTimer turn;
  QTimer beat;  // fires once per turn of the event loop
  beat.setInterval(0);
  QObject::connect(&beat, &QTimer::timeout, [&] {
    const double gap = static_cast<double>(turn.nsecsElapsed()) / 1e6;
    gaps.push_back(gap);
    if (gap > longest) longestAt = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    longest = std::max(longest, gap);
    if (firstPainted >= 0) longestShown = std::max(longestShown, gap);
    turn.restart();
  });

  const double before = residentMegabytes();
  clock.start();
  turn.start();
  beat.start();
  window.openBlock("C170");
  auto* grid = window.findChild<QTableView*>(QString("grid") + kTable);
  if (!grid) {
    std::cerr << "a aba de " << kTable << " não abriu\n";
    return 1;
  }
  auto* model = static_cast<BrowseTableModel*>(grid->model());
  FirstPaint paint(*grid, [&] { firstPainted = static_cast<double>(clock.nsecsElapsed()) / 1e9; });

  const qint64 wanted = static_cast<qint64>(packets) * static_cast<qint64>(BrowseTabOptions{}.packetRows);
  qint64 noted = 0;
  double scrolledFor = -1;           // s from the open when the scrolling ended
  constexpr double kCountWait = 30;  // s the count is waited for after that
  QTimer scroll;  // a user at the end of the grid, wanting more
  scroll.setInterval(15);
  QObject::connect(&scroll, &QTimer::timeout, [&] {
    const double now = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    if (firstPacket < 0 && model->fetched() > 0 && !model->loading()) firstPacket = now;
    if (counted < 0 && model->tab().rowCount()) counted = now;
    if (model->fetched() >= noted + static_cast<qint64>(BrowseTabOptions{}.packetRows)) {
      noted = model->fetched() - model->fetched() % static_cast<qint64>(BrowseTabOptions{}.packetRows);
      memory.emplace_back(model->fetched(), residentMegabytes() - before);
    }
    const bool ended = model->tab().status().state != RowSourceState::Running;
    if (model->fetched() >= wanted || (ended && model->tab().allFetched())) {
      // The user stops at the end of what was asked; the count may still come.
      if (scrolledFor < 0) scrolledFor = now;
      if (counted >= 0 || now - scrolledFor > kCountWait) app.quit();
      return;
    }
    grid->scrollToBottom();
  });
  scroll.start();
  app.exec();
  beat.stop();

  std::vector<double> sorted = gaps;
  std::sort(sorted.begin(), sorted.end());
  const double p99 = sorted.empty() ? 0 : sorted[static_cast<std::size_t>(0.99 * static_cast<double>(sorted.size() - 1))];
  std::printf("modo: %s; %lld linhas na grade em %.2f s\n", showAll ? "Exibir todos registros" : "pacotes de 100.000",
              static_cast<long long>(model->fetched()), scrolledFor);
  std::printf("primeiras linhas pintadas: %.3f s; primeiro pacote: %.3f s; contagem (%lld): %.3f s\n", firstPainted,
              firstPacket, static_cast<long long>(model->tab().rowCount().value_or(-1)), counted);
  std::printf("maior pausa do laço de eventos: %.1f ms (terminada aos %.3f s; desde as primeiras linhas: %.1f ms); "
              "percentil 99: %.2f ms; %zu voltas\n",
              longest, longestAt, longestShown, p99, gaps.size());
  for (const auto& [rows, megabytes] : memory)
    std::printf("  %9lld linhas: +%7.1f MB (%.0f bytes por linha)\n", static_cast<long long>(rows), megabytes,
                megabytes * 1024 * 1024 / static_cast<double>(std::max<qint64>(rows, 1)));
  return 0;
}
