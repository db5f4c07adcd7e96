/*
 * Runs the command line's Sintegra import three times on one data folder: with a generated file
 * that loads, with a file whose record 50 is cut short, and with a file that lacks its closing
 * record. Each run is judged by its exit code and by phrases found in its output and error text,
 * so a change in those Portuguese messages has to be made here too.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "bench/cte/CteSamples.h"
#include "cli/CliContext.h"
#include "tests/support/CliRun.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {
namespace fs = std::filesystem;

using test::CliRun;

CliRun kalvix(const std::vector<std::string>& args) { return test::runKalvix(args); }

TEST(SintegraCommands, ImportReportsRowsAndVerdict) {
  test::TestDataFolder data;
  const std::string dir = data.dir().string();
  // The module this folder holds is closed before the first run, because each command is given the
  // same folder through --data-dir.
  data.closeModule();
  samples::SintegraFileOptions options;
  options.invoices = 2;
  options.days = 1;
  options.products = 1;
  options.transports = 1;
  const fs::path file = data.writeFile("s.txt", samples::sintegraFile(options));

  const auto ok = kalvix({"--data-dir", dir, "import", "sintegra", file.string()});
  EXPECT_EQ(ok.code, 0) << ok.err;
  EXPECT_NE(ok.out.find("[O] Importando Sintegra 54 | Sucesso"), std::string::npos) << ok.out;
  EXPECT_NE(ok.out.find("Concluído com sucesso."), std::string::npos) << ok.out;
  EXPECT_NE(ok.out.find("registro(s) gravados (lote 1)"), std::string::npos) << ok.out;

  // Record 50 keeps only 80 of its 126 characters. The closing record is present and counts both
  // lines, so the failure comes from the length and not from a missing record 90.
  const fs::path bad =
      data.writeFile("bad.txt", samples::record50("11222333000181", 1, 5).substr(0, 80) + "\r\n" +
                                    samples::record90("61585865000151", 2) + "\r\n");
  const auto failed = kalvix({"--data-dir", dir, "import", "sintegra", bad.string()});
  EXPECT_EQ(failed.code, 1);
  EXPECT_NE(failed.err.find("curta demais"), std::string::npos) << failed.err;

  // A file without its closing record is refused and stores nothing.
  const fs::path cut =
      data.writeFile("cut.txt", samples::record50("11222333000181", 1, 5) + "\r\n");
  const auto refused = kalvix({"--data-dir", dir, "import", "sintegra", cut.string()});
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("falta o registro 90"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.out.find("registro(s) gravados"), std::string::npos) << refused.out;
  EXPECT_NE(refused.out.find("Concluído, mas com erros."), std::string::npos) << refused.out;
}

}  // namespace
}  // namespace kalvix
