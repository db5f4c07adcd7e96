// The pieces every import window shares: the status grid (model, icons,
// scrolling, the log of a row's message), the busy animation and its
// load.gif, the adapter that carries a worker's events to the window, the
// reading speed, and what the window shows when an import ends badly.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QEventLoop>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <thread>

#include "core/app/DataModule.h"
#include "gui/import/common/BusyAnimation.h"
#include "gui/import/common/ImportEventAdapter.h"
#include "gui/import/common/ImportWindow.h"
#include "gui/import/common/ProgressRate.h"
#include "gui/import/common/StatusGridView.h"
#include "gui/import/common/StatusIcons.h"
#include "tests/gui/BrowserSupport.h"
#include "tests/gui/ImportSupport.h"
#include "tests/gui/ShellFixture.h"

namespace kalvix::gui::test {
namespace {

StatusRow row(StatusKind kind, const std::string& acao, const std::string& mensagem = {}) {
  return StatusRow{kind, acao, "Sucesso", mensagem};
}

TEST(StatusGrid, RowsAtCoreIndicesWithIconsAndHeader) {
  StatusGridModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "");
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QString::fromUtf8(" Ação"));
  EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), "Status");
  EXPECT_EQ(model.headerData(3, Qt::Horizontal).toString(), "Mensagem");

  model.setRow(0, row(StatusKind::Done, "Arquivo carregado."));
  // An index past the end (an event not yet seen) adds blank rows up to it.
  model.setRow(3, row(StatusKind::Error, "Falha ao importar EFD C100.", "violação de chave"));
  ASSERT_EQ(model.rowCount(), 4);
  EXPECT_FALSE(model.data(model.index(1, 0), Qt::DecorationRole).isValid()) << "a blank row has no icon";
  model.setRow(1, row(StatusKind::Processing, "0 Registros lidos."));
  model.setRow(1, row(StatusKind::Done, "138 Registros lidos."));
  EXPECT_EQ(model.data(model.index(1, 1)).toString(), "138 Registros lidos.");
  EXPECT_EQ(model.message(3), QString::fromUtf8("violação de chave"));
  EXPECT_EQ(model.message(0), "");
  EXPECT_EQ(model.message(9), "");

  // One picture per kind, all different.
  QList<QImage> icons;
  for (StatusKind kind : {StatusKind::Done, StatusKind::Error, StatusKind::Duplicates, StatusKind::Processing,
                          StatusKind::Information}) {
    const QPixmap icon = statusIcon(kind);
    ASSERT_FALSE(icon.isNull()) << statusLetter(kind);
    EXPECT_EQ(icon.size(), QSize(22, 22));
    EXPECT_FALSE(icons.contains(icon.toImage())) << statusLetter(kind);
    icons << icon.toImage();
  }
  EXPECT_EQ(model.data(model.index(3, 0), Qt::DecorationRole).value<QPixmap>().toImage(),
            statusIcon(StatusKind::Error).toImage());
  model.clear();
  EXPECT_EQ(model.rowCount(), 0);
}

TEST(StatusGrid, NewRowsScrollIntoViewAndMessagesOpenTheLog) {
  StatusGridView grid;
  grid.resize(600, 200);
  grid.setColumnWidths({22, 300, 80, 200});
  QStringList opened;
  grid.setLogOpener([&](const QString& caption, const QString& text) { opened << caption + "|" + text; });
  grid.show();
  for (int i = 0; i < 40; ++i) grid.rows().setRow(i, row(StatusKind::Done, "linha " + std::to_string(i)));
  grid.rows().setRow(40, row(StatusKind::Error, "Falha ao importar EFD C170.", "arithmetic exception"));
  QApplication::processEvents();
  EXPECT_EQ(grid.verticalHeader()->defaultSectionSize(), kStatusRowHeight);
  EXPECT_EQ(grid.rowHeight(40), kStatusRowHeight);
  EXPECT_EQ(grid.columnWidth(1), 300);
  EXPECT_EQ(grid.horizontalScrollBar()->maximum(), 0) << "the last column makes room for the vertical scroll bar";
  EXPECT_EQ(grid.verticalScrollBar()->value(), grid.verticalScrollBar()->maximum());
  EXPECT_GT(grid.verticalScrollBar()->maximum(), 0);

  // A double click on the last row (it is in view) opens its message.
  const QRect last = grid.visualRect(grid.rows().index(40, 1));
  ASSERT_TRUE(grid.viewport()->rect().contains(last.center()));
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, last.center());
  QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, last.center());
  EXPECT_EQ(opened, QStringList{"Error|arithmetic exception"});
  // A row without a message opens nothing.
  EXPECT_FALSE(grid.openMessage(39));
  EXPECT_EQ(opened.size(), 1);
}

// A 1x1 GIF: the smallest animation a data folder can hold.
const unsigned char kTinyGif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00,
                                  0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, 0x00,
                                  0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02,
                                  0x44, 0x01, 0x00, 0x3b};

