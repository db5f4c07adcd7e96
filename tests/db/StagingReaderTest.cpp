// The staging reader (the engine-side routine of udr/) against row
// inserts: the same tables and the same errors for the same files, its
// files kept to the staging folders and its procedures to the program's
// user, a stop that leaves nothing, and the row path, with the same
// outcome, when the engine cannot load the module.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "core/common/DiagnosticLog.h"
#include "core/common/Error.h"
#include "core/common/TextFile.h"
#include "core/db/BulkLoader.h"
#include "core/db/FirebirdClient.h"
#include "core/db/Session.h"
#include "core/db/SqlText.h"
#include "core/db/StagingProcedure.h"
#include "core/shell/Installation.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {
namespace fs = std::filesystem;
using test::TestDataFolder;

// Every kind of column the schema uses (INTEGER, NUMERIC(18, 1...10),
// VARCHAR) and the others the loader takes.
constexpr const char* kWideColumns =
    "(ID integer, I integer, BI bigint, SI smallint, N1 numeric(18,1), N2 numeric(18,2), N4 numeric(18,4), "
    "N10 numeric(18,10), N92 numeric(9,2), N42 numeric(4,2), V varchar(10), C char(3), D date, TS timestamp, "
    "TM time, F double precision, B boolean)";

class StagingReaderTest : public ::testing::Test {
 protected:
  // A file of a staging folder: the only files the reader reads.
  fs::path staged(const std::string& name, const std::string& bytes) {
    const fs::path path = data.dir() / "EFD" / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  LoadResult load(const fs::path& file, const std::string& table, LoadMethod method, LoadOptions options = {}) {
    options.method = method;
    return BulkLoader(data.session()).loadFile(file, table, options);
  }
  QueryResult rows(const std::string& table) { return data.session().query("select * from " + table + " order by 1"); }
  // Loads `file` through the reader on a thread of its own, calls `end`
  // after `after` (the load well under way), and returns how it ended.
  std::optional<KalvixError> loadEndedMidway(const fs::path& file, const std::string& table, const LoadOptions& options,
                                             std::chrono::milliseconds after, const std::function<void()>& end) {
    std::optional<KalvixError> error;
    std::thread loader([&] {
      try {
        load(file, table, LoadMethod::StagingReader, options);
      } catch (const KalvixError& e) {
        error = e;
      }
    });
    std::this_thread::sleep_for(after);
    end();
    loader.join();
    return error;
  }

  TestDataFolder data;
};

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

struct LineCase {
  const char* name;
  std::string line;
};

TEST_F(StagingReaderTest, StoresWhatRowInsertsStoreForEveryColumnType) {
  Session& s = data.session();
  s.execute(std::string("create table TW_ROWS ") + kWideColumns);
  s.execute(std::string("create table TW_READER ") + kWideColumns);
  const std::vector<LineCase> cases = {
      {"plain values",
       "1|5|9000000000|7|1.5|2.25|0.1234|0.0000000001|1234567.89|12.34|abc|xy|31/12/2020|"
       "31/12/2020 23:59:58|08:30|1.5|1"},
      {"empty fields are NULL", "2||||||||||||||||"},
      {"blank numbers are NULL, blank text stays", "3|" + repeated(" |", 9) + "  | "},
      {"signs and blanks around numbers",
       "4| -5 |+6|-7|-0.5|+0.01|-1|-0.1|-0.01|-0.1|x|x|01/01/0001|01/01/0001 00:00|"
       "00:00:00|-2|0"},
      {"largest values",
       "5|2147483647|9223372036854775807|32767|99999999999999999.9|92233720368547758.07|"
       "922337203685477.5807|922.3372036854775807|21474836.47|327.67|ZZZZZZZZZZ|ZZZ|31/12/9999|"
       "31/12/9999 23:59:59|23:59:59|123456.789|TRUE"},
      {"smallest values",
       "6|-2147483648|-9223372036854775808|-32768|-99999999999999999.9|-92233720368547758.08|"
       "-922337203685477.5808|-922.3372036854775808|-21474836.48|-327.68||||||-0.000001|FALSE"},
      {"rounded half away from zero", "7|1.5|-2.5|2.4|0.05|1.005|-1.00005|0.00000000005|-0.005|0.995|||||||S"},
      {"short line", "8|1"},
      {"surplus fields dropped", "9|1|2|3|4|5|6|7|8|9|a|b|29/02/2024|29/02/2024 12:00|12:00|3|N|extra|more|"},
      {"trailing bar adds nothing", "10|1|"},
      {"quotes, blanks and WIN1252 bytes kept", "11|||||||||| \"A\" \xC7\xC3O |\xE9 |"},
      {"text at the column's length", "12||||||||||0123456789|abc"},
  };
  std::string file;
  for (const auto& c : cases) file += c.line + "\r\n";
  file += "\r\n13|1|\n";  // an empty line, and a line that ends in LF alone
  file += "14|2";         // the last line without a line end
  const fs::path path = staged("wide.txt", file);

  const LoadResult byRows = load(path, "TW_ROWS", LoadMethod::RowInserts);
  LoadOptions ahead;
  ahead.convertAhead = true;
  const LoadResult byReader = load(path, "TW_READER", LoadMethod::StagingReader, ahead);
  EXPECT_EQ(byRows.method, LoadMethod::RowInserts);
  ASSERT_EQ(byReader.method, LoadMethod::StagingReader) << readFileBytes(data.dir() / kDiagnosticLog);
  EXPECT_EQ(byReader.rows, static_cast<std::int64_t>(cases.size()) + 2);
  EXPECT_EQ(byReader.rows, byRows.rows);
  EXPECT_EQ(byReader.surplusLines, 1);
  EXPECT_EQ(byReader.surplusLines, byRows.surplusLines);
  const QueryResult expected = rows("TW_ROWS"), got = rows("TW_READER");
  ASSERT_EQ(got.rows.size(), expected.rows.size());
  for (std::size_t i = 0; i < got.rows.size(); ++i)
    EXPECT_EQ(got.rows[i], expected.rows[i]) << (i < cases.size() ? cases[i].name : "last lines");
  // The values themselves, where a shared mistake would hide.
  EXPECT_EQ(got.rows[6][1], "2");
  EXPECT_EQ(got.rows[6][5], "1.01");
  EXPECT_EQ(got.rows[2][10], "  ");
  EXPECT_EQ(got.rows[4][2], "9223372036854775807");
}

TEST_F(StagingReaderTest, UserLineNumbersAndBatchesAsRowInserts) {
  Session& s = data.session();
  s.execute("create table TS_ROWS (LOTE integer, A varchar(5))");
  s.execute("create table TS_READER (LOTE integer, A varchar(5))");
  const fs::path path = staged("source.txt", "7|a|15\r\n7|b|16\r\n7|c|\r\n7||17\r\n8\r\n");
  LoadOptions options;
  options.lastFieldIsSourceLine = true;
  const LoadResult byRows = load(path, "TS_ROWS", LoadMethod::RowInserts, options);
  const LoadResult byReader = load(path, "TS_READER", LoadMethod::StagingReader, options);
  ASSERT_EQ(byReader.method, LoadMethod::StagingReader);
  EXPECT_EQ(byReader.rows, byRows.rows);
  EXPECT_EQ(rows("TS_READER").rows, rows("TS_ROWS").rows);
}

struct BadCase {
  const char* name;
  std::string line;  // the third line of the file, after an empty one
  bool sourceLine;   // the importer's form: the last field is the user's line
};

TEST_F(StagingReaderTest, BadValueReportedAsRowInsertsReportItAndNothingStays) {
  data.session().execute("create table TB (LOTE integer, A integer, N numeric(4,2), D date, V varchar(5))");
  const std::vector<BadCase> cases = {
      {"letter in an integer", "7|9x|1|01/01/2001|v", false},
      {"integer too big", "7|99999999999|1|01/01/2001|v", false},
      {"numeric too big for its storage", "7|1|400.00|01/01/2001|v", false},
      {"impossible date", "7|1|1|31/02/2001|v", false},
      {"ISO date", "7|1|1|2001-01-01|v", false},
      {"text too long", "7|1|1|01/01/2001|" + std::string(70, 'z'), false},
      {"WIN1252 text too long", "7|1|1||\xC7\xC3O JO\xC3O", false},
      {"named by the user's file and line", "7|1|1x||v|123", true},
      {"no user's line: the staging file's", "7|1|1x||v|", true},
  };
  LoadOptions options;
  options.sourceOf = [](std::string_view batch) { return batch == "7" ? std::string("/origem/efd.txt") : ""; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    options.lastFieldIsSourceLine = c.sourceLine;
    const std::string tail = c.sourceLine ? "|9" : "";
    const fs::path path = staged("bad.txt", "7|1|1||a" + tail + "\r\n\r\n" + c.line + "\r\n7|2|2||b" + tail + "\r\n");
    std::optional<KalvixError> byRows, byReader;
    options.convertAhead = true;
    for (const LoadMethod method : {LoadMethod::RowInserts, LoadMethod::StagingReader}) {
      try {
        load(path, "TB", method, options);
        ADD_FAILURE() << "no error";
      } catch (const KalvixError& e) {
        (method == LoadMethod::RowInserts ? byRows : byReader) = e;
      }
      EXPECT_EQ(data.session().scalar("select count(*) from TB"), "0") << "the file loads whole or not at all";
    }
    ASSERT_TRUE(byRows && byReader);
    EXPECT_EQ(byReader->kind(), ErrorKind::Input);
    EXPECT_EQ(describe(*byReader), describe(*byRows));
    EXPECT_EQ(byReader->where().line, byRows->where().line);
    EXPECT_EQ(byReader->where().column, byRows->where().column);
    EXPECT_FALSE(byReader->where().column.empty());
  }
  EXPECT_FALSE(fs::exists(data.dir() / kDiagnosticLog)) << "a bad value is no reason to go row by row";
}

// A file of several statements (the reader loads 100,000 lines a
// statement): counts, line numbers and the undo run across them.
TEST_F(StagingReaderTest, FileOfSeveralStatementsLoadsWholeOrNotAtAll) {
  data.session().execute("create table TC (A integer, B varchar(1))");
  data.session().execute("create table TD (A integer, B varchar(1))");
  const auto numbered = [](int count) {
    std::string lines;
    for (int i = 1; i <= count; ++i) lines += std::to_string(i) + "|x\n";
    return lines;
  };
  constexpr int kLines = 230000;
  const LoadResult loaded = load(staged("many.txt", numbered(kLines)), "TC", LoadMethod::StagingReader);
  ASSERT_EQ(loaded.method, LoadMethod::StagingReader);
  EXPECT_EQ(loaded.rows, kLines);
  EXPECT_EQ(data.session().scalar("select count(*) || ' ' || sum(A) from TC"),
            std::to_string(kLines) + " " + std::to_string(std::int64_t{kLines} * (kLines + 1) / 2));

  std::string bad = numbered(120000);
  bad.replace(bad.find("\n110001|x\n") + 1, 6, "11000y");
  try {
    load(staged("bad.txt", bad), "TD", LoadMethod::StagingReader);
    FAIL() << "no error";
  } catch (const KalvixError& e) {
    EXPECT_EQ(e.where().line, 110001);
    EXPECT_EQ(e.where().column, "A");
  }
  EXPECT_EQ(data.session().scalar("select count(*) from TD"), "0");
}

// The routine converts rows ahead of the engine, a few hundred at a time:
// a bad value on either side of such a stretch's edge is named at its own
// line, after every row before it, and the counts of a whole file agree.
TEST_F(StagingReaderTest, RowsConvertedAheadKeepTheirLinesAtEveryStretchEdge) {
  Session& s = data.session();
  for (const bool ahead : {false, true}) {
    LoadOptions options;
    options.convertAhead = ahead;
    s.execute("recreate table TE (A integer, B varchar(3))");
    for (const int badLine : {1, 255, 256, 257, 512, 513, 600}) {
      SCOPED_TRACE(std::to_string(badLine) + (ahead ? " converted ahead" : " on the fetching thread"));
      std::string lines;
      for (int i = 1; i <= 600; ++i) lines += (i == badLine ? "9z" : std::to_string(i)) + "|x|surplus\n";
      try {
        load(staged("edge.txt", lines), "TE", LoadMethod::StagingReader, options);
        FAIL() << "no error";
      } catch (const KalvixError& e) {
        EXPECT_EQ(e.where().line, badLine);
        EXPECT_EQ(e.where().column, "A");
      }
      EXPECT_EQ(s.scalar("select count(*) from TE"), "0");
    }
    std::string lines;
    for (int i = 1; i <= 1000; ++i) lines += std::to_string(i) + (i % 3 ? "|x\n" : "|x|surplus\n");
    const LoadResult loaded = load(staged("edge.txt", lines), "TE", LoadMethod::StagingReader, options);
    EXPECT_EQ(loaded.rows, 1000);
    EXPECT_EQ(loaded.surplusLines, 333);
    EXPECT_EQ(s.scalar("select count(*) || ' ' || sum(A) from TE"), "1000 500500");
  }
}

TEST_F(StagingReaderTest, ProcedureFollowsItsTable) {
  Session& s = data.session();
  s.execute("create table TF (A integer)");
  ASSERT_EQ(load(staged("f.txt", "1|x\r\n"), "TF", LoadMethod::StagingReader).method, LoadMethod::StagingReader);
  s.execute("alter table TF add B varchar(3)");
  const LoadResult again = load(staged("f.txt", "2|y\r\n"), "TF", LoadMethod::StagingReader);
  EXPECT_EQ(again.method, LoadMethod::StagingReader);
  EXPECT_EQ(rows("TF").rows, (std::vector<std::vector<std::optional<std::string>>>{{"1", std::nullopt}, {"2", "y"}}));
}

// A data folder made before the reader: its tables get their procedures
// when it is opened.
TEST(StagingReaderProcedures, OldDataFolderGainsThemOnOpen) {
  const TestDataFolder current;
  EXPECT_EQ(const_cast<TestDataFolder&>(current).session().scalar(
                "select count(*) from rdb$procedures where rdb$procedure_name in "
                "('LOAD$EFD_C170', 'LOAD$NFE_PRODUTOS', 'LOAD$SINTEGRA_54')"),
            "3")
      << "a new data folder has them";

  const fs::path root = test::makeTempDir("kalvix-old");
  const DataFolder old(root / "DB");
  fs::create_directories(old.file("EFD"));
  fs::copy(current.dir() / "FB", old.firebirdRoot(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  {
    auto session = Session::create(FirebirdClient::load(old.clientLibrary(), old.firebirdRoot()),
                                   connectionSettings(old), 16384, false);
    session->execute("create table OLD_A (A integer, B varchar(5))");
    session->execute("create table OLD_B (D date)");
  }
  {
    RecordingMessages messages;
    auto module = DataModule::open(old, messages);
    Session& s = module->session();
    EXPECT_EQ(s.scalar("select count(*) from rdb$procedures where rdb$procedure_name in ('LOAD$OLD_A', 'LOAD$OLD_B')"),
              "2");
    std::ofstream(old.file("EFD/a.txt"), std::ios::binary) << "1|um\r\n";
    LoadOptions options;
    options.method = LoadMethod::StagingReader;
    EXPECT_EQ(BulkLoader(s).loadFile(old.file("EFD/a.txt"), "OLD_A", options).method, LoadMethod::StagingReader);
  }
  fs::remove_all(root);
}

TEST_F(StagingReaderTest, ReadsOnlyFilesOfTheStagingFolders) {
  Session& s = data.session();
  s.execute("create table TP (A varchar(200))");
  const fs::path good = staged("good.txt", "dentro\r\n");
  ASSERT_EQ(load(good, "TP", LoadMethod::StagingReader).method, LoadMethod::StagingReader);

  const fs::path outside = data.writeFile("fora.txt", "fora\r\n");  // beside the data folder
  std::ofstream(data.dir() / "raiz.txt") << "raiz\r\n";
  fs::create_directories(data.dir() / "EFD" / "sub");
  std::ofstream(data.dir() / "EFD" / "sub" / "x.txt") << "sub\r\n";
  fs::create_symlink(outside, data.dir() / "EFD" / "link.txt");
  fs::create_symlink(good, data.dir() / "NFe" / "link.txt");
  const TestDataFolder other;  // another data folder's staging folder
  std::ofstream(other.dir() / "EFD" / "x.txt") << "outra\r\n";
  struct Refused {
    const char* name;
    fs::path path;
    bool oneLine;  // a file of ours that the loader then loads row by row
  };
  const std::vector<Refused> refused = {
      {"a system file", "/etc/passwd", false},
      {"beside the data folder", outside, true},
      {"the data folder itself", data.dir() / "raiz.txt", true},
      {"up from a staging folder", data.dir() / "EFD" / ".." / "raiz.txt", true},
      {"below a staging folder", data.dir() / "EFD" / "sub" / "x.txt", true},
      {"a link to a file outside", data.dir() / "EFD" / "link.txt", true},
      {"a link to a staging file", data.dir() / "NFe" / "link.txt", true},
      {"another data folder", other.dir() / "EFD" / "x.txt", true},
      {"a staging folder itself", data.dir() / "EFD", false},
  };
  for (const auto& [name, path, oneLine] : refused) {
    SCOPED_TRACE(name);
    try {
      s.query("select * from LOAD$TP(" + quoteLiteral(path.string()) + ", 0, 0, 10, 0)");
      ADD_FAILURE() << "read " << path;
    } catch (const KalvixError& e) {
      EXPECT_NE(e.message().find("Leitura do arquivo de carga recusada"), std::string::npos) << e.message();
    }
    if (oneLine) {
      // The loader itself reads it row by row.
      s.execute("delete from TP");
      EXPECT_EQ(load(path, "TP", LoadMethod::StagingReader).method, LoadMethod::RowInserts);
      EXPECT_EQ(s.scalar("select count(*) from TP"), "1");
    }
  }
}

TEST_F(StagingReaderTest, OnlyTheProgramsUserMayRunTheReader) {
  Session& s = data.session();
  ConnectionSettings stranger = s.settings();
  stranger.user = "OUTRO";
  auto other = Session::open(s.client(), stranger);
  const fs::path file = staged("x.txt", "1\r\n");
  try {
    other->query("select * from LOAD$EFD_0000(" + quoteLiteral(file.string()) + ", 0, 0, 10, 0)");
    FAIL() << "another user ran the reader";
  } catch (const KalvixError& e) {
    EXPECT_NE(e.message().find("no permission"), std::string::npos) << e.message();
  }
  EXPECT_EQ(s.scalar("select count(*) from rdb$user_privileges where rdb$relation_name starting with 'LOAD$' "
                     "and rdb$user <> 'SYSDBA'"),
            "0");
}

// Rows converted on the fetching thread or ahead on a thread of their own:
// the stop ends either with the statement.
TEST_F(StagingReaderTest, StopDuringALoadLeavesNothingAndTheAttachmentWorks) {
  Session& s = data.session();
  std::string lines;
  for (int i = 0; i < 400000; ++i) lines += std::to_string(i) + "|uma linha de carga\r\n";
  const fs::path path = staged("long.txt", lines);
  for (const bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "converted ahead" : "converted on the fetching thread");
    s.execute("recreate table TT (A integer, B varchar(20))");
    std::stop_source stop;
    LoadOptions options;
    options.stop = stop.get_token();
    options.convertAhead = ahead;
    const std::optional<KalvixError> error =
        loadEndedMidway(path, "TT", options, std::chrono::milliseconds(300), [&] { stop.request_stop(); });
    ASSERT_TRUE(error) << "the load ended without its stop";
    EXPECT_EQ(error->kind(), ErrorKind::Stopped) << error->message();
    EXPECT_EQ(s.scalar("select count(*) from TT"), "0");
    options.stop = {};
    const LoadResult next = load(staged("short.txt", "1|depois\r\n"), "TT", LoadMethod::StagingReader, options);
    EXPECT_EQ(next.method, LoadMethod::StagingReader);
    EXPECT_EQ(s.scalar("select count(*) from TT"), "1");
  }
}

// Nothing but the engine can end a statement it runs (and it ignores an
// interrupt while it runs none): interrupted in the middle of a file of a
// single statement, with no stop asked for, the load ends as stopped.
TEST_F(StagingReaderTest, EngineInterruptEndsTheReadersStatement) {
  Session& s = data.session();
  std::string columns = "A integer";
  for (int i = 0; i < 20; ++i) columns += ", N" + std::to_string(i) + " numeric(18,2)";
  for (int i = 0; i < 10; ++i) columns += ", V" + std::to_string(i) + " varchar(30)";
  s.execute("create table TI (" + columns + ")");
  for (int i = 0; i < 4; ++i)
    s.execute("create index IX_TI_" + std::to_string(i) + " on TI (V" + std::to_string(i) + ")");
  std::string lines;
  for (int i = 0; i < 99000; ++i) {
    lines += std::to_string(i);
    const std::string amount = std::to_string(i % 997) + ".25";
    for (int k = 0; k < 20; ++k) (lines += '|') += amount;
    for (int k = 0; k < 10; ++k) (lines += "|texto ") += std::to_string(i * 7919 % 100003 + k);
    lines += "\r\n";
  }
  const fs::path path = staged("single.txt", lines);
  LoadOptions options;
  options.deferIndexesFromRows = 0;  // live indexes: a statement of a second or more
  const std::optional<KalvixError> error =
      loadEndedMidway(path, "TI", options, std::chrono::milliseconds(200), [&] { s.interrupt(); });
  ASSERT_TRUE(error) << "the statement ran to its end";
  EXPECT_EQ(error->kind(), ErrorKind::Stopped) << error->message();
  EXPECT_EQ(s.scalar("select count(*) from TI"), "0");
}

// The engine shares one routine among its attachments: loads of two
// tables at once, as a parallel import runs them, each get their own rows.
TEST_F(StagingReaderTest, TwoAttachmentsLoadThroughTheReaderAtOnce) {
  Session& s = data.session();
  s.execute("create table TA1 (A integer, B varchar(10))");
  s.execute("create table TA2 (A integer, B varchar(10))");
  std::string one, two;
  for (int i = 0; i < 60000; ++i) {
    one += std::to_string(i) + "|um\r\n";
    two += std::to_string(i) + "|dois|\r\n";
  }
  const fs::path first = staged("one.txt", one), second = staged("two.txt", two);
  auto other = s.openAnother();
  LoadOptions options;
  options.method = LoadMethod::StagingReader;
  LoadResult otherResult;
  std::thread parallel([&] { otherResult = BulkLoader(*other).loadFile(second, "TA2", options); });
  const LoadResult result = load(first, "TA1", LoadMethod::StagingReader);
  parallel.join();
  other.reset();
  EXPECT_EQ(result.method, LoadMethod::StagingReader);
  EXPECT_EQ(otherResult.method, LoadMethod::StagingReader);
  EXPECT_EQ(s.scalar("select count(*) || ' ' || sum(A) || ' ' || min(B) from TA1"), "60000 1799970000 um");
  EXPECT_EQ(s.scalar("select count(*) || ' ' || sum(A) || ' ' || max(B) from TA2"), "60000 1799970000 dois");
}

// A full disk in the middle of a load through the reader: named as the
// row path names it, nothing of the file stays. The data folder lives on a
// small disk of its own (a tmpfs: needs root; skipped elsewhere).
TEST(StagingReaderDisk, FullDiskIsNamedAndNothingStays) {
  std::string lines;
  for (int i = 0; i < 120000; ++i) lines += std::to_string(i) + "|" + std::string(90, 'a' + i % 26) + "\r\n";
  const auto bytes = test::bytesUnder(TestDataFolder().dir()) + lines.size();
  test::SmallDisk disk(static_cast<int>(bytes / (1024 * 1024)) + 3);
  if (!disk.mounted()) GTEST_SKIP() << "needs root to mount a small disk";
  TestDataFolder data(disk.dir());
  Session& s = data.session();
  s.execute("create table DF_R (A integer, B varchar(100))");
  const fs::path staging = data.dir() / "EFD" / "big.txt";
  std::ofstream(staging, std::ios::binary) << lines;
  LoadOptions options;
  options.method = LoadMethod::StagingReader;
  try {
    const LoadResult loaded = BulkLoader(s).loadFile(staging, "DF_R", options);
    ADD_FAILURE() << "the load did not fill the disk (" << loaded.rows << " rows)";
  } catch (const KalvixError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Io) << e.what();
    EXPECT_NE(std::string(e.what()).find("Disco cheio"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(disk.dir().string()), std::string::npos) << e.what();
  }
  EXPECT_EQ(s.scalar("select count(*) from DF_R"), "0");
}

// The real program on an engine root without the module: the loads go row
// by row with the same outcome, noted in kalvix.log. (Files big enough, in
// a table without indexes, for the program to choose the reader.)
TEST_F(StagingReaderTest, WithoutTheModuleTheProgramLoadsRowByRowAlike) {
  std::string lines, badLines;
  for (int i = 0; i < 2500; ++i) {
    lines += "1|0005|FANTASIA \xC7 " + std::to_string(i) + "|01001000|RUA|1|||||\r\n";
    badLines += i == 1800 ? "1|0005|" + std::string(70, 'x') + "\r\n" : "1|0005|F|01001000|RUA|1\r\n";
  }
  const fs::path good = staged("EFD_0005.efd", lines);
  const fs::path bad = staged("bad.efd", badLines);
  const auto run = [&](const std::vector<std::pair<std::string, std::string>>& environment) {
    data.closeModule();
    const std::vector<std::string> base = {"--data-dir", data.dir().string(), "load", "EFD_0005"};
    auto loadGood = base, loadBad = base;
    loadGood.push_back(good.string());
    loadBad.push_back(bad.string());
    const auto ok = test::runKalvixProcess(loadGood, {.environment = environment});
    const auto failed = test::runKalvixProcess(loadBad, {.environment = environment});
    const auto stored = data.session().query("select * from EFD_0005").rows;
    data.session().execute("delete from EFD_0005");
    return std::tuple{ok.exitCode, failed.exitCode, failed.out, stored};
  };
  const auto withModule = run({});
  EXPECT_FALSE(fs::exists(data.dir() / kDiagnosticLog));

  const fs::path root = test::makeTempDir("kalvix-root") / "FB";
  fs::copy(data.dir() / "FB", root, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  fs::remove_all(root / "udr");
  const auto withoutModule = run({{"FIREBIRD", root.string()}});
  fs::remove_all(root.parent_path());

  EXPECT_EQ(std::get<0>(withModule), 0);
  EXPECT_EQ(std::get<1>(withModule), 1);
  EXPECT_EQ(withoutModule, withModule);
  EXPECT_EQ(std::get<3>(withModule).size(), 2500u);
  EXPECT_NE(std::get<2>(withModule).find("linha 1801"), std::string::npos) << std::get<2>(withModule);
  const std::string log = readFileBytes(data.dir() / kDiagnosticLog);
  EXPECT_NE(log.find("linha a linha"), std::string::npos) << log;
  EXPECT_NE(log.find("UDR"), std::string::npos) << log;
}

}  // namespace
}  // namespace kalvix
