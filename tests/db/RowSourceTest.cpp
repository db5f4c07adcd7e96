#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/db/RowSource.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {

using namespace std::chrono_literals;

// Chosen to suit the chunk sizes below: 25 fills one chunk exactly, while 10 and 4 leave a partial
// last chunk.
constexpr int kRows = 25;

// A table of kRows rows with every kind a grid shows; every fifth row holds
// NULLs and the text has accents (WIN1252 in the database, UTF-8 out).
void makeTable(Session& s) {
  s.execute(
      "create table RS (ID integer, N numeric(18,2), D date, TS timestamp, V varchar(20), "
      "C char(4), F double precision, B blob sub_type text, L bigint)");
  // Values follow from i. The dates cross the leap day: row 1 is 29 February and row 2 is 1 March.
  // The timestamps pass into the new year at row 10. 9007199254740993 is 2^53 + 1, which a double
  // cannot hold, so a detour through floating point would show. Dividing by 4e0 avoids integer
  // division.
  s.execute(
      "execute block as declare i integer = 0; begin "
      "while (i < " + std::to_string(kRows) + ") do begin "
      "if (mod(i, 5) = 4) then insert into RS (ID) values (:i); "
      "else insert into RS values (:i, -0.05 * :i, dateadd(:i day to date '2024-02-28'), "
      "dateadd(:i second to timestamp '2023-12-31 23:59:50'), 'Ação ' || :i, 'ab', :i / 4e0, "
      "'texto longo ' || :i, 9007199254740993); "
      "i = i + 1; end end");
}

// Every chunk of the current read until it ends.
std::vector<RowChunk> drain(RowSource& source) {
  std::vector<RowChunk> chunks;
  for (;;) {
    // An empty result may only mean that 100 ms passed without a chunk, so the state below decides
    // whether the read is over.
    if (auto chunk = source.waitChunk(100ms)) {
      chunks.push_back(std::move(*chunk));
      continue;
    }
    if (source.status().state != RowSourceState::Running) return chunks;
  }
}

TEST(RowSource, ChunksHoldEveryRowWithItsValueKindAndNull) {
  test::TestDataFolder data;
  Session& s = data.session();
  makeTable(s);
  const std::string sql = "select * from RS order by ID";
  struct Case {
    std::size_t chunkRows;
    bool recycle;  // a streaming reader hands every chunk back once read
  };
  // The small recycled case reuses chunks many times over, so values or NULL marks left from an
  // earlier use would show up in the comparison.
  for (const Case& c : {Case{10, false}, Case{25, false}, Case{1, false}, Case{4, true}}) {
    SCOPED_TRACE(testing::Message() << c.chunkRows << (c.recycle ? " recycled" : ""));
    RowSource source(s, {.chunkRows = c.chunkRows, .chunksAhead = 1});
    const auto token = source.open(sql);
    // The cursor of Session is the reference for every value.
    auto cursor = s.openCursor(sql);
    std::int64_t row = 0;
    std::size_t chunks = 0;
    while (auto chunk = source.waitChunk(30s)) {
      ++chunks;
      EXPECT_EQ(chunk->token(), token);
      // firstRow counts from the start of the read, not within the chunk: with chunks of 10 it
      // runs 0, 10, 20.
      EXPECT_EQ(chunk->firstRow(), row);
      ASSERT_EQ(chunk->columns().size(), cursor->columns().size());
      for (std::size_t r = 0; r < chunk->rowCount(); ++r, ++row) {
        ASSERT_TRUE(cursor->next());
        for (std::size_t k = 0; k < chunk->columns().size(); ++k) {
          EXPECT_EQ(chunk->columns()[k].kind, cursor->columns()[k].kind) << k;
          EXPECT_EQ(chunk->isNull(r, k), cursor->isNull(k)) << row << "," << k;
          EXPECT_EQ(chunk->display(r, k), cursor->text(k)) << row << "," << k;
        }
        // IDs start at 0 and the query sorts by them, so the ID equals the running row number,
        // also in the rows with NULLs.
        EXPECT_EQ(chunk->integer(r, 0), row);
        if (row % 5 != 4) {
          EXPECT_EQ(chunk->text(r, 4), "Ação " + std::to_string(row));
          EXPECT_EQ(chunk->text(r, 5), "ab");
          // Decimals are whole units plus a scale: row 3 holds -0.15, which is -15 units with 2
          // decimals.
          EXPECT_EQ(chunk->decimal(r, 1).units, -5 * row);
          EXPECT_EQ(chunk->decimal(r, 1).decimals, 2);
          EXPECT_EQ(chunk->integer(r, 8), 9007199254740993LL);
          EXPECT_DOUBLE_EQ(chunk->number(r, 6), row / 4.0);
          EXPECT_EQ(chunk->date(r, 2).month, row < 2 ? 2 : 3);
        } else {
          // Text of a NULL reads as an empty string; only isNull tells the two apart.
          EXPECT_EQ(chunk->text(r, 4), "");
        }
      }
      // Comes last because the chunk is moved away and must not be read afterwards.
      if (c.recycle) source.recycle(std::move(*chunk));
    }
    EXPECT_FALSE(cursor->next());
    EXPECT_EQ(row, kRows);
    // Division rounded up: chunks of 10 give 3, chunks of 4 give 7. Chunks of 25 give exactly 1,
    // so no empty chunk may follow a full last one.
    EXPECT_EQ(chunks, (kRows + c.chunkRows - 1) / c.chunkRows);
    const auto status = source.status();
    ASSERT_EQ(status.state, RowSourceState::Finished) << (status.error ? status.error->what() : "");
    EXPECT_EQ(status.rowCount, kRows);
  }

  // Without rows there is no chunk to ask for columns, so the status must supply them, for
  // instance for a grid that shows only headings.
  RowSource empty(s);
  empty.open("select * from RS where ID < 0");
  EXPECT_TRUE(drain(empty).empty());
  EXPECT_EQ(empty.status().state, RowSourceState::Finished);
  EXPECT_EQ(empty.status().rowCount, 0);
  ASSERT_NE(empty.status().columns, nullptr);
  EXPECT_EQ(empty.status().columns->size(), 9u);
}

