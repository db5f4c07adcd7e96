#pragma once
// A data folder of its own for one test, with a real embedded database
// built from the product schema. The schema is built once per test program
// into a template folder and copied for each test, which keeps tests fast.

#include <filesystem>
#include <memory>
#include <string>

#include "core/common/MessageSink.h"
#include "core/db/DataModule.h"
#include "core/shell/DataFolder.h"

namespace kalvix::test {

class TestDataFolder {
 public:
  TestDataFolder();
  ~TestDataFolder();

  const DataFolder& folder() const { return folder_; }
  const std::filesystem::path& dir() const { return folder_.dirSYS(); }
  // Opens the data module on first use (the one attachment of this test).
  DataModule& module();
  Session& session() { return module().session(); }
  RecordingMessages& messages() { return messages_; }
  void closeModule() { module_.reset(); }

  // Writes a text file (bytes as given) under the test folder.
  std::filesystem::path writeFile(const std::string& name, const std::string& bytes) const;

 private:
  std::filesystem::path root_;
  DataFolder folder_;
  RecordingMessages messages_;
  std::unique_ptr<DataModule> module_;
};

// A unique temporary folder that is removed by the caller.
std::filesystem::path makeTempDir(const std::string& prefix);

}  // namespace kalvix::test
