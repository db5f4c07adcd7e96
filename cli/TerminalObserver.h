#pragma once
// The terminal as the window of an import: status rows printed as they
// come, a progress line with the rate while a file is read, questions
// answered on standard input (or by --yes / --no).

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/common/ImportObserver.h"

namespace kalvix::cli {

// Cells of the progress bar filled for `done` of `total` (0..kBarWidth,
// also when more was done than the estimated total).
inline constexpr int kBarWidth = 30;
int barCells(std::uint64_t done, std::uint64_t total);

class TerminalObserver : public ImportObserver {
 public:
  // `presetAnswer`: the answer to every Yes/No question (from --yes/--no);
  // without it the question is asked on `in`. `prefix` marks the lines of
  // one import when two run side by side. The progress line is drawn only
  // when `err` is the process's standard error and that is a terminal;
  // elsewhere (a file, a pipe, a test) it would only be control codes.
  TerminalObserver(std::ostream& out, std::ostream& err, std::istream& in,
                   std::optional<bool> presetAnswer = std::nullopt, std::string prefix = {});

  int insertRow(const StatusRow& row) override;
  void setCell(int row, StatusColumn column, const std::string& text) override;
  void setLabel(ImportLabel label, const std::string& text, bool visible) override;
  void setButton(ImportButton button, bool enabled, const std::string& caption) override;
  bool askYesNo(const std::string& text, const std::string& caption) override;
  void showMessage(const std::string& text, const std::string& caption) override;
  void setAnimation(bool running) override {}
  void progress(const ImportProgress& progress) override;

  ~TerminalObserver() override;

  const std::vector<StatusRow>& rows() const { return rows_; }

 private:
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
