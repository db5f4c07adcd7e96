// Rules of the schema generator on small inline sources: the column types of
// SPED fields, identifier checks, collisions, the row budget, index names
// and the errors on malformed sources.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tools/schemagen/LayoutVersions.h"
#include "tools/schemagen/SchemaModel.h"

namespace sg = kalvix::schemagen;

namespace {

const std::string kFieldsHeader = "register,level,index,field,type,length,decimals,source\n";
// Passed on its own, this is a valid key source with no key columns, as most of the
// malformed-field cases use it.
const std::string kKeysHeader = "register,column,type\n";

// Builds a layout whose header register is 0000. `neverStaged` holds register patterns that get no
// table, and `stagedAnyway` names registers kept although a pattern matches them.
sg::LayoutDef layout(std::string name, std::vector<std::string> neverStaged = {},
                     std::vector<std::string> stagedAnyway = {}) {
  sg::LayoutDef def;
  def.name = std::move(name);
  def.header = "0000";
  def.neverStaged = std::move(neverStaged);
  def.stagedAnyway = std::move(stagedAnyway);
  return def;
}

// Keeps the table's column order, so comparing the result with a vector checks the order as well
// as the names.
std::vector<std::string> columnNames(const sg::Table& t) {
  std::vector<std::string> names;
  for (const sg::Column& c : t.columns) names.push_back(c.name);
  return names;
}

// The message of the SchemaError that `f` throws, or "no error".
template <typename F>
std::string errorOf(F&& f) {
  // Only SchemaError is turned into text. Any other exception passes through and fails the test,
  // so a crash of another kind can't be mistaken for the expected message.
  try {
    f();
  } catch (const sg::SchemaError& e) {
    return e.what();
  }
  // Callers compare with this exact text to tell acceptance from refusal, so changing it here
  // means changing it in the tests too.
  return "no error";
}

}  // namespace

// One declared field and the column type it must produce. An empty optional stands for a blank
// cell; for N fields, decimals of 0 and blank decimals must give the same type.
struct FieldTypeCase {
  char type;
  std::optional<int> length;
  std::optional<int> decimals;
  std::string expected;
};

TEST(SchemaTypeRules, SpedFieldsMapToTheirColumnTypes) {
  // An N field with decimals above zero becomes NUMERIC(18, d) whatever its declared length:
  // length 19 with 2 decimals gives NUMERIC(18, 2). Without decimals it is text sized like a C
  // field: at least 20, at most 4000, and 255 when no length is declared.
  const std::vector<FieldTypeCase> cases = {
      {'C', 4, {}, "VARCHAR(20)"},          // short codes get room to overrun
      {'C', 20, {}, "VARCHAR(20)"},
      {'C', 60, {}, "VARCHAR(60)"},
      {'C', {}, {}, "VARCHAR(255)"},        // no declared length
      {'C', 65535, {}, "VARCHAR(4000)"},    // capped
      {'C', 4000, {}, "VARCHAR(4000)"},
      {'D', 8, {}, "VARCHAR(10)"},          // dates stay text
      {'D', {}, {}, "VARCHAR(10)"},
      {'N', 19, 2, "NUMERIC(18, 2)"},
      {'N', {}, 5, "NUMERIC(18, 5)"},
      {'N', 8, 4, "NUMERIC(18, 4)"},
      {'N', 4, {}, "VARCHAR(20)"},          // CFOP, CST: codes keep leading zeros
      {'N', 4, 0, "VARCHAR(20)"},
      {'N', 44, {}, "VARCHAR(44)"},
      {'N', {}, {}, "VARCHAR(255)"},
  };
  for (const FieldTypeCase& c : cases) {
    SCOPED_TRACE(std::string(1, c.type) + " length " + (c.length ? std::to_string(*c.length) : "-") +
                 " decimals " + (c.decimals ? std::to_string(*c.decimals) : "-"));
    EXPECT_EQ(sg::spedFieldType(c.type, c.length, c.decimals, {}).sql(), c.expected);
  }
}