TEST(BusyAnimationTest, DataFolderGifElseTheBundledFrames) {
  const struct {
    const char* what;
    std::string gif;  // load.gif's bytes; empty: no file
    bool fromDataFolder;
  } cases[] = {
      {"no load.gif", "", false},
      {"a readable load.gif", std::string(reinterpret_cast<const char*>(kTinyGif), sizeof kTinyGif), true},
      {"a load.gif that is no picture", "not a picture", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto folder = kalvix::test::makeTempDir("kalvix-gif");
    if (!c.gif.empty()) std::ofstream(folder / "load.gif", std::ios::binary) << c.gif;
    BusyAnimation animation;
    animation.load(folder);
    EXPECT_EQ(animation.fromDataFolder(), c.fromDataFolder);
    animation.setRunning(true);
    QApplication::processEvents();
    EXPECT_TRUE(animation.running());
    EXPECT_FALSE(animation.pixmap().isNull() && !animation.movie()) << "something is shown while it runs";
    animation.setRunning(false);
    EXPECT_TRUE(animation.pixmap().isNull()) << "stopped, the picture is empty";
    EXPECT_EQ(animation.movie(), nullptr);
    std::filesystem::remove_all(folder);
  }
}

// A worker posts a whole import's worth of events while the UI thread is
// not looking: post never waits for it, and the window later gets every row
// in order, each changed row's last state and the last progress.
TEST(ImportEventAdapterTest, QueuesWithoutBlockingAndKeepsOrder) {
  StatusGridModel model;
  std::vector<int> addedOrder;
  std::uint64_t lastProgress = 0;
  int progressDelivered = 0;
  ImportEventAdapter adapter([&](const ImportEvent& event) {
    if (const auto* added = std::get_if<event::RowAdded>(&event)) {
      addedOrder.push_back(added->index);
      model.setRow(added->index, added->row);
    } else if (const auto* changed = std::get_if<event::RowChanged>(&event)) {
      model.setRow(changed->index, changed->row);
    } else if (const auto* progress = std::get_if<ImportProgress>(&event)) {
      lastProgress = progress->done;
      ++progressDelivered;
    }
  });
  constexpr int kFiles = 50;
  constexpr int kReports = 200;
  std::thread worker([&] {
    for (int f = 0; f < kFiles; ++f) {
      adapter.post(event::RowAdded{2 * f, row(StatusKind::Done, "Arquivo " + std::to_string(f) + " carregado.")});
      adapter.post(event::RowAdded{2 * f + 1, row(StatusKind::Done, "0 Registros lidos.")});
      for (int r = 1; r <= kReports; ++r) {
        adapter.post(ImportProgress{"f", static_cast<std::uint64_t>(r), kReports, "linhas"});
        adapter.post(event::RowChanged{2 * f + 1, row(StatusKind::Done, std::to_string(r) + " Registros lidos.")});
      }
    }
  });
  worker.join();  // the UI thread has not run: a post that waited would never return
  EXPECT_EQ(model.rowCount(), 0) << "nothing is drawn outside the event loop";
  QApplication::processEvents();
  ASSERT_EQ(model.rowCount(), 2 * kFiles);
  std::vector<int> expected(2 * kFiles);
  for (int i = 0; i < 2 * kFiles; ++i) expected[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(addedOrder, expected);
  for (int f = 0; f < kFiles; ++f)
    EXPECT_EQ(model.rows()[static_cast<std::size_t>(2 * f + 1)].acao, std::to_string(kReports) + " Registros lidos.");
  EXPECT_EQ(lastProgress, static_cast<std::uint64_t>(kReports));
  EXPECT_LE(progressDelivered, kFiles * kReports);
}

// A handler that runs a nested event loop (a box shown from an event)
// while more events arrive: they are delivered after the rest of the
// batch it was in, never in the middle of it.
TEST(ImportEventAdapterTest, NestedEventLoopKeepsOrder) {
  std::vector<int> seen;
  ImportEventAdapter* self = nullptr;
  ImportEventAdapter adapter([&](const ImportEvent& event) {
    const int index = std::get<event::RowAdded>(event).index;
    seen.push_back(index);
    if (index == 1) {
      self->post(event::RowAdded{3, {}});
      QEventLoop loop;
      QTimer::singleShot(20, &loop, &QEventLoop::quit);
      loop.exec();
    }
  });
  self = &adapter;
  for (int i = 0; i < 3; ++i) adapter.post(event::RowAdded{i, {}});
  ASSERT_TRUE(waitFor([&] { return seen.size() == 4; }, 5000));
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3}));
}

