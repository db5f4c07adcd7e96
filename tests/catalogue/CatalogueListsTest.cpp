/*
 * Checks how the query catalogue is named, listed, looked up and searched, all in memory. The
 * group tests compare names with their codes in both directions, and every list is expected to
 * open with the same placeholder. The fixture gives each test a fresh nine-entry catalogue, so
 * moving the current entry in one test does not reach another. Tests of the search list build
 * smaller catalogues, turn them into records and filter those. The double-click test joins the
 * parts: a record becomes a position in the group list and one in that group's query list.
 */
#include <gtest/gtest.h>

#include "core/queries/Catalogue.h"
#include "core/queries/CatalogueGroups.h"
#include "core/queries/SearchList.h"

namespace kalvix {
namespace {

CatalogueEntry entry(std::string layout, std::string consulta, std::string descricao = {}) {
  CatalogueEntry e;
  e.Layout = std::move(layout);
  e.Consulta = std::move(consulta);
  e.Descricao = std::move(descricao);
  // Reads e.Consulta because the parameter was moved from above. The statement is only filler: no
  // test here opens a database.
  e.sql1 = "SELECT '" + e.Consulta + "' FROM RDB$DATABASE";
  return e;
}

TEST(CatalogueGroupsTest, PlaceholderIsSixtyOneCharacters) {
  // The size counts bytes and includes the leading blanks: seven of them, so the first dash is at
  // index 7.
  EXPECT_EQ(std::string(kSelectionPlaceholder).size(), 61u);
  EXPECT_EQ(std::string(kSelectionPlaceholder).substr(0, 8), "       -");
}

TEST(CatalogueGroupsTest, GroupListOffersSevenNamesAfterThePlaceholder) {
  // Order matters as much as content, because a chosen group is reported as a position in this
  // list. With the placeholder at 0, "SPED Fiscal" is at 3, the number the double-click test
  // expects.
  EXPECT_EQ(groupListItems(),
            (std::vector<std::string>{kSelectionPlaceholder, "Nota Fiscal Eletrônica", "SPED Contábil",
                                      "SPED Fiscal", "EFD-Contribuições", "SPED Contábil Fiscal",
                                      "CTe - Conhecimento de Transporte", "Sintegra"}));
}

TEST(CatalogueGroupsTest, NamesAndCodesBothWays) {
  // The two directions are not symmetrical: a name gives a code with "@", while the way back takes
  // the code without it, so "@EFD" finds nothing. Both compare case exactly, as "sped fiscal" and
  // "efd" show. "Outros" gives an empty filter although its code leads back to the name.
  const struct {
    const char* name;
    const char* filtro;    // result_filtroConsulta(name)
    const char* code;      // argument of result_pesquisa
    const char* pesquisa;  // result_pesquisa(code)
  } cases[] = {
      {"Nota Fiscal Eletrônica", "@NFE", "NFE", "Nota Fiscal Eletrônica"},
      {"SPED Contábil", "@ECD", "ECD", "SPED Contábil"},
      {"SPED Fiscal", "@EFD", "EFD", "SPED Fiscal"},
      {"EFD-Contribuições", "@EPC", "EPC", "EFD-Contribuições"},
      {"SPED Contábil Fiscal", "@ECF", "ECF", "SPED Contábil Fiscal"},
      {"CTe - Conhecimento de Transporte", "@CTE", "CTE", "CTe - Conhecimento de Transporte"},
      {"Sintegra", "@SINTEGRA", "SINTEGRA", "Sintegra"},
      {"SPED Fiscal X E-Contribuições X NFe", "@EDFxEPCxNFE", "EDFxEPCxNFE",
       "SPED Fiscal X E-Contribuições X NFe"},
      {"Diagnósticos", "@DIAGNOSTICOS", "DIAGNOSTICOS", "Diagnósticos"},
      {"In86", "@IN86", "IN86", "In86"},
      {"SEF - Pernambuco", "@SEF", "SEF", "SEF - Pernambuco"},
      {"DI - Declaração de Importação", "@DI", "DI", "DI - Declaração de Importação"},
      {"Outros", "", "Outros", "Outros"},
      {"sped fiscal", "", "efd", ""},
      {kSelectionPlaceholder, "", "@EFD", ""},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(result_filtroConsulta(c.name), c.filtro);
    EXPECT_EQ(result_pesquisa(c.code), c.pesquisa);
  }
}

// More tolerant than the two lookups above: a full name or a code is accepted, in lower case too,
// and a code may lack its "@". "outros" does get a code here, and unknown or empty text gives an
// empty string.
TEST(CatalogueGroupsTest, TypedGroupNames) {
  EXPECT_EQ(groupCodeFor("SPED Fiscal"), "@EFD");
  EXPECT_EQ(groupCodeFor("sped fiscal"), "@EFD");
  EXPECT_EQ(groupCodeFor("@EFD"), "@EFD");
  EXPECT_EQ(groupCodeFor("efd"), "@EFD");
  EXPECT_EQ(groupCodeFor("outros"), "@Outros");
  EXPECT_EQ(groupCodeFor("XYZ"), "");
  EXPECT_EQ(groupCodeFor(""), "");
}

class CatalogueListsTest : public ::testing::Test {
 protected:
  // Tests refer to these entries by position, so add new ones at the end. "zeta" is 0, the first
  // "@EFD" Beta 2, the "@NFE" Beta 3, "Sem grupo" 6 and "Diagnóstico geral" 7. The order is
  // deliberately unsorted, and "@efd" differs from "@EFD" only in case.
  Catalogue catalogue{{
      entry("@EFD", "zeta"),
      entry("@EFD", "Ágio indevido"),
      entry("@EFD", "Beta"),
      entry("@NFE", "Beta"),
      entry("@EFD", "alfa"),
      entry("@efd", "minúsculo"),
      entry("@XYZ", "Sem grupo"),
      entry("@DIAGNOSTICOS", "Diagnóstico geral"),
      entry("@EFD", "Beta"),  // a second pair is never found
  }};
};

TEST_F(CatalogueListsTest, QueryListIsPlaceholderThenCaseInsensitiveOrder) {
  // Accents are ignored in the order: "Ágio" comes before "alfa" because g precedes l, where a
  // plain byte comparison would put it after "zeta". Both "Beta" entries stay, and the "@efd"
  // entry is left out because the group is compared exactly.
  EXPECT_EQ(catalogue.AtualizaConsultaDir("@EFD"),
            (std::vector<std::string>{kSelectionPlaceholder, "Ágio indevido", "alfa", "Beta", "Beta",
                                      "zeta"}));
  EXPECT_EQ(catalogue.AtualizaConsultaDir("@NFE"),
            (std::vector<std::string>{kSelectionPlaceholder, "Beta"}));
  // A group without entries, or an empty group, still yields the placeholder, so position 0
  // exists.
  EXPECT_EQ(catalogue.AtualizaConsultaDir("@CTE"), (std::vector<std::string>{kSelectionPlaceholder}));
  EXPECT_EQ(catalogue.AtualizaConsultaDir(""), (std::vector<std::string>{kSelectionPlaceholder}));
}

TEST_F(CatalogueListsTest, LocateIsExactAndTakesTheFirstMatch) {
  const struct {
    const char* layout;
    const char* consulta;
    int index;  // -1: not found
  } cases[] = {
      {"@EFD", "Beta", 2},  {"@NFE", "Beta", 3},       {"@EFD", "beta", -1}, {"@efd", "Beta", -1},
      {"@EFD", "Beta ", -1}, {"@XYZ", "Sem grupo", 6}, {"EFD", "zeta", -1},  {"@EFD", "zeta", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + "/" + c.consulta);
    // Starts from an entry that no case expects. A hit that fails to move the current entry is
    // then noticed, and a miss must leave it at 5.
    catalogue.setCurrentIndex(5);
    EXPECT_EQ(catalogue.locate(c.layout, c.consulta), c.index >= 0);
    EXPECT_EQ(catalogue.currentIndex(), c.index >= 0 ? std::optional<std::size_t>(c.index)
                                                     : std::optional<std::size_t>(5));
  }
}

TEST(PermitirFiltroTest, OnlyDigitsOneToNineReadAsSet) {
  // The whole text must be a single digit from 1 to 9: "11" reads as not set although both of its
  // characters would pass alone.
  const struct {
    const char* flag;
    bool set;
  } cases[] = {{"1", true},  {"5", true},  {"9", true},  {"0", false}, {" ", false},
               {"S", false}, {"x", false}, {"", false},  {"11", false}};
  for (const auto& c : cases) {
    CatalogueEntry e;
    e.PermitirFiltro = c.flag;
    EXPECT_EQ(permitirFiltro(e), c.set) << "'" << c.flag << "'";
  }
}

TEST_F(CatalogueListsTest, SearchListRecords) {
  // One entry for each transformation: accents and line breaks, a group without a name, and a name
  // that is too long.
  Catalogue small{{entry("@EFD", "Crédito em ação", "Linha um\r\ncom\nquebra"),
                   entry("@XYZ", std::string(130, 'n')), entry("@Outros", "Outra")}};
  const auto records = buildSearchList(small);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].layout, "SPED Fiscal");
  EXPECT_EQ(records[0].consulta, "Crédito em ação");
  EXPECT_EQ(records[0].consultaFiltro, "Credito em acao");
  // Line breaks are removed, not replaced by a blank, so the words on either side run together.
  EXPECT_EQ(records[0].descricao, "Linha umcomquebra");
  EXPECT_EQ(records[0].path, "");
  // An unknown group does not drop the entry: the record stays, with an empty group name.
  EXPECT_EQ(records[1].layout, "");
  // The name of 130 characters is cut to 120.
  EXPECT_EQ(records[1].consulta.size(), 120u);
  EXPECT_EQ(records[2].layout, "Outros");
}

