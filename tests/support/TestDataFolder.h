#pragma once
// A data folder of its own for one test, with a real embedded database
// built from the product schema. The schema is built once per test program
// into a template folder and copied for each test, which keeps tests fast.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "core/common/MessageSink.h"
#include "core/app/DataModule.h"
#include "core/shell/DataFolder.h"

namespace kalvix::test {

class TestDataFolder {
 public:
  TestDataFolder();
  // The data folder as `root`/DB (a folder the caller made, for instance on
  // a small disk of its own); `root` itself is emptied, not removed.
  explicit TestDataFolder(const std::filesystem::path& root);
  ~TestDataFolder();

  const DataFolder& folder() const { return folder_; }
  const std::filesystem::path& dir() const { return folder_.dirSYS(); }
  // Opens the data module on first use (the one attachment of this test).
  DataModule& module();
  Session& session() { return module().session(); }
  RecordingMessages& messages() { return messages_; }
  void closeModule() { module_.reset(); }
  // How many attachments the loads use ("confDB.ini" [Carga] Conexoes);
  // an open module is closed so that the next use reads it.
  void setLoadAttachments(int attachments);

  // Writes a text file (bytes as given) under the test folder.
  std::filesystem::path writeFile(const std::string& name, const std::string& bytes) const;

 private:
  std::filesystem::path root_;
  bool ownsRoot_ = true;
  DataFolder folder_;
  RecordingMessages messages_;
  std::unique_ptr<DataModule> module_;
};

// A unique temporary folder that is removed by the caller.
std::filesystem::path makeTempDir(const std::string& prefix);

// A small disk of its own (a tmpfs of `megabytes`) mounted on a new folder,
// for tests of a full disk; unmounted and removed on destruction. Needs
// root: mounted() is false elsewhere.
class SmallDisk {
 public:
  explicit SmallDisk(int megabytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  const std::filesystem::path& dir() const { return dir_; }
  // Fills the disk with a file until no byte is left.
  void fill() const;

 private:
  std::filesystem::path dir_;
  bool mounted_ = false;
};

// Bytes the files under `dir` take.
std::uintmax_t bytesUnder(const std::filesystem::path& dir);

}  // namespace kalvix::test