TEST(ProgressRateTest, SpeedAndTimeLeft) {
  using namespace std::chrono_literals;
  const auto t0 = ProgressRate::Clock::time_point{} + 100s;
  const struct {
    const char* what;
    std::vector<std::pair<std::chrono::milliseconds, ImportProgress>> reports;  // after t0
    QString text;                                                                // of the last
  } cases[] = {
      {"half way after 2 s: the other half takes as long",
       {{2000ms, {"a.txt", 50000, 100000, "linhas"}}},
       QString::fromUtf8("Leitura: 50% · 25.000 linhas/s · faltam cerca de 2 s")},
      {"files of a folder whose count is not known yet",
       {{4000ms, {"pasta", 1200, 0, "arquivos"}}},
       QString::fromUtf8("Leitura: 1.200 arquivos · 300 arquivos/s")},
      {"too early to tell a speed",
       {{50ms, {"a.txt", 10, 1000, "linhas"}}},
       QString::fromUtf8("Leitura: 1%")},
      {"the second file is timed from where the first ended",
       {{10000ms, {"a.txt", 100, 100, "linhas"}}, {70000ms, {"b.txt", 6000, 12000, "linhas"}}},
       QString::fromUtf8("Leitura: 50% · 100 linhas/s · faltam cerca de 1 min 00 s")},
      {"the end of a file, read in 2 min 5 s",
       {{125000ms, {"a.txt", 250000, 250000, "linhas"}}},
       QString::fromUtf8("Leitura concluída: 250.000 linhas em 2 min 05 s (2.000 linhas/s)")},
      {"more read than the estimate is the end too",
       {{400ms, {"a.txt", 140, 138, "linhas"}}},
       QString::fromUtf8("Leitura concluída: 140 linhas em menos de 1 s (350 linhas/s)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgressRate rate;
    rate.start(t0);
    QString text;
    for (const auto& [after, report] : c.reports) text = rate.update(report, t0 + after);
    EXPECT_EQ(text, c.text);
  }
  // Time spent before the first report of a file (waiting for another
  // import) is not reading time.
  ProgressRate waited;
  waited.start(t0);
  waited.note(t0 + 6s);
  EXPECT_EQ(waited.update({"a.txt", 1000, 1000, "linhas"}, t0 + 6500ms),
            QString::fromUtf8("Leitura concluída: 1.000 linhas em menos de 1 s (2.000 linhas/s)"));
  EXPECT_EQ(formatDuration(3 * 3600 + 5 * 60), "3 h 05 min");
}

// A window of no kind in particular, to start jobs of any shape.
class PlainImportWindow : public ImportWindow {
 public:
  using ImportWindow::ImportWindow;
  void run(ImportJob job) {
    beginImport();
    startImport(std::move(job));
  }
};

TEST_F(ShellTest, ImportWindowShowsFailuresTheImportDidNotShow) {
  FakeDialogs answers;
  ImportWindowLook look;
  look.caption = "Importar";
  PlainImportWindow window(ShellContext{data.module(), messages, desktop}, answers.dialogs(), look, nullptr);
  window.show();
  const auto ended = [&] { return waitFor([&] { return !window.busy(); }); };

  // Something that escapes the import: " Error: " and its text.
  window.run([](ImportEventSink&, std::stop_token) -> ImportOutcome { throw std::runtime_error("disco cheio"); });
  ASSERT_TRUE(ended());
  EXPECT_EQ(window.processingLabel()->text(), QString::fromUtf8(kErrorLabel));
  EXPECT_TRUE(said.contains("Error|disco cheio"));
  EXPECT_TRUE(window.importButton()->isEnabled());
  ASSERT_TRUE(window.lastOutcome());
  EXPECT_EQ(window.lastOutcome()->status, OutcomeStatus::Failed);

  // Refused before it started, told only in the outcome (the database held
  // by work that runs alone): the window says it, once.
  const std::string busy = kDatabaseBusyMessage + std::string("Limpeza de dados") + kDatabaseBusyAdvice;
  const auto refused = [busy](ImportEventSink&, std::stop_token) {
    ImportOutcome outcome;
    outcome.status = OutcomeStatus::Failed;
    outcome.verdict = busy;
    outcome.error = KalvixError(ErrorKind::Database, busy);
    return outcome;
  };
  said.clear();
  window.run(refused);
  ASSERT_TRUE(ended());
  EXPECT_EQ(said, QStringList{"Error|" + QString::fromStdString(busy)});
  EXPECT_EQ(window.processingLabel()->text().toStdString(), busy);

  // An import that showed its own message box is not told twice.
  said.clear();
  window.run([refused](ImportEventSink& events, std::stop_token stop) {
    events.showMessage("Período do SPED está divergente entre arquivos.", "A importação cancelada");
    return refused(events, stop);
  });
  ASSERT_TRUE(ended());
  QApplication::processEvents();
  EXPECT_EQ(said, QStringList{QString::fromUtf8("A importação cancelada|Período do SPED está divergente entre arquivos.")});
}

}  // namespace
}  // namespace kalvix::gui::test
