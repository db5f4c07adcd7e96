/*
 * Checks that catalogue entries survive being written to a scrambled XML file and read back, and
 * what a load does when the file is missing, damaged or written with another key. Tests save to
 * consultas.cons in a temporary directory, load it with a numeric key that has to equal the one
 * used for saving, and then compare the entries and the collected messages. A load that fails
 * leaves the catalogue empty, and the messages tell a missing file (silence) from an unreadable
 * one (one message).
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/common/TextFile.h"
#include "core/queries/Catalogue.h"
#include "core/queries/CatalogueFile.h"
#include "core/queries/CatalogueScramble.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {

namespace fs = std::filesystem;

// Holds what XML writing and reading could alter: quotes, &, angle brackets, an accent, a long
// dash, CR LF beside a bare LF, a tab, and double and trailing blanks. Normalising any of them
// would break the field-for-field comparison.
CatalogueEntry sampleEntry() {
  CatalogueEntry e;
  e.Layout = "@EFD";
  e.Consulta = "Notas \"duplicadas\" & <C100> – ação";
  e.Descricao = "Linha 1\r\nLinha 2\n\tTabulada  com  blancos ";
  e.modelo = "modelo.xlsx";
  e.funcao = "groupTABELACST";
  e.macro = "Macro1";
  e.PermitirFiltro = "1";
  e.sql1 = "SELECT *\r\n  FROM EFD_C100\n WHERE COD_SIT = '{|SIT|}'";
  e.sql2 = "SELECT 'x' FROM RDB$DATABASE";
  e.sqlVal = "SELECT 1 FROM RDB$DATABASE WHERE 1 = 0";
  e.Youtube = "https://example.com/v?a=1&b=2";
  return e;
}

class CatalogueFileTest : public ::testing::Test {
 protected:
  void TearDown() override { fs::remove_all(dir); }
  // Declared before file, whose initialiser uses it; members are initialised in the order of
  // declaration.
  fs::path dir = test::makeTempDir("kalvix-cons");
  fs::path file = dir / "consultas.cons";
  RecordingMessages messages;
};

TEST_F(CatalogueFileTest, EntriesComeBackFieldForField) {
  // Nearly all fields are left empty, so that empty fields are shown to come back empty too.
  CatalogueEntry second;
  second.Layout = "@NFE";
  second.Consulta = "Vazia";
  const std::vector<CatalogueEntry> entries = {sampleEntry(), second};
  saveCatalogueFile(file, entries, 4242);

  auto stream = LoadConsultasStream(file, 4242);
  // The stream is handed over at its beginning, ready for loadCatalogueStream to read without a
  // seek.
  EXPECT_EQ(stream.tellg(), 0);
  EXPECT_EQ(loadCatalogueStream(stream), entries);

  Catalogue catalogue;
  EXPECT_TRUE(catalogue.load(file, 4242, messages));
  EXPECT_EQ(catalogue.entries(), entries);
  EXPECT_TRUE(messages.messages.empty());
}

TEST_F(CatalogueFileTest, StoredFileIsScrambledXmlPacket) {
  saveCatalogueFile(file, {sampleEntry()}, 4242);
  const std::string stored = readFileBytes(file);
  EXPECT_EQ(stored.find("DATAPACKET"), std::string::npos);
  // The same function with the same key turns the stored bytes back into plain XML, so it serves
  // for both directions.
  const std::string plain = scrambledCatalogue(stored, 4242);
  EXPECT_EQ(plain.rfind("<?xml", 0), 0u);
  EXPECT_NE(plain.find("<FIELD attrname=\"Consulta\" fieldtype=\"string\" WIDTH=\"255\""), std::string::npos);
  EXPECT_NE(plain.find("<ROWDATA>"), std::string::npos);
}

TEST_F(CatalogueFileTest, TextFieldsKeepTheirWidthAndCodePage) {
  CatalogueEntry e;
  // 71 characters go in and 60 come back. Likewise Consulta is cut from 300 to 255 and
  // PermitirFiltro from "12" to "1", while the 5000 characters of Descricao are kept whole.
  e.Layout = "@" + std::string(70, 'L');
  e.Consulta = std::string(300, 'c');
  e.PermitirFiltro = "12";
  e.Descricao = std::string(5000, 'd') + " \xE2\x82\xAC \xE2\x9C\x93";  // euro sign kept, check mark not
  saveCatalogueFile(file, {e}, 1);
  Catalogue catalogue;
  catalogue.load(file, 1, messages);
  ASSERT_EQ(catalogue.entries().size(), 1u);
  const auto& got = catalogue.entries()[0];
  EXPECT_EQ(got.Layout.size(), 60u);
  EXPECT_EQ(got.Consulta.size(), 255u);
  EXPECT_EQ(got.PermitirFiltro, "1");
  EXPECT_EQ(got.Descricao, std::string(5000, 'd') + " \xE2\x82\xAC ?");
}

TEST_F(CatalogueFileTest, MissingFileGivesEmptyCatalogueSilently) {
  // Starts with an entry, so that the empty result proves load() cleared it.
  Catalogue catalogue({sampleEntry()});
  EXPECT_FALSE(catalogue.load(file, 1, messages));
  EXPECT_TRUE(catalogue.empty());
  EXPECT_TRUE(messages.messages.empty());
}

TEST_F(CatalogueFileTest, UnreadableFileGivesEmptyCatalogueAndOneMessage) {
  // Must be saved before the table below is built, because its first case reads these bytes. They
  // were written with key 1111 and are loaded with 2222.
  saveCatalogueFile(file, {sampleEntry()}, 1111);
  // The last case is scrambled with the key used for loading, so it unscrambles to proper XML and
  // has to be refused for its content.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"another key", readFileBytes(file)},
      {"plain XML, not scrambled", catalogueToXml({sampleEntry()})},
      {"random bytes", "\x01\x02\x03 not a catalogue"},
      {"empty file", ""},
      {"scrambled XML of something else", scrambledCatalogue("<?xml version=\"1.0\"?><other/>", 2222)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFileAtomically(file, c.bytes);
    Catalogue catalogue({sampleEntry()});
    // The message list belongs to the fixture and would otherwise add up over the cases.
    messages.messages.clear();
    EXPECT_FALSE(catalogue.load(file, 2222, messages));
    EXPECT_TRUE(catalogue.empty());
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0], kCatalogueUnreadableMessage);
  }
}

TEST_F(CatalogueFileTest, FolderLoadUsesTheFolderKey) {
  const DataFolder folder(dir);
  saveCatalogueFile(folder.file(DataFolder::kCatalogue), {sampleEntry()}, catalogueKey(folder));
  Catalogue catalogue;
  EXPECT_TRUE(catalogue.load(folder, messages));
  EXPECT_EQ(catalogue.entries().size(), 1u);

  // "12x" is not a six-digit key. The load is refused, and the entry loaded just before must be
  // gone as well.
  std::ofstream(folder.file(DataFolder::kConfDb)) << "[Catalogo]\r\nChave=12x\r\n";
  EXPECT_FALSE(catalogue.load(folder, messages));
  EXPECT_TRUE(catalogue.empty());
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_NE(messages.messages[0].find("seis dígitos"), std::string::npos);
}

}  // namespace
}  // namespace kalvix
