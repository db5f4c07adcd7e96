/*
 * Runs the export command as a user would and checks exit codes, printed text and the files in the
 * exports folder. Codes 0, 1, 2 and the stopped code stand for success, a database error,
 * contradictory options and an interruption. The data is prepared through the test's own module,
 * which is closed before the command opens the same database.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stop_token>

#include "cli/CliContext.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/support/CliRun.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {

using test::readBytes;
using test::TestDataFolder;

test::CliRun runCommand(const std::vector<std::string>& args) { return test::runKalvix(args); }

TEST(ExportCommandTest, ExportsPrintsRateAndReportsFailures) {
  TestDataFolder data;
  data.session().execute("create table EXP_C (A integer, B varchar(5))");
  data.session().execute("insert into EXP_C values (1, 'x')");
  const std::string dir = data.dir().string();
  data.closeModule();  // the command opens its own attachment

  auto run = runCommand({"--data-dir", dir, "export", "select * from exp_c", "cli.TXT", "--text-only"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("cli.TXT"), std::string::npos);
  EXPECT_NE(run.err.find("registros/s"), std::string::npos) << run.err;
  // The whole file is compared: byte order mark, quoted names, then the number bare and the text
  // quoted, with ø between fields.
  EXPECT_EQ(readBytes(data.folder().exports() / "cli.TXT"), "\xEF\xBB\xBF\"A\"ø\"B\"\r\n1ø\"x\"\r\n");
  EXPECT_FALSE(std::filesystem::exists(data.folder().exports() / "cli.xlsx"));

  run = runCommand({"--data-dir", dir, "export", "select * from exp_c", "so.TXT", "--xlsx-only"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(std::filesystem::exists(data.folder().exports() / "so.xlsx"));
  EXPECT_FALSE(std::filesystem::exists(data.folder().exports() / "so.TXT"));

  run = runCommand({"--data-dir", dir, "export", "select nada from exp_c", "erro.TXT"});
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("Erro ao executar sql = "), std::string::npos) << run.err;

  // The two options exclude each other, so this is a usage error, told apart by its code from the
  // failed statement above.
  run = runCommand({"--data-dir", dir, "export", "select * from exp_c", "x.TXT", "--xlsx-only", "--text-only"});
  EXPECT_EQ(run.code, 2);
}

TEST(ExportCommandTest, CtrlCEndsTheExportWithExitCode130AndNoFile) {
  TestDataFolder data;
  const std::string dir = data.dir().string();
  data.closeModule();
  std::stop_source ctrlC;
  ctrlC.request_stop();
  const std::string args[] = {"kalvix", "--data-dir", dir, "export", "select 1 from rdb$database", "parado.TXT"};
  // These pointers refer into args, which must stay alive and unchanged until the run returns.
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  std::istringstream in;
  const int code = cli::run(static_cast<int>(argv.size()), argv.data(), out, err, in, ctrlC.get_token());
  EXPECT_EQ(code, cli::kStopped) << err.str();
  EXPECT_NE(err.str().find("Interrompido pelo usuário."), std::string::npos) << err.str();
  // is_empty throws when the folder does not exist, so this also requires the exports folder to be
  // there.
  EXPECT_TRUE(std::filesystem::is_empty(data.folder().exports()));
}

}  // namespace
}  // namespace kalvix
