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

#include "core/common/ImportObserver.h"
#include "core/db/Session.h"
#include "core/import/sped/SpedImport.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix::test {

class RecordingObserver : public ImportObserver {
 public:
  explicit RecordingObserver(bool answer = true) : answer_(answer) {}

  int insertRow(const StatusRow& row) override {
    std::lock_guard lock(mutex_);
    rows.push_back(row);
    return static_cast<int>(rows.size()) - 1;
  }
  void setCell(int row, StatusColumn column, const std::string& text) override {
    std::lock_guard lock(mutex_);
    auto& r = rows.at(static_cast<std::size_t>(row));
    switch (column) {
      case StatusColumn::Tipo: r.tipo = text; break;
      case StatusColumn::Acao: r.acao = text; break;
      case StatusColumn::Status: r.status = text; break;
      case StatusColumn::Mensagem: r.mensagem = text; break;
    }
  }
  void setLabel(ImportLabel label, const std::string& text, bool visible) override {
    std::lock_guard lock(mutex_);
    labels[label] = text;
    labelHistory.push_back(text);
  }
  void setButton(ImportButton button, bool enabled, const std::string& caption) override {
    std::lock_guard lock(mutex_);
    buttons[button] = enabled ? caption : std::string();
  }
  bool askYesNo(const std::string& text, const std::string& caption) override {
    std::lock_guard lock(mutex_);
    questions.push_back(caption + ": " + text);
    return answer_;
  }
  void showMessage(const std::string& text, const std::string& caption) override {
    std::lock_guard lock(mutex_);
    messages.push_back({caption, text});
  }
  void setAnimation(bool running) override { animation = running; }
  void progress(const ImportProgress& p) override {
    std::lock_guard lock(mutex_);
    ++progressCalls;
    lastProgress = p.done;
  }

  bool hasRow(const std::string& tipo, const std::string& acao, const std::string& status) const {
    for (const auto& r : rows)
      if (r.tipo == tipo && r.acao == acao && r.status == status) return true;
    return false;
  }
  int countRows(const std::string& tipo) const {
    int n = 0;
    for (const auto& r : rows) n += r.tipo == tipo;
    return n;
  }
  std::string label(ImportLabel l) const {
    const auto it = labels.find(l);
    return it == labels.end() ? std::string() : it->second;
  }

  std::vector<StatusRow> rows;
  std::map<ImportLabel, std::string> labels;
  std::vector<std::string> labelHistory;
  std::map<ImportButton, std::string> buttons;
  std::vector<std::string> questions;
  std::vector<std::pair<std::string, std::string>> messages;  // caption, text
  bool animation = false;
  int progressCalls = 0;
  std::uint64_t lastProgress = 0;

 private:
  bool answer_;
  std::mutex mutex_;
};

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
  SpedImportResult import(const std::vector<std::filesystem::path>& files, RecordingObserver& seen,
                          SpedImportOptions options = {}) {
    options.loadWaitInterval = std::chrono::milliseconds(1);
    return importSped(data.module(), Layout, files, seen, options);
  }
  Session& session() { return data.session(); }

  TestDataFolder data;
  RecordingObserver observer;
};

}  // namespace kalvix::test
