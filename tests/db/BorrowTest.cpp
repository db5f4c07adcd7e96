// Jobs side by side: a transaction per job, an attachment per thread, the
// read-only browsing attachment and the named borrow of the database.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <latch>
#include <thread>

#include "core/common/Error.h"
#include "core/common/Stop.h"
#include "core/maintenance/Clearing.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {

using namespace std::chrono_literals;

// Finite (a few seconds here) but long enough to be stopped in its midst.
constexpr const char* kLongStatement = "select count(*) from rdb$fields a, rdb$fields b";

// Runs `work` on the caller's thread with a deadline: a blocked statement
// fails the test instead of hanging it.
template <class F>
auto within(std::chrono::seconds limit, F work) {
  auto future = std::async(std::launch::async, std::move(work));
  if (future.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << "blocked for more than " << limit.count() << " s";
    std::abort();  // the blocked thread cannot be joined
  }
  return future.get();
}

TEST(Transaction, AStatementJoinsOnlyTheTransactionItIsHanded) {
  test::TestDataFolder data;
  Session& s = data.session();
  s.execute("create table TJ (A integer)");
  {
    Transaction first(s);
    Transaction second(s);
    s.execute(first, "insert into TJ values (1)");
    s.execute(second, "insert into TJ values (2)");
    s.execute("insert into TJ values (3)");  // on its own, committed at once
    first.rollback();
    EXPECT_EQ(s.query("select A from TJ order by A").rows.size(), 1u) << "only 3 is committed so far";
    second.commit();
  }
  const auto rows = s.query("select A from TJ order by A").rows;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], "2");
  EXPECT_EQ(rows[1][0], "3");

  // A transaction of another attachment is never used here; an ended one
  // is refused.
  auto other = s.openAnother();
  Transaction foreign(*other);
  EXPECT_THROW(s.execute(foreign, "insert into TJ values (4)"), std::logic_error);
  Transaction ended(s);
  ended.commit();
  EXPECT_THROW(s.execute(ended, "insert into TJ values (5)"), KalvixError);
  EXPECT_EQ(s.scalar("select count(*) from TJ"), "2");
}

TEST(Transaction, AFailedStatementLeavesItsTransactionUsable) {
  test::TestDataFolder data;
  Session& s = data.session();
  s.execute("create table TU (A integer not null, constraint TU_PK primary key (A))");
  Transaction t(s);
  s.execute(t, "insert into TU values (1)");
  EXPECT_THROW(s.execute(t, "insert into TU values (1)"), KalvixError);  // the statement fails, t lives
  EXPECT_TRUE(t.active());
  t.commit();
  EXPECT_FALSE(t.active());
  EXPECT_EQ(s.scalar("select count(*) from TU"), "1");
}

TEST(Borrow, AWriterAndABrowserOnTwoThreadsNeitherBlockNorSeeUncommittedRows) {
  test::TestDataFolder data;
  DataModule& module = data.module();
  module.session().execute("create table TB (ID integer not null primary key, V varchar(10))");
  module.session().execute("insert into TB values (1, 'antes')");

  std::latch written(1), read(1);
  Session* writerSession = nullptr;
  std::thread writer([&] {
    const DatabaseBorrow borrow = module.borrow("Importação EFD");
    Session& session = module.session();
    writerSession = &session;
    Transaction transaction(session, {.noAutoUndo = true});
    for (int id = 2; id <= 4; ++id)
      session.execute(transaction, "insert into TB values (" + std::to_string(id) + ", 'novo')");
    session.execute(transaction, "update TB set V = 'mudado' where ID = 1");
    written.count_down();
    read.wait();
    transaction.commit();
  });
  written.wait();

  // The browser reads at once, only what is committed; an update it tries
  // is refused by its read-only attachment.
  Session& browse = module.readSession();
  EXPECT_EQ(within(10s, [&] { return browse.scalar("select count(*) from TB"); }), "1");
  EXPECT_EQ(within(10s, [&] { return browse.scalar("select V from TB where ID = 1"); }), "antes");
  EXPECT_THROW(within(10s, [&] { browse.execute("update TB set V = 'x' where ID = 1"); }), KalvixError);
  // So does the module's own attachment: the writer's rows are in a
  // transaction no statement of this thread can join.
  EXPECT_NE(&module.session(), writerSession);
  EXPECT_EQ(within(10s, [&] { return module.session().scalar("select count(*) from TB"); }), "1");
  // A row the writer holds makes a no-wait writer fail at once, not wait.
  {
    Transaction noWait(module.session(), {.wait = false});
    EXPECT_THROW(within(10s, [&] { module.session().execute(noWait, "update TB set V = 'y' where ID = 1"); }),
                 KalvixError);
  }
  read.count_down();
  writer.join();

  EXPECT_EQ(browse.scalar("select count(*) from TB"), "4");
  EXPECT_EQ(browse.scalar("select V from TB where ID = 1"), "mudado");
  EXPECT_TRUE(module.holders().empty());
}