TEST(SchemaTypeRules, StorageBytesFollowTheDeclaredTypes) {
  // A VARCHAR costs its length plus two bytes, so VARCHAR(20) takes 22, while CHAR(3) takes just
  // 3. NUMERIC depends on precision: 9 digits fit in 4 bytes, 18 need 8.
  const std::vector<std::pair<std::string, int>> cases = {
      {"VARCHAR(20)", 22}, {"CHAR(3)", 3},         {"INTEGER", 4},    {"BIGINT", 8},
      {"SMALLINT", 2},     {"NUMERIC(18, 2)", 8},  {"NUMERIC(9, 2)", 4}, {"DATE", 4},
      {"TIMESTAMP", 8},    {"DOUBLE PRECISION", 8},
  };
  for (const auto& [text, bytes] : cases) {
    SCOPED_TRACE(text);
    const sg::ColumnType t = sg::parseSqlType(text, {});
    EXPECT_EQ(t.storageBytes(), bytes);
    // Rendering must give back the text that was parsed, so a type survives the trip from source
    // to generated statement.
    EXPECT_EQ(t.sql(), text);
  }
}

TEST(SchemaTypeRules, UnknownOrOversizedSqlTypesAreRefused) {
  // Besides unknown types, this covers sizes out of range, a missing length, a length on a type
  // that takes none, and a scale larger than its precision, as in NUMERIC(4, 6).
  for (const std::string text : {"TEXT", "VARCHAR", "VARCHAR(0)", "VARCHAR(40000)", "NUMERIC(19, 2)",
                                 "NUMERIC(4, 6)", "INTEGER(4)", "BLOB SUB_TYPE TEXT"}) {
    SCOPED_TRACE(text);
    // Any SchemaError will do here; the wording and position of such a message are checked in
    // SchemaErrors.
    EXPECT_NE(errorOf([&] { sg::parseSqlType(text, {"k.csv", 3}); }), "no error");
  }
}

TEST(SchemaIdentifiers, AcceptsOnlyPlainUpperCaseNamesWithinFirebirdLimits) {
  // The pair of 31 and 32 letters pins the length limit from both sides. The flag says whether the
  // name must be accepted.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"VL_DOC", true},
      {"COD_C100", true},
      {"VALOR", true},        // Portuguese words are not reserved
      {"ENDERECO", true},
      {std::string(31, 'A'), true},
      {std::string(32, 'A'), false},
      {"VALUE", false},       // reserved words
      {"END", false},
      {"DATE", false},
      {"POSITION", false},
      {"ROWS", false},
      {"USER", false},
      {"ORDER", false},
      {"chNFe", false},       // lower case would be folded by the engine
      {"1CAMPO", false},
      {"_CAMPO", false},
      {"VL DOC", false},
      {"DESCRIÇÃO", false},
      {"", false},
  };
  for (const auto& [name, ok] : cases) {
    SCOPED_TRACE(name);
    const std::string error = errorOf([&] { sg::checkIdentifier(name, {"x.csv", 7}, "column name"); });
    if (ok) {
      EXPECT_EQ(error, "no error");
    } else {
      // The position handed to checkIdentifier must open the message as file:line, so the reader
      // can go straight to the offending row.
      EXPECT_NE(error.find("x.csv:7: "), std::string::npos) << error;
    }
  }
}

