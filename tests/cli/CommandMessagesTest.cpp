#include <gtest/gtest.h>

#include <sstream>

#include "cli/TerminalObserver.h"
#include "core/common/StatusGrid.h"
#include "tests/support/CliRun.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {
namespace fs = std::filesystem;

using test::CliRun;

// `export` writes only names in Exports and never replaces a file unasked.
TEST(CommandMessages, ExportStaysInExportsAndNeverOverwritesSilently) {
  test::TestDataFolder data;
  const std::string dir = data.dir().string();
  data.closeModule();
  const fs::path outside = data.dir().parent_path() / "fora.TXT";
  const std::string sql = "select 1 as A from rdb$database";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    const char* says;  // in standard error
  };
  const std::vector<Case> cases = {
      {"absolute path", {"export", sql, outside.string()}, 1, "sem pasta"},
      {"relative path", {"export", sql, "../fora.TXT"}, 1, "sem pasta"},
      {"new name", {"export", sql, "um.TXT"}, 0, "registro(s)"},
      {"same name again", {"export", sql, "um.TXT"}, 1, "já existe"},
      {"same name, --overwrite", {"export", sql, "um.TXT", "--overwrite"}, 0, "registro(s)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--data-dir", dir};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun r = test::runKalvix(args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Abrindo o Microsoft Excel"), std::string::npos) << "nothing is opened";
  }
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(data.folder().exports() / "um.TXT"));
}

// `db init` in a folder far from any checkout builds the full catalogue:
// it travels with the program.
TEST(CommandMessages, DbInitAnywhereBuildsTheCatalogue) {
  const fs::path far = test::makeTempDir("kalvix-far");
  const std::string command = "cd '" + far.string() + "' && '" + KALVIX_BINARY +
                              "' --data-dir DB db init --forced-writes false 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  while (std::size_t got = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
  EXPECT_EQ(pclose(pipe), 0) << out;
  EXPECT_NE(out.find("Catálogo de consultas: "), std::string::npos) << out;
  EXPECT_TRUE(fs::file_size(far / "DB" / "consultas.cons") > 1000);
  fs::remove_all(far);
}

// Progress to something that is not a terminal draws nothing (no control
// codes, no "0 linhas/s"); a file with more lines than estimated never
// overflows the bar.
TEST(CommandMessages, ProgressOutsideATerminalAndBeyondTheEstimate) {
  std::ostringstream out, err;
  std::istringstream in;
  {
    cli::TerminalObserver terminal(out, err, in);
    terminal.progress({"a.txt", 0, 100, "linhas"});
    terminal.progress({"a.txt", 250, 100, "linhas"});
    terminal.post(event::RowAdded{0, {StatusKind::Done, "Arquivo a.txt carregado.", "Sucesso", ""}});
  }
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(out.str().find('\033'), std::string::npos);
  EXPECT_EQ(cli::barCells(250, 100), cli::kBarWidth);
  EXPECT_EQ(cli::barCells(50, 100), cli::kBarWidth / 2);
  EXPECT_EQ(cli::barCells(5, 0), 0);
}

}  // namespace
}  // namespace kalvix
