/*
 * Keeps the status rows of an import behind a mutex and reports each addition or change to the
 * event sink. A writer alters the rows inside the lock, copies the result and posts it once the
 * lock is released; readers get copies, so no reference into the rows leaves the grid. The verdict
 * is drawn from the message column, and a stopped import gets its closing row and outcome from a
 * separate function.
 */
#include "core/common/StatusGrid.h"

namespace kalvix {

int StatusGrid::addRow(StatusKind kind, const std::string& acao, const std::string& status,
                       const std::string& mensagem) {
  StatusRow row{kind, acao, status, mensagem};
  int index = 0;
  {
    std::lock_guard lock(mutex_);
    // Index and insertion share one lock, so two threads adding rows cannot get the same index.
    index = static_cast<int>(rows_.size());
    rows_.push_back(row);
  }
  // Posted outside the lock: the mutex is not recursive, and a sink reading the grid from post
  // would deadlock.
  sink_.post(event::RowAdded{index, std::move(row)});
  return index;
}

template <typename Change>
void StatusGrid::change(int row, Change&& apply) {
  StatusRow now;
  {
    std::lock_guard lock(mutex_);
    // An index outside the grid changes nothing and posts no event.
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    apply(rows_[static_cast<std::size_t>(row)]);
    now = rows_[static_cast<std::size_t>(row)];
  }
  sink_.post(event::RowChanged{row, std::move(now)});
}

void StatusGrid::setRow(int row, StatusKind kind, const std::string& acao, const std::string& status,
                        const std::string& mensagem) {
  change(row, [&](StatusRow& r) { r = StatusRow{kind, acao, status, mensagem}; });
}

void StatusGrid::setKind(int row, StatusKind kind) {
  change(row, [&](StatusRow& r) { r.kind = kind; });
}

void StatusGrid::setAcao(int row, const std::string& text) {
  change(row, [&](StatusRow& r) { r.acao = text; });
}

void StatusGrid::setStatus(int row, const std::string& text) {
  change(row, [&](StatusRow& r) { r.status = text; });
}

StatusRow StatusGrid::row(int index) const {
  std::lock_guard lock(mutex_);
  if (index < 0 || index >= static_cast<int>(rows_.size())) return {};
  return rows_[static_cast<std::size_t>(index)];
}

std::string StatusGrid::verdict(bool& success) const {
  success = succeeded();
  return success ? kVerdictSuccess : kVerdictWithErrors;
}

// A message of any kind of row counts here, even a notice's, unlike in hasErrors; an empty grid
// succeeds.
bool StatusGrid::succeeded() const {
  std::lock_guard lock(mutex_);
  for (const auto& row : rows_)
    if (!row.mensagem.empty()) return false;
  return true;
}

bool StatusGrid::running() const {
  std::lock_guard lock(mutex_);
  for (const auto& r : rows_)
    if (r.kind == StatusKind::Processing) return true;
  return false;
}

bool StatusGrid::hasErrors() const {
  std::lock_guard lock(mutex_);
  // A notice carries its short text as message; showing notices must not
  // change the outcome.
  for (const auto& r : rows_)
    if (r.kind != StatusKind::Information && !r.mensagem.empty()) return true;
  return false;
}

std::vector<StatusRow> StatusGrid::rows() const {
  std::lock_guard lock(mutex_);
  return rows_;
}

void showStopped(StatusGrid& grid, ImportOutcome& outcome, const KalvixError& stop,
                 const std::string& importCaption) {
  ImportEventSink& sink = grid.sink();
  // The text goes in the action column and the message stays empty, so this row does not make
  // succeeded() false; the outcome is set directly below.
  grid.addRow(StatusKind::Error, kStoppedMessage, "Interrompido");
  sink.setAnimation(false);
  outcome.status = OutcomeStatus::Stopped;
  outcome.error = stop;
  outcome.verdict = kStoppedMessage;
  sink.setLabel(ImportLabel::Processamento, outcome.verdict, true);
  sink.setButton(ImportButton::Importar, true, importCaption);
}

}  // namespace kalvix