TEST(SchemaIdentifiers, IndexNamesAreShortenedDeterministically) {
  // The name is IX_, the table, then the columns in order, joined by underscores. The last
  // argument leaves no trace while the full name fits.
  EXPECT_EQ(sg::indexName("EFD_C170", {"COD_C100"}, 2), "IX_EFD_C170_COD_C100");
  EXPECT_EQ(sg::indexName("EFD_0000", {"DT_INI", "CNPJ"}, 2), "IX_EFD_0000_DT_INI_CNPJ");
  EXPECT_EQ(sg::indexName("NFE_CABECALHO", {"LOTE_IMPORT"}, 1), "IX_NFE_CABECALHO_LOTE_IMPORT");
  // 3 + 14 + 1 + 11 = 29 fits; a longer pair falls back to the ordinal.
  const std::string shortened = sg::indexName("TB_MEM_CALC_PC", {"VL_COFINS_CALC", "VL_PIS_CALC"}, 4);
  // With both columns the name would be 3 + 14 + 1 + 14 + 1 + 11 = 44 characters, past the 31
  // allowed for an identifier, so the columns give way to the ordinal 4.
  EXPECT_EQ(shortened, "IX_TB_MEM_CALC_PC_4");
  // The same arguments must give the same name on a second call; otherwise regenerating the schema
  // could rename an index.
  EXPECT_EQ(sg::indexName("TB_MEM_CALC_PC", {"VL_COFINS_CALC", "VL_PIS_CALC"}, 4), shortened);
}

TEST(SchemaLayouts, TablesHaveBatchThenKeysThenFieldsFromReg) {
  // Four registers with two fields each. VL_ITEM has no length and writes its decimals as 02,
  // which must be read as the number 2.
  const std::string fields = kFieldsHeader +
                             "0000,0,1,REG,C,4,,x\n"
                             "0000,0,2,CNPJ,C,14,,x\n"
                             "C100,2,1,REG,C,4,,x\n"
                             "C100,2,2,NUM_DOC,N,9,,x\n"
                             "C170,3,1,REG,C,4,,x\n"
                             "C170,3,2,VL_ITEM,N,,02,x\n"
                             "C990,1,1,REG,C,4,,x\n"
                             "C990,1,2,QTD_LIN_C,N,,,x\n";
  const std::string keys = kKeysHeader +
                           "C170,NUM_LINHA,INTEGER\n"
                           "C170,COD_C100,INTEGER\n"
                           "C170,CHV_NFE,VARCHAR(44)\n";
  // C990 matches *99*, so it is dropped here although its field rows are well formed.
  const auto tables = sg::buildLayoutTables(layout("EFD", {"*99*", "9*"}),
                                            sg::parseLayoutFields(fields, "f.csv"),
                                            sg::parseKeyColumns(keys, "k.csv"));
  ASSERT_EQ(tables.size(), 3u);  // C990 is never staged
  EXPECT_EQ(tables[0].name, "EFD_0000");
  // LOTE_IMPORT comes from neither source text; the builder puts it first in each table. C100 has
  // no key columns, so its fields follow directly.
  EXPECT_EQ(columnNames(tables[1]), (std::vector<std::string>{"LOTE_IMPORT", "REG", "NUM_DOC"}));
  // The three keys stand between the batch column and REG, in the order of their rows in the key
  // source.
  EXPECT_EQ(columnNames(tables[2]), (std::vector<std::string>{"LOTE_IMPORT", "NUM_LINHA", "COD_C100",
                                                              "CHV_NFE", "REG", "VL_ITEM"}));
  // A key column takes its type from the key source as written, without the 20-character minimum
  // or other rules for SPED fields.
  EXPECT_EQ(tables[2].columns[3].type.sql(), "VARCHAR(44)");
  EXPECT_EQ(tables[2].columns[5].type.sql(), "NUMERIC(18, 2)");
}

