/*
 * Runs the catalogue's life in a data folder: installed from sources, updated when the sources
 * change, and left alone once the user has altered it. The decision rests on the folder's current
 * catalogue and on the record an installation leaves, so the order of install, build and update
 * calls in each test sets up the case it checks. The later tests cover where the user's data
 * folder lies and what the first and later starts do to it. They change environment variables,
 * which a guard restores.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

#include "core/common/MessageSink.h"
#include "core/app/DataModule.h"
#include "core/common/TextFile.h"
#include "core/queries/Catalogue.h"
#include "core/queries/CatalogueBuild.h"
#include "core/queries/CatalogueScramble.h"
#include "core/shell/DataFolder.h"
#include "core/shell/Installation.h"
#include "core/shell/ShippedCatalogue.h"
#include "core/export/ModelSources.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {
namespace fs = std::filesystem;

// A data folder and two versions of the program's catalogue sources.
class ShippedCatalogueTest : public ::testing::Test {
 protected:
  // v2 holds the query of v1 and one more, so moving from v1 to v2 must raise the entry count from
  // 1 to 2.
  void SetUp() override {
    dir = test::makeTempDir("kalvix-shipped");
    folder = DataFolder(dir / "DB");
    fs::create_directories(folder.dirSYS());
    writeSource(dir / "v1", "um", "Primeira");
    writeSource(dir / "v2", "um", "Primeira");
    writeSource(dir / "v2", "dois", "Segunda");
  }
  void TearDown() override { fs::remove_all(dir); }

  // Only the file name and the Consulta value vary between sources. The README lies beside the
  // queries and must not become an entry, which the exact lists expected from names() confirm.
  static void writeSource(const fs::path& sources, const std::string& file, const std::string& name) {
    fs::create_directories(sources / "efd");
    writeFileAtomically(sources / "README.md", "fontes\n");
    writeFileAtomically(sources / "efd" / (file + ".query"),
                        "[meta]\nLayout = @EFD\nConsulta = " + name + "\n[sql1]\nSELECT 1 FROM RDB$DATABASE\n");
  }
  // Reads the catalogue back through the normal loader with the folder's own key, so it also shows
  // that the file written can be opened. A failed load marks the test as failed but does not stop
  // it.
  std::vector<std::string> names() {
    Catalogue catalogue;
    RecordingMessages messages;
    EXPECT_TRUE(catalogue.load(folder.file(DataFolder::kCatalogue), catalogueKey(folder), messages));
    std::vector<std::string> list;
    for (const auto& entry : catalogue.entries()) list.push_back(entry.Consulta);
    return list;
  }
  std::string catalogueBytes() { return readFileBytes(folder.file(DataFolder::kCatalogue)); }

  fs::path dir;
  DataFolder folder{""};
};

TEST_F(ShippedCatalogueTest, NewerSourcesReachAnUntouchedCatalogue) {
  EXPECT_EQ(installShippedCatalogue(folder, dir / "v1"), 1u);
  const auto same = updateShippedCatalogue(folder, dir / "v1");
  EXPECT_EQ(same.outcome, CatalogueUpdateOutcome::Current);
  // An empty message means there is nothing to show the user.
  EXPECT_EQ(same.message, "");

  const auto update = updateShippedCatalogue(folder, dir / "v2");
  EXPECT_EQ(update.outcome, CatalogueUpdateOutcome::Updated);
  EXPECT_EQ(update.entries, 2u);
  EXPECT_NE(update.message.find("atualizado"), std::string::npos) << update.message;
  // dois.query sorts before um.query, hence Segunda comes first.
  EXPECT_EQ(names(), (std::vector<std::string>{"Segunda", "Primeira"}));  // in file order
  EXPECT_EQ(updateShippedCatalogue(folder, dir / "v2").outcome, CatalogueUpdateOutcome::Current);
  // No work file may stay behind after a successful update.
  EXPECT_FALSE(fs::exists(folder.file("consultas.cons.novo")));
}

TEST_F(ShippedCatalogueTest, AnEditedCatalogueIsKeptAndTheUserToldOnce) {
  installShippedCatalogue(folder, dir / "v1");
  // The user builds a catalogue of their own in the folder.
  writeSource(dir / "mine", "minha", "Minha");
  // Building straight into the folder changes the catalogue but not the record left by the
  // installation. That difference is what makes it count as edited.
  buildCatalogue(dir / "mine", folder.file(DataFolder::kCatalogue), catalogueKey(folder));
  const std::string edited = catalogueBytes();

  const auto first = updateShippedCatalogue(folder, dir / "v2");
  EXPECT_EQ(first.outcome, CatalogueUpdateOutcome::KeptEdited);
  EXPECT_NE(first.message.find("foi mantido"), std::string::npos) << first.message;
  EXPECT_EQ(catalogueBytes(), edited);
  // The outcome stays KeptEdited for as long as the conflict lasts; only the message is dropped,
  // so callers must not take an empty message for an up-to-date catalogue.
  const auto again = updateShippedCatalogue(folder, dir / "v2");
  EXPECT_EQ(again.outcome, CatalogueUpdateOutcome::KeptEdited);
  EXPECT_EQ(again.message, "") << "told once per new catalogue";
  EXPECT_EQ(catalogueBytes(), edited);

  // Taking the new catalogue by hand ends the conflict silently.
  buildCatalogue(dir / "v2", folder.file(DataFolder::kCatalogue), catalogueKey(folder));
  const auto taken = updateShippedCatalogue(folder, dir / "v2");
  EXPECT_EQ(taken.outcome, CatalogueUpdateOutcome::Current);
  EXPECT_EQ(taken.message, "");
  // ...and a later catalogue reaches the folder again.
  writeSource(dir / "v3", "tres", "Terceira");
  EXPECT_EQ(updateShippedCatalogue(folder, dir / "v3").outcome, CatalogueUpdateOutcome::Updated);
  // v3 contains this one query, so an update replaces the catalogue as a whole and does not merge
  // the old entries into it.
  EXPECT_EQ(names(), (std::vector<std::string>{"Terceira"}));
}

TEST_F(ShippedCatalogueTest, FoldersTheProgramDidNotFillAndBrokenSources) {
  // No record: a catalogue built by hand (or none) is never replaced.
  buildCatalogue(dir / "v1", folder.file(DataFolder::kCatalogue), catalogueKey(folder));
  const std::string own = catalogueBytes();
  EXPECT_EQ(updateShippedCatalogue(folder, dir / "v2").outcome, CatalogueUpdateOutcome::Untracked);
  EXPECT_EQ(catalogueBytes(), own);
  EXPECT_EQ(updateShippedCatalogue(folder, std::nullopt).outcome, CatalogueUpdateOutcome::NoSources);

  // A deleted catalogue is written again.
  installShippedCatalogue(folder, dir / "v1");
  fs::remove(folder.file(DataFolder::kCatalogue));
  EXPECT_EQ(updateShippedCatalogue(folder, dir / "v2").outcome, CatalogueUpdateOutcome::Updated);
  EXPECT_EQ(names().size(), 2u);

  // New sources that do not build leave the folder's catalogue as it was.
  const std::string before = catalogueBytes();
  writeSource(dir / "bad", "um", "Primeira");
  writeSource(dir / "bad", "outra", "Primeira");  // the same name twice
  // The clash is between Consulta values, as the two files have different names. It must be found
  // before the catalogue in the folder is touched.
  const auto failed = updateShippedCatalogue(folder, dir / "bad");
  EXPECT_EQ(failed.outcome, CatalogueUpdateOutcome::Failed);
  EXPECT_NE(failed.message.find("Consulta repetida"), std::string::npos) << failed.message;
  EXPECT_EQ(catalogueBytes(), before);
  EXPECT_FALSE(fs::exists(folder.file("consultas.cons.novo")));
}

// Sets environment variables for one test and puts them back after it.
class EnvironmentGuard {
 public:
  void set(const char* name, const char* value) {
    // Only the first call for a name saves its value. A test that sets XDG_DATA_HOME several times
    // would otherwise save its own earlier value and restore that. The old value is copied into a
    // string because setenv may invalidate the pointer from getenv.
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvironmentGuard() {
    // Every name here is already saved, so set adds nothing to the map while the loop walks over
    // it. A null value unsets the variable again.
    for (const auto& [name, value] : saved_) set(name.c_str(), value ? value->c_str() : nullptr);
  }

 private:
  // nullopt records a variable that was not set, which is different from one set to an empty
  // string.
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(UserDataFolder, FollowsXdgDataHomeElseHome) {
  EnvironmentGuard environment;
  struct Case {
    const char* xdg;  // nullptr: unset
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"/dados/ana", "/dados/ana/kalvix/DB"},
      {"/dados/ana/", "/dados/ana/kalvix/DB"},
      {nullptr, "/home/ana/.local/share/kalvix/DB"},
      {"", "/home/ana/.local/share/kalvix/DB"},
      {"relativo/x", "/home/ana/.local/share/kalvix/DB"},  // not absolute: ignored
  };
  // Stays fixed for all cases, so the expected path shows whether XDG_DATA_HOME or the fallback
  // under HOME was used.
  environment.set("HOME", "/home/ana");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xdg ? c.xdg : "(unset)");
    environment.set("XDG_DATA_HOME", c.xdg);
    EXPECT_EQ(DataFolder::userDefault().string(), c.expected);
  }
}

TEST(UserDataFolder, TheDesktopsChoiceOutlivesTheProgramAndCanBeUndone) {
  const fs::path config = test::makeTempDir("kalvix-config");
  EnvironmentGuard environment;
  // Points the configuration at a temporary folder, so the choice written below does not land in
  // the settings of whoever runs the test.
  environment.set("XDG_CONFIG_HOME", config.c_str());
  environment.set("XDG_DATA_HOME", "/dados/ana");
  EXPECT_EQ(DataFolder::forDesktop(), DataFolder::userDefault());
  DataFolder::chooseForDesktop("/srv/auditoria/DB/");
  EXPECT_EQ(DataFolder::forDesktop().string(), "/srv/auditoria/DB");
  // The stored path has lost its trailing slash and ends with a single newline.
  EXPECT_EQ(readFileBytes(config / "kalvix/pasta-de-dados"), "/srv/auditoria/DB\n");
  // An empty path withdraws the choice, and the default applies again.
  DataFolder::chooseForDesktop({});
  EXPECT_EQ(DataFolder::forDesktop(), DataFolder::userDefault());
  // A file that does not hold an absolute folder is not a choice.
  writeFileAtomically(config / "kalvix/pasta-de-dados", "relativo/DB\n");
  EXPECT_EQ(DataFolder::forDesktop(), DataFolder::userDefault());
  fs::remove_all(config);
}

// The desktop's first start makes the whole data folder; the next start
// keeps its data and its edited files, and has nothing to say.
TEST(UserDataFolder, FirstStartMakesTheFolderLaterStartsKeepIt) {
  const fs::path root = test::makeTempDir("kalvix-first");
  const DataFolder folder(root / "kalvix" / "DB");
  const ReadyReport first = ensureDataFolderReady(folder);
  EXPECT_TRUE(first.createdDatabase);
  EXPECT_GT(first.catalogueEntries, 10u);
  EXPECT_TRUE(fs::exists(folder.file(DataFolder::kCatalogue)));
  EXPECT_TRUE(fs::exists(folder.file(kCatalogueRecord)));
  for (const auto& model : productModels()) EXPECT_TRUE(fs::exists(folder.file("Modelos") / model.file));
  {
    RecordingMessages messages;
    auto module = DataModule::open(folder, messages);
    module->session().execute("insert into EFD_0000 (LOTE_IMPORT) values (7)");
  }
  const fs::path model = folder.file("Modelos") / productModels().front().file;
  // Stands for a model the user has edited; the next start must not write the shipped one over it.
  writeFileAtomically(model, "meu modelo");

  const ReadyReport next = ensureDataFolderReady(folder);
  EXPECT_FALSE(next.createdDatabase);
  EXPECT_EQ(next.catalogueEntries, 0u);
  // The streamed note is evaluated only when the check fails, and then the list has a first
  // element.
  EXPECT_TRUE(next.notes.empty()) << next.notes.front();
  EXPECT_EQ(readFileBytes(model), "meu modelo");
  RecordingMessages messages;
  auto module = DataModule::open(folder, messages);
  EXPECT_EQ(module->session().scalar("select count(*) from EFD_0000").value_or(""), "1");
  // Closes the database before the folder is prepared again and finally removed.
  module.reset();

  // A folder made without a catalogue ('db init --no-catalogue') gets one.
  fs::remove(folder.file(DataFolder::kCatalogue));
  fs::remove(folder.file(kCatalogueRecord));
  // The count must equal that of the first start, so the whole catalogue is installed again even
  // though the database already exists.
  EXPECT_EQ(ensureDataFolderReady(folder).catalogueEntries, first.catalogueEntries);
  EXPECT_TRUE(fs::exists(folder.file(kCatalogueRecord)));
  fs::remove_all(root);
}

}  // namespace
}  // namespace kalvix
