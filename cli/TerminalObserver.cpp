/*
 * Turns the events of an import into terminal text. post hands each event to the handler for its
 * type; rows, labels and questions go to out_, messages and the progress line to err_. rows_ holds
 * the latest state of each row, while changedRows_ lists those whose printed text is out of date.
 * The progress line has no line break, so whatever prints next must clear it first. Handlers and
 * ask take mutex_, which is not recursive; printRow, printChangedRows and clearProgressLine expect
 * the caller to hold it.
 */
#include "cli/TerminalObserver.h"

#include <algorithm>
#include <iostream>
#include <type_traits>
#include <unistd.h>

namespace kalvix::cli {
namespace {
constexpr auto kRedrawEvery = std::chrono::milliseconds(200);
}  // namespace

int barCells(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return 0;
  // Rounds down: 50 of 200 is 0.25 of 30 cells, so 7. Capping done first makes 250 of 200 a share
  // of 1.0 and 30 cells.
  const double share = static_cast<double>(std::min(done, total)) / static_cast<double>(total);
  return std::clamp(static_cast<int>(kBarWidth * share), 0, kBarWidth);
}

TerminalObserver::TerminalObserver(std::ostream& out, std::ostream& err, std::istream& in,
                                   std::optional<bool> presetAnswer, std::string prefix)
    : out_(out),
      err_(err),
      in_(in),
      presetAnswer_(presetAnswer),
      prefix_(std::move(prefix)),
      interactive_(&err == &std::cerr && isatty(STDERR_FILENO) == 1) {}

void TerminalObserver::clearProgressLine() {
  if (!progressShown_) return;
  // Goes back to the first column and erases to the end of the line, since the progress line was
  // left without a line break.
  err_ << "\r\033[K";
  progressShown_ = false;
}

TerminalObserver::~TerminalObserver() {
  std::lock_guard lock(mutex_);
  // Changes that came after the last added row have no later row to trigger their printing, so
  // they would be lost without this.
  printChangedRows();
  clearProgressLine();
}

void TerminalObserver::printRow(const StatusRow& row) {
  out_ << prefix_ << "[" << statusLetter(row.kind) << "] " << row.acao;
  if (!row.status.empty()) out_ << " | " << row.status;
  if (!row.mensagem.empty()) out_ << " | " << row.mensagem;
  out_ << std::endl;
}

void TerminalObserver::printChangedRows() {
  if (changedRows_.empty()) return;
  clearProgressLine();
  for (int index : changedRows_) printRow(rows_[index]);
  changedRows_.clear();
}

void TerminalObserver::post(const ImportEvent& event) {
  std::visit(
      [this](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, event::RowAdded>) addRow(e);
        else if constexpr (std::is_same_v<E, event::RowChanged>) changeRow(e);
        else if constexpr (std::is_same_v<E, event::LabelChanged>) printLabel(e);
        else if constexpr (std::is_same_v<E, event::DuplicatesFound>) printDuplicates(e);
        else if constexpr (std::is_same_v<E, event::Message>) printMessage(e.text, e.caption);
        else if constexpr (std::is_same_v<E, ImportProgress>) drawProgress(e);
        // Buttons, the animation and the end of the job have no terminal form:
        // the command prints the outcome itself.
      },
      event);
}

void TerminalObserver::addRow(const event::RowAdded& added) {
  std::lock_guard lock(mutex_);
  printChangedRows();
  clearProgressLine();
  // A negative index stands for no row: it still prints the pending changes, but stores nothing.
  if (added.index < 0) return;
  const auto at = static_cast<std::size_t>(added.index);
  // Indexes may arrive with gaps; the skipped places hold default rows until their own event
  // comes.
  if (rows_.size() <= at) rows_.resize(at + 1);
  rows_[at] = added.row;
  printRow(added.row);
}