TEST(SchemaVersions, OlderLayoutsPlaceEveryFieldOfAnOlderLine) {
  // J100 is described in its current order. IND_VL comes last with the source older-layout: it
  // gives a column to a field that the history lists just for versions 1 to 2.
  const std::string fields = kFieldsHeader +
                             "J100,3,1,REG,C,4,,x\n"
                             "J100,3,2,COD_AGL,C,,,x\n"
                             "J100,3,3,IND_COD_AGL,C,1,,x\n"
                             "J100,3,4,VL_CTA_FIN,N,19,2,x\n"
                             "J100,3,5,NOTA,C,,,x\n"
                             "J100,3,6,IND_VL,C,,,older-layout\n"
                             "C120,3,1,REG,C,4,,x\n"
                             "C120,3,2,NUM_DOC_IMP,C,,,x\n"
                             "C120,3,3,NUM_ACDRAW,C,,,x\n";
  // A blank to_version leaves the range open. The old-order rows list the whole line of versions 1
  // to 2, while an added row names one field and the version it starts in. The quoted cell checks
  // that a comma inside quotes doesn't split it.
  const std::string versions =
      "layout,register,from_version,to_version,field_no,field_name,change\n"
      "ECD,J100,1,2,1,REG,old-order (4 fields)\n"
      "ECD,J100,1,2,2,COD_AGL,old-order\n"
      "ECD,J100,1,2,3,VL_CTA,old-order\n"
      "ECD,J100,1,2,4,IND_VL,old-order\n"
      "ECD,J100,3,,3,IND_COD_AGL,added\n"
      "ECD,J100,5,,5,NOTA,\"added (with a comma)\"\n"
      "ECD,C120,3,,3,NUM_ACDRAW,added\n";
  // VL_CTA has no column of its own; this row sends its values to VL_CTA_FIN.
  const std::string renamed = "layout,register,old_field,field\nECD,J100,VL_CTA,VL_CTA_FIN\n";
  const auto older = sg::olderLayouts("ECD", sg::parseLayoutFields(fields, "f.csv"),
                                      sg::parseVersions(versions, "v.csv"), sg::parseRenamed(renamed, "r.csv"));
  // Versions 1-2: the old order with a renamed field and one kept aside;
  // 3-4: NOTA is missing in the middle of nothing (it is last), so only
  // padding is needed; C120 only gains a field at the end.
  ASSERT_EQ(older.size(), 1u);
  EXPECT_EQ(older[0].reg, "J100");
  EXPECT_EQ(older[0].from, 1);
  EXPECT_EQ(older[0].to, 2);
  // One entry per field of the old line, holding its current field index: REG to 1, COD_AGL to 2,
  // VL_CTA to 4 through the rename, and IND_VL to 6. Index 3, IND_COD_AGL, is absent because
  // version 3 introduced it.
  EXPECT_EQ(older[0].targets, (std::vector<int>{1, 2, 4, 6}));

  // An older field with no column is an error that names the history row.
  const std::string unknown = versions + "ECD,J100,1,2,5,SUMIU,old-order\n";
  EXPECT_NE(errorOf([&] {
              sg::olderLayouts("ECD", sg::parseLayoutFields(fields, "f.csv"), sg::parseVersions(unknown, "v.csv"),
                               sg::parseRenamed(renamed, "r.csv"));
            }).find("v.csv:9: ECD J100: field SUMIU"),
            std::string::npos);
  // A trailing question mark and leading zeros don't change the number, and an empty cell gives 0
  // instead of an error.
  EXPECT_EQ(sg::versionNumber("0007?"), 7);
  EXPECT_EQ(sg::versionNumber(""), 0);
}

TEST(SchemaLayouts, NeverStagedPatternsDecideWhichRegistersGetTables) {
  // A star stands for any run of characters, so *99* matches anywhere but 9* just at the start.
  // C199 and I199 both match *99*; the exception list rescues C199 alone.
  const sg::LayoutDef epc = layout("EPC", {"*99*", "*09*", "9*"}, {"C199"});
  // J800 has no star, so it must match the whole name: J801 still gets a table.
  const sg::LayoutDef ecd = layout("ECD", {"*99*", "9*", "J800"});
  const std::vector<std::tuple<const sg::LayoutDef*, std::string, bool>> cases = {
      {&epc, "C100", false}, {&epc, "C990", true},  {&epc, "9900", true},  {&epc, "0900", true},
      {&epc, "F509", true},  {&epc, "C199", false}, {&epc, "I199", true},  {&epc, "0990", true},
      {&ecd, "J800", true},  {&ecd, "J801", false}, {&ecd, "I990", true},  {&ecd, "I050", false},
  };
  for (const auto& [def, reg, skipped] : cases) {
    SCOPED_TRACE(def->name + " " + reg);
    EXPECT_EQ(def->skips(reg), skipped);
  }
}

