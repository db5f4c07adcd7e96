/*
 * Checks, without a database, how one fixed-width Sintegra line becomes a staging line of values
 * parted by bars. sintegraRecordOf picks the record description or gives null, and
 * sintegraStagingLine then builds the values from the line, the batch, the informant, the file
 * name and the line number. The result is split at the bars and compared by position, so a column
 * added or moved in the staging line changes the indexes used here. A line that cannot be
 * converted must throw a KalvixError that names the column and the line.
 */
#include <gtest/gtest.h>

#include "bench/cte/CteSamples.h"
#include "core/common/Error.h"
#include "core/import/sintegra/SintegraRecords.h"

namespace kalvix {
namespace {

using namespace samples;

const std::string kInformant = "61585865000151";
const std::string kPartner = "11222333000181";

// Keeps empty values, which the column counts depend on: "a||b" gives three values and a bar at
// the end gives an empty last one. When no bar is left, the length passed to substr reaches past
// the end and substr stops at the end of the text.
std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> values;
  std::size_t start = 0;
  for (;;) {
    const auto bar = line.find('|', start);
    values.push_back(line.substr(start, bar - start));
    if (bar == std::string::npos) return values;
    start = bar + 1;
  }
}

// An empty vector means that no record type fits the line; a staging line gives at least one value
// after the split. The line number is fixed at 1, which is the number the error checks further
// down expect.
std::vector<std::string> staged(const std::string& line, std::int64_t batch = 7,
                                const std::string& informant = kInformant) {
  const SintegraRecord* record = sintegraRecordOf(line);
  if (!record) return {};
  return split(sintegraStagingLine(*record, line, batch, informant, "f.txt", 1));
}

// The count covers the whole staging line, while the list of pairs covers only the values worth
// checking.
struct RecordCase {
  const char* name;
  std::string line;
  std::size_t values;                                         // values of the staging line
  std::vector<std::pair<std::size_t, std::string>> expected;  // 0-based index, value
};

TEST(SintegraRecords, EveryRecordTypeGivesItsValues) {
  // Record 54 of the layout's example: CFOP 5102, CST 000, item 001,
  // quantity 12.500.
  const std::string r54 = "54" + kPartner + "55" + "001" + "000123" + "5102" + "000" + "001" +
                          spaces("PROD-0001", 14) + "00000012500" + zeros(1990, 12) + zeros(0, 12) +
                          zeros(1990, 12) + zeros(0, 12) + zeros(0, 12) + "1800";
  std::string r75 = record75("ABC", "PRODUTO");
  // Each replacement is as long as the field it covers, so the record stays at 126 characters. The
  // digits 01000 must come out as 10.00 and 0000000012345 as 123.45.
  r75.replace(108, 5, "01000");
  r75.replace(113, 13, "0000000012345");
  std::string r51 = record51(kPartner, 42, 100000, 0);
  // Fills a value that the sample leaves at zero: 0000000010000 with two implied decimals is the
  // 100.00 expected at index 12.
  r51.replace(92, 13, "0000000010000");

  // Index 0 is the batch. In records 50 and 54 index 1 is the informant and index 2 the type; in
  // the other types listed here the type is already at index 1. The number of decimals depends on
  // the field: in record 54 the digits 12500 are the quantity 12.500 and 1990 is the value 19.90.
  // The rate 1800 becomes 18.00 there but stays 1800 in record 60R.
  const std::vector<RecordCase> cases = {
      {"50",
       record50(kPartner, 1001, 123456),
       19,
       {{0, "7"},
        {1, kInformant},
        {2, "50"},
        {3, kPartner},
        {4, "ISENTO"},
        {5, "20230115"},
        {9, "001001"},
        {10, "5102"},
        {12, "1234.56"},
        {14, "222.22"},
        {17, "18.00"},
        {18, "N"}}},
      {"51",
       r51,
       15,
       {{1, "51"},
        {7, "000042"},  // codes keep their leading zeros
        {8, "5102"},
        {9, "1000.00"},
        {12, "100.00"},
        {13, ""},
        {14, "N"}}},
      {"53",
       record53(kPartner, 77, 50000),
       17,
       {{1, "53"},
        {6, "55"},
        {8, "000077"},
        {9, "5403"},
        {11, "500.00"},
        {12, "90.00"},
        {16, ""}}},
      {"54",
       r54,
       18,
       {{0, "7"},
        {1, kInformant},
        {2, "54"},
        {3, kPartner},
        {4, "55"},
        {5, "001"},
        {6, "000123"},
        {7, "5102"},
        {8, "000"},
        {9, "1.00"},
        {10, "PROD-0001"},
        {11, "12.500"},
        {12, "19.90"},
        {17, "18.00"}}},
      {"60M",
       record60M("20230105", "BE0910", 150500),
       13,
       {{1, "60M"},
        {2, "20230105"},
        {3, "BE0910"},
        {4, "1"},
        {5, "2D"},
        {6, "1001"},
        {7, "1042"},
        {8, "215"},
        {9, "3"},
        {10, "1505.00"},
        {11, "60200.00"},
        {12, ""}}},
      {"60A",
       record60A("20230105", "BE0910", "F", 50000),
       7,
       {{1, "60A"}, {2, "20230105"}, {4, "F"}, {5, "500.00"}, {6, ""}}},
      {"60R",
       record60R("012023", "ABC", 3000, 4500),
       9,
       {{1, "60R"}, {2, "012023"}, {3, "ABC"}, {4, "3.000"}, {5, "45.00"}, {7, "1800"}}},
      {"70",
       record70("12345678000195", 5001, 35001),
       18,
       {{1, "70"},
        {6, "57"},
        {7, "1"},
        {8, ""},
        {9, "005001"},
        {10, "1352"},
        {11, "350.01"},
        {16, "1"},
        {17, "N"}}},
      {"71",
       record71("12345678000195", 5001, 900001),
       18,
       {{1, "71"}, {10, "RJ"}, {11, "44555666000172"}, {16, "005501"}, {17, "9000.01"}}},
      {"75",
       r75,
       12,
       {{1, "75"},
        {2, "20230101"},
        {4, "ABC"},
        {5, "84713012"},
        {6, "PRODUTO"},
        {7, "UN"},
        {8, "5.00"},
        {9, "18.00"},
        {10, "10.00"},
        {11, "123.45"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Guards the sample itself: a line of another length would make the comparisons below fail for
    // a reason that has nothing to do with the conversion.
    ASSERT_EQ(c.line.size(), 126u);
    const auto values = staged(c.line);
    // ASSERT rather than EXPECT, because the loop below indexes the vector without a bounds check.
    ASSERT_EQ(values.size(), c.values);
    for (const auto& [index, value] : c.expected)
      EXPECT_EQ(values[index], value) << "value " << index;
  }
}

TEST(SintegraRecords, LinesThatAreNotLoaded) {
  // Record 10 is in this list because it is reached by a function of its own, tested below. The
  // last three lines are far shorter than a full record, so the lookup must manage with a short or
  // even empty line.
  for (const std::string& line : {record10(kInformant), record11(), record90(kInformant, 3),
                                  std::string("60D20230105"), std::string("61"), std::string("")})
    EXPECT_EQ(sintegraRecordOf(line), nullptr) << line.substr(0, 3);
}

TEST(SintegraRecords, InformantRecordAndMissingInformant) {
  const auto& r10 = sintegraInformantRecord();
  // The informant argument is empty here because record 10 brings the number itself, at index 2.
  const auto values = split(sintegraStagingLine(r10, record10(kInformant), 3, {}, "f.txt", 1));
  ASSERT_EQ(values.size(), 13u);
  EXPECT_EQ(values[1], "10");
  EXPECT_EQ(values[2], kInformant);
  EXPECT_EQ(values[4], "COMERCIO EXEMPLO LTDA");
  EXPECT_EQ(values[8], "20230101");
  EXPECT_EQ(values[12], "1");
  // A record 50 before any record 10 has an empty informant.
  EXPECT_EQ(staged(record50(kPartner, 1, 100), 1, "")[1], "");
}

// The bar parts the values of the staging line, so a bar inside a text has to be replaced, here by
// an opening bracket. Left in place, the two bars would give 14 values instead of 12.
TEST(SintegraRecords, BarInTextDoesNotShiftColumns) {
  const auto values = staged(record75("A|B", "TUBO 1|2 POL"));
  ASSERT_EQ(values.size(), 12u);
  EXPECT_EQ(values[4], "A[B");
  EXPECT_EQ(values[6], "TUBO 1[2 POL");
}

// The column is the one the error must name.
struct BadLineCase {
  const char* name;
  std::string line;
  const char* column;
};

TEST(SintegraRecords, BadNumbersAndShortLinesNameTheColumn) {
  std::string letters = record50(kPartner, 1, 100);
  // Offset 60 lies inside the invoice total, and the three characters replace three digits, so
  // later fields keep their places.
  letters.replace(60, 3, "1A2");
  std::string blank = record54(kPartner, 1, 1, "P", 1000, 100);
  // Blanks cover exactly the 11 digits of the quantity. A blank number is an error and is not read
  // as zero.
  blank.replace(51, 11, std::string(11, ' '));
  const std::vector<BadLineCase> cases = {
      {"letters in a value", letters, "VL_TOTAL"},
      {"blank quantity", blank, "QUANTIDADE"},
      {"line cut in the values", record50(kPartner, 1, 100).substr(0, 75), "VL_BC_ICMS"},
      {"line cut before the rate", record75("P", "D").substr(0, 103), "ALIQ_IPI"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // The returned values are dropped, as only the exception matters. If none is thrown, the
      // next line records the failure and the loop goes on to the next case.
      staged(c.line);
      ADD_FAILURE() << "no error";
    } catch (const KalvixError& e) {
      EXPECT_EQ(e.where().column, c.column);
      EXPECT_EQ(e.where().line, 1);
    }
  }
  // Trailing blanks cut off by an editor are no error: they are text.
  const auto values = staged(record60A("20230105", "BE0910", "F", 50000).substr(0, 47));
  // The 47 characters end with the amount, so only the blank text after it is gone. It counts as
  // an empty value, and the total stays at seven as for the full line.
  EXPECT_EQ(values.size(), 7u);
}

}  // namespace
}  // namespace kalvix
