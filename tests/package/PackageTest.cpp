// The program as users get it: installed from this build tree into a
// staging folder and run from a folder far from the checkout, and the
// Debian package with its contents and declared dependencies.

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "core/common/TextFile.h"
#include "core/export/ModelSources.h"
#include "core/queries/QuerySource.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {
namespace fs = std::filesystem;

const fs::path kSource = KALVIX_SOURCE_DIR;
const fs::path kBuild = KALVIX_BUILD_DIR;

struct Shell {
  int code;
  std::string out;  // standard output and error together
};

std::string quoted(const fs::path& path) {
  std::string text = "'";
  for (char c : path.string()) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return text + "'";
}

Shell shell(const std::string& command) {
  FILE* pipe = popen(("(" + command + ") 2>&1 </dev/null").c_str(), "r");
  std::string out;
  char buffer[4096];
  while (std::size_t got = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// What the checkout gives the installation when it has it (the desktop's
// entry and icons come with the desktop).
struct Shipped {
  const char* source;     // in the checkout
  const char* installed;  // under the prefix
};
const std::vector<Shipped> kDesktopFiles = {
    {"gui/resources/kalvix-desktop.desktop", "share/applications/kalvix-desktop.desktop"},
    {"gui/resources/icons/kalvix.svg", "share/icons/hicolor/scalable/apps/kalvix.svg"},
    {"gui/resources/icons/kalvix.png", "share/icons/hicolor/256x256/apps/kalvix.png"},
};

// Paths every installation holds, relative to the prefix.
std::vector<std::string> expectedPaths() {
  std::vector<std::string> paths = {"bin/kalvix", "share/kalvix/catalogue/README.md", "lib/kalvix/libkalvix_udr.so"};
  for (const fs::path& query : querySourceFiles(kSource / "catalogue"))
    paths.push_back("share/kalvix/catalogue/" + query.lexically_relative(kSource / "catalogue").generic_string());
  if (KALVIX_HAS_DESKTOP) paths.push_back("bin/kalvix-desktop");
  for (const auto& file : kDesktopFiles)
    if (fs::exists(kSource / file.source)) paths.push_back(file.installed);
  return paths;
}

std::size_t shippedQueries() { return querySourceFiles(kSource / "catalogue").size(); }

class InstalledProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    stage = test::makeTempDir("kalvix-stage");
    far = test::makeTempDir("kalvix-far");
  }
  void TearDown() override {
    fs::remove_all(stage);
    fs::remove_all(far);
  }
  // The installed command line run in `far`: its data folder is far/DB.
  Shell kalvix(const std::string& args) {
    return shell("cd " + quoted(far) + " && " + quoted(stage / "usr/bin/kalvix") + " " + args);
  }

  fs::path stage, far;
};

