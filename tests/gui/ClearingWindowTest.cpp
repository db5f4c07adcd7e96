/*
 * Checks the window that deletes imported data, by counting rows before and after each run. A
 * helper fills a database with two EFD batches, an NF-e import and a working row, so that a run
 * can be judged by what it removes and by what it leaves. The fixture answers the confirmation
 * question from a member and records its text, and its helpers wait until both the deletion and
 * the reading of the batch list are over. One test holds the database from a second thread to see
 * the run refused.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/import/ImportBorrow.h"
#include "core/import/xml/nfe/NfeImport.h"
#include "gui/maintenance/ClearingWindow.h"
#include "tests/gui/BrowserSupport.h"
#include "tests/gui/ShellFixture.h"

namespace kalvix::gui::test {
namespace {

inline const char* kNfeFolder = KALVIX_SOURCE_DIR "/tests/data/nfe";

// A query without a value gives -1, which no real count can be.
std::int64_t count(kalvix::test::TestDataFolder& data, const std::string& sql) {
  return std::stoll(data.session().scalar(sql).value_or("-1"));
}

// Two EFD imports (batches of their own), one NF-e import and a row in a
// working table: enough to see what one run takes and what it leaves.
void fill(kalvix::test::TestDataFolder& data) {
  // The same file goes in twice on purpose: each import gets a batch number of its own, which
  // gives the one-batch case something to spare.
  importEfdSample(data);
  importEfdSample(data);
  DiscardingSink nowhere;
  // An ASSERT in a helper returns from the helper only, and the calling test goes on. That is why
  // the tests that delete check their starting counts again.
  ASSERT_NE(nfe::importNfe(data.module(), kNfeFolder, nowhere).rowsOf("NFE_CABECALHO"), 0);
  data.session().execute("insert into TB_LANC_A (ORIGEM, CHAVE) values ('EFD_C100', 'x')");
}

// The cases fill this by position, so the order of the fields matters: a new field or a swap has
// to be carried into each initializer and into counts().
struct Counts {
  std::int64_t efdFirst, efdSecond, efdItemsFirst, nfe, nfeItems, working;
  bool operator==(const Counts&) const = default;
};

// Splits the EFD rows into the given batch and all the others. The second number stands for the
// second import only as long as fill() makes exactly two.
Counts counts(kalvix::test::TestDataFolder& data, std::int64_t firstEfdBatch) {
  const std::string first = std::to_string(firstEfdBatch);
  return {count(data, "select count(*) from EFD_0000 where LOTE_IMPORT = " + first),
          count(data, "select count(*) from EFD_0000 where LOTE_IMPORT <> " + first),
          count(data, "select count(*) from EFD_C170 where LOTE_IMPORT = " + first),
          count(data, "select count(*) from NFE_CABECALHO"),
          count(data, "select count(*) from NFE_PRODUTOS"),
          count(data, "select count(*) from TB_LANC_A")};
}

// GoogleTest finds this by argument-dependent lookup when it prints a failed comparison, so it has
// to stay in the same namespace as Counts.
void PrintTo(const Counts& c, std::ostream* out) {
  *out << "{efd " << c.efdFirst << "/" << c.efdSecond << ", C170 " << c.efdItemsFirst << ", nfe " << c.nfe
       << "/" << c.nfeItems << ", working " << c.working << "}";
}

class ClearingWindowTest : public ShellTest {
 protected:
  std::unique_ptr<ClearingWindow> openWindow() { return openWindow(data); }
  std::unique_ptr<ClearingWindow> openWindow(kalvix::test::TestDataFolder& folder) {
    auto window = std::make_unique<ClearingWindow>(
        ShellContext{folder.module(), messages, desktop, QLocale(QLocale::Portuguese, QLocale::Brazil)});
    // Reads the member at the moment of the question, so a test may change the answer after the
    // window is open.
    window->setQuestion([this](const QString& text, const QString&) {
      asked << text;
      return answer;
    });
    window->show();
    return window;
  }
  // Waits for the deletion and for the batch list that is read again. Returns false only on a
  // timeout, so what became of the run has to be read from the messages and the counts. Older
  // messages are dropped first.
  bool run(ClearingWindow& window) {
    said.clear();
    window.executeButton()->click();
    return waitFor([&] { return !window.busy() && !window.loadingBatches(); });
  }
  // The box is unchecked first because the layout list is disabled while it is checked. The enum
  // value serves as the list index, so the enum has to keep the order of the list.
  static bool chooseLayout(ClearingWindow& window, ClearingLayout layout) {
    window.clearAllBox()->setChecked(false);
    window.layoutList()->setCurrentIndex(static_cast<int>(layout));
    return waitFor([&] { return !window.loadingBatches(); });
  }

  bool answer = true;
  QStringList asked;
};

TEST_F(ClearingWindowTest, OpensOnAllLayoutsAndListsTheBatchesOfTheChosenOne) {
  fill(data);
  auto window = openWindow();
  EXPECT_EQ(window->windowTitle(), "Limpar Dados");
  EXPECT_TRUE(window->clearAllBox()->isChecked());
  EXPECT_EQ(window->clearAllBox()->text(), "Limpar todos layout(s)");
  EXPECT_EQ(window->executeButton()->text(), "Executar. (OBS: essa opção não pode ser revertida)");
  ASSERT_EQ(window->layoutList()->count(), 8);
  EXPECT_EQ(window->layoutList()->itemText(0), "       -      -      -      Selecione      -      -      - ");
  EXPECT_EQ(window->layoutList()->itemText(3), "SPED Fiscal");
  EXPECT_EQ(window->layoutList()->currentIndex(), 0);
  // Everything is to go: the single-layout choices do not count.
  EXPECT_FALSE(window->layoutList()->isEnabled());
  EXPECT_FALSE(window->batchList()->isEnabled());

  ASSERT_TRUE(chooseLayout(*window, ClearingLayout::Efd));
  // maxCode looks at EFD_0000 alone, so the NF-e import that came later does not count. The two
  // EFD batches have consecutive numbers: with a highest number of 2, the first is 1.
  const std::int64_t first = data.module().maxCode("LOTE_IMPORT", "EFD_0000") - 1;
  QStringList batches;
  for (int i = 0; i < window->batchList()->count(); ++i) batches << window->batchList()->itemText(i);
  EXPECT_EQ(batches, QStringList({"Todos os lotes", QString("Lote %1").arg(first), QString("Lote %1").arg(first + 1)}));
  EXPECT_TRUE(window->batchList()->isEnabled());

  // A layout with nothing stored offers only the whole layout.
  ASSERT_TRUE(chooseLayout(*window, ClearingLayout::Ecd));
  EXPECT_EQ(window->batchList()->count(), 1);
  EXPECT_FALSE(window->batchList()->isEnabled());

  // Closed and shown again, it starts on all layouts once more.
  window->clearAllBox()->setChecked(false);
  window->hide();
  window->show();
  EXPECT_TRUE(window->clearAllBox()->isChecked());

  // Esc closes it, from the list as from the window.
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // Sent to the check box and not to the window, so the key has to find its way up from a child.
  // sendEvent delivers at once, which is why the next line needs no wait.
  QApplication::sendEvent(window->clearAllBox(), &esc);
  EXPECT_FALSE(window->isVisible());
}

// Each run deletes what was chosen and nothing else, and only after a Yes.
TEST_F(ClearingWindowTest, DeletesOnlyWhatWasChosenAfterTheQuestion) {
  struct Case {
    const char* what;
    bool clearAll;
    ClearingLayout layout;
    bool firstBatchOnly;
    bool yes;
    // Expected counts, -1 meaning "as before the run".
    Counts after;
  };
  // A chosen layout leaves the NF-e counts alone, and one batch also spares the other EFD batch.
  // The working table is emptied in each confirmed case, even when only one batch goes.
  const Case cases[] = {
      {"every layout", true, ClearingLayout::None, false, true, {0, 0, 0, 0, 0, 0}},
      {"one layout", false, ClearingLayout::Efd, false, true, {0, 0, 0, -1, -1, 0}},
      {"one batch", false, ClearingLayout::Efd, true, true, {0, -1, 0, -1, -1, 0}},
      {"No deletes nothing", true, ClearingLayout::None, false, false, {-1, -1, -1, -1, -1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Hides the fixture's member of the same name, so every use of data in the loop means this
    // case's folder.
    kalvix::test::TestDataFolder data;  // a fresh data folder for each case
    fill(data);
    const std::int64_t first = data.module().maxCode("LOTE_IMPORT", "EFD_0000") - 1;
    const Counts before = counts(data, first);
    // With zero rows at the start, the expected zeros would hold without any deletion.
    ASSERT_GT(before.efdFirst, 0);
    ASSERT_GT(before.efdItemsFirst, 0);

    auto window = openWindow(data);
    if (!c.clearAll) {
      ASSERT_TRUE(chooseLayout(*window, c.layout));
      if (c.firstBatchOnly) window->batchList()->setCurrentIndex(window->batchList()->findText(QString("Lote %1").arg(first)));
    }
    answer = c.yes;
    asked.clear();
    // What the question is about is still all there while it is asked.
    window->setQuestion([&](const QString& text, const QString& caption) {
      // Takes the place of the fixture's question for this window and records the caption too.
      // Counting in here shows that the deletion has not begun when the user is asked.
      asked << caption + "|" + text;
      EXPECT_EQ(counts(data, first), before);
      return answer;
    });
    ASSERT_TRUE(run(*window));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains("não pode ser revertida")) << asked[0].toStdString();
    if (c.firstBatchOnly) EXPECT_TRUE(asked[0].contains(QString("lote %1").arg(first))) << asked[0].toStdString();

    Counts expected = c.after;
    // Puts the count from before the run in place of a negative mark and leaves 0 alone. For "one
    // batch", {0, -1, 0, ...} with 1 row in the second batch before the run becomes {0, 1, 0,
    // ...}.
    const auto keep = [](std::int64_t& value, std::int64_t old) {
      if (value < 0) value = old;
    };
    keep(expected.efdFirst, before.efdFirst);
    keep(expected.efdSecond, before.efdSecond);
    keep(expected.efdItemsFirst, before.efdItemsFirst);
    keep(expected.nfe, before.nfe);
    keep(expected.nfeItems, before.nfeItems);
    keep(expected.working, before.working);
    EXPECT_EQ(counts(data, first), expected);
    if (c.yes)
      EXPECT_EQ(said, QStringList({"Limpar Dados|Processo concluido com sucesso."}));
    else
      EXPECT_TRUE(said.isEmpty());
    window.reset();
  }
}

TEST_F(ClearingWindowTest, NamesTheImportThatHoldsTheDatabaseAndDeletesNothing) {
  fill(data);
  const std::int64_t first = data.module().maxCode("LOTE_IMPORT", "EFD_0000") - 1;
  const Counts before = counts(data, first);

  // An import holds the database on its own thread until told to end.
  std::mutex mutex;
  // Serves both directions: the thread reports that it holds the database, and the test tells it
  // to let go. Both flags are touched only under the mutex.
  std::condition_variable changed;
  bool holding = false, release = false;
  std::thread import([&] {
    // The borrow lives as long as this lambda runs, so the database is free again once the thread
    // has been joined.
    auto borrow = data.module().borrow(kNfeImportHolder);
    std::unique_lock lock(mutex);
    holding = true;
    changed.notify_all();
    // Gives up the mutex while it waits, which lets the test take it. The predicate covers a
    // spurious wake-up.
    changed.wait(lock, [&] { return release; });
  });
  {
    std::unique_lock lock(mutex);
    // The run must not start before the database is really taken, or it would simply succeed.
    changed.wait(lock, [&] { return holding; });
  }

  auto window = openWindow();
  // Only stored here: asserting before the release and the join could leave the test with the
  // thread still waiting.
  const bool ran = run(*window);
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  import.join();
  ASSERT_TRUE(ran);
  EXPECT_EQ(said, QStringList({"Limpar Dados|O banco de dados está em uso por: Importação NF-e. Aguarde ou interrompa."}));
  EXPECT_EQ(counts(data, first), before);
  // A refused run must leave the button usable, since the same window tries again below.
  EXPECT_TRUE(window->executeButton()->isEnabled());

  // Once the import is over the same run goes through.
  ASSERT_TRUE(run(*window));
  EXPECT_EQ(said, QStringList({"Limpar Dados|Processo concluido com sucesso."}));
  EXPECT_EQ(count(data, "select count(*) from EFD_0000"), 0);
}

TEST_F(ClearingWindowTest, NothingChosenAsksForALayout) {
  auto window = openWindow();
  window->clearAllBox()->setChecked(false);
  window->executeButton()->click();
  // No wait is needed: the refusal happens within the click, before any question and before any
  // work starts.
  EXPECT_TRUE(asked.isEmpty());
  EXPECT_FALSE(window->busy());
  EXPECT_EQ(said, QStringList({QString("Limpar Dados|") + kChooseLayoutMessage}));
}

}  // namespace
}  // namespace kalvix::gui::test