TEST(Borrow, HoldersAreListedByNameAndStopWithTheirStatement) {
  test::TestDataFolder data;
  DataModule& module = data.module();
  std::stop_source caller;
  std::latch started(1);
  std::optional<ErrorKind> ended;
  bool tokenRequested = false;
  std::thread job([&] {
    const DatabaseBorrow borrow = module.borrow("Exportação", caller.get_token());
    EXPECT_EQ(&module.session(), &borrow.session());
    started.count_down();
    try {
      throwIfStopped(borrow.stopToken());
      module.session().scalar(kLongStatement);
    } catch (const KalvixError& e) {
      ended = e.kind();
    }
    tokenRequested = borrow.stopToken().stop_requested();
  });
  started.wait();
  const auto holders = module.holders();
  ASSERT_EQ(holders.size(), 1u);
  EXPECT_EQ(holders[0].name(), "Exportação");
  EXPECT_EQ(holders[0].thread(), job.get_id());
  EXPECT_FALSE(holders[0].alone());
  std::this_thread::sleep_for(300ms);  // inside its statement by now
  holders[0].requestStop();
  job.join();
  EXPECT_EQ(ended, ErrorKind::Stopped);
  EXPECT_TRUE(tokenRequested);
  EXPECT_TRUE(module.holders().empty());
  EXPECT_FALSE(caller.stop_requested()) << "a window's stop does not reach back to the caller";
  holders[0].requestStop();  // a holder that has ended: nothing happens

  // The caller's own token stops the borrow too.
  std::thread second([&] {
    const DatabaseBorrow borrow = module.borrow("Consulta", caller.get_token());
    caller.request_stop();
    EXPECT_TRUE(borrow.stopToken().stop_requested());
  });
  second.join();
  // The module's attachment works on after the stops.
  EXPECT_EQ(module.session().scalar("select 1 from rdb$database"), "1");
}

TEST(Borrow, ClearingIsRefusedWhileAnotherJobHoldsTheDatabase) {
  test::TestDataFolder data;
  DataModule& module = data.module();
  module.session().execute("insert into EFD_0000 (LOTE_IMPORT) values (7)");

  std::latch holding(1), done(1);
  std::thread importer([&] {
    const DatabaseBorrow borrow = module.borrow("Importação EFD");
    Transaction transaction(module.session());
    module.session().execute(transaction, "insert into EFD_0000 (LOTE_IMPORT) values (8)");
    holding.count_down();
    done.wait();
    // Inside its own borrow the job may clear its layout: that is part of it.
    transaction.commit();
    clearLayout(module, "EFD", false, "8");
  });
  holding.wait();
  try {
    clearLayout(module, "EFD");
    ADD_FAILURE() << "clearing ran beside an import";
  } catch (const DatabaseBusyError& e) {
    EXPECT_EQ(e.message(), "O banco de dados está em uso por: Importação EFD. Aguarde ou interrompa.");
    ASSERT_EQ(e.holders().size(), 1u);
    EXPECT_EQ(e.holders()[0].name(), "Importação EFD");
  }
  EXPECT_THROW(runClearing(module, true, 0, data.messages()), DatabaseBusyError);
  EXPECT_THROW(removeDuplicateEfd(module), DatabaseBusyError);
  done.count_down();
  importer.join();
  EXPECT_EQ(module.session().scalar("select count(*) from EFD_0000"), "1") << "only batch 8 was cleared";

  // While a job that runs alone holds the database, nobody else borrows it.
  std::latch alone(1), release(1);
  std::thread clearing([&] {
    const DatabaseBorrow borrow = module.borrowAlone(kClearingHolder);
    alone.count_down();
    release.wait();
  });
  alone.wait();
  try {
    const DatabaseBorrow refused = module.borrow("Exportação");
    ADD_FAILURE() << "borrowed beside a clearing";
  } catch (const DatabaseBusyError& e) {
    EXPECT_EQ(e.message(), "O banco de dados está em uso por: Limpeza de dados. Aguarde ou interrompa.");
  }
  release.count_down();
  clearing.join();
  clearLayout(module, "EFD");
  EXPECT_EQ(module.session().scalar("select count(*) from EFD_0000"), "0");
}

}  // namespace
}  // namespace kalvix
