/*
 * Gives each test its own copy of a prepared database folder, along with temporary folders and
 * small disks. The template is completed at most once per process and then copied, so a test can
 * change its database without touching another's. The data module opens on first use and must be
 * closed before its files are removed or its settings rewritten.
 */
#include "tests/support/TestDataFolder.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "core/shell/Installation.h"
#include "core/shell/Workspace.h"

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

// The process id separates test programs running at once, and the counter separates folders within
// one. Removing the folder first clears what an earlier process with the same id may have left.
fs::path makeTempDir(const std::string& prefix) {
  const fs::path dir = fs::temp_directory_path() /
                       (prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// folder_ is built from root_, so root_ must stay declared before it.
TestDataFolder::TestDataFolder() : root_(makeTempDir("kalvix-test")), folder_(root_ / "DB") {
  fs::copy(sharedTemplate().dirSYS(), folder_.dirSYS(),
           fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

TestDataFolder::TestDataFolder(const fs::path& root) : root_(root), ownsRoot_(false), folder_(root / "DB") {
  fs::copy(sharedTemplate().dirSYS(), folder_.dirSYS(),
           fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// The module goes first, since it holds the database open. Errors go to ec because a destructor
// must not throw.
TestDataFolder::~TestDataFolder() {
  module_.reset();
  std::error_code ec;
  if (ownsRoot_) {
    fs::remove_all(root_, ec);
    return;
  }
  for (const auto& entry : fs::directory_iterator(root_, ec)) fs::remove_all(entry.path(), ec);
}

SmallDisk::SmallDisk(int megabytes) : dir_(makeTempDir("kalvix-disk")) {
  if (getuid() != 0) return;
  const std::string command = "mount -t tmpfs -o size=" + std::to_string(megabytes) + "m tmpfs '" +
                              dir_.string() + "' 2>/dev/null";
  mounted_ = std::system(command.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  // The lazy unmount (-l) succeeds even while files on the disk are open; the bare mount folder
  // can then be removed.
  if (mounted_) std::system(("umount -l '" + dir_.string() + "'").c_str());
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

// Blocks of 64 KiB are written until one fails. The error state is then cleared and single bytes,
// each flushed, take up the remainder, which is less than a block; 65536 tries are enough for
// that.
void SmallDisk::fill() const {
  std::ofstream out(dir_ / "filler", std::ios::binary);
  const std::string block(64 * 1024, 'x');
  while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
  }
  out.clear();
  for (int i = 0; i < 65536 && out.put('x'); ++i) out.flush();
}

std::uintmax_t bytesUnder(const fs::path& dir) {
  std::uintmax_t total = 0;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(dir, ec))
    if (entry.is_regular_file(ec) && !entry.is_symlink(ec)) total += entry.file_size(ec);
  return total;
}

DataModule& TestDataFolder::module() {
  if (!module_) module_ = DataModule::open(folder_, messages_);
  return *module_;
}

void TestDataFolder::setLoadAttachments(int attachments) {
  // The setting is read when a module opens, so an open one would keep the old number.
  module_.reset();
  const fs::path file = folder_.file(DataFolder::kConfDb);
  IniFile ini = IniFile::load(file);
  ini.set("Carga", "Conexoes", std::to_string(attachments));
  ini.save(file);
}

fs::path TestDataFolder::writeFile(const std::string& name, const std::string& bytes) const {
  const fs::path path = root_ / name;
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return path;
}

}  // namespace kalvix::test