// A table spread over many stretches of storage (a few dozen pages each,
// the unit a split read shares out): wide rows of every kind, then rows
// deleted here and there and a whole run of them, then new rows that land
// wherever the engine finds room, so that the table's own order is not the
// order of ID.
void makeWideTable(Session& s) {
  s.execute(
      "create table WIDE (ID integer, N numeric(18,2), V varchar(1000), B blob sub_type text, D date, C char(3))");
  const std::string fill =
      "execute block as declare i integer = 0; begin while (i < 9000) do begin "
      "insert into WIDE values (:i, :i * 0.01, rpad(uuid_to_char(gen_uuid()), 1000, uuid_to_char(gen_uuid())), "
      "iif(mod(:i, 50) = 0, 'blob ' || :i, null), dateadd(mod(:i, 900) day to date '2023-01-01'), "
      "iif(mod(:i, 11) = 0, null, 'Çé')); "
      "i = i + 1; end end";
  s.execute(fill);
  s.execute("delete from WIDE where mod(ID, 7) = 3 or ID between 2000 and 3999");
  // Reading the table collects the deleted versions, so their room is reused.
  s.scalar("select count(*) from WIDE");
  s.execute(
      "execute block as declare i integer = 0; begin while (i < 600) do begin "
      "insert into WIDE (ID, N, V, C) values (100000 + :i, -:i, 'novo ' || :i, 'x'); i = i + 1; end end");
}