TEST_F(CatalogueListsTest, SearchFilter) {
  Catalogue small{{entry("@EFD", "Crédito em ação", "Confere o C170"),
                   entry("@NFE", "Notas canceladas", "Chave com status 101"),
                   entry("@EPC", "O'Brien", "Apóstrofo no nome")}};
  const auto records = buildSearchList(small);
  // A text may match the name or the description: "C170" and "101" occur only in descriptions.
  // Empty text keeps every record, and an apostrophe is matched like any other character. Every
  // typed text here is free of lower-case letters, so the table says nothing about typing in lower
  // case.
  const struct {
    const char* typed;
    std::vector<std::string> found;
  } cases[] = {
      {"CREDITO", {"Crédito em ação"}},
      {"CRÉDITO", {"Crédito em ação"}},  // the typed text loses its accents too
      {"AÇÃO", {"Crédito em ação"}},
      {"C170", {"Crédito em ação"}},
      {"101", {"Notas canceladas"}},
      {"O'B", {"O'Brien"}},
      {"APÓSTROFO", {"O'Brien"}},  // the description is read without accents too
      {"APOSTROFO", {"O'Brien"}},
      {"", {"Crédito em ação", "Notas canceladas", "O'Brien"}},
      {"NADA", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    std::vector<std::string> names;
    for (const auto& r : filterSearchList(records, c.typed)) names.push_back(r.consulta);
    // Compares whole vectors, so the matches must also keep the order of the records.
    EXPECT_EQ(names, c.found);
  }
}

TEST_F(CatalogueListsTest, DoubleClickOnASearchRecordChoosesGroupAndQuery) {
  // Records follow the catalogue's order, so a record's index here equals its entry's index in the
  // fixture.
  const auto records = buildSearchList(catalogue);
  const auto chosen = chooseSearchRecord(catalogue, records[2]);  // @EFD Beta
  EXPECT_EQ(chosen.groupIndex, 3);
  // Checked by name rather than by number because the sorted list holds "Beta" twice, at positions
  // 3 and 4.
  EXPECT_EQ(chosen.queryList[chosen.queryIndex], "Beta");

  // This group has a code and a name but is missing from the group list. Both choices therefore
  // fall back to the placeholder at 0, and the query list holds nothing else.
  const auto diagnostic = chooseSearchRecord(catalogue, records[7]);  // not offered
  EXPECT_EQ(diagnostic.groupIndex, 0);
  EXPECT_EQ(diagnostic.queryList, (std::vector<std::string>{kSelectionPlaceholder}));
  EXPECT_EQ(diagnostic.queryIndex, 0);
}

}  // namespace
}  // namespace kalvix