TEST(SchemaLayouts, IndexesCoverBatchOfHeaderAndKeyedTablesAndEveryParentKey) {
  // The field rows also define which registers exist, and that decides which COD_ columns count as
  // keys to a register.
  const std::string fields = kFieldsHeader +
                             "0000,0,1,REG,C,4,,x\n"
                             "0150,2,1,REG,C,4,,x\n"
                             "C100,2,1,REG,C,4,,x\n"
                             "C170,3,1,REG,C,4,,x\n";
  // COD_PART is a COD_ column but no register of the layout: no index.
  const std::string keys = kKeysHeader +
                           "0150,CNPJ_DECL,VARCHAR(20)\n"
                           "C100,COD_C100,INTEGER\n"
                           "C170,COD_C100,INTEGER\n"
                           "C170,COD_C170,INTEGER\n"
                           "C170,COD_PART,VARCHAR(60)\n";
  const sg::LayoutDef efd = layout("EFD");
  // Parsed once and used twice: the keys become columns of the tables, then decide which of those
  // columns are indexed.
  const auto parsedKeys = sg::parseKeyColumns(keys, "k.csv");
  const auto tables = sg::buildLayoutTables(efd, sg::parseLayoutFields(fields, "f.csv"), parsedKeys);
  std::vector<std::string> names;
  for (const sg::Index& ix : sg::layoutIndexes(efd, tables, parsedKeys)) names.push_back(ix.name);
  // Indexes follow table order, the batch index before the keys. 0000 gets its batch index as
  // header without any key. 0150 gets none, since its one key, CNPJ_DECL, refers to no register.
  // C170 indexes both its parent's key and its own.
  EXPECT_EQ(names, (std::vector<std::string>{"IX_EFD_0000_LOTE_IMPORT", "IX_EFD_C100_LOTE_IMPORT",
                                             "IX_EFD_C100_COD_C100", "IX_EFD_C170_LOTE_IMPORT",
                                             "IX_EFD_C170_COD_C100", "IX_EFD_C170_COD_C170"}));
}

struct BadSourceCase {
  std::string name;
  std::string fields;
  std::string keys;
  std::string expected;  // part of the message, with file and line
};