TEST(RowSource, ATableReadSplitOverSeveralAttachmentsGivesTheRowsAndOrderOfOneScan) {
  test::TestDataFolder data;
  Session& s = data.session();
  makeWideTable(s);
  // The fixture is only worth something if its rows lie in several stretches.
  ASSERT_GE(std::stoi(*s.scalar("select count(distinct ascii_val(substring(rdb$db_key from 7 for 1))) from WIDE")), 6);
  s.execute("create view WIDE_V as select * from WIDE");

  struct Case {
    const char* table;
    unsigned readers;
    std::size_t chunkRows;
    const char* condition;
    unsigned readersUsed;  // a view, or a table this narrow when left to choose, is read on one
  };
  const Case cases[] = {
      {"WIDE", 0, 1000, "", 1},
      {"WIDE", 2, 1000, "", 2},
      {"WIDE", 3, 777, "", 3},
      {"WIDE", 4, 5000, "mod(ID, 3) = 0 or C is null", 4},
      {"WIDE", 2, 50, "ID < 0", 2},
      {"WIDE_V", 4, 1000, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.table << " readers " << c.readers << " chunk " << c.chunkRows << " "
                                    << c.condition);
    RowSource source(s, {.chunkRows = c.chunkRows, .chunksAhead = 2, .tableReaders = c.readers});
    const auto token = source.open(TableRead{c.table, c.condition});
    // One scan on one attachment is the reference, row for row.
    auto cursor = s.openCursor(std::string("select * from ") + c.table +
                               (*c.condition ? std::string(" where ") + c.condition : std::string()));
    std::int64_t row = 0;
    std::size_t shortChunks = 0;
    while (auto chunk = source.waitChunk(30s)) {
      EXPECT_EQ(chunk->token(), token);
      EXPECT_EQ(chunk->firstRow(), row);
      EXPECT_EQ(shortChunks, 0u) << "a short chunk before the last";
      if (chunk->rowCount() != c.chunkRows) ++shortChunks;
      ASSERT_EQ(chunk->columns().size(), cursor->columns().size());
      for (std::size_t r = 0; r < chunk->rowCount(); ++r, ++row) {
        ASSERT_TRUE(cursor->next()) << "more rows than one scan gives, at " << row;
        for (std::size_t k = 0; k < chunk->columns().size(); ++k) {
          ASSERT_EQ(chunk->isNull(r, k), cursor->isNull(k)) << row << "," << k;
          ASSERT_EQ(chunk->display(r, k), cursor->text(k)) << row << "," << k;
        }
      }
      source.recycle(std::move(*chunk));
    }
    EXPECT_FALSE(cursor->next()) << "fewer rows than one scan gives: " << row;
    const auto status = source.status();
    ASSERT_EQ(status.state, RowSourceState::Finished) << (status.error ? status.error->what() : "");
    EXPECT_EQ(status.readers, c.readersUsed);
    EXPECT_EQ(status.rowCount, row);
    ASSERT_NE(status.columns, nullptr);
    EXPECT_EQ(status.columns->size(), 6u);
  }

  // A condition the engine refuses fails the read, whichever reader meets it.
  RowSource broken(s, {.tableReaders = 3});
  broken.open(TableRead{"WIDE", "NADA = 1"});
  drain(broken);
  ASSERT_EQ(broken.status().state, RowSourceState::Failed);
  EXPECT_NE(std::string(broken.status().error->what()).find("NADA"), std::string::npos);
}

TEST(RowSource, CountsWhileTheFetchWaitsAndDropsChunksOfAnEarlierRead) {
  test::TestDataFolder data;
  Session& s = data.session();
  makeTable(s);
  // Atomic so that the callback may run on another thread while the test reads the count.
  std::atomic<int> changes{0};
  // One chunk ahead: the fetch waits after the first chunk until one is taken.
  RowSource source(s, {.chunkRows = 10, .chunksAhead = 1, .changed = [&] { ++changes; }});
  const auto first = source.open("select ID from RS order by ID");
  auto status = source.status();
  // Polls for up to 30 seconds, because the first chunk and the total count may arrive in either
  // order. The fetch cannot finish meanwhile, as nobody takes its chunk: 10 rows read, 25 counted,
  // still running.
  for (int i = 0; i < 300 && !(status.rowsRead > 0 && status.rowCount); ++i) {
    std::this_thread::sleep_for(100ms);
    status = source.status();
  }
  EXPECT_EQ(status.state, RowSourceState::Running);
  EXPECT_EQ(status.rowsRead, 10);
  EXPECT_EQ(status.rowCount, kRows);
  EXPECT_GT(changes.load(), 0);

  // Opened while the first read still waits with an untaken chunk. Adding 1000 makes stale rows
  // obvious: the first read gives 0 to 24, this one 1000 to 1024.
  const auto second = source.open("select ID + 1000 from RS order by ID");
  EXPECT_NE(first, second);
  EXPECT_FALSE(source.isCurrent(first));
  EXPECT_TRUE(source.isCurrent(second));
  std::vector<std::int64_t> values;
  for (const auto& chunk : drain(source)) {
    EXPECT_EQ(chunk.token(), second);
    for (std::size_t r = 0; r < chunk.rowCount(); ++r) values.push_back(chunk.integer(r, 0));
  }
  EXPECT_EQ(source.status().state, RowSourceState::Finished);
  ASSERT_EQ(values.size(), static_cast<std::size_t>(kRows));
  EXPECT_EQ(values.front(), 1000);
  EXPECT_EQ(values.back(), 1000 + kRows - 1);
}

