/*
 * Checks how log lines and job results travel from a worker thread to the windows. An observer
 * called on the worker hands openLog and logLine over to the log windows, which show them once the
 * GUI thread turns its event loop; the tests therefore poll or pump events before they compare.
 * The runner takes one job at a time and turns its end, be it normal, stopped or failed, into an
 * outcome passed to a callback.
 */
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <thread>

#include "core/export/Export.h"
#include "gui/common/JobRunner.h"
#include "gui/log/LogExportObserver.h"
#include "gui/log/LogWindows.h"
#include "tests/gui/ShellFixture.h"

namespace kalvix::gui::test {
namespace {

TEST(LogViewTest, LinesFromAWorkerArriveInOrderAndSairOnlyHides) {
  QWidget owner;
  LogWindows windows(&owner);
  LogExportObserver observer(windows);
  std::thread worker([&observer] {
    observer.openLog("Log");
    for (int i = 1; i <= 500; ++i) observer.logLine("linha " + std::to_string(i));
  });
  // The worker finishes before any event is processed, so all 500 lines must survive in the queue.
  worker.join();
  // last() is null until the request to open the log has been handled, hence the guard.
  QTRY_COMPARE_WITH_TIMEOUT(windows.last() ? windows.last()->lines().size() : 0, 500, 10000);
  LogView* view = windows.last();
  EXPECT_EQ(view->windowTitle(), "Log");
  EXPECT_EQ(view->size(), QSize(1126, 369));
  EXPECT_EQ(view->lines().first(), "linha 1");
  EXPECT_EQ(view->lines().last(), "linha 500");
  EXPECT_TRUE(view->isVisible());

  auto* sair = view->findChild<QPushButton*>("dxButton2");
  ASSERT_NE(sair, nullptr);
  EXPECT_EQ(sair->text(), " Sair ");
  sair->click();
  EXPECT_FALSE(view->isVisible());
  // The button hides the view without ending the log, so later lines still reach it.
  observer.logLine("depois de Sair");
  QTRY_COMPARE(view->lines().last(), QString("depois de Sair"));

  // A new log starts empty and takes the lines from then on.
  observer.openLog("Log");
  observer.logLine("outra");
  QTRY_VERIFY(windows.last() != view);
  QTRY_COMPARE(windows.last()->lines(), QStringList({"outra"}));
  // The earlier view keeps its lines; "outra" went to the new one alone.
  EXPECT_EQ(view->lines().last(), "depois de Sair");
}

TEST_F(ShellTest, ExportOnTheWorkerFeedsTheLogWhileTheWindowRuns) {
  // With 12000 rows and a progress line every 5000, the log gets lines at 5000 and 10000, then the
  // total.
  data.session().execute("create table MUITAS (N integer, T varchar(10))");
  data.session().execute(
      "execute block as declare i integer = 0; begin while (i < 12000) do begin "
      "insert into MUITAS values (:i, 'x'); i = i + 1; end end");
  QWidget owner;
  LogWindows windows(&owner);
  JobRunner runner;
  bool done = false;
  JobOutcome outcome;
  runner.start(
      [this, &windows](std::stop_token) {
        LogExportObserver observer(windows);
        ExportOptions options;
        options.showProcess = true;
        options.writeWorkbook = false;
        Export_Excel(data.module(), "select N, T from MUITAS", "Muitas.TXT", observer, options);
      },
      [&](const JobOutcome& result) {
        outcome = result;
        done = true;
      });
  int turns = 0;
  // The flag is a plain bool, since the result arrives as an event on this thread; a loop that did
  // not process events would never end.
  while (!done) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ++turns;
  }
  EXPECT_EQ(outcome.kind, JobOutcome::Kind::Finished) << outcome.message;
  EXPECT_GT(turns, 1) << "the event loop kept turning while the export ran";
  ASSERT_NE(windows.last(), nullptr);
  const QStringList lines = windows.last()->lines();
  // The line about opening Excel is logged even though writeWorkbook is off.
  EXPECT_EQ(lines, QStringList({QString::fromUtf8("- - - - Iniciando exportação para o Microsoft Excel - - - -"),
                                "Processando 5000 registros", "Processando 10000 registros",
                                "12000 Registros exportados", "- - - - Abrindo o Microsoft Excel - - - -"}));
}

TEST(JobRunnerTest, StopAndFailureReachTheWindowAsOutcomes) {
  JobRunner runner;
  std::vector<JobOutcome> outcomes;
  auto record = [&outcomes](const JobOutcome& o) { outcomes.push_back(o); };
  // The job runs until it is told to stop, which keeps the runner busy for the refused start
  // below.
  ASSERT_TRUE(runner.start(
      [](std::stop_token stop) {
        while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        throw KalvixError(ErrorKind::Stopped, kStoppedMessage);
      },
      record));
  EXPECT_FALSE(runner.start([](std::stop_token) {}, record)) << "one job at a time";
  runner.requestStop();
  QTRY_COMPARE(outcomes.size(), std::size_t{1});
  // An error of kind Stopped is told apart from a failure, though both leave the job as an
  // exception.
  EXPECT_EQ(outcomes[0].kind, JobOutcome::Kind::Stopped);
  EXPECT_EQ(outcomes[0].message, kStoppedMessage);

  ASSERT_TRUE(runner.start([](std::stop_token) { throw KalvixError(ErrorKind::Io, "Disco cheio."); }, record));
  QTRY_COMPARE(outcomes.size(), std::size_t{2});
  EXPECT_EQ(outcomes[1].kind, JobOutcome::Kind::Failed);
  // rfind() from position 0 tests the beginning only, so the message may go on after the error's
  // text.
  EXPECT_EQ(outcomes[1].message.rfind("Disco cheio.", 0), 0u);
  EXPECT_FALSE(runner.busy());
}

}  // namespace
}  // namespace kalvix::gui::test
