/*
 * Runs the command line against a real data folder and checks exit codes and the Portuguese text
 * that the user sees. Each test takes its own data folder, closes the fixture's module, writes
 * sample files beside the folder and then calls the commands one after the other. State passes
 * from one command to the next only through the data folder, so their order within a test matters.
 */
#include <gtest/gtest.h>

#include <fstream>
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

TEST(CteCommands, ImportTwiceThenRemoveTheDuplicates) {
  test::TestDataFolder data;
  const std::string dir = data.dir().string();
  // The commands get the folder by its path, so the fixture lets go of its own module before the
  // first of them runs.
  data.closeModule();
  samples::CteFolderOptions options;
  options.documents = 5;
  // With five documents and every fifth cancelled, exactly one cancellation is expected in the
  // output below.
  options.cancelEvery = 5;
  options.malformedEvery = 0;
  const fs::path ctes = data.dir().parent_path() / "ctes";
  samples::writeCteFolder(ctes, options);

  const auto first =
      kalvix({"--data-dir", dir, "import", "cte", ctes.string(), "--block-size", "100"});
  EXPECT_EQ(first.code, 0) << first.out << first.err;
  EXPECT_NE(first.out.find("5 CT-e e 10 chave(s)"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("Concluído com sucesso."), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("1 CT-e(s) Cancelados"), std::string::npos) << first.out;

  // Importing the same folder again is no error: the rows are loaded a second time, reported as
  // duplicates and left for dedupe to remove.
  const auto second = kalvix({"--data-dir", dir, "import", "cte", ctes.string()});
  EXPECT_EQ(second.code, 0);
  EXPECT_NE(second.out.find("[D] 5 CT-e duplicadas encontradas."), std::string::npos) << second.out;

  const auto removed = kalvix({"--data-dir", dir, "dedupe", "cte"});
  EXPECT_EQ(removed.code, 0) << removed.err;
  EXPECT_NE(removed.out.find("CT-e(s) deletadas com sucesso."), std::string::npos) << removed.out;
  EXPECT_EQ(kalvix({"--data-dir", dir, "dedupe", "cte"}).out, "Nenhuma CT-e duplicada.\n");
}

TEST(CteCommands, NotImportedFilesAreListed) {
  test::TestDataFolder data;
  const std::string dir = data.dir().string();
  data.closeModule();
  const fs::path ctes = data.dir().parent_path() / "ctes";
  fs::create_directories(ctes);
  std::ofstream(ctes / "a.xml") << samples::cteXml(samples::CteSample{std::string(44, '3')});
  std::ofstream(ctes / "b.xml") << "<cteProc><CTe><infCte Id=";
  const auto run = kalvix({"--data-dir", dir, "import", "cte", ctes.string()});
  // One file that cannot be read is enough for exit code 1, although a.xml is imported.
  EXPECT_EQ(run.code, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("1 CT-e e"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("1 arquivo(s) não importado(s): veja 'kalvix show-not-imported cte'."),
            std::string::npos)
      << run.out;
  const auto list = kalvix({"--data-dir", dir, "show-not-imported", "cte"});
  EXPECT_EQ(list.code, 0);
  // rfind with position 0 matches only at the start, so b.xml must be the first entry listed.
  EXPECT_EQ(list.out.rfind((ctes / "b.xml").string() + " - XML inválido: ", 0), 0u) << list.out;
}

TEST(CteCommands, FailedImportExitsWithOne) {
  test::TestDataFolder data;
  const std::string dir = data.dir().string();
  data.closeModule();
  const fs::path empty = data.dir().parent_path() / "vazia";
  fs::create_directories(empty);
  const auto run = kalvix({"--data-dir", dir, "import", "cte", empty.string()});
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.out.find("Concluído, mas com erros."), std::string::npos) << run.out;
}

}  // namespace
}  // namespace kalvix
