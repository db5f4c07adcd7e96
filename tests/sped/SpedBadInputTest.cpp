// One table of damaged, misplaced and unusual input files for the four SPED
// imports, run through the command line as a user would: the verdict, the
// exit code and what the database holds afterwards.

#include <gtest/gtest.h>

#include <functional>

#include "core/app/DataModule.h"
#include "tests/sped/SpedTestSupport.h"
#include "tests/support/CliRun.h"

namespace kalvix {
namespace {

using test::count;
using test::select;
using test::TestDataFolder;
using Rows = std::vector<std::vector<std::string>>;
namespace fs = std::filesystem;

// What the tests need to know to build and check a file of one import: the command line word, the
// start of its table names and the register lines. The opening is a function because one test puts
// its own company name in it.
struct Layout {
  const char* command;
  const char* prefix;
  // The opening with `name` as the company name (WIN1252 or UTF-8 bytes).
  std::function<std::string(const std::string& name)> opening;
  std::vector<std::string> body;  // register lines between the opening and 9999
};

const std::vector<Layout>& layouts() {
  static const std::vector<Layout> kLayouts = {
      {"efd", "EFD_",
       [](const std::string& name) {
         return "|0000|017|0|01062020|30062020|" + name + "|11222333000181||SP|1234|3550308|||A|0|";
       },
       {"|0001|0|", "|E100|01062020|30062020|"}},
      {"epc", "EPC_",
       [](const std::string& name) {
         // Two empty fields come before the dates here, so the name is field 8, while it is field
         // 6 in the EFD opening.
         return "|0000|006|0|||01062020|30062020|" + name + "|11222333000181|SP|3550308||00|0|";
       },
       {"|0001|0|", "|0110|1|1||1|"}},
      {"ecd", "ECD_",
       [](const std::string& name) {
         return "|0000|LECD|01012020|31122020|" + name + "|11222333000181|SP||3550308||0|0|1|0||0|0||N|N|0|0||";
       },
       {"|I001|0|", "|I010|G|9.00|"}},
      {"ecf", "ECF_",
       [](const std::string& name) {
         return "|0000|LECF|0012|11222333000181|" + name + "|0|0|||01012020|31122020|N|||";
       },
       {"|0001|0|", "|0010||N|1|A|T|01|0|N|00|||"}},
  };
  return kLayouts;
}

// The lines of a complete file of `layout`, 9999 counting them.
std::vector<std::string> lines(const Layout& layout, const std::string& name = "EMPRESA TESTE") {
  std::vector<std::string> all = {layout.opening(name)};
  all.insert(all.end(), layout.body.begin(), layout.body.end());
  // The closing line counts itself: an opening and two body lines make three, so it says 4.
  all.push_back("|9999|" + std::to_string(all.size() + 1) + "|");
  return all;
}

// The line end also follows the last line. It is a parameter so that the same lines can be written
// with CR LF, LF or a lone CR.
std::string joined(const std::vector<std::string>& all, const std::string& end) {
  std::string text;
  for (const auto& line : all) text += line + end;
  return text;
}

// The command works on the test's own data folder, so the test can look through data.session() at
// what the run stored. Options such as --yes go into extra before the file names.
test::CliRun run(const TestDataFolder& data, const std::string& command, const std::vector<std::string>& extra) {
  std::vector<std::string> args = {"--data-dir", data.dir().string(), "import", command};
  args.insert(args.end(), extra.begin(), extra.end());
  return test::runKalvix(args);
}

struct BadInputCase {
  const char* name;
  // The file's bytes for a layout; `other` is a good file of another layout.
  std::function<std::string(const Layout&, const Layout& other)> bytes;
  int exitCode;
  const char* said;  // part of what the user reads (out or err)
  long long headers; // rows of <prefix>0000 afterwards
  bool neverRead;     // refused by the check before the import starts
};

TEST(SpedBadInput, DamagedOrForeignFilesAreRefusedAndNothingOfThemIsStored) {
  // The first three cases are good files and show that the kind of line end alone does not cause a
  // refusal. Each later case does one kind of damage and expects the message for that kind, so a
  // refusal for another reason fails too.
  const std::vector<BadInputCase> cases = {
      {"complete file", [](const Layout& l, const Layout&) { return joined(lines(l), "\r\n"); }, 0,
       "Concluído com sucesso.", 1, false},
      {"CR-only line ends", [](const Layout& l, const Layout&) { return joined(lines(l), "\r"); }, 0,
       "Concluído com sucesso.", 1, false},
      {"LF line ends", [](const Layout& l, const Layout&) { return joined(lines(l), "\n"); }, 0,
       "Concluído com sucesso.", 1, false},
      {"without 9999",
       [](const Layout& l, const Layout&) {
         auto all = lines(l);
         all.pop_back();
         return joined(all, "\r\n");
       },
       1, "sem o registro 9999", 0, true},
      {"cut in the middle of a line",
       [](const Layout& l, const Layout&) {
         const std::string text = joined(lines(l), "\r\n");
         // Steps back over the CR LF and four characters of the last body line. The EFD file then
         // ends in |E100|01062020|30062, without a closing bar, and the message is about that line
         // rather than the absent 9999.
         return text.substr(0, text.rfind("|9999|") - 6);
       },
       1, "não termina com '|'", 0, true},
      {"line split by a stray CR",
       [](const Layout& l, const Layout&) {
         auto all = lines(l);
         // Position 7 is just before the final bar, so |0001|0| breaks into |0001|0 and a lone
         // bar. The first piece has no closing bar.
         all[1].insert(7, "\r");
         return joined(all, "\r\n");
       },
       1, "não termina com '|'", 0, true},
      {"line split after a bar",
       [](const Layout& l, const Layout&) {
         auto all = lines(l);
         // One position earlier the first piece is |0001|, which does end in a bar. The second
         // piece, 0|, does not start with one, so the other message is expected.
         all[1].insert(6, "\r");
         return joined(all, "\r\n");
       },
       1, "não é um registro SPED", 0, true},
      {"line longer than its table",
       [](const Layout& l, const Layout&) {
         auto all = lines(l);
         // Forty more fields on a line that still starts and ends with a bar pass the check before
         // the import. The file is therefore read and its 0000 row stored, yet the exit code is 1
         // because of the layout warning.
         for (int i = 0; i < 40; ++i) all[2] += "X|";
         return joined(all, "\r\n");
       },
       1, "Alteração de Layout detectada do bloco", 1, false},
      {"file of another layout", [](const Layout&, const Layout& other) { return joined(lines(other), "\r\n"); }, 1,
       "a primeira linha deve ser o registro 0000", 0, true},
      {"binary junk", [](const Layout&, const Layout&) { return std::string("\x7F" "ELF\x01\x02\0\0junk", 12); }, 1,
       "não contém o registro 0000", 0, true},
  };
  for (std::size_t i = 0; i < layouts().size(); ++i) {
    const Layout& layout = layouts()[i];
    // The next layout in the list, wrapping round at the end: efd gets an epc file and ecf gets an
    // efd file.
    const Layout& other = layouts()[(i + 1) % layouts().size()];
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(layout.command) + ": " + c.name);
      // A new folder for each of the forty runs, so the 0000 count below comes from this run
      // alone.
      TestDataFolder data;
      const auto file = data.writeFile("arquivo.txt", c.bytes(layout, other));
      const auto result = run(data, layout.command, {file.string()});
      EXPECT_EQ(result.code, c.exitCode) << result.out << result.err;
      EXPECT_NE((result.out + result.err).find(c.said), std::string::npos) << result.out << result.err;
      EXPECT_EQ(count(data.session(), std::string(layout.prefix) + "0000"), c.headers);
      if (c.exitCode != 0) EXPECT_EQ(result.out.find("Concluído com sucesso."), std::string::npos);
      if (c.neverRead)
        EXPECT_EQ(result.out.find("carregado."), std::string::npos) << "a file not read is never reported as loaded";
    }
  }
}

