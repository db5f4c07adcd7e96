/*
 * Checks the removal of repeated imports, where batches count as repeated when their header rows
 * agree in start date and CNPJ. Each test seeds headers with child rows, runs the removal, and
 * compares the batches left in both header and child tables, since a removed batch must vanish
 * from both.
 */
#include <gtest/gtest.h>

#include "core/db/SqlText.h"
#include "core/maintenance/Clearing.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {

using test::TestDataFolder;

// Date and CNPJ are optional so that a header can hold a null, which must pair up with another
// null.
struct Header {
  int batch;
  std::optional<std::string> dtIni;
  std::optional<std::string> cnpj;
  std::string purpose;  // COD_FIN or TIPO_ESCRIT
};

// Null has to stay unquoted, or the column would receive the text "null".
std::string literal(const std::optional<std::string>& value) {
  return value ? quoteLiteral(*value) : "null";
}

class DuplicatesTest : public ::testing::Test {
 protected:
  // A header row and two child rows per batch.
  void imported(const std::string& prefix, const std::string& purposeColumn,
                const std::string& child, const std::vector<Header>& headers) {
    for (const auto& h : headers) {
      data.session().execute("insert into " + prefix + "0000 (LOTE_IMPORT, REG, DT_INI, CNPJ, " +
                             purposeColumn + ") values (" + std::to_string(h.batch) +
                             ", '0000', " + literal(h.dtIni) + ", " + literal(h.cnpj) + ", " +
                             quoteLiteral(h.purpose) + ")");
      // Two rows per batch show that a removal takes all children of a batch, not just one.
      for (int i = 0; i < 2; ++i)
        data.session().execute("insert into " + prefix + child + " (LOTE_IMPORT) values (" +
                               std::to_string(h.batch) + ")");
    }
  }
  // Distinct is needed because child tables hold two rows for each batch.
  std::vector<int> batches(const std::string& table) {
    std::vector<int> found;
    for (const auto& row :
         data.session().query("select distinct LOTE_IMPORT from " + table + " order by 1").rows)
      found.push_back(std::stoi(*row[0]));
    return found;
  }

  TestDataFolder data;
};

TEST_F(DuplicatesTest, EfdKeepsTheGreatestPurposeCodeOfEachPair) {
  // Batches 1 to 3 share a pair and 2 wins by its code 1; 5 and 6 tie, so the higher batch 6
  // stays; 7 and 8 carry a quote in the CNPJ, which must not break the SQL; 9 and 10 pair through
  // their null CNPJ.
  imported("EFD_", "COD_FIN", "C170",
           {
               {1, "01012024", "11222333000181", "0"},
               {2, "01012024", "11222333000181", "1"},  // substitute file: kept
               {3, "01012024", "11222333000181", "0"},
               {4, "01022024", "11222333000181", "0"},  // imported once
               {5, "01012024", "99888777000166", "0"},
               {6, "01012024", "99888777000166", "0"},  // equal codes: the later batch
               {7, "01012024", "12'34", "0"},
               {8, "01012024", "12'34", "1"},
               {9, "01012024", std::nullopt, "0"},
               {10, "01012024", std::nullopt, "0"},
           });
  // Pairs are counted, not surplus rows: the ten batches form five pairs, four of them repeated,
  // and five batches are removed.
  EXPECT_EQ(CountDuplic(data.module(), "EFD_0000"), 4);

  RecordingMessages messages;
  const DuplicateRemoval removal = limparLote(data.module(), "EFD_", "EFD_0000", "COD_FIN", messages);

  EXPECT_EQ(removal.pairs, 4);
  std::vector<std::int64_t> removed = removal.removed;
  // The order of removal is no part of the check, so the list is sorted first.
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (std::vector<std::int64_t>{1, 3, 5, 7, 9}));
  const std::vector<int> kept = {2, 4, 6, 8, 10};
  EXPECT_EQ(batches("EFD_0000"), kept);
  EXPECT_EQ(batches("EFD_C170"), kept);
  EXPECT_EQ(CountDuplic(data.module(), "EFD_0000"), 0);
  EXPECT_EQ(messages.messages, std::vector<std::string>{kDuplicatesRemoved});
}

TEST_F(DuplicatesTest, EpcOrdersByBookkeepingKindAndLeavesEfdAlone) {
  // The greater kind wins over the later batch: batch 1 with "1" stays and batch 2 with "0" goes.
  imported("EPC_", "TIPO_ESCRIT", "C170",
           {{1, "01012024", "11222333000181", "1"}, {2, "01012024", "11222333000181", "0"}});
  imported("EFD_", "COD_FIN", "C170", {{1, "01012024", "11222333000181", "0"}});

  const DuplicateRemoval removal = removeDuplicateEpc(data.module());

  EXPECT_EQ(removal.removed, std::vector<std::int64_t>{2});
  EXPECT_EQ(batches("EPC_0000"), std::vector<int>{1});
  EXPECT_EQ(batches("EPC_C170"), std::vector<int>{1});
  EXPECT_EQ(batches("EFD_C170"), std::vector<int>{1});
  EXPECT_EQ(data.messages().messages, std::vector<std::string>{kDuplicatesRemoved});
}

TEST_F(DuplicatesTest, NothingRepeatedStillReportsSuccess) {
  imported("EFD_", "COD_FIN", "C100", {{1, "01012024", "11222333000181", "0"}});
  const DuplicateRemoval removal = removeDuplicateEfd(data.module());
  // Having nothing to remove is no failure: zero pairs, no batch removed, and the usual message
  // all the same.
  EXPECT_EQ(removal.pairs, 0);
  EXPECT_TRUE(removal.removed.empty());
  EXPECT_EQ(batches("EFD_C100"), std::vector<int>{1});
  EXPECT_EQ(data.messages().messages, std::vector<std::string>{kDuplicatesRemoved});
}

}  // namespace
}  // namespace kalvix
