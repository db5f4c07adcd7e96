#pragma once
// What the SPED import tests share: an observer that keeps everything the
// import showed, the fixture folder, and small query helpers.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/common/ImportEvents.h"
#include "core/db/Session.h"
#include "core/import/sped/SpedImport.h"
#include "tests/support/RecordingEvents.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix::test {

using RecordingObserver = RecordingEvents;

inline std::filesystem::path spedFixture(const std::string& name) {
  return std::filesystem::path(KALVIX_SOURCE_DIR) / "tests" / "data" / "sped" / name;
}

// Values of one query as text (NULL as "<null>"), row by row.
inline std::vector<std::vector<std::string>> select(Session& session, const std::string& sql) {
  std::vector<std::vector<std::string>> out;
  for (const auto& row : session.query(sql).rows) {
    std::vector<std::string> values;
    for (const auto& v : row) values.push_back(v ? *v : "<null>");
    out.push_back(std::move(values));
  }
  return out;
}

inline long long count(Session& session, const std::string& table) {
  return std::stoll(session.scalar("select count(*) from " + table).value_or("0"));
}

// Lines joined with CR LF, as SPED files come.
inline std::string crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

// A fresh data folder and an observer for the imports of one layout. Loads
// test for open transactions every millisecond, not every five seconds.
template <SpedLayout Layout>
class SpedImportTest : public ::testing::Test {
 protected:
  // Answers Yes to the stored-batch question unless `options` says otherwise.
  static SpedImportOptions answeredYes() {
    SpedImportOptions options;
    options.clearStoredBatch = true;
    return options;
  }
  ImportOutcome import(const std::vector<std::filesystem::path>& files, RecordingObserver& seen,
                       SpedImportOptions options = answeredYes(), std::stop_token stop = {}) {
    return importSped(data.module(), Layout, files, seen, options, stop);
  }
  Session& session() { return data.session(); }

  TestDataFolder data;
  RecordingObserver observer;
};

}  // namespace kalvix::test