TEST(SchemaErrors, MalformedOrCollidingSourcesNameFileAndLine) {
  const std::string head = kFieldsHeader + "C100,2,1,REG,C,4,,x\n";
  // Each case spoils one thing. A duplicate is reported at its second appearance, and a clash
  // between key and field at the field, with the key's position in brackets. The long name has 3 +
  // 29 = 32 characters, one over the limit.
  const std::vector<BadSourceCase> cases = {
      {"missing cell", head + "C100,2,2,NUM_DOC,C,9,x\n", kKeysHeader, "f.csv:3: row has 7 cells"},
      {"extra cell", head + "C100,2,2,NUM_DOC,C,9,,x,y\n", kKeysHeader, "f.csv:3: row has 9 cells"},
      {"bad type", head + "C100,2,2,NUM_DOC,X,9,,x\n", kKeysHeader, "f.csv:3: type 'X'"},
      {"bad length", head + "C100,2,2,NUM_DOC,C,9 chars,,x\n", kKeysHeader, "f.csv:3: length '9 chars'"},
      {"bad decimals", head + "C100,2,2,VL,N,,two,x\n", kKeysHeader, "f.csv:3: decimals 'two'"},
      {"too many decimals", head + "C100,2,2,VL,N,,19,x\n", kKeysHeader, "f.csv:3: decimals 19"},
      {"index gap", head + "C100,2,3,NUM_DOC,C,9,,x\n", kKeysHeader, "f.csv:3: field index 3"},
      {"no REG first", kFieldsHeader + "C100,2,1,NUM_DOC,C,9,,x\n", kKeysHeader, "f.csv:2: register C100"},
      {"wrong header", "register,field\nC100,REG\n", kKeysHeader, "f.csv:1: header must be"},
      {"unterminated quote", head + "C100,2,2,\"NUM_DOC,C,9,,x\n", kKeysHeader, "f.csv:3: unterminated"},
      {"duplicate field", head + "C100,2,2,VL_DOC,N,,02,x\nC100,2,3,VL_DOC,N,,02,x\n", kKeysHeader,
       "f.csv:4: column VL_DOC appears twice in table EFD_C100"},
      {"key collides with field", head + "C100,2,2,CNPJ,C,14,,x\n", kKeysHeader + "C100,CNPJ,VARCHAR(20)\n",
       "f.csv:3: column CNPJ appears twice in table EFD_C100 (first at k.csv:2)"},
      {"key of unknown register", head, kKeysHeader + "C170,COD_C100,INTEGER\n",
       "k.csv:2: register C170 has key columns but no table"},
      {"bad key type", head, kKeysHeader + "C100,COD_C100,TEXT\n", "k.csv:2: type 'TEXT'"},
      {"reserved field", head + "C100,2,2,VALUE,N,,02,x\n", kKeysHeader, "f.csv:3: column name 'VALUE' is a reserved"},
      {"long field", head + "C100,2,2,VL_" + std::string(29, 'X') + ",N,,02,x\n", kKeysHeader,
       "f.csv:3: column name 'VL_XXXX"},
  };
  for (const BadSourceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Parsing, building and checking run inside one lambda because the faults surface at different
    // steps; a case passes whichever step throws, as long as the message matches.
    const std::string error = errorOf([&] {
      const auto tables = sg::buildLayoutTables(layout("EFD"), sg::parseLayoutFields(c.fields, "f.csv"),
                                                sg::parseKeyColumns(c.keys, "k.csv"));
      for (const sg::Table& t : tables) sg::checkTable(t);
    });
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
}

TEST(SchemaErrors, RowBudgetIsEnforcedPerTable) {
  // Each column is valid by itself, VARCHAR(4000) being the cap for SPED text fields; only their
  // sum is too large.
  std::string sql = "CREATE TABLE WIDE (\n  LOTE_IMPORT INTEGER";
  for (int i = 1; i <= 9; ++i) sql += ",\n  TXT_" + std::to_string(i) + " VARCHAR(4000)";
  sql += "\n);\n";
  const auto tables = sg::parseCreateTables(sql, "w.sql");
  ASSERT_EQ(tables.size(), 1u);
  // 4 bytes for the INTEGER and 4002 for each of the nine texts make 36022, the figure the error
  // must quote.
  EXPECT_EQ(tables[0].rowBytes(), 4 + 9 * 4002);
  // Parsing accepted the table above, so the budget is enforced by checkTable and a caller that
  // skips it won't notice a row that is too wide.
  const std::string error = errorOf([&] { sg::checkTable(tables[0]); });
  EXPECT_NE(error.find("w.sql:1: table WIDE declares 36022 bytes a row"), std::string::npos) << error;
}

TEST(SchemaHandWrittenTables, CreateTableSourcesAreParsedWithLinesAndChecked) {
  // The semicolon in the first comment must not end a statement, and the second table checks that
  // lower-case keywords and a one-line definition are read too.
  const std::string sql =
      "-- a comment; with a semicolon\n"
      "CREATE TABLE NFE_X (\n"
      "  COD_NFE INTEGER,        -- code\n"
      "  CHNFE   VARCHAR(50),\n"
      "  VNF     NUMERIC(18, 2)\n"
      ");\n"
      "create table CTE_X (LOTE_IMPORT integer, DHEMI varchar(30));\n";
  const auto tables = sg::parseCreateTables(sql, "t.sql");
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(columnNames(tables[0]), (std::vector<std::string>{"COD_NFE", "CHNFE", "VNF"}));
  EXPECT_EQ(tables[0].columns[2].type.sql(), "NUMERIC(18, 2)");
  EXPECT_EQ(tables[0].columns[1].where.line, 4);
  EXPECT_EQ(tables[0].columns[0].comment, "code");  // kept for schema.sql
  EXPECT_EQ(tables[0].columns[1].comment, "");
  // Types are normalised to upper case. Column names are not: the bad cases below expect chNFe to
  // be refused as written.
  EXPECT_EQ(tables[1].columns[1].type.sql(), "VARCHAR(30)");

  const std::vector<std::pair<std::string, std::string>> bad = {
      {"CREATE TABLE T (A INTEGER, A INTEGER);", "t.sql:1: column A appears twice"},
      {"CREATE TABLE T (\n  chNFe VARCHAR(44)\n);", "t.sql:2: column name 'chNFe'"},
      {"CREATE TABLE T (\n  A INTEGER NOT NULL\n);", "t.sql:2: NOT NULL"},
      {"CREATE TABLE T (\n  A INTEGER\n", "t.sql:2: expected ')' but found 'end of file'"},
      {"CREATE VIEW V AS SELECT 1 FROM RDB$DATABASE;", "t.sql:1: expected 'TABLE'"},
      {"CREATE TABLE T (\n  A VARCHAR(40000)\n);", "t.sql:2: text column of 40000"},
  };
  for (const auto& [text, expected] : bad) {
    SCOPED_TRACE(text);
    const std::string error = errorOf([&] {
      // The parser call sits inside the lambda with the check, so syntax errors and errors found
      // on a parsed table are both caught.
      for (const sg::Table& t : sg::parseCreateTables(text, "t.sql")) sg::checkTable(t);
    });
    EXPECT_NE(error.find(expected), std::string::npos) << error;
  }
}

TEST(SchemaRendering, StatementsComeTablesFirstWithoutSemicolons) {
  sg::Schema schema;
  schema.tables = sg::parseCreateTables("CREATE TABLE A (LOTE_IMPORT INTEGER, COD_A INTEGER);", "a.sql");
  // A plus sign joins the columns of one index, so the second row is a single index on two
  // columns. The order given is the order in the index.
  schema.indexes = sg::parseIndexList("table,columns\nA,COD_A\nA,LOTE_IMPORT+COD_A\n", "i.csv");
  sg::checkSchema(schema);
  const auto statements = sg::renderStatements(schema);
  ASSERT_EQ(statements.size(), 3u);
  // Types line up after the longest column name, so COD_A is padded to the 11 characters of
  // LOTE_IMPORT. The comparison is exact, spaces included.
  EXPECT_EQ(statements[0], "CREATE TABLE A (\n  LOTE_IMPORT INTEGER,\n  COD_A       INTEGER\n)");
  EXPECT_EQ(statements[1], "CREATE INDEX IX_A_COD_A ON A (COD_A)");
  EXPECT_EQ(statements[2], "CREATE INDEX IX_A_LOTE_IMPORT_COD_A ON A (LOTE_IMPORT, COD_A)");

  const std::string cpp = sg::renderCppSource(schema);
  // The C++ output wraps each statement in a raw string with the delimiter sql, so the closing
  // parentheses of the statement don't end the literal.
  EXPECT_NE(cpp.find("R\"sql(CREATE INDEX IX_A_COD_A ON A (COD_A))sql\","), std::string::npos) << cpp;
  const std::string script = sg::renderSqlScript(schema);
  // Here the semicolon is added, since a script needs separators that single statements go
  // without.
  EXPECT_NE(script.find("CREATE INDEX IX_A_COD_A ON A (COD_A);\n"), std::string::npos);
  EXPECT_NE(script.find("COMMIT;"), std::string::npos);

  // The index list parses without looking at the tables; the missing column is found when
  // checkSchema sees both together. The tables stay as they were, so the index is the one thing
  // wrong.
  schema.indexes = sg::parseIndexList("table,columns\nA,COD_B\n", "i.csv");
  EXPECT_NE(errorOf([&] { sg::checkSchema(schema); }).find("i.csv:2: index IX_A_COD_B names a missing column COD_B"),
            std::string::npos);
}
