// The schema sources kept in schema/: they load without errors, every
// layout yields its tables, the tables other parts of the system name by
// column carry those columns in the order their importers write them, and
// the statements compiled into kalvix_schema match the sources.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/db/SchemaStatements.h"
#include "core/import/sped/OlderLayouts.h"
#include "tools/schemagen/LayoutVersions.h"
#include "tools/schemagen/SchemaModel.h"

namespace sg = kalvix::schemagen;

namespace {

// The sources are parsed once, on the first call, and every test reads the same object, so
// pointers and references into it stay valid until the program ends. If loadSchema throws, the
// static stays uninitialised: the calling test fails and the next call tries the load again.
const sg::Schema& schema() {
  static const sg::Schema loaded = sg::loadSchema(KALVIX_SCHEMA_DIR);
  return loaded;
}

// Throws for an unknown name so that callers can use the result without a null check, and the
// failing test reports which table is gone. Tests that expect a table to be absent must ask
// schema().find instead.
const sg::Table& table(const std::string& name) {
  const sg::Table* t = schema().find(name);
  if (!t) throw std::runtime_error("no table " + name);
  return *t;
}

// Stops at the end of a narrow table, so a table with fewer than n columns gives a shorter list
// that fails the comparison.
std::vector<std::string> firstColumns(const sg::Table& t, std::size_t n) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < n && i < t.columns.size(); ++i) names.push_back(t.columns[i].name);
  return names;
}

// Positions count from 1, which leaves 0 free to mean that the table has no such column.
int columnPosition(const sg::Table& t, const std::string& column) {
  for (std::size_t i = 0; i < t.columns.size(); ++i) {
    if (t.columns[i].name == column) return static_cast<int>(i) + 1;
  }
  return 0;
}

// The column list must be equal in content and order: an index on DT_INI, CNPJ does not answer for
// one on DT_INI alone.
bool hasIndex(const std::string& tableName, const std::vector<std::string>& columns) {
  return std::any_of(schema().indexes.begin(), schema().indexes.end(), [&](const sg::Index& ix) {
    return ix.table == tableName && ix.columns == columns;
  });
}

}  // namespace

TEST(SchemaSources, EveryLayoutProducesItsRegisterTables) {
  for (const std::string prefix : {"EFD_", "EPC_", "ECD_", "ECF_"}) {
    SCOPED_TRACE(prefix);
    const auto count = std::count_if(schema().tables.begin(), schema().tables.end(),
                                     [&](const sg::Table& t) { return t.name.starts_with(prefix); });
    // A floor instead of an exact count lets registers be added without touching this test, while
    // a layout that is largely lost still fails.
    EXPECT_GT(count, 50);
    EXPECT_EQ(table(prefix + "0000").columns.front().name, "LOTE_IMPORT");
  }
  // Closing registers are never staged, so they have no table.
  for (const std::string name : {"EFD_C990", "EFD_9900", "EPC_0900", "ECD_J800", "ECF_9999"}) {
    EXPECT_EQ(schema().find(name), nullptr) << name;
  }
  // C199 has a table although its number contains 99, so closing registers cannot be told apart by
  // looking for those digits.
  EXPECT_NE(schema().find("EPC_C199"), nullptr);
}