TEST_F(InstalledProgram, RunsFromAnyFolderWithWhatItCarries) {
  const Shell install = shell("DESTDIR=" + quoted(stage) + " " + quoted(KALVIX_CMAKE) + " --install " +
                              quoted(kBuild) + " --prefix /usr");
  ASSERT_EQ(install.code, 0) << install.out;
  for (const auto& path : expectedPaths()) EXPECT_TRUE(fs::exists(stage / "usr" / path)) << path;

  // A new data folder: the full catalogue, the models and the engine root,
  // all from the installation.
  const Shell init = kalvix("db init --forced-writes false");
  ASSERT_EQ(init.code, 0) << init.out;
  EXPECT_NE(init.out.find("Catálogo de consultas: " + std::to_string(shippedQueries()) + " consultas."),
            std::string::npos)
      << init.out;
  for (const auto& model : productModels()) EXPECT_TRUE(fs::exists(far / "DB/Modelos" / model.file)) << model.file;
  EXPECT_TRUE(fs::exists(far / "DB/FB/libfbclient.so"));
  EXPECT_TRUE(fs::exists(far / "DB/FB/plugins"));
  // The staging reader's module, a real file where the engine looks for it.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(far / "DB/FB/udr/libkalvix_udr.so")));

  // An import and a query run.
  const Shell import = kalvix("import efd " + quoted(kSource / "tests/data/sped/efd_icms_ipi_exemplo.txt"));
  ASSERT_EQ(import.code, 0) << import.out;
  EXPECT_FALSE(fs::exists(far / "DB/kalvix.log")) << "the loads went through the staging reader";
  const Shell query = kalvix(
      "query run 'SPED Fiscal' 'Soma do analítico C190 × totais do documento C100' "
      "--param TOLERANCIA=0,05 --yes");
  ASSERT_EQ(query.code, 0) << query.out;
  bool workbook = false;
  for (const auto& entry : fs::directory_iterator(far / "DB/Exports"))
    workbook = workbook || entry.path().extension() == ".xlsx";
  EXPECT_TRUE(workbook) << query.out;

  // A newer installation brings one more query: it reaches the folder at
  // its next use, the imported data stays.
  const fs::path added = stage / "usr/share/kalvix/catalogue/efd/zz_nova.query";
  writeFileAtomically(added,
                      "[meta]\nLayout = @EFD\nConsulta = Consulta nova da versão seguinte\n"
                      "[sql1]\nSELECT COUNT(*) AS DOCUMENTOS FROM EFD_C100\n");
  const Shell next = kalvix("query run 'SPED Fiscal' 'Consulta nova da versão seguinte' --yes");
  EXPECT_EQ(next.code, 0) << next.out;
  EXPECT_NE(next.out.find("catálogo de consultas foi atualizado"), std::string::npos) << next.out;
  EXPECT_NE(next.out.find(std::to_string(shippedQueries() + 1) + " consultas"), std::string::npos) << next.out;
  const Shell rows = kalvix("sql 'select count(*) from EFD_C100'");
  EXPECT_EQ(rows.code, 0) << rows.out;
  EXPECT_EQ(rows.out.find("\n0\n"), std::string::npos) << "the imported rows are kept: " << rows.out;
}

TEST(DebianPackage, HoldsTheProgramsAndDeclaresTheirDependencies) {
  const fs::path out = test::makeTempDir("kalvix-deb");
  const Shell pack = shell("cd " + quoted(out) + " && " + quoted(KALVIX_CPACK) + " -G DEB --config " +
                           quoted(kBuild / "CPackConfig.cmake") + " -B " + quoted(out));
  ASSERT_EQ(pack.code, 0) << pack.out;
  fs::path deb;
  for (const auto& entry : fs::directory_iterator(out))
    if (entry.path().extension() == ".deb") deb = entry.path();
  ASSERT_FALSE(deb.empty()) << pack.out;
  EXPECT_TRUE(std::regex_match(deb.filename().string(), std::regex(R"(kalvix_[0-9][^_]*_amd64\.deb)")))
      << deb.filename();

  const Shell contents = shell("dpkg-deb -c " + quoted(deb));
  ASSERT_EQ(contents.code, 0) << contents.out;
  for (const auto& path : expectedPaths())
    EXPECT_NE(contents.out.find(" ./usr/" + path + "\n"), std::string::npos) << path;
  // Nothing of a data folder, nor anything outside /usr.
  EXPECT_EQ(contents.out.find("UPDATE.FDB"), std::string::npos);
  EXPECT_EQ(contents.out.find(" ./etc/"), std::string::npos);

  const Shell depends = shell("dpkg-deb -f " + quoted(deb) + " Depends");
  ASSERT_EQ(depends.code, 0) << depends.out;
  std::vector<std::string> needed = {"libfbclient2", "firebird3.0-server-core", "libpugixml1v5", "libzip4",
                                     "zlib1g", "libxlsxwriter", "libstdc++6", "libc6"};
  if (KALVIX_HAS_DESKTOP) needed.insert(needed.end(), {"libqt6widgets6", "qt6-translations-l10n"});
  for (const auto& package : needed) EXPECT_NE(depends.out.find(package), std::string::npos) << depends.out;
  const Shell name = shell("dpkg-deb -f " + quoted(deb) + " Package Architecture");
  EXPECT_EQ(name.out, "Package: kalvix\nArchitecture: amd64\n");
  fs::remove_all(out);
}

}  // namespace
}  // namespace kalvix
