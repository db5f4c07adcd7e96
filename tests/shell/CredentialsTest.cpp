#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

#include "core/app/DataModule.h"
#include "core/shell/Workspace.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {
namespace fs = std::filesystem;

// Sets an environment variable for the life of the object.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedVariable() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

mode_t modeOf(const fs::path& file) {
  struct stat info{};
  ::stat(file.c_str(), &info);
  return info.st_mode & 0777;
}

TEST(Credentials, ServerPathsAreToldFromLocalFiles) {
  const std::pair<const char*, bool> cases[] = {
      {"servidor:/dados/UPDATE.FDB", true},
      {"10.0.0.5/3051:/dados/UPDATE.FDB", true},
      {"localhost/gds_db:C:\\dados\\UPDATE.FDB", true},
      {"inet://servidor:3051//dados/UPDATE.FDB", true},
      {"[::1]/3051:/dados/UPDATE.FDB", true},
      {"/home/ana/DB/UPDATE.FDB", false},
      {"DB/UPDATE.FDB", false},
      {"C:\\Kalvix\\DB\\UPDATE.FDB", false},
      {"/dados/a:b/UPDATE.FDB", false},
      {"./a:b/UPDATE.FDB", false},
  };
  for (const auto& [path, server] : cases) EXPECT_EQ(isServerDatabase(path), server) << path;
}

// The environment gives a server's user and password, over the file's; the
// embedded file keeps its user (SYSDBA) whatever the environment says.
TEST(Credentials, TheEnvironmentGivesTheServerCredentialsOnly) {
  test::TestDataFolder data;
  const fs::path conf = data.folder().file(DataFolder::kConfDb);
  ScopedVariable user(kUserVariable, "ANA");
  ScopedVariable password(kPasswordVariable, "s3gredo");
  {
    const auto embedded = connectionSettings(data.folder());
    EXPECT_EQ(embedded.user, "SYSDBA");
    EXPECT_EQ(embedded.password, "");
  }
  IniFile ini;
  ini.set("Database", "Path", "servidor/3051:/dados/UPDATE.FDB");
  ini.set("Database", "User", "BIA");
  ini.set("Database", "Password", "do-arquivo");
  ini.save(conf);
  auto server = connectionSettings(data.folder());
  EXPECT_EQ(server.user, "ANA");
  EXPECT_EQ(server.password, "s3gredo");
  EXPECT_EQ(server.hidePassword("senha s3gredo, s3gredo"), "senha ****, ****");
  {
    ScopedVariable noUser(kUserVariable, nullptr);
    ScopedVariable noPassword(kPasswordVariable, nullptr);
    server = connectionSettings(data.folder());
    EXPECT_EQ(server.user, "BIA");
    EXPECT_EQ(server.password, "do-arquivo");
  }
}

// A confDB.ini that holds a password is its owner's only: written so from
// its first byte (a theme change used to rewrite it through a new file with
// the default permissions, readable by every user), and one found readable
// by others is narrowed when the data folder opens, with a word to the
// user. Files without a password keep their permissions.
TEST(Credentials, AConfDbHoldingAPasswordIsReadableByItsOwnerOnly) {
  test::TestDataFolder data;
  data.closeModule();
  const fs::path conf = data.folder().file(DataFolder::kConfDb);
  const mode_t umaskWas = ::umask(022);

  writeVisualLayout(data.folder(), "Dark");
  EXPECT_EQ(modeOf(conf), 0644u);
  ::chmod(conf.c_str(), 0640);
  writeVisualLayout(data.folder(), "Classic");
  EXPECT_EQ(modeOf(conf), 0640u) << "a file without a password keeps its permissions";
  EXPECT_EQ(keepConfDbPrivate(data.folder()), std::nullopt);

  std::ofstream(conf, std::ios::app) << "[Database]\r\nPassword=s3gredo\r\n";
  ::chmod(conf.c_str(), 0644);
  writeVisualLayout(data.folder(), "Dark");
  EXPECT_EQ(modeOf(conf), 0600u);
  EXPECT_EQ(readVisualLayout(data.folder()), "Dark");
  EXPECT_EQ(IniFile::load(conf).get("Database", "Password"), "s3gredo");

  ::chmod(conf.c_str(), 0644);
  data.session();  // opening the data folder narrows it and says so
  EXPECT_EQ(modeOf(conf), 0600u);
  ASSERT_FALSE(data.messages().messages.empty());
  EXPECT_NE(data.messages().messages.front().find("agora só o dono"), std::string::npos);
  EXPECT_EQ(data.messages().messages.front().find("s3gredo"), std::string::npos);
  ::umask(umaskWas);
}

}  // namespace
}  // namespace kalvix
