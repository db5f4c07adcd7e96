// Loads that start while their staging file is still being written: the
// rows go in while the writer writes (seen in the engine's own counts),
// the folder load reports the file in its place, a bad value written late
// is named at its line, and a file its writer could not finish or a stop
// leaves nothing behind.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/common/Error.h"
#include "core/common/StatusGrid.h"
#include "core/common/Stop.h"
#include "core/db/EarlyLoads.h"
#include "core/db/LoadPool.h"
#include "core/db/Session.h"
#include "core/db/StagingFile.h"
#include "core/db/StagingFolderLoad.h"
#include "core/db/StagingGrowth.h"
#include "tests/support/RecordingEvents.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {
namespace fs = std::filesystem;
using test::RecordingEvents;
using test::TestDataFolder;

// Lines of about 100 bytes: a few megabytes reach the disk in several
// flushes of the writer's buffer.
std::string line(int id, const std::string& first = {}) {
  return (first.empty() ? std::to_string(id) : first) + "|" + std::string(90, static_cast<char>('a' + id % 26));
}

class EarlyLoadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data.setLoadAttachments(2);
    data.session().execute("create table TE_BIG (ID integer, TXT varchar(100))");
    data.session().execute("create table TE_SMALL (ID integer, TXT varchar(100))");
  }
  fs::path staged(const std::string& name) const { return data.dir() / "EFD" / name; }
  // The staging folder loaded, the early loads among its files.
  FolderLoadOutcome loadFolder(EarlyLoads& early, RecordingEvents& events) {
    StatusGrid grid(events);
    return loadStagingFolder(pool(), data.session(), data.dir() / "EFD", ".efd", grid, {}, &early);
  }
  LoadPool& pool() { return data.module().loadPool(); }

  // Rows other attachments have inserted so far, committed or not.
  long long insertedElsewhere() {
    return std::stoll(data.session()
                          .scalar("select coalesce(sum(r.MON$RECORD_INSERTS), 0) from MON$ATTACHMENTS a "
                                  "join MON$RECORD_STATS r on r.MON$STAT_ID = a.MON$STAT_ID "
                                  "where a.MON$ATTACHMENT_ID <> current_connection")
                          .value_or("0"));
  }
  // Waits (a few seconds at most) until the early load has inserted `rows`.
  bool insertedSoon(long long rows) {
    for (int i = 0; i < 400; ++i) {
      if (insertedElsewhere() >= rows) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }

  TestDataFolder data;
};

TEST_F(EarlyLoadsTest, RowsGoInWhileTheFileIsWrittenAndTheFolderLoadReportsItInItsPlace) {
  StagingFile small(staged("TE_SMALL.efd"));
  for (int id = 1; id <= 3; ++id) ASSERT_TRUE(small.append(line(id)));
  ASSERT_TRUE(small.close());

  EarlyLoads early(pool(), data.session(), {});
  StagingFile big(staged("TE_BIG.efd"));
  int id = 0;
  while (id < 30000) ASSERT_TRUE(big.append(line(++id)));
  auto growth = std::make_shared<StagingGrowth>();
  ASSERT_TRUE(early.start(big.path(), growth, 60000));
  big.follow(growth);
  while (id < 50000) ASSERT_TRUE(big.append(line(++id)));
  // The rows on disk so far go in before the writer ends.
  EXPECT_TRUE(insertedSoon(30000)) << insertedElsewhere();
  while (id < 60000) ASSERT_TRUE(big.append(line(++id)));
  ASSERT_TRUE(big.close());
  early.routingEnded();

  RecordingEvents events;
  const FolderLoadOutcome outcome = loadFolder(early, events);
  EXPECT_EQ(outcome.files, 2);
  EXPECT_EQ(outcome.rows, 60003);
  ASSERT_EQ(events.rows.size(), 2u);
  EXPECT_EQ(events.rows[0].acao, "TE BIG Importado. 60000 Registro(s) ");
  EXPECT_EQ(events.rows[1].acao, "TE SMALL Importado. 3 Registro(s) ");
  // Stored whole and in the file's order, by the one attachment that
  // inserted them.
  const QueryResult rows = data.session().query("select ID from TE_BIG");
  ASSERT_EQ(rows.rows.size(), 60000u);
  for (std::size_t i = 0; i < rows.rows.size(); ++i) ASSERT_EQ(rows.rows[i][0], std::to_string(i + 1)) << i;
  EXPECT_FALSE(fs::exists(staged("TE_BIG.efd")));
  EXPECT_EQ(pool().inUse(), 0);
}

TEST_F(EarlyLoadsTest, ABadValueWrittenAfterTheLoadBeganIsNamedAtItsLineAndNothingStays) {
  EarlyLoads early(pool(), data.session(), {});
  StagingFile big(staged("TE_BIG.efd"));
  auto growth = std::make_shared<StagingGrowth>();
  ASSERT_TRUE(big.append(line(1)));
  ASSERT_TRUE(early.start(big.path(), growth, 60000));
  big.follow(growth);
  for (int id = 2; id <= 60000; ++id) ASSERT_TRUE(big.append(id == 45000 ? line(id, "4S000") : line(id)));
  ASSERT_TRUE(big.close());
  early.routingEnded();

  RecordingEvents events;
  const FolderLoadOutcome outcome = loadFolder(early, events);
  EXPECT_EQ(outcome.failed, 1);
  ASSERT_FALSE(events.rows.empty());
  EXPECT_EQ(events.rows[0].acao, "Falha ao importar TE BIG.");
  EXPECT_NE(events.rows[0].mensagem.find("'4S000'"), std::string::npos) << events.rows[0].mensagem;
  EXPECT_NE(events.rows[0].mensagem.find("linha 45000, coluna ID"), std::string::npos) << events.rows[0].mensagem;
  EXPECT_EQ(data.session().scalar("select count(*) from TE_BIG"), "0");
  EXPECT_TRUE(fs::exists(staged("TE_BIG.efd")));  // a failed file stays
}

// A file its writer could not finish (a full disk) and a stop while the
// load waits for lines both end the load with nothing stored, and give its
// attachment back.
TEST_F(EarlyLoadsTest, AnUnfinishedFileOrAStopLeavesNothingAndGivesTheAttachmentBack) {
  for (const bool byStop : {false, true}) {
    SCOPED_TRACE(byStop ? "stop" : "unfinished file");
    std::stop_source stop;
    LoadOptions options;
    options.stop = stop.get_token();
    EarlyLoads early(pool(), data.session(), options);
    StagingFile big(staged("TE_BIG.efd"));
    auto growth = std::make_shared<StagingGrowth>();
    for (int id = 1; id <= 30000; ++id) ASSERT_TRUE(big.append(line(id)));
    ASSERT_TRUE(early.start(big.path(), growth, 60000));
    big.follow(growth);
    ASSERT_TRUE(insertedSoon(20000)) << insertedElsewhere();
    EXPECT_EQ(pool().inUse(), 2);  // the routing's place and the early load's

    const auto before = std::chrono::steady_clock::now();
    if (byStop) {
      stop.request_stop();
      const EarlyLoads::Outcome outcome = early.wait(big.path());
      ASSERT_TRUE(outcome.error);
      EXPECT_TRUE(isStop(*outcome.error)) << outcome.error->what();
    } else {
      growth->finish(30000, false);
      early.abandon(big.path());
      EXPECT_FALSE(early.has(big.path()));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    early.routingEnded();
    EXPECT_EQ(pool().inUse(), 0);
    EXPECT_EQ(data.session().scalar("select count(*) from TE_BIG"), "0");
    big.close();
  }
}

}  // namespace
}  // namespace kalvix
