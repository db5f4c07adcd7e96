/*
 * Checks how the data folder's path is derived and how the small text files in it are created,
 * read and consumed. The path tests touch no disk, while the fixture gives each test a temporary
 * folder that is removed afterwards. Several tests compare raw bytes, because line ends and an
 * empty file are part of the format.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/common/Error.h"
#include "core/common/TextFile.h"
#include "core/shell/DataFolder.h"
#include "core/shell/Workspace.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {
namespace fs = std::filesystem;

TEST(DataFolder, ResolvesDbUnderCurrentDirectoryAndCollapsesDbDb) {
  // The results fit appending DB and then merging repeated DB parts: /srv/DB/DB/x becomes
  // /srv/DB/DB/x/DB and then /srv/DB/x/DB.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/home/ana/kalvix", "/home/ana/kalvix/DB"},
      {"/home/ana/kalvix/DB", "/home/ana/kalvix/DB"},
      {"/srv/DB/DB/x", "/srv/DB/x/DB"},
      {"/", "/DB"},
  };
  for (const auto& [cwd, expected] : cases) EXPECT_EQ(DataFolder::resolve(cwd).string(), expected) << cwd;
  // Joining std::filesystem paths with an absolute right side would discard the folder, so the
  // leading slash must not reach that join.
  EXPECT_EQ(DataFolder("/d").file("/EFD/EFD_C100.efd").string(), "/d/EFD/EFD_C100.efd");
}

class WorkspaceFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test::makeTempDir("kalvix-ws");
    folder = DataFolder(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string bytes(const char* name) { return readFileBytes(folder.file(name)); }

  fs::path dir;
  DataFolder folder{""};
};

TEST_F(WorkspaceFiles, InitialDirWrittenOnceWithSevenCrLfLines) {
  EXPECT_TRUE(ensureInitialDirFile(folder));
  const auto lines = readLinesWin1252(folder.file(DataFolder::kInitialDir));
  ASSERT_EQ(lines.size(), 7u);
  for (const auto& line : lines) EXPECT_EQ(line, defaultStartFolder().string());
  EXPECT_NE(bytes(DataFolder::kInitialDir).find("\r\n"), std::string::npos);
  // The file now exists, so the second call writes nothing and says so.
  EXPECT_FALSE(ensureInitialDirFile(folder));
}

TEST_F(WorkspaceFiles, FoldersFileCreatesEveryLevelThenIsDeleted) {
  writeLinesWin1252(folder.file(DataFolder::kFoldersDir), {"a/b/c", (dir / "abs/x").string()});
  EXPECT_TRUE(processFoldersFile(folder));
  EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
  EXPECT_TRUE(fs::is_directory(dir / "abs/x"));
  EXPECT_FALSE(fs::exists(folder.file(DataFolder::kFoldersDir)));
  EXPECT_FALSE(processFoldersFile(folder));
}

// Lines are processed in order without rollback: folders made before the empty line remain, and
// the file is deleted only after complete success.
TEST_F(WorkspaceFiles, EmptyLineInFoldersFileStopsThereAndKeepsTheFile) {
  writeLinesWin1252(folder.file(DataFolder::kFoldersDir), {"first", "", "second"});
  EXPECT_THROW(processFoldersFile(folder), KalvixError);
  EXPECT_TRUE(fs::is_directory(dir / "first"));
  EXPECT_FALSE(fs::exists(dir / "second"));
  EXPECT_TRUE(fs::exists(folder.file(DataFolder::kFoldersDir)));
}

TEST_F(WorkspaceFiles, ThemeAndShortcutsRoundTripInWin1252) {
  EXPECT_EQ(readVisualLayout(folder), "Classic");
  writeVisualLayout(folder, "Dark");
  EXPECT_EQ(readVisualLayout(folder), "Dark");
  EXPECT_EQ(bytes(DataFolder::kConfDb), "[Visual]\r\nLayout=Dark\r\n\r\n");

  EXPECT_TRUE(readShortcuts(folder).empty());
  writeShortcuts(folder, {"actImportEFD", "actConsultar"});
  EXPECT_EQ(readShortcuts(folder), (std::vector<std::string>{"actImportEFD", "actConsultar"}));
  // An empty list still writes the file, with no line end in it.
  writeShortcuts(folder, {});
  EXPECT_EQ(bytes(DataFolder::kShortcuts), "");
}

}  // namespace
}  // namespace kalvix