TEST(RowSource, StopEndsTheReadWhileWaitingAndInsideALongStatement) {
  test::TestDataFolder data;
  Session& s = data.session();
  makeTable(s);
  makeWideTable(s);
  struct Case {
    const char* name;
    const char* sql;  // empty: the table read of WIDE, split over three attachments
    bool waitForAChunk;
  };
  const Case cases[] = {
      {"waiting for the reader", "select * from RS", true},
      {"split table read waiting for the reader", "", true},
      // Billions of rows to join before the first one comes out.
      {"long statement", "select count(*) from rdb$fields a, rdb$fields b, rdb$fields c", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RowSource source(s, {.chunkRows = 5, .chunksAhead = 1, .tableReaders = 3});
    if (*c.sql) {
      source.open(c.sql);
    } else {
      source.open(TableRead{"WIDE", {}});
    }
    if (c.waitForAChunk) {
      ASSERT_TRUE(source.waitChunk(30s).has_value());
    } else {
      std::this_thread::sleep_for(500ms);
      ASSERT_EQ(source.status().state, RowSourceState::Running);
    }
    source.stop();
    ASSERT_TRUE(source.waitEnded(60s));
    const auto status = source.status();
    EXPECT_EQ(status.state, RowSourceState::Stopped);
    EXPECT_FALSE(status.error.has_value()) << status.error->what();

    // The same source reads again after a stop.
    source.open("select ID from RS");
    EXPECT_EQ(drain(source).size(), 5u);
    EXPECT_EQ(source.status().state, RowSourceState::Finished);
  }
}

// Opening a refused statement must not throw: the failure arrives in the status, with Input for a
// plain statement that is not a SELECT and Database for what the engine rejects.
TEST(RowSource, BrokenOrChangingStatementsFailThroughTheStatusAndChangeNothing) {
  test::TestDataFolder data;
  Session& s = data.session();
  makeTable(s);
  struct Case {
    const char* sql;
    std::optional<ErrorKind> kind;  // nullopt: refused either way
    const char* mentions;
  };
  const Case cases[] = {
      {"select NADA from RS", ErrorKind::Database, "NADA"},
      {"select * from NAO_EXISTE", ErrorKind::Database, "NAO_EXISTE"},
      {"delete from RS", ErrorKind::Input, "SELECT"},
      {"drop table RS", ErrorKind::Input, "SELECT"},
      {"select 1 from rdb$database; delete from RS", ErrorKind::Database, ""},
      {"update RS set ID = 0 returning ID", std::nullopt, ""},
      {"execute block returns (X integer) as begin delete from RS; X = 1; suspend; end", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    RowSource source(s);
    source.open(c.sql);
    // Used here only to wait for the end; the chunks are ignored.
    drain(source);
    const auto status = source.status();
    ASSERT_EQ(status.state, RowSourceState::Failed);
    ASSERT_TRUE(status.error.has_value());
    if (c.kind) {
      EXPECT_EQ(status.error->kind(), *c.kind) << status.error->what();
    }
    // Cases with an empty text to look for pass this check with whatever message comes, as an
    // empty string is found in any string.
    EXPECT_NE(std::string(status.error->what()).find(c.mentions), std::string::npos) << status.error->what();
  }
  EXPECT_EQ(s.scalar("select count(*) from RS where ID = mod(ID, 100)"), std::to_string(kRows));
}

}  // namespace
}  // namespace kalvix
