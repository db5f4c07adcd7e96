#include "cli/TerminalObserver.h"

#include <algorithm>
#include <iostream>
#include <unistd.h>

namespace kalvix::cli {
namespace {
constexpr auto kRedrawEvery = std::chrono::milliseconds(200);
}  // namespace

int barCells(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return 0;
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
  err_ << "\r\033[K";
  progressShown_ = false;
}

TerminalObserver::~TerminalObserver() {
  std::lock_guard lock(mutex_);
  printChangedRows();
  clearProgressLine();
}

void TerminalObserver::printRow(const StatusRow& row) {
  out_ << prefix_ << "[" << row.tipo << "] " << row.acao;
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

int TerminalObserver::insertRow(const StatusRow& row) {
  std::lock_guard lock(mutex_);
  printChangedRows();
  clearProgressLine();
  rows_.push_back(row);
  printRow(row);
  return static_cast<int>(rows_.size()) - 1;
}

void TerminalObserver::setCell(int row, StatusColumn column, const std::string& text) {
  std::lock_guard lock(mutex_);
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  auto& r = rows_[row];
  switch (column) {
    case StatusColumn::Tipo: r.tipo = text; break;
    case StatusColumn::Acao: r.acao = text; break;
    case StatusColumn::Status: r.status = text; break;
    case StatusColumn::Mensagem: r.mensagem = text; break;
  }
  if (std::find(changedRows_.begin(), changedRows_.end(), row) == changedRows_.end())
    changedRows_.push_back(row);
}

void TerminalObserver::setLabel(ImportLabel label, const std::string& text, bool visible) {
  if (!visible || text.empty()) return;
  std::lock_guard lock(mutex_);
  clearProgressLine();
  switch (label) {
    case ImportLabel::Processamento: out_ << prefix_ << text << std::endl; break;
    case ImportLabel::Arquivos: out_ << prefix_ << text << std::endl; break;
    case ImportLabel::Periodo: out_ << prefix_ << "Período: " << text << std::endl; break;
    case ImportLabel::Blocos: out_ << prefix_ << text << std::endl; break;
  }
}

void TerminalObserver::setButton(ImportButton button, bool enabled, const std::string& caption) {
  if (button != ImportButton::Duplicados || !enabled) return;
  std::lock_guard lock(mutex_);
  clearProgressLine();
  out_ << prefix_ << (caption.empty() ? "Há importações duplicadas" : caption)
       << " (use 'kalvix dedupe')" << std::endl;
}

bool TerminalObserver::askYesNo(const std::string& text, const std::string& caption) {
  std::lock_guard lock(mutex_);
  clearProgressLine();
  if (presetAnswer_) {
    out_ << prefix_ << text << " " << (*presetAnswer_ ? "Sim" : "Não") << std::endl;
    return *presetAnswer_;
  }
  for (;;) {
    out_ << prefix_ << text << " [s/n] " << std::flush;
    std::string answer;
    if (!std::getline(in_, answer)) return false;
    if (answer == "s" || answer == "S" || answer == "sim" || answer == "y") return true;
    if (answer == "n" || answer == "N" || answer == "não" || answer == "nao") return false;
  }
}

void TerminalObserver::showMessage(const std::string& text, const std::string& caption) {
  std::lock_guard lock(mutex_);
  clearProgressLine();
  err_ << prefix_ << (caption.empty() ? "" : caption + ": ") << text << std::endl;
}

void TerminalObserver::progress(const ImportProgress& p) {
  if (!interactive_) return;
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  if (p.file != progressFile_) {
    progressFile_ = p.file;
    fileStart_ = now;
  }
  if (now - lastDraw_ < kRedrawEvery && (p.total == 0 || p.done < p.total)) return;
  lastDraw_ = now;
  const double seconds = std::chrono::duration<double>(now - fileStart_).count();
  const double rate = seconds > 0 ? p.done / seconds : 0;
  err_ << "\r\033[K" << prefix_;
  if (p.total > 0) {
    // The total is an estimate (lines counted ahead): more read than
    // estimated is a full bar, never a longer one.
    const std::uint64_t done = std::min(p.done, p.total);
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