TEST(SpedBadInput, YesClearsNothingUntilEveryFileIsChecked) {
  for (std::size_t i = 0; i < layouts().size(); ++i) {
    const Layout& layout = layouts()[i];
    const Layout& other = layouts()[(i + 1) % layouts().size()];
    TestDataFolder data;
    const auto good = data.writeFile("bom.txt", joined(lines(layout), "\r\n"));
    auto cut = lines(layout);
    cut.pop_back();
    const auto incomplete = data.writeFile("cortado.txt", joined(cut, "\r\n"));
    const auto foreign = data.writeFile("outro.txt", joined(lines(other), "\r\n"));
    // Stores the one 0000 row that the refused runs below have to leave in place.
    ASSERT_EQ(run(data, layout.command, {good.string()}).code, 0);

    // The bad file comes last, after a good one in two of the lists, so clearing as soon as the
    // first file passes would be caught.
    const std::vector<std::vector<std::string>> badLists = {
        {"--yes", (data.dir() / "nao-existe.txt").string()},
        {"--yes", good.string(), foreign.string()},
        {"--yes", good.string(), incomplete.string()},
    };
    for (const auto& args : badLists) {
      SCOPED_TRACE(std::string(layout.command) + " " + args.back());
      const auto result = run(data, layout.command, args);
      EXPECT_EQ(result.code, 1);
      EXPECT_EQ(result.out.find("Limpando base de dados."), std::string::npos) << result.out;
      // Still 1 after each run: 0 would mean the base was cleared, and a higher count that the
      // good file was imported again.
      EXPECT_EQ(count(data.session(), std::string(layout.prefix) + "0000"), 1) << "the stored import survives";
    }
  }
}

TEST(SpedBadInput, TextKeepsCommasUtf8IsDecodedAndTheSignatureIsNotCounted) {
  for (const auto& layout : layouts()) {
    SCOPED_TRACE(layout.command);
    TestDataFolder data;
    // UTF-8 without a byte-order mark, a comma in the name, and the
    // signature block that follows 9999 in signed files.
    auto all = lines(layout, "M\xC3\x81QUINAS, PE\xC3\x87" "AS E CIA");
    // Taken before the signature lines are added, so it equals the 4 that the 9999 line states.
    const std::size_t counted = all.size();
    all.push_back("SBRCAAEPDR00000000\x01\x02");
    // The literal is split because the letter a is a hex digit and would otherwise be read as part
    // of the \x05 escape.
    all.push_back("0\x82\x05" "assinatura");
    const auto file = data.writeFile("utf8.txt", joined(all, "\r\n"));
    const auto result = run(data, layout.command, {file.string()});
    ASSERT_EQ(result.code, 0) << result.out << result.err;
    EXPECT_NE(result.out.find(std::to_string(counted) + " Registros lidos."), std::string::npos) << result.out;
    // The comma has to survive in text, although in number fields a decimal comma is stored as a
    // point.
    EXPECT_EQ(select(data.session(), std::string("select NOME from ") + layout.prefix + "0000"),
              (Rows{{"MÁQUINAS, PEÇAS E CIA"}}));
  }
}

}  // namespace
}  // namespace kalvix