void TerminalObserver::changeRow(const event::RowChanged& changed) {
  std::lock_guard lock(mutex_);
  const int row = changed.index;
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  rows_[static_cast<std::size_t>(row)] = changed.row;
  // Each index is listed once, in the order of first change. A row changed a thousand times
  // between two additions is therefore printed once, with its last content.
  if (std::find(changedRows_.begin(), changedRows_.end(), row) == changedRows_.end())
    changedRows_.push_back(row);
}

void TerminalObserver::printLabel(const event::LabelChanged& label) {
  const std::string& text = label.text;
  if (!label.visible || text.empty()) return;
  std::lock_guard lock(mutex_);
  clearProgressLine();
  switch (label.label) {
    case ImportLabel::Processamento: out_ << prefix_ << text << std::endl; break;
    case ImportLabel::Arquivos: out_ << prefix_ << text << std::endl; break;
    case ImportLabel::Periodo: out_ << prefix_ << "Período: " << text << std::endl; break;
    case ImportLabel::Blocos: out_ << prefix_ << text << std::endl; break;
  }
}

void TerminalObserver::printDuplicates(const event::DuplicatesFound& found) {
  const std::string& caption = found.caption;
  std::lock_guard lock(mutex_);
  clearProgressLine();
  out_ << prefix_ << (caption.empty() ? "Há importações duplicadas" : caption)
       << " (use 'kalvix dedupe')" << std::endl;
}

bool TerminalObserver::ask(const std::string& text) {
  std::lock_guard lock(mutex_);
  clearProgressLine();
  if (presetAnswer_) {
    out_ << prefix_ << text << " " << (*presetAnswer_ ? "Sim" : "Não") << std::endl;
    return *presetAnswer_;
  }
  for (;;) {
    out_ << prefix_ << text << " [s/n] " << std::flush;
    std::string answer;
    // End of input or a read error counts as No; without this return the loop would ask forever.
    // Other unrecognised answers, an empty line included, repeat the question.
    if (!std::getline(in_, answer)) return false;
    if (answer == "s" || answer == "S" || answer == "sim" || answer == "y") return true;
    if (answer == "n" || answer == "N" || answer == "não" || answer == "nao") return false;
  }
}

void TerminalObserver::printMessage(const std::string& text, const std::string& caption) {
  std::lock_guard lock(mutex_);
  clearProgressLine();
  err_ << prefix_ << (caption.empty() ? "" : caption + ": ") << text << std::endl;
}

void TerminalObserver::drawProgress(const ImportProgress& p) {
  if (!interactive_) return;
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  // A new file restarts the clock, so the rate is that file's average and not the whole job's.
  if (p.file != progressFile_) {
    progressFile_ = p.file;
    fileStart_ = now;
  }
  // Draws at most once per 200 ms, except when a known total is reached. An event 50 ms after the
  // last draw is dropped at 900 of 1000 but drawn at 1000 of 1000, so the bar does not stay short
  // of full.
  if (now - lastDraw_ < kRedrawEvery && (p.total == 0 || p.done < p.total)) return;
  lastDraw_ = now;
  const double seconds = std::chrono::duration<double>(now - fileStart_).count();
  // The event that starts a file's clock has zero seconds behind it; it shows rate 0 instead of
  // dividing by zero.
  const double rate = seconds > 0 ? p.done / seconds : 0;
  err_ << "\r\033[K" << prefix_;
  if (p.total > 0) {
    // The total is an estimate (lines counted ahead): more read than
    // estimated is a full bar, never a longer one.
    const std::uint64_t done = std::min(p.done, p.total);
    // For 45 of 60 this is 22 cells, followed by 8 dots and "75%".
    const int filled = barCells(done, p.total);
    err_ << "[" << std::string(static_cast<std::size_t>(filled), '#')
         << std::string(static_cast<std::size_t>(kBarWidth - filled), '.') << "] " << (100 * done / p.total)
         << "% ";
  }
  err_ << p.done << " " << p.unit << " (" << static_cast<long long>(rate) << " " << p.unit << "/s)"
       << std::flush;
  progressShown_ = true;
}

}  // namespace kalvix::cli
