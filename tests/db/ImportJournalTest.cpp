#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "core/db/Session.h"
#include "core/maintenance/ImportJournal.h"
#include "tests/support/SharedMessages.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {

std::string scalar(Session& s, const std::string& sql) { return s.scalar(sql).value_or("<null>"); }

// Batch numbers come from one sequence for every layout. A database made
// before the sequence existed gets one that starts past every stored batch,
// also one that lives only in a SINTEGRA table other than record 10.
TEST(ImportJournal, OneBatchSequenceForEveryLayoutStartsPastStoredBatches) {
  test::TestDataFolder data;
  Session& s = data.session();
  s.execute("insert into EFD_0000 (LOTE_IMPORT) values (12)");
  s.execute("insert into SINTEGRA_50 (LOTE_IMPORT) values (41)");
  s.execute("insert into NFE_CABECALHO (LOTE_IMPORT) values (30)");
  s.execute("drop sequence GEN_LOTE_IMPORT");
  ensureJournal(s);
  EXPECT_EQ(nextBatchNumber(s), 42);

  ImportJournal efd(data.module(), "EFD_");
  ImportJournal sintegra(data.module(), "SINTEGRA");
  EXPECT_EQ(efd.openBatch("a.txt"), 43);
  EXPECT_EQ(sintegra.openBatch("b.txt"), 44);
  EXPECT_EQ(efd.sourceOf("43"), "a.txt");
  efd.close();
  sintegra.close();
  EXPECT_EQ(scalar(s, "select count(*) from IMPORT_JOURNAL where STATE = 'C'"), "2");
}

// A data folder made before the journal gets it, the sequence and the batch
// indexes when it is opened.
TEST(ImportJournal, OlderDatabaseIsUpgradedWhenOpened) {
  test::TestDataFolder data;
  {
    Session& s = data.session();
    s.execute("insert into EFD_0000 (LOTE_IMPORT) values (5)");
    s.execute("drop table IMPORT_JOURNAL");
    s.execute("drop sequence GEN_LOTE_IMPORT");
    s.execute("drop index IX_NFE_PRODUTOS_LOTE_IMPORT");
  }
  data.closeModule();
  Session& s = data.session();
  EXPECT_EQ(scalar(s, "select count(*) from IMPORT_JOURNAL"), "0");
  EXPECT_EQ(scalar(s, "select count(*) from rdb$indices where rdb$index_name = 'IX_NFE_PRODUTOS_LOTE_IMPORT'"), "1");
  EXPECT_EQ(nextBatchNumber(s), 6);
}

// A failed import undoes its batches in every table of its layout and in
// no other layout.
TEST(ImportJournal, UndoDeletesTheBatchFromEveryTableOfTheLayoutOnly) {
  test::TestDataFolder data;
  Session& s = data.session();
  ImportJournal journal(data.module(), "EFD_");
  const auto batch = std::to_string(journal.openBatch("x.txt"));
  s.execute("insert into EFD_0000 (LOTE_IMPORT) values (" + batch + ")");
  s.execute("insert into EFD_C170 (LOTE_IMPORT) values (" + batch + ")");
  s.execute("insert into EPC_0000 (LOTE_IMPORT) values (" + batch + ")");
  s.execute("insert into EFD_0000 (LOTE_IMPORT) values (" + batch + "0)");
  EXPECT_EQ(journal.undo().size(), 1u);
  EXPECT_FALSE(journal.pending());
  EXPECT_EQ(scalar(s, "select count(*) from EFD_0000 where LOTE_IMPORT = " + batch), "0");
  EXPECT_EQ(scalar(s, "select count(*) from EFD_C170"), "0");
  EXPECT_EQ(scalar(s, "select count(*) from EPC_0000"), "1");
  EXPECT_EQ(scalar(s, "select count(*) from EFD_0000"), "1");
  EXPECT_EQ(scalar(s, "select STATE from IMPORT_JOURNAL where BATCH = " + batch), "U");
}