// Compares the leading columns of each table, up to REG or a little beyond it, in exact order. A
// key column that is added, dropped or moved shifts everything behind it, which matters to any
// importer that writes by position. Child tables repeat the key of their parent: EFD_C101 and
// EFD_C170 both carry COD_C100, the key that EFD_C100 holds as well.
TEST(SchemaSources, KeyColumnsStandBetweenBatchAndTheRegisterFields) {
  struct Case {
    std::string table;
    std::vector<std::string> columns;
  };
  const std::vector<Case> cases = {
      {"EFD_0000", {"LOTE_IMPORT", "NOME_ARQUIVO", "REG", "COD_VER", "COD_FIN", "DT_INI"}},
      {"EFD_C100", {"LOTE_IMPORT", "NUM_LINHA", "COD_C100", "CNPJ_DECL", "REG"}},
      {"EFD_C101", {"LOTE_IMPORT", "COD_C100", "REG"}},
      {"EFD_C170",
       {"LOTE_IMPORT", "NUM_LINHA", "COD_C100", "COD_C170", "NUM_DOC", "COD_PART", "CHV_NFE", "REG"}},
      {"EFD_C190",
       {"LOTE_IMPORT", "NUM_LINHA", "COD_C100", "COD_C190", "CNPJ_DECL", "NUM_DOC", "COD_PART", "CHV_NFE",
        "IND_EMIT", "REG"}},
      {"EFD_C425", {"LOTE_IMPORT", "COD_C405", "COD_TOT_PAR", "REG"}},
      {"EFD_E310", {"LOTE_IMPORT", "COD_E300", "REG"}},
      {"EFD_0200", {"LOTE_IMPORT", "COD_0200", "REG"}},
      {"EFD_0220", {"LOTE_IMPORT", "COD_0200", "REG"}},
      {"EFD_H010", {"LOTE_IMPORT", "COD_H005", "REG"}},
      {"EFD_1310", {"LOTE_IMPORT", "COD_1300", "COD_1310", "REG"}},
      {"EFD_1320", {"LOTE_IMPORT", "COD_1310", "REG"}},
      {"EPC_0000", {"LOTE_IMPORT", "REG", "COD_VER", "TIPO_ESCRIT"}},
      {"EPC_C170",
       {"LOTE_IMPORT", "NUM_LINHA", "COD_C100", "COD_C170", "IND_ESCRI", "CNPJ_ESTAB", "NUM_DOC", "CHV_NFE",
        "REG"}},
      {"EPC_C191", {"LOTE_IMPORT", "CNPJ_ESTAB", "NUM_LINHA", "COD_C190", "REG"}},
      {"EPC_C405", {"LOTE_IMPORT", "COD_C400", "COD_C405", "REG"}},
      {"EPC_M210", {"LOTE_IMPORT", "DT_INI", "REG"}},
      {"ECD_I050", {"LOTE_IMPORT", "COD_I051", "REG"}},
      {"ECD_I051", {"LOTE_IMPORT", "COD_I051", "COD_I052", "IND_NIRE", "REG"}},
      {"ECD_I155", {"LOTE_IMPORT", "DT_INI", "DT_FIN", "REG"}},
      {"ECD_I250", {"LOTE_IMPORT", "NUM_LCTO", "DT_LCTO", "IND_LCTO", "REG"}},
      {"ECD_I355", {"LOTE_IMPORT", "DT_RES", "REG"}},
      {"ECF_K155", {"LOTE_IMPORT", "COD_K030", "COD_K155", "REG"}},
      {"ECF_K156", {"LOTE_IMPORT", "COD_K030", "COD_K155", "REG"}},
      {"ECF_K355", {"LOTE_IMPORT", "COD_K030", "COD_K355", "REG"}},
      {"ECF_N630", {"LOTE_IMPORT", "PER_APUR", "REG"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    // The length of the expected list decides how far the comparison goes, so columns behind the
    // last one listed may change freely here.
    EXPECT_EQ(firstColumns(table(c.table), c.columns.size()), c.columns);
  }
}

TEST(SchemaSources, RegisterTablesHoldEveryFieldOfTheLayoutsAndOfTheirOlderVersions) {
  // Field number (REG = 1) of named fields, for registers real files showed
  // narrower than their layout or with fields in other places.
  struct Case {
    std::string table;
    std::string column;
    int field;
  };
  const std::vector<Case> cases = {
      {"EFD_E210", "DEB_ESP_ST", 15},  {"EFD_1105", "COD_ITEM", 7},        {"EFD_1110", "UNID", 10},
      {"EFD_C181", "VL_UN_FCP_ICMS_ST_EST_CONV_SAI", 15},                   {"EFD_E310", "DEB_ESP_FCP", 22},
      {"EPC_M210", "VL_BC_CONT_AJUS", 7}, {"EPC_D505", "COD_CTA", 8},       {"ECD_J150", "NOTA_EXP_REF", 13},
      // Fields only older layouts have follow today's.
      {"ECD_J150", "IND_VL", 14},      {"ECD_I051", "COD_ENT_REF", 4},      {"ECD_0000", "NIRE_SUBST", 24},
      {"ECF_X300", "TIP_MOEDA", 32},   {"ECF_0010", "OPT_PAES", 14},        {"ECF_0020", "CEBAS", 32},
      {"EFD_0150", "ENDERECO", 10},  // END is a reserved word
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table + "." + c.column);
    const sg::Table& t = table(c.table);
    // Stops the whole test, because a position of 0 would turn the subtraction below into a number
    // that says nothing about the field.
    ASSERT_NE(columnPosition(t, c.column), 0);
    // Counting from REG removes the key columns, whose number differs between tables. EFD_E310 has
    // REG in column 3, so field 22 must stand in column 24: 24 - 3 + 1 = 22.
    EXPECT_EQ(columnPosition(t, c.column) - columnPosition(t, "REG") + 1, c.field);
  }
  // REG is column 8 of EFD_C170, so field 29 is column 36. A missing column would give 0 - 8 + 1 =
  // -7 and fail as well.
  EXPECT_EQ(columnPosition(table("EFD_C170"), "ALIQ_PIS_QUANT") - columnPosition(table("EFD_C170"), "REG") + 1,
            29);
  EXPECT_GE(table("ECD_I550").columns.size(), 100u);
}

// Reads the version history from the sources again and compares it, entry by entry and in the same
// order, with the list built into the program. It then checks that the targets of each older line
// fit the table of today.
TEST(SchemaSources, CompiledOlderLayoutsMatchTheVersionHistory) {
  const auto older = sg::loadOlderLayouts(KALVIX_SCHEMA_DIR);
  const auto& compiled = kalvix::sped::olderLayouts();
  // The loop indexes both lists with one counter, so different lengths have to end the test before
  // it starts.
  ASSERT_EQ(compiled.size(), older.size());
  for (std::size_t i = 0; i < older.size(); ++i) {
    SCOPED_TRACE(older[i].layout + " " + older[i].reg);
    EXPECT_EQ(compiled[i].layout, older[i].layout);
    EXPECT_EQ(compiled[i].reg, older[i].reg);
    EXPECT_EQ(compiled[i].targets, older[i].targets);
    // Every field of an older line has a column of its own.
    const sg::Table* found = schema().find(older[i].layout + "_" + older[i].reg);
    if (!found) continue;  // never staged (ECD J800)
    const sg::Table& t = *found;
    // Counts the columns from REG to the end, which is the highest field number a target may have.
    // With 20 columns and REG in column 3 that is 18. The cast keeps the arithmetic signed, like
    // the targets it is compared with.
    const int fields = static_cast<int>(t.columns.size()) - columnPosition(t, "REG") + 1;
    for (const int target : older[i].targets) EXPECT_LE(target, fields);
    // adjacent_find sees only neighbouring duplicates, so the targets are sorted first: 1, 3, 2, 3
    // becomes 1, 2, 3, 3. The sort works on a copy because the loaded history is const and its
    // order carries meaning.
    auto sorted = older[i].targets;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "two fields in one column";
  }
}

TEST(SchemaSources, DocumentTablesFollowTheirStagingLines) {
  // Widths are exact, so an extra or missing column fails even when all the columns named further
  // down keep their places.
  const std::vector<std::pair<std::string, std::size_t>> widths = {
      {"NFE_CABECALHO", 76}, {"NFE_PRODUTOS", 78}, {"CTE_CABECALHO", 34}, {"CTE_CHAVES_NF", 8},
      {"SINTEGRA_50", 19},   {"SINTEGRA_51", 15},  {"SINTEGRA_53", 17},   {"SINTEGRA_54", 18},
      {"SINTEGRA_60M", 13},  {"SINTEGRA_60A", 7},  {"SINTEGRA_60R", 9},   {"SINTEGRA_70", 18},
      {"SINTEGRA_71", 18},   {"SINTEGRA_75", 12},
  };
  for (const auto& [name, width] : widths) {
    EXPECT_EQ(table(name).columns.size(), width) << name;
  }
  struct Named {
    std::string table;
    std::string column;
    // Counts from 1; 0 marks a column that must exist but may stand anywhere.
    int position;
  };
  const std::vector<Named> named = {
      {"NFE_CABECALHO", "COD_NFE", 1},  {"NFE_CABECALHO", "LOTE_IMPORT", 2}, {"NFE_CABECALHO", "CSTAT", 3},
      {"NFE_CABECALHO", "CHNFE", 71},   {"NFE_PRODUTOS", "LOTE_IMPORT", 1}, {"NFE_PRODUTOS", "COD_NFE", 2},
      {"CTE_CABECALHO", "LOTE_IMPORT", 1}, {"CTE_CABECALHO", "COD_CTE", 2}, {"CTE_CABECALHO", "CH_CTE", 3},
      {"CTE_CABECALHO", "CSTAT", 34},   {"CTE_CHAVES_NF", "COD_CTE", 2},    {"SINTEGRA_10", "LOTE_IMPORT", 1},
      {"SINTEGRA_50", "LOTE_IMPORT", 1}, {"EFD_0000", "DT_INI", 0},         {"EFD_0000", "CNPJ", 0},
      {"EFD_0000", "COD_FIN", 0},       {"EPC_0000", "DT_INI", 0},          {"EPC_0000", "CNPJ", 0},
      {"EPC_0000", "TIPO_ESCRIT", 0},
  };
  for (const Named& n : named) {
    SCOPED_TRACE(n.table + "." + n.column);
    const int position = columnPosition(table(n.table), n.column);
    // The marker needs its own branch. Compared directly, a 0 would demand that the column be
    // absent, since that is what columnPosition returns for a missing one.
    if (n.position == 0) {
      EXPECT_GT(position, 0);
    } else {
      EXPECT_EQ(position, n.position);
    }
  }
  for (const std::string name : {"TB_LANC_A", "TB_LANC_B", "TB_MEM_CALC_PC"}) {
    EXPECT_NE(schema().find(name), nullptr) << name;
  }
}

TEST(SchemaSources, IndexesServeTheJoinsAndStayWithinFirebirdLimits) {
  // A table appears once for each index it needs. EFD_C170, for example, needs three separate
  // single-column indexes, and one index over all three columns would not satisfy the check.
  const std::vector<std::pair<std::string, std::vector<std::string>>> wanted = {
      {"EFD_0000", {"LOTE_IMPORT"}},    {"EPC_0000", {"LOTE_IMPORT"}},  {"ECD_0000", {"LOTE_IMPORT"}},
      {"ECF_0000", {"LOTE_IMPORT"}},    {"NFE_CABECALHO", {"LOTE_IMPORT"}}, {"CTE_CABECALHO", {"LOTE_IMPORT"}},
      {"SINTEGRA_10", {"LOTE_IMPORT"}}, {"EFD_C170", {"LOTE_IMPORT"}},  {"EFD_C170", {"COD_C100"}},
      {"EFD_C170", {"COD_C170"}},       {"EFD_C100", {"COD_C100"}},     {"ECD_I051", {"COD_I052"}},
      {"NFE_CABECALHO", {"CHNFE"}},     {"NFE_CABECALHO", {"COD_NFE"}}, {"NFE_PRODUTOS", {"COD_NFE"}},
      {"CTE_CABECALHO", {"CH_CTE"}},    {"CTE_CABECALHO", {"COD_CTE"}}, {"CTE_CHAVES_NF", {"COD_CTE"}},
      {"EFD_0000", {"DT_INI", "CNPJ"}}, {"EPC_0000", {"DT_INI", "CNPJ"}}, {"EFD_H010", {"COD_H005"}},
      {"EFD_0220", {"COD_0200"}},       {"EFD_1320", {"COD_1310"}},     {"ECF_K156", {"COD_K155"}},
  };
  for (const auto& [tableName, columns] : wanted) {
    EXPECT_TRUE(hasIndex(tableName, columns)) << tableName << " " << columns.front();
  }
  // Plain register tables without keys get no index: each one slows loads.
  EXPECT_FALSE(hasIndex("EFD_0190", {"LOTE_IMPORT"}));
  // COD_PART is among the key columns of EFD_C170, yet standing there does not by itself earn a
  // column an index.
  EXPECT_FALSE(hasIndex("EFD_C170", {"COD_PART"}));
  for (const sg::Index& ix : schema().indexes) {
    // Firebird refuses an identifier over its limit, so a longer name would show up only when the
    // database is created.
    EXPECT_LE(ix.name.size(), sg::kMaxIdentifierLength) << ix.name;
  }
}

// Renders the statements from the sources and compares them with the compiled list, text and order
// included. Any change in the sources that alters a statement fails here until the compiled list
// is generated again.
TEST(SchemaSources, CompiledStatementsMatchTheSources) {
  const std::vector<std::string> expected = sg::renderStatements(schema());
  const std::vector<std::string>& compiled = kalvix::schema::statements();
  // Checked first so that a list of another length is reported as two counts, without printing
  // every statement.
  ASSERT_EQ(compiled.size(), expected.size());
  EXPECT_EQ(compiled, expected);
  const auto firstIndex = std::find_if(compiled.begin(), compiled.end(),
                                       [](const std::string& s) { return s.starts_with("CREATE INDEX"); });
  // Tables must all come before indexes, since an index can be created only on a table that
  // exists. With 3 tables and 2 indexes the first CREATE INDEX is at offset 3, equal to the table
  // count. If there were no index at all, the offset would be the length of the list.
  EXPECT_EQ(static_cast<std::size_t>(firstIndex - compiled.begin()), schema().tables.size());
  EXPECT_TRUE(std::all_of(compiled.begin(), firstIndex,
                          [](const std::string& s) { return s.starts_with("CREATE TABLE"); }));
  // The semicolon separates statements in script tools such as isql and is not part of a Firebird
  // statement.
  EXPECT_TRUE(std::none_of(compiled.begin(), compiled.end(),
                           [](const std::string& s) { return s.ends_with(";"); }));
}
