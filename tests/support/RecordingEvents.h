#pragma once
// An import event sink that keeps everything an import posted, for
// assertions; it can also stop the import itself when an event arrives
// (after the Nth progress report, at a row), to test stops mid-job.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/common/ImportEvents.h"

namespace kalvix::test {

class RecordingEvents : public ImportEventSink {
 public:
  void post(const ImportEvent& event) override {
    std::lock_guard lock(mutex_);
    events.push_back(event);
    std::visit([this](const auto& e) { take(e); }, event);
    if (stopWhen && stopWhen(event)) stopSource.request_stop();
  }

  // The token a job is given to be stopped by stopWhen (or stopAfterProgress).
  std::stop_token stopToken() const { return stopSource.get_token(); }
  void stopAfterProgress(int reports) {
    stopWhen = [this, reports](const ImportEvent& e) {
      return std::holds_alternative<ImportProgress>(e) && progressCalls >= reports;
    };
  }

  bool hasRow(const std::string& letter, const std::string& acao) const {
    for (const auto& r : rows)
      if (r.letter() == letter && r.acao == acao) return true;
    return false;
  }
  bool hasRow(const std::string& letter, const std::string& acao, const std::string& status) const {
    for (const auto& r : rows)
      if (r.letter() == letter && r.acao == acao && r.status == status) return true;
    return false;
  }
  int count(const std::string& letter) const { return countRows(letter); }
  int countRows(const std::string& letter) const {
    int n = 0;
    for (const auto& r : rows) n += r.letter() == letter;
    return n;
  }
  std::string label(ImportLabel l) const {
    const auto it = labels.find(l);
    return it == labels.end() ? std::string() : it->second;
  }

  std::vector<ImportEvent> events;  // everything, in order
  std::vector<StatusRow> rows;      // the grid as the events left it
  std::map<ImportLabel, std::string> labels;
  std::vector<std::string> labelHistory;
  std::map<ImportButton, std::string> buttons;  // caption when enabled, empty when not
  std::string duplicatesButton;                 // caption of the last DuplicatesFound
  std::vector<std::pair<std::string, std::string>> messages;  // caption, text
  bool animation = false;
  int progressCalls = 0;
  std::uint64_t lastProgress = 0;
  std::optional<ImportOutcome> outcome;  // from Finished
  int finishedCount = 0;

  std::stop_source stopSource;
  std::function<bool(const ImportEvent&)> stopWhen;

 private:
  void take(const event::RowAdded& e) {
    if (rows.size() <= static_cast<std::size_t>(e.index)) rows.resize(static_cast<std::size_t>(e.index) + 1);
    rows[static_cast<std::size_t>(e.index)] = e.row;
  }
  void take(const event::RowChanged& e) {
    if (e.index >= 0 && static_cast<std::size_t>(e.index) < rows.size())
      rows[static_cast<std::size_t>(e.index)] = e.row;
  }
  void take(const event::LabelChanged& e) {
    labels[e.label] = e.text;
    labelHistory.push_back(e.text);
  }
  void take(const event::ButtonChanged& e) { buttons[e.button] = e.enabled ? e.caption : std::string(); }
  void take(const event::PhaseChanged& e) { animation = e.running; }
  void take(const ImportProgress& e) {
    ++progressCalls;
    lastProgress = e.done;
  }
  void take(const event::DuplicatesFound& e) { duplicatesButton = e.caption; }
  void take(const event::Message& e) { messages.emplace_back(e.caption, e.text); }
  void take(const event::Finished& e) {
    outcome = e.outcome;
    ++finishedCount;
  }

  std::mutex mutex_;
};

// The error of an outcome as the user reads it; empty when there is none.
inline std::string errorText(const ImportOutcome& outcome) {
  return outcome.error ? describe(*outcome.error) : std::string();
}

}  // namespace kalvix::test