// What a kill leaves (an open entry with its rows, an index switched off)
// is put right when the data folder is next opened, once.
TEST(ImportJournal, OpeningTheDataFolderUndoesOpenImportsAndRebuildsIndexes) {
  test::TestDataFolder data;
  {
    Session& s = data.session();
    ImportJournal finished(data.module(), "NFE_");
    const auto kept = std::to_string(finished.openBatch("pasta1"));
    s.execute("insert into NFE_CABECALHO (LOTE_IMPORT) values (" + kept + ")");
    finished.close();
    s.execute("insert into IMPORT_JOURNAL (BATCH, LAYOUT, STATE, SOURCE) values (900, 'NFE_', 'O', 'pasta2')");
    s.execute("insert into NFE_CABECALHO (LOTE_IMPORT) values (900)");
    s.execute("insert into NFE_PRODUTOS (LOTE_IMPORT) values (900)");
    s.execute("alter index IX_NFE_PRODUTOS_COD_NFE inactive");
  }
  data.closeModule();

  Session& s = data.session();
  EXPECT_EQ(scalar(s, "select count(*) from NFE_CABECALHO"), "1");
  EXPECT_EQ(scalar(s, "select count(*) from NFE_PRODUTOS"), "0");
  EXPECT_EQ(scalar(s, "select STATE from IMPORT_JOURNAL where BATCH = 900"), "U");
  EXPECT_EQ(scalar(s, "select count(*) from rdb$indices where rdb$index_inactive = 1"), "0");
  ASSERT_EQ(data.messages().messages.size(), 2u);
  EXPECT_NE(data.messages().messages[0].find("lote 900"), std::string::npos);
  EXPECT_NE(data.messages().messages[0].find("pasta2"), std::string::npos);

  data.closeModule();
  data.messages().messages.clear();
  data.session();
  EXPECT_TRUE(data.messages().messages.empty());
}

using test::SharedMessages;

// Another client opening the database while an import runs (on a server,
// or a second module of this process) must not take the running import for
// a dead one; and a second import of the same layout waits for the first,
// since both would number their keys after the same stored maximum (a stop
// ends that wait).
TEST(ImportJournal, ARunningImportIsNeitherUndoneNorJoinedByAnotherClient) {
  test::TestDataFolder data;
  Session& s = data.session();
  ImportJournal running(data.module(), "EFD_");
  const auto batch = std::to_string(running.openBatch("em andamento.txt"));
  s.execute("insert into EFD_0000 (LOTE_IMPORT) values (" + batch + ")");

  SharedMessages otherMessages;
  auto other = DataModule::open(data.folder(), otherMessages);
  EXPECT_FALSE(otherMessages.saw("Importação interrompida"));
  Session& o = other->session();
  EXPECT_EQ(scalar(o, "select STATE from IMPORT_JOURNAL where BATCH = " + batch), "O");
  EXPECT_EQ(scalar(o, "select count(*) from EFD_0000 where LOTE_IMPORT = " + batch), "1");

  {
    std::atomic<bool> stopped{false};
    std::thread waiting([&] {
      ImportJournal journal(*other, "EFD_");
      try {
        journal.holdLayout();
      } catch (const KalvixError& e) {
        stopped = e.kind() == ErrorKind::Stopped;
      }
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!otherMessages.saw("Outra importação de SPED Fiscal") && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    o.interrupt();
    waiting.join();
    EXPECT_TRUE(stopped) << "a stop must end the wait for the layout";
  }
  std::atomic<bool> held{false};
  std::thread second([&] {
    ImportJournal journal(*other, "EFD_");
    journal.holdLayout();
    held = true;
    journal.close();
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!otherMessages.saw("Outra importação de SPED Fiscal") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(otherMessages.saw("Outra importação de SPED Fiscal"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(held) << "a second import of the layout started while the first ran";

  // Another layout is not held up.
  ImportJournal epc(data.module(), "EPC_");
  epc.openBatch("outro leiaute.txt");
  epc.close();

  running.close();
  second.join();
  EXPECT_TRUE(held);
  EXPECT_EQ(scalar(s, "select STATE from IMPORT_JOURNAL where BATCH = " + batch), "C");
}

}  // namespace
}  // namespace kalvix
