#include "tests/support/TestDataFolder.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>

#include "core/shell/Installation.h"

namespace kalvix::test {
namespace fs = std::filesystem;

namespace {

std::atomic<int> counter{0};

// Built by the build (see tests/CMakeLists.txt); completed here if a
// folder of it is missing, which is cheap.
const DataFolder& sharedTemplate() {
  static const DataFolder folder = [] {
    DataFolder f{fs::path(KALVIX_TEST_TEMPLATE)};
    if (!fs::exists(f.database())) prepareDataFolder(f);
    // The engine reads its root lazily (messages, modules): point it at the
    // template, which outlives every test folder of this process.
    setenv("FIREBIRD", f.firebirdRoot().c_str(), 0);
    return f;
  }();
  return folder;
}

}  // namespace

fs::path makeTempDir(const std::string& prefix) {
  const fs::path dir = fs::temp_directory_path() /
                       (prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

TestDataFolder::TestDataFolder() : root_(makeTempDir("kalvix-test")), folder_(root_ / "DB") {
  fs::copy(sharedTemplate().dirSYS(), folder_.dirSYS(),
           fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

TestDataFolder::~TestDataFolder() {
  module_.reset();
  std::error_code ec;
  fs::remove_all(root_, ec);
}

DataModule& TestDataFolder::module() {
  if (!module_) module_ = DataModule::open(folder_, messages_);
  return *module_;
}

fs::path TestDataFolder::writeFile(const std::string& name, const std::string& bytes) const {
  const fs::path path = root_ / name;
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return path;
}

}  // namespace kalvix::test
