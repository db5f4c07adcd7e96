// Registers that repeat inside one file keep their children apart: each
// child row carries the key (or the date) of the parent line before it, so
// two inventories, two results before closing or two balances of one file
// are told apart by a join, not by the batch.

#include <gtest/gtest.h>

#include "core/app/DataModule.h"
#include "tests/sped/SpedTestSupport.h"

namespace kalvix {
namespace {

using test::crlf;
using test::RecordingObserver;
using test::select;
using test::TestDataFolder;
using Rows = std::vector<std::vector<std::string>>;

// Puts the body between two fixed opening lines and a 9999 that counts every line, itself
// included, hence the size plus one. Six body lines make eight lines so far, and the closing says
// 9.
std::string efdFile(const std::vector<std::string>& body) {
  std::vector<std::string> lines = {
      "|0000|017|0|01062008|30062008|EMPRESA TESTE LTDA|11222333000181||SP|1234|3550308|||A|0|",
      "|0001|0|"};
  lines.insert(lines.end(), body.begin(), body.end());
  lines.push_back("|9999|" + std::to_string(lines.size() + 1) + "|");
  return crlf(lines);
}

// The ECD opening takes three lines, so a body of one line closes with |9999|5|. Register lines
// such as I350 go straight into the body, after I010.
std::string ecdFile(const std::vector<std::string>& body) {
  std::vector<std::string> lines = {
      "|0000|LECD|01012020|31122020|EMPRESA TESTE LTDA|11222333000181|SP||3550308||0|0|1|0||0|0||N|N|0|0||",
      "|I001|0|", "|I010|G|9.00|"};
  lines.insert(lines.end(), body.begin(), body.end());
  lines.push_back("|9999|" + std::to_string(lines.size() + 1) + "|");
  return crlf(lines);
}

// Supplies just the 0000 line before the body, so a caller has to bring the block opening itself,
// as the K001 line in the ECF case does.
std::string ecfFile(const std::vector<std::string>& body) {
  std::vector<std::string> lines = {
      "|0000|LECF|0009|11222333000181|EMPRESA TESTE LTDA|0|0|||01012020|31122020|N||0||"};
  lines.insert(lines.end(), body.begin(), body.end());
  lines.push_back("|9999|" + std::to_string(lines.size() + 1) + "|");
  return crlf(lines);
}

// The quantity is written with a decimal comma, while the expected rows hold the stored value with
// a point: 0,500 comes back as 0.500. Unit price and total stay the same for each item, as the
// query does not read them.
std::string h010(const std::string& item, const std::string& quantity) {
  return "|H010|" + item + "|UN|" + quantity + "|10,000000|10,00|0||||0,00|";
}

// K155 has an empty field between the account and the first balance. K156 goes from the reference
// straight to the balance, so the two shapes cannot share one helper without shifting the figures
// by a field.
std::string k155(const std::string& account) { return "|K155|" + account + "||0,00|D|10,00|0,00|10,00|D|"; }

std::string k156(const std::string& reference) { return "|K156|" + reference + "|0,00|D|10,00|0,00|10,00|D|"; }

TEST(ParentKeys, ChildrenOfRepeatedParentsJoinTheirOwnParent) {
  // The rows are compared in order and as text, so each query needs an order by that gives its
  // rows one fixed sequence.
  struct Case {
    const char* name;
    SpedLayout layout;
    std::string file;
    std::string sql;
    Rows expected;
  };
  // Values repeat under different parents on purpose: item A is in both inventories, and tank 01
  // with nozzle 001 is on both days. A join by batch alone would pair the three H010 rows with
  // both H005 rows and give six rows, not three. The inventory query sorts by COD_H005 and expects
  // 31122007 before 31052008, so the keys must rise in file order.
  const std::vector<Case> cases = {
      {"two inventories in one EFD", SpedLayout::Efd,
       efdFile({"|H001|0|", "|H005|31122007|20,00|01|", h010("A", "1,000"), h010("B", "1,000"),
                "|H005|31052008|5,00|01|", h010("A", "0,500")}),
       "select V.DT_INV, H.COD_ITEM, H.QTD from EFD_H010 H join EFD_H005 V on V.COD_H005 = H.COD_H005 "
       "order by V.COD_H005, H.COD_ITEM",
       {{"31122007", "A", "1.000"}, {"31122007", "B", "1.000"}, {"31052008", "A", "0.500"}}},
      {"unit conversions of each item", SpedLayout::Efd,
       efdFile({"|0200|A|PRODUTO A|||UN|00|22030000|||||", "|0220|CX|12,000000||",
                "|0200|B|PRODUTO B|||UN|00|22030000|||||", "|0220|CX|6,000000||", "|0220|FD|24,000000||"}),
       "select P.COD_ITEM, Q.UNID_CONV, Q.FAT_CONV from EFD_0220 Q join EFD_0200 P on P.COD_0200 = Q.COD_0200 "
       "order by 1, 2",
       {{"A", "CX", "12.000000"}, {"B", "CX", "6.000000"}, {"B", "FD", "24.000000"}}},
      {"fuel tanks and nozzles of each product and day", SpedLayout::Efd,
       efdFile({"|1001|1|", "|1300|GAS|01062008|0|0|0|0|0|0|0|0|", "|1310|01|0|0|0|0|0|0|0|0|15000|",
                "|1320|001|0|||||0|0|0|0|", "|1320|002|0|||||0|0|0|0|", "|1310|02|0|0|0|0|0|0|0|0|15000|",
                "|1320|003|0|||||0|0|0|0|", "|1300|GAS|02062008|0|0|0|0|0|0|0|0|",
                "|1310|01|0|0|0|0|0|0|0|0|15000|", "|1320|001|0|||||0|0|0|0|"}),
       "select M.DT_FECH, T.NUM_TANQUE, B.NUM_BICO from EFD_1320 B join EFD_1310 T on T.COD_1310 = B.COD_1310 "
       "join EFD_1300 M on M.COD_1300 = T.COD_1300 order by B.COD_1310, B.NUM_BICO",
       {{"01062008", "01", "001"}, {"01062008", "01", "002"}, {"01062008", "02", "003"}, {"02062008", "01", "001"}}},
      {"results before closing of each date", SpedLayout::Ecd,
       ecdFile({"|I350|30062020|", "|I355|3.01||100,00|C|||", "|I355|3.02||40,00|D|||", "|I350|31122020|",
                "|I355|3.01||250,00|C|||"}),
       "select DT_RES, COD_CTA, VL_CTA from ECD_I355 order by 1, 2",
       {{"30062020", "3.01", "100.00"}, {"30062020", "3.02", "40.00"}, {"31122020", "3.01", "250.00"}}},
      {"mappings of each balance", SpedLayout::Ecf,
       ecfFile({"|K001|0|", "|K030|01012020|31122020|A00|", k155("1.01"), k156("1.01.01"), k156("1.01.02"),
                k155("2.01"), k156("2.01.01")}),
       "select K.COD_CTA, R.COD_CTA_REF, R.COD_K030 from ECF_K156 R join ECF_K155 K on K.COD_K155 = R.COD_K155 "
       "order by 2",
       {{"1.01", "1.01.01", "1"}, {"1.01", "1.01.02", "1"}, {"2.01", "2.01.01", "1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case keeps rows of earlier cases out of the result and lets the ECF
    // case expect the first key, 1, in COD_K030.
    TestDataFolder data;
    RecordingObserver observer;
    SpedImportOptions options;
    const auto file = data.writeFile("keys.txt", c.file);
    const auto result = importSped(data.module(), c.layout, {file}, observer, options);
    // A failed import ends the whole test here, so the cases after it do not run; a wrong result
    // on the next line lets the loop go on.
    ASSERT_TRUE(result.succeeded()) << result.verdict;
    EXPECT_EQ(select(data.session(), c.sql), c.expected);
  }
}

// A result date belongs to its own file: an I355 written before any I350
// of the next file is stored without a date rather than with the last one.
TEST(ParentKeys, ResultDateDoesNotRunIntoTheNextFile) {
  TestDataFolder data;
  RecordingObserver observer;
  SpedImportOptions options;
  // This file ends with 31122020 as the current result date, which is the value that could run
  // over into the second file.
  const auto first = data.writeFile("a.txt", ecdFile({"|I350|31122020|", "|I355|3.01||100,00|C|||"}));
  const auto second = data.writeFile("b.txt", ecdFile({"|I355|3.02||40,00|D|||"}));
  const auto result = importSped(data.module(), SpedLayout::Ecd, {first, second}, observer, options);
  ASSERT_TRUE(result.succeeded()) << result.verdict;
  // Both files go through one call but get their own batch numbers, 1 and 2, which also fix the
  // row order. A date kept from a.txt would show as 31122020 in the second row instead of null.
  EXPECT_EQ(select(data.session(), "select LOTE_IMPORT, DT_RES, COD_CTA from ECD_I355 order by 1"),
            (Rows{{"1", "31122020", "3.01"}, {"2", "<null>", "3.02"}}));
}

}  // namespace
}  // namespace kalvix
