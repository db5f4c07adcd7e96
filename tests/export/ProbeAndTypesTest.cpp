/*
 * Exercises the small helpers behind the export with literal inputs: raising a statement to upper
 * case, turning it into a one-row probe, giving columns a type code, spelling column letters and
 * writing numbers and dates with a comma and day first. Whole outputs are compared, so blanks
 * count as much as words. The two statement helpers are chained, the raised text being the input
 * of the probe. The type codes come both as an array of fixed size and as a list that grows with
 * the columns.
 */
#include <gtest/gtest.h>

#include "core/export/ColumnTypes.h"
#include "core/export/ExcelColumns.h"
#include "core/export/ProbeStatement.h"
#include "core/export/PtBrFormat.h"

namespace kalvix {
namespace {

struct ProbeCase {
  const char* name;
  std::string sql;
  std::string upper;
  std::string probe;
};

TEST(ProbeStatementTest, UpperCaseAndProbeRules) {
  // "SELECT " is 7 characters, and 7 + 91 blanks make 98. The two pads sit on either side of the
  // limit up to which a statement's own FIRST is looked for.
  const std::string pad98 = "SELECT " + std::string(91, ' ');  // FIRST starts at character 99
  const std::string pad99 = pad98 + " ";                         // ... and at 100
  const std::vector<ProbeCase> cases = {
      {"lower case: FIRST 1 after SELECT and its blank", "select a from t",
       "SELECT A FROM T", "SELECT  FIRST 1 A FROM T"},
      {"literal raised too", "select * from t where x = 'abc'",
       "SELECT * FROM T WHERE X = 'ABC'", "SELECT  FIRST 1 * FROM T WHERE X = 'ABC'"},
      {"accented letters raised", "select * from t where c = 'são joão'",
       "SELECT * FROM T WHERE C = 'SÃO JOÃO'", "SELECT  FIRST 1 * FROM T WHERE C = 'SÃO JOÃO'"},
      {"own FIRST replaced, text before it dropped", "select first 10 a from t",
       "SELECT FIRST 10 A FROM T", "select FIRST 1    A FROM T"},
      {"own FIRST with SKIP", "SELECT FIRST 5 SKIP 2 A FROM T",
       "SELECT FIRST 5 SKIP 2 A FROM T", "select FIRST 1    SKIP 2 A FROM T"},
      {"FIRST at character 99", pad98 + "FIRST 5 A FROM T", pad98 + "FIRST 5 A FROM T",
       "select FIRST 1    A FROM T"},
      {"FIRST at character 100 stays", pad99 + "FIRST 5 A FROM T", pad99 + "FIRST 5 A FROM T",
       "SELECT  FIRST 1 " + std::string(92, ' ') + "FIRST 5 A FROM T"},
      {"line break after SELECT", "select\na from t", "SELECT\nA FROM T", "SELECT\n FIRST 1 A FROM T"},
      {"no SELECT: unchanged", "execute procedure p", "EXECUTE PROCEDURE P", "EXECUTE PROCEDURE P"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string upper = upperCaseStatement(c.sql);
    EXPECT_EQ(upper, c.upper);
    // The probe gets the raised text, so a lower-case "select" in an expected probe was put there
    // by probeStatement: it appears where the statement's own FIRST was replaced.
    EXPECT_EQ(probeStatement(upper), c.probe);
  }
}

ColumnInfo column(ColumnKind kind, unsigned length = 4) {
  ColumnInfo c;
  c.kind = kind;
  c.length = length;
  return c;
}

// Length decides for integers: 4 and 8 bytes give 1, 2 bytes give 2. A decimal of length 2 still
// gives 1. Dates and timestamps give 3 with the flag set and fall back to 2 without it.
TEST(ColumnTypesTest, CodesByKindWithAndWithoutDates) {
  const std::vector<ColumnInfo> columns = {
      column(ColumnKind::Integer, 4), column(ColumnKind::Text, 10), column(ColumnKind::Date),
      column(ColumnKind::Integer, 2), column(ColumnKind::Integer, 8), column(ColumnKind::Decimal, 2),
      column(ColumnKind::Float, 8),   column(ColumnKind::Timestamp, 8), column(ColumnKind::Time),
      column(ColumnKind::Boolean, 1), column(ColumnKind::Blob, 8)};
  const ColumnTypes statement = fillColumnTypes(columns, true);
  const ColumnTypes dataset = fillColumnTypes(columns, false);
  const std::vector<int> expectedStatement = {1, 2, 3, 2, 1, 1, 1, 3, 2, 2, 2};
  const std::vector<int> expectedDataset = {1, 2, 2, 2, 1, 1, 1, 2, 2, 2, 2};
  for (std::size_t i = 0; i < columns.size(); ++i) {
    EXPECT_EQ(statement[i], expectedStatement[i]) << i;
    EXPECT_EQ(dataset[i], expectedDataset[i]) << i;
  }
  // Entries past the last column must hold 2 as well, here from index 11 on.
  for (std::size_t i = columns.size(); i < kColumnTypeCount; ++i) EXPECT_EQ(statement[i], 2);
}

TEST(ColumnTypesTest, ArrayStaysAtHundredEntriesForWideResults) {
  const std::vector<ColumnInfo> columns(130, column(ColumnKind::Integer, 4));
  const ColumnTypes tipo = fillColumnTypes(columns, true);
  EXPECT_EQ(tipo.size(), 100u);
  EXPECT_EQ(tipo[99], 1);
  // The list has one code for each of the 130 columns, while the array drops the last 30.
  EXPECT_EQ(columnTypeCodes(columns, true).size(), 130u);

  ColumnTypes fresh;
  // Zeroed first, so that an entry the call failed to set would show up as 0.
  fresh.fill(0);
  create_FieldInfo_excel(fresh);
  for (int code : fresh) EXPECT_EQ(code, 2);

  // Pairs a position counted from 1 with its code, and stops at 74 although the array has 100
  // entries.
  const auto info = ResultvFieldInfo(tipo);
  ASSERT_EQ(info.size(), 74u);
  EXPECT_EQ(info.front(), std::make_pair(1, 1));
  EXPECT_EQ(info.back(), std::make_pair(74, 1));
}

TEST(ExcelColumnsTest, Letters) {
  // There is no letter for zero, so Z is followed by AA. 702 = 26 * 26 + 26 is the last two-letter
  // name, and 16384 is the last column of an xlsx sheet.
  const std::vector<std::pair<int, std::string>> cases = {
      {0, ""}, {1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {53, "BA"}, {702, "ZZ"}, {703, "AAA"}, {16384, "XFD"}};
  for (const auto& [n, letters] : cases) EXPECT_EQ(RetornoColunaExcel(n), letters) << n;
}

TEST(PtBrFormatTest, NumbersAndDates) {
  auto decimal = [](std::int64_t v, int scale) { std::string s; appendDecimal(s, v, scale); return s; };
  auto floating = [](double v, int digits) { std::string s; appendFloat(s, v, digits); return s; };
  auto decimalText = [](const char* t) { std::string s; appendDecimalText(s, t); return s; };
  EXPECT_EQ(decimal(1250, 2), "12,5");
  EXPECT_EQ(decimal(300, 2), "3");
  EXPECT_EQ(decimal(-7, 2), "-0,07");
  EXPECT_EQ(decimal(0, 2), "0");
  EXPECT_EQ(decimal(123456789012, 4), "12345678,9012");
  // INT64_MIN has no positive counterpart in 64 bits, so code that simply negated the value would
  // overflow.
  EXPECT_EQ(decimal(INT64_MIN, 2), "-92233720368547758,08");
  EXPECT_EQ(floating(0.1 + 0.2, 15), "0,3");
  EXPECT_EQ(floating(1.5e20, 15), "1,5E20");
  EXPECT_EQ(floating(1e-7, 15), "1E-7");
  EXPECT_EQ(floating(-2.5, 15), "-2,5");
  // 0.1f widened to double is about 0.1000000015; seven digits round that away, fifteen would not.
  EXPECT_EQ(floating(static_cast<double>(0.1f), 7), "0,1");
  EXPECT_EQ(floating(123456789.0, 15), "123456789");
  EXPECT_EQ(decimalText("12.50"), "12,5");
  EXPECT_EQ(decimalText("-0.00"), "0");
  EXPECT_EQ(decimalText("-3.10"), "-3,1");
  EXPECT_EQ(decimalText("42"), "42");
  std::string d;
  appendDate(d, 2020, 12, 31);
  d.push_back(' ');
  appendDate(d, 999, 1, 2);
  d.push_back(' ');
  appendTime(d, 8, 5, 0);
  EXPECT_EQ(d, "31/12/2020 02/01/0999 08:05:00");
}

}  // namespace
}  // namespace kalvix
