// The line model and the conversions of older layouts, without a database.

#include <gtest/gtest.h>

#include "core/common/Error.h"
#include "core/import/sped/LayoutConversions.h"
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
  EXPECT_EQ(formatThousands(0), "0,00");
  EXPECT_EQ(formatThousands(1234567), "1.234.567,00");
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

struct EcdCase {
  const char* name;
  std::string (*convert)(std::string_view, double);
  double version;
  std::string line;
  std::string expected;
};

TEST(SpedConversions, EcdByLayoutVersion) {
  const std::vector<EcdCase> cases = {
      {"I051 v8 gets 0 as field 2", convertEcdI051, 8, "|I051|CC|1.01|", "|I051|0|CC|1.01|"},
      {"I051 v9 gets an empty field 2", convertEcdI051, 9, "|I051|CC|1.01|", "|I051||CC|1.01|"},
      {"I051 v7 unchanged", convertEcdI051, 7, "|I051|CC|1.01|", "|I051|CC|1.01|"},
      {"J150 v7 gains 0 at 2 and 0, C at 8 and 9", convertEcdJ150, 7, "|J150|A|T|1||D|10,00|D|",
       "|J150|0|A|T|1||D|0|C|10,00|D|"},
      {"J150 v8 unchanged", convertEcdJ150, 8, "|J150|1|A|", "|J150|1|A|"},
      {"J215 v6 gains an empty field 3", convertEcdJ215, 6, "|J215|F1|10,00|D|", "|J215|F1||10,00|D|"},
      {"J215 v7 unchanged", convertEcdJ215, 7, "|J215|F1|X|10,00|D|", "|J215|F1|X|10,00|D|"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.convert(c.line, c.version), c.expected) << c.name;
}

struct EcfCase {
  const char* name;
  const char* code;
  long version;
  std::string line;
  std::string expected;
};

TEST(SpedConversions, EcfByLayoutVersion) {
  const std::string old0010 = "|0010|H|N|1|T|01|A|0|N|00|A|1|0|";
  const std::vector<EcfCase> cases = {
      {"0010 v7 empty field 3", "0010", 7, old0010, "|0010|H||N|1|T|01|A|0|N|00|A|1|0|"},
      {"0010 v2 empty field 13", "0010", 2, old0010, "|0010|H|N|1|T|01|A|0|N|00|A|1||0|"},
      {"0010 v5 unchanged", "0010", 5, old0010, old0010},
      {"C051 v7 empty field 2", "C051", 7, "|C051|CC|1.01|", "|C051||CC|1.01|"},
      {"C051 v6 unchanged", "C051", 6, "|C051|CC|1.01|", "|C051|CC|1.01|"},
      {"E020 v6 two empty fields at 5", "E020", 6, "|E020|A|B|C|D|E|", "|E020|A|B|C|||D|E|"},
      {"E020 v5 unchanged", "E020", 5, "|E020|A|B|C|D|E|", "|E020|A|B|C|D|E|"},
      {"L100 v4 zeros at 10 and 11", "L100", 4, "|L100|1|2|3|4|5|6|7|8|F10|F11|",
       "|L100|1|2|3|4|5|6|7|8|0|0|F10|F11|"},
      {"P100 v4 zeros at 10 and 11", "P100", 4, "|P100|1|2|3|4|5|6|7|8|F10|", "|P100|1|2|3|4|5|6|7|8|0|0|F10|"},
      {"P100 v5 unchanged", "P100", 5, "|P100|1|2|", "|P100|1|2|"},
      {"M010 v5 empty field 6", "M010", 5, "|M010|A|B|C|D|E|F|", "|M010|A|B|C|D||E|F|"},
      {"M010 v4 unchanged", "M010", 4, "|M010|A|B|C|D|E|F|", "|M010|A|B|C|D|E|F|"},
      {"X300 v6 rebuilt into 30 fields", "X300", 6,
       "|X300|f2|f3|f4|f5|f6|f7|f8|f9|f10|f11|f12|f13|f14|f15|f16|f17|f18|",
       "|X300|f2|f3|f4|f5|f6|f7|f8|f9|||||||||||f11|f12||f13|||f14|f15|f16|f17|f18|"},
      {"X300 v7 unchanged", "X300", 7, "|X300|a|", "|X300|a|"},
      {"other registers unchanged", "J050", 1, "|J050|a|", "|J050|a|"},
  };
  for (const auto& c : cases) EXPECT_EQ(convertEcf(c.code, c.line, c.version), c.expected) << c.name;
  EXPECT_EQ(countBars(convertEcf("X300", "|X300|1|", 6)), 31u);  // 30 fields, each closed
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
      {"empty file", "", {}},
  };
  for (const auto& c : cases) {
    const auto path = data.writeFile("reader.txt", c.bytes);
    for (const auto mode : {ReadMode::Whole, ReadMode::Stream})
      EXPECT_EQ(readAll(path, mode), c.lines) << c.name << (mode == ReadMode::Whole ? " whole" : " stream");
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
