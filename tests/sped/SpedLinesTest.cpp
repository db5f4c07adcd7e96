// The line model and the conversions of older layouts, without a database.

#include <gtest/gtest.h>

#include "core/common/Error.h"
#include "core/import/sped/LayoutConversions.h"
#include "core/import/sped/OlderLayouts.h"
#include "core/import/sped/SpedFileReader.h"
#include "core/import/sped/SpedLines.h"
#include "core/import/sped/StagingSet.h"
#include "tests/sped/SpedTestSupport.h"

namespace kalvix::sped {
namespace {

TEST(SpedLines, RegisterLinesAndFields) {
  EXPECT_TRUE(isRegisterLine("|C100|0|"));
  for (const char* notRegister : {"", "|C10|", "C100|0|", "|C1000|", "|C10"})
    EXPECT_FALSE(isRegisterLine(notRegister)) << notRegister;

  const std::string_view line = "|C100|0|1||X|";
  EXPECT_EQ(field(line, 1), "C100");
  EXPECT_EQ(field(line, 3), "1");
  EXPECT_EQ(field(line, 4), "");
  EXPECT_EQ(field(line, 5), "X");
  EXPECT_EQ(field(line, 6), "");
  EXPECT_EQ(field(line, 9), "");
  EXPECT_EQ(field("|C100|0|cut", 3), "cut");  // a line cut short keeps its last field
  EXPECT_EQ(chars("01062008", 3, 6), "062008");
  EXPECT_EQ(chars("0106", 3, 6), "06");
  EXPECT_EQ(chars("", 3, 6), "");
  EXPECT_EQ(upperCodeKey("c1a0"), codeKey("C1A0"));
}

struct ConversionCase {
  const char* name;
  std::string (*convert)(std::string_view);
  std::string line;
  std::string expected;
};

TEST(SpedConversions, OlderLayoutsMoveFieldsIntoTodaysOrder) {
  using Fn = std::string (*)(std::string_view);
  const std::vector<ConversionCase> cases = {
      {"M210 gets three zeros at fields 5 to 7", static_cast<Fn>(convertOldM210),
       "|M210|01|100,00|100,00|1,65|0|0|1,65|0|0|0|0|1,65|",
       "|M210|01|100,00|100,00|0|0|0|1,65|0|0|1,65|0|0|0|0|1,65|"},
      {"M210 too short to reach field 5 stays", static_cast<Fn>(convertOldM210), "|M210|01|",
       "|M210|01|"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.convert(c.line), c.expected) << c.name;
}

struct OlderCase {
  const char* layout;
  const char* reg;
  int version;
  std::string line;
  std::string expected;  // empty: no older order, the line is only padded
};

// The field orders come from the version history; these cases pin what the
// history says for the registers real files showed wrong.
TEST(SpedConversions, OlderLinesTakeTodaysFieldOrderByTheVersionHistory) {
  const std::vector<OlderCase> cases = {
      // ECD 3.00 J100: 9 fields; the balance is VL_CTA_FIN today, not IND_GRP_BAL.
      {"ECD", "J100", 3, "|J100|AGL|1|A|ATIVO|100,00|D|90,00|D|", "|J100|AGL||1||A|ATIVO|90,00|D|100,00|D|"},
      {"ECD", "J100", 1, "|J100|AGL|1|A|ATIVO|100,00|D|", "|J100|AGL||1||A|ATIVO|||100,00|D|"},
      // ECD 3.00 J150: 6 fields; IND_VL has no field of its own today and
      // keeps its value in the older-layout column.
      {"ECD", "J150", 3, "|J150|AGL|1|RECEITA|125,00|R|", "|J150||AGL||1||RECEITA|||125,00||||R|"},
      {"ECD", "J150", 7, "|J150|AGL|T|1|SUP|RECEITA|125,00|C|R|N1|",
       "|J150||AGL|T|1|SUP|RECEITA|||125,00|C|R|N1|"},
      {"ECD", "J150", 8, "", ""},
      {"ECD", "I051", 7, "|I051|10|CC|1.01|", "|I051|CC|1.01|10|"},
      {"ECD", "I051", 9, "", ""},
      {"ECD", "J215", 6, "|J215|F1|10,00|D|", "|J215|F1||10,00|D|"},
      // ECD layouts 2 to 4 carry NIRE_SUBST at 16 and shift what follows.
      {"ECD", "0000", 4, "|0000|LECD|01|31|N|C|SP|IE|M|IM|0|0|1|0||NS|0|G|SCP|N|",
       "|0000|LECD|01|31|N|C|SP|IE|M|IM|0|0|1|0||0|G|SCP|N|||||NS|"},
      // ECF 0003-0006 0010: OPT_PAES at 4 left the layout in 0007.
      {"ECF", "0010", 5, "|0010|H|S|N|1|T|01|A|0|N|00|A|1|R|", "|0010|H|S|1|T|01|A|0|N|00|A|1|R|N|"},
      {"ECF", "X300", 6, "|X300|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16|17|18|", ""},
      {"EPC", "0110", 2, "", ""},
      // EFD C177 was redefined in 013; the selo-IPI fields keep their columns.
      {"EFD", "C177", 12, "|C177|SELO1|10|", "|C177||SELO1|10|"},
      {"EFD", "C177", 13, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + " " + c.reg + " v" + std::to_string(c.version));
    const OlderLayout* older = olderLayoutFor(c.layout, c.reg, c.version);
    if (c.line.empty()) {
      EXPECT_EQ(older, nullptr);
      continue;
    }
    ASSERT_NE(older, nullptr);
    std::string out;
    if (c.expected.empty()) {
      EXPECT_TRUE(convertOlderLine(c.line, older->targets, out));
      continue;
    }
    ASSERT_TRUE(convertOlderLine(c.line, older->targets, out));
    EXPECT_EQ(out, c.expected);
  }
  // A line longer than the older layout is not of it and stays as it is.
  std::string out;
  EXPECT_FALSE(convertOlderLine("|I051|1|2|3|4|5|", olderLayoutFor("ECD", "I051", 7)->targets, out));
}

TEST(SpedConversions, OldE310TakesTheNewerOrderOrRefusesShortLines) {
  std::string out;
  ASSERT_TRUE(convertOldE310("|E310|1|2|3|4|5|6|7|8|9|10|11|12|13|", out));
  EXPECT_EQ(out, "|E310|1|2|3|4|6|8|9|10|11|12|13|0|5||7|||||||");
  EXPECT_EQ(field(out, 13), "0");
  EXPECT_EQ(field(out, 14), "5");  // old field 6
  EXPECT_EQ(field(out, 16), "7");  // old field 8
  EXPECT_EQ(countBars(out), 23u);  // code and 21 fields, each closed
  EXPECT_TRUE(convertOldE310("|E310|1|2|3|4|5|6|7|8|9|10|11|12|", out));  // 12 fields after the code
  EXPECT_FALSE(convertOldE310("|E310|1|2|3|4|5|6|7|8|9|10|11|", out));
}

std::vector<std::string> readAll(const std::filesystem::path& file, ReadMode mode) {
  SpedFileReader reader(file, mode);
  std::vector<std::string> lines;
  std::string_view line;
  while (reader.next(line)) lines.emplace_back(line);
  return lines;
}

struct ReaderCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

TEST(SpedFileReaderTest, LineBreaksAndByteOrderMarks) {
  test::TestDataFolder data;
  const std::vector<ReaderCase> cases = {
      {"CR LF", "|A|\r\n|B|\r\n", {"|A|", "|B|"}},
      {"LF and no final break", "|A|\n|B|", {"|A|", "|B|"}},
      {"lone CR and blank lines", "|A|\r\r\n|B|\r", {"|A|", "", "|B|"}},
      {"WIN1252 bytes pass", "|S\xC3O|\xF8\x81|\r\n", {"|S\xC3O|\xF8\x81|"}},
      {"UTF-8 BOM decoded to WIN1252", "\xEF\xBB\xBF|S\xC3\x83O|\r\n", {"|S\xC3O|"}},
      {"UTF-8 BOM, character outside WIN1252", "\xEF\xBB\xBF|\xE2\x82\xAC\xE4\xB8\x80|\n", {"|\x80?|"}},
      {"UTF-16LE BOM", std::string("\xFF\xFE|\0\xC3\0|\0\r\0\n\0", 12), {"|\xC3|"}},
      {"UTF-16BE BOM", std::string("\xFE\xFF\0|\0\xC3\0|", 8), {"|\xC3|"}},
      {"UTF-8 without BOM decoded to WIN1252", "|A|\r\n|M\xC3\x81QUINA|\r\n|P\xC3\x87" "A|\r\n",
       {"|A|", "|M\xC1QUINA|", "|P\xC7" "A|"}},
      {"WIN1252 that is not valid UTF-8 stays", "|A\xC7\xC3O|\r\n|M\xC3\x81|\r\n", {"|A\xC7\xC3O|", "|M\xC3\x81|"}},
      {"CR-only line ends", "|A|\r|B|\r|C|", {"|A|", "|B|", "|C|"}},
      {"empty file", "", {}},
  };
  for (const auto& c : cases) {
    const auto path = data.writeFile("reader.txt", c.bytes);
    for (const auto mode : {ReadMode::Whole, ReadMode::Stream})
      EXPECT_EQ(readAll(path, mode), c.lines) << c.name << (mode == ReadMode::Whole ? " whole" : " stream");
  }
}

// The estimate of a whole file counts every kind of line end, so progress
// of a CR-only file does not run past its total.
TEST(SpedFileReaderTest, LineCountOfWholeFilesCountsEveryKindOfLineEnd) {
  test::TestDataFolder data;
  const std::vector<std::pair<std::string, std::uint64_t>> cases = {
      {"|A|\r\n|B|\r\n", 2}, {"|A|\r|B|\r|C|", 3}, {"|A|\n|B|", 2}, {"|A|\r\r\n|B|\r", 3}, {"", 0}};
  for (const auto& [bytes, lines] : cases) {
    const auto path = data.writeFile("count.txt", bytes);
    EXPECT_EQ(SpedFileReader(path, ReadMode::Whole).totalLines(), lines) << bytes;
    EXPECT_EQ(readAll(path, ReadMode::Whole).size(), lines) << bytes;
  }
}

TEST(SpedFileReaderTest, LinesAcrossTheReadWindowStayWhole) {
  test::TestDataFolder data;
  // Lines longer than the window and a CR LF split by its edge.
  const std::string longField((4 << 20) - 5, 'x');
  const auto path = data.writeFile("big.txt", "|A|" + longField + "\r\n|B|\r\n" + longField + "|\r\n");
  const auto lines = readAll(path, ReadMode::Stream);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].size(), longField.size() + 3);
  EXPECT_EQ(lines[1], "|B|");
  EXPECT_EQ(lines[2].size(), longField.size() + 1);
}

TEST(SpedFileReaderTest, MissingOrUnreadableFileNamesIt) {
  test::TestDataFolder data;
  for (const auto& path : {data.dir() / "nao-existe.txt", data.dir()}) {
    try {
      SpedFileReader reader(path, ReadMode::Stream);
      ADD_FAILURE() << "no error for " << path;
    } catch (const KalvixError& e) {
      EXPECT_EQ(e.where().file, path.string());
    }
  }
}

bool closing(std::string_view code) { return code.find("99") != std::string_view::npos; }

TEST(SpedStagingSet, NeverWritesPastItsCapacityAndListsMissingOnce) {
  test::TestDataFolder data;
  StagingSet set(data.dir(), "EFD_", ".efd", 2, closing);
  set.setRegisterList({"C100", "c170", "E111"});
  set.create({"C100"});
  EXPECT_EQ(set.slotOf("c100"), 0);
  EXPECT_EQ(set.admit("C170"), 1);  // the list's case does not matter
  EXPECT_EQ(set.admit("C170"), 1);
  EXPECT_EQ(set.admit("E111"), -1);  // has a table, but the set is full
  EXPECT_EQ(set.admit("X123"), -1);
  EXPECT_EQ(set.admit("X123"), -1);
  EXPECT_EQ(set.admit("C990"), -1);  // closings are never listed
  EXPECT_EQ(set.missing(), (std::vector<std::string>{"E111", "X123"}));

  EXPECT_TRUE(set.append(1, "1|C170|"));
  EXPECT_FALSE(set.append(2, "1|E111|"));
  EXPECT_TRUE(set.close().empty());
  EXPECT_TRUE(std::filesystem::exists(data.dir() / "EFD_C170.efd"));
  EXPECT_FALSE(std::filesystem::exists(data.dir() / "EFD_C100.efd"));  // never written: no file
}

TEST(SpedStagingSet, FileThatCannotBeWrittenIsReportedNotLoaded) {
  test::TestDataFolder data;
  StagingSet set(data.dir() / "sem-pasta", "EPC_", ".epc", 201, closing);
  set.create({"C100"});
  EXPECT_FALSE(set.append(0, "1|C100|"));
  const auto failures = set.close();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].table, "EPC_C100");
  EXPECT_NE(failures[0].message.find("EPC_C100.epc"), std::string::npos);
}

}  // namespace
}  // namespace kalvix::sped
