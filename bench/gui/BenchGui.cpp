// How long the window goes without a turn of its event loop while a long
// job runs on the worker: an export of a big table (text file and .xlsx,
// as a query's rerun writes them) whose progress lines feed a log window.
//
//   kalvix-bench-gui DIR   (DIR: a data folder with BENCH_EXPORT, made by
//                           kalvix-bench-export prepare DIR ROWS)
//
// Prints: rows, seconds, event-loop turns, the longest gap between two
// turns (ms), when it ended (s from the start), the longest gap after the
// first second (ms; the first shows of a window are done by then), the
// 99th percentile of the gaps (ms) and the lines the log window received.

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <vector>

#include "core/app/DataModule.h"
#include "core/common/Error.h"
#include "core/common/MessageSink.h"
#include "core/export/Export.h"
#include "gui/common/JobRunner.h"
#include "gui/log/LogExportObserver.h"
#include "gui/log/LogWindows.h"

namespace {

class ErrMessages : public kalvix::MessageSink {
 public:
  void showMessage(const std::string& text, const std::string&) override { std::cerr << text << "\n"; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "uso: kalvix-bench-gui DIR\n";
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  using namespace kalvix;
  using namespace kalvix::gui;
  ErrMessages messages;
  std::unique_ptr<DataModule> module;
  try {
    module = DataModule::open(DataFolder(argv[1]), messages);
  } catch (const KalvixError& e) {
    std::cerr << describe(e) << "\n";
    return 1;
  }

  QWidget owner;
  owner.resize(400, 200);
  owner.show();
  LogWindows logs(&owner);
  JobRunner runner;

  std::vector<double> gaps;
  gaps.reserve(1 << 20);
  double longestGap = 0;
  double longestSteady = 0;  // after the first second (the log window is up by then)
  double longestAt = 0;  // seconds from the start when the longest gap ended
  QElapsedTimer clock;
  QElapsedTimer turn;
  QTimer beat;  // a zero timer fires once per turn of the event loop
  beat.setInterval(0);
  QObject::connect(&beat, &QTimer::timeout, [&] {
    const double gap = static_cast<double>(turn.nsecsElapsed()) / 1e6;
    if (gaps.empty() || gap > longestGap) {
      longestGap = gap;
      longestAt = static_cast<double>(clock.elapsed()) / 1000.0;
    }
    if (clock.elapsed() > 1000) longestSteady = std::max(longestSteady, gap);
    gaps.push_back(gap);
    turn.restart();
  });

  std::int64_t rows = 0;
  clock.start();
  turn.start();
  beat.start();
  runner.start(
      [&](std::stop_token) {
        LogExportObserver observer(logs);
        ExportOptions options;
        options.showProcess = true;
        rows = Export_Excel(*module, "select * from bench_export", "bench-gui.TXT", observer, options).RowCount;
      },
      [&](const JobOutcome& outcome) {
        if (outcome.kind != JobOutcome::Kind::Finished) std::cerr << outcome.message << "\n";
        beat.stop();
        app.quit();
      });
  app.exec();
  const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;

  std::vector<double> sorted = gaps;
  std::sort(sorted.begin(), sorted.end());
  const double longest = sorted.empty() ? 0 : sorted.back();
  const double p99 = sorted.empty() ? 0 : sorted[static_cast<std::size_t>(0.99 * static_cast<double>(sorted.size() - 1))];
  std::printf("%lld %.2f %zu %.1f %.2f %.1f %.2f %d\n", static_cast<long long>(rows), seconds, gaps.size(), longest,
              longestAt, longestSteady, p99, logs.last() ? static_cast<int>(logs.last()->lines().size()) : 0);
  return 0;
}
