// The NF-e commands of the command line, run in-process.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cli/CliContext.h"
#include "tests/nfe/NfeTestDocs.h"
#include "tests/support/CliRun.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {
namespace fs = std::filesystem;
using namespace kalvix::test;

using test::CliRun;

// Runs the command inside the test process, so the tests close their own module first to leave the
// database to it.
CliRun kalvix(const std::vector<std::string>& args) { return test::runKalvix(args); }

TEST(NfeCli, ImportShowAndDedupe) {
  // The steps build on one another in one database: import, import again, then remove the
  // duplicates.
  TestDataFolder data;
  const std::string dir = data.dir().string();
  data.closeModule();
  const fs::path in = data.dir().parent_path() / "xml";
  fs::create_directories(in);
  std::ofstream(in / "nf.xml") << nfeDocument(TestDoc{});
  // An event document that the import does not handle. It is listed as not imported, yet the exit
  // code stays 0, unlike the broken file in the next test.
  fs::copy_file(testData("evento_confirmacao.xml"), in / "evento.xml");

  auto first = kalvix({"--data-dir", dir, "import", "nfe", in.string(), "--block-size", "200"});
  EXPECT_EQ(first.code, 0) << first.out << first.err;
  EXPECT_NE(first.out.find("Concluído com sucesso."), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("[O] Bloco 0 importado. | Sucesso."), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("[E] evento.xml Xml não tratado  | Erro"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("1 NF-e e 1 item(ns)"), std::string::npos) << first.out;

  auto list = kalvix({"--data-dir", dir, "show-not-imported"});
  EXPECT_EQ(list.code, 0);
  EXPECT_EQ(list.out, "evento.xml\n");

  // The same folder again, so the one note it holds is now a duplicate; that is reported but is
  // not an error.
  auto second = kalvix({"--data-dir", dir, "import", "nfe", in.string(), "--no-subfolders"});
  EXPECT_EQ(second.code, 0) << second.err;
  EXPECT_NE(second.out.find("[D] 1 Notas duplicadas encontradas."), std::string::npos) << second.out;

  auto dedupe = kalvix({"--data-dir", dir, "dedupe", "nfe"});
  EXPECT_EQ(dedupe.code, 0) << dedupe.err;
  EXPECT_NE(dedupe.out.find("NF-e(s) deletadas com sucesso."), std::string::npos) << dedupe.out;
  // The first dedupe already removed the duplicate, so a repeat finds nothing to do.
  EXPECT_EQ(kalvix({"--data-dir", dir, "dedupe", "nfe"}).out, "Nenhuma NF-e duplicada.\n");
}

TEST(NfeCli, BadFileIsListedAndTheCountIsWhatWasStored) {
  TestDataFolder data;
  const std::string dir = data.dir().string();
  data.closeModule();
  const fs::path in = data.dir().parent_path() / "xml";
  fs::create_directories(in);
  TestDoc first, last;
  // A key of its own, so that the two good documents do not count as duplicates of each other.
  last.key = keyNumber(3);
  std::ofstream(in / "a.xml") << nfeDocument(first);
  // Cut after 500 bytes, so the XML is no longer well formed. It lies between two good files by
  // name, and the total of 2 shows that both were still stored.
  std::ofstream(in / "b.xml") << nfeDocument(TestDoc{}).substr(0, 500);
  std::ofstream(in / "c.xml") << nfeDocument(last);
  const auto r = kalvix({"--data-dir", dir, "import", "nfe", in.string()});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("Concluído, mas com erros."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("2 NF-e e 2 item(ns) gravados"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1 arquivo(s) não importado(s): veja 'kalvix show-not-imported nfe'."), std::string::npos)
      << r.out;
  const auto list = kalvix({"--data-dir", dir, "show-not-imported"});
  // Searching backwards from position 0 can match just at the start, so this tests that the list
  // begins with the full path and the reason.
  EXPECT_EQ(list.out.rfind((in / "b.xml").string() + " - XML inválido: ", 0), 0u) << list.out;
}

TEST(NfeCli, BlockSizeIsCheckedBeforeAnything) {
  TestDataFolder data;
  const std::string dir = data.dir().string();
  data.closeModule();
  const fs::path in = data.dir().parent_path() / "xml";
  fs::create_directories(in);
  // A good document is present, so a run that got past the check would have something to read.
  std::ofstream(in / "nf.xml") << nfeDocument(TestDoc{});
  struct Case {
    const char* value;
    const char* message;
  };
  // 99 is the nearest value below the minimum of 100. Text that is no number has its own message,
  // which repeats the value.
  const std::vector<Case> cases = {
      {"0", "Valor não pode ser menor que 100."},
      {"-5", "Valor não pode ser menor que 100."},
      {"99", "Valor não pode ser menor que 100."},
      {"abc", "Quantidade por bloco inválida: 'abc'."},
  };
  for (const char* layout : {"nfe", "cte"})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(layout) + " " + c.value);
      const auto r = kalvix({"--data-dir", dir, "import", layout, in.string(), "--block-size", c.value});
      // Code 2 marks a refused argument, as opposed to the 1 of an import that ran and had errors.
      // The message goes to the error stream.
      EXPECT_EQ(r.code, 2) << r.out << r.err;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_EQ(r.out.find("Registros lidos"), std::string::npos) << r.out;
    }
}

TEST(NfeCli, FailedImportExitsNonZero) {
  TestDataFolder data;
  const std::string dir = data.dir().string();
  data.closeModule();
  // The folder exists but holds no file, which ends as an import with errors.
  const fs::path empty = data.dir().parent_path() / "vazio";
  fs::create_directories(empty);
  auto r = kalvix({"--data-dir", dir, "import", "nfe", empty.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("Concluído, mas com erros."), std::string::npos) << r.out;
  // Here the folder itself does not exist; the test asks just for a code other than 0.
  EXPECT_NE(kalvix({"--data-dir", dir, "import", "nfe", (empty / "nada").string()}).code, 0);
}

}  // namespace
}  // namespace kalvix
