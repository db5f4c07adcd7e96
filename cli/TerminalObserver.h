#pragma once
// The terminal as the window of an import: status rows printed as they
// come, a progress line with the rate while a file is read (only on a
// terminal), messages on standard error. Questions are asked before a job
// starts (ask), never while it runs.

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/common/ImportEvents.h"

namespace kalvix::cli {

// Cells of the progress bar filled for `done` of `total` (0..kBarWidth,
// also when more was done than the estimated total).
inline constexpr int kBarWidth = 30;
int barCells(std::uint64_t done, std::uint64_t total);

class TerminalObserver : public ImportEventSink {
 public:
  // `presetAnswer`: the answer to every Yes/No question (from --yes/--no);
  // without it the question is asked on `in`. `prefix` marks the lines of
  // one import when two run side by side. The progress line is drawn only
  // when `err` is the process's standard error and that is a terminal;
  // elsewhere (a file, a pipe, a test) it would only be control codes.
  TerminalObserver(std::ostream& out, std::ostream& err, std::istream& in,
                   std::optional<bool> presetAnswer = std::nullopt, std::string prefix = {});
  ~TerminalObserver() override;

  void post(const ImportEvent& event) override;

  // A Yes/No question asked before a job starts.
  bool ask(const std::string& text);
  void printMessage(const std::string& text, const std::string& caption);

  const std::vector<StatusRow>& rows() const { return rows_; }

 private:
  void addRow(const event::RowAdded& added);
  void changeRow(const event::RowChanged& changed);
  void printLabel(const event::LabelChanged& label);
  void printDuplicates(const event::DuplicatesFound& found);
  void drawProgress(const ImportProgress& progress);
  void clearProgressLine();
  void printRow(const StatusRow& row);
  // Rows changed after they were printed (a file's line counter) are
  // printed again, in their final state, before the next row.
  void printChangedRows();

  std::ostream& out_;
  std::ostream& err_;
  std::istream& in_;
  std::optional<bool> presetAnswer_;
  std::string prefix_;
  std::mutex mutex_;
  std::vector<StatusRow> rows_;
  std::vector<int> changedRows_;
  bool progressShown_ = false;
  std::chrono::steady_clock::time_point lastDraw_{};
  std::chrono::steady_clock::time_point fileStart_{};
  std::string progressFile_;
  bool interactive_;  // standard error is a terminal: draw the progress line
};

}  // namespace kalvix::cli
