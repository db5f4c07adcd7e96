/*
 * Keeps the rows of an import's status grid in memory and mirrors inserts and cell changes to an
 * observer. rows_ and shown_ grow together, so one index gives both a row's cells and the number
 * the observer knows it by. A single mutex guards both vectors and is never held while the
 * observer is called. The state queries look at the stored cells alone.
 */
#include "core/import/xml/common/XmlStatusGrid.h"

namespace kalvix::xml {

int XmlStatusGrid::InsertGrid(const std::string& tipo, const std::string& acao,
                              const std::string& status, const std::string& mensagem) {
  StatusRow row{tipo, acao, status, mensagem};
  // Called before the lock is taken: an observer that reads this grid from insertRow would
  // otherwise wait for a mutex its own thread holds.
  const int shown = observer_.insertRow(row);
  std::lock_guard lock(mutex_);
  rows_.push_back(std::move(row));
  shown_.push_back(shown);
  return static_cast<int>(rows_.size()) - 1;
}

void XmlStatusGrid::setCell(int row, StatusColumn column, const std::string& text) {
  int shown = -1;
  {
    std::lock_guard lock(mutex_);
    // An index outside the grid, such as -1, changes neither the stored rows nor the observer.
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    StatusRow& r = rows_[static_cast<std::size_t>(row)];
    switch (column) {
      case StatusColumn::Tipo: r.tipo = text; break;
      case StatusColumn::Acao: r.acao = text; break;
      case StatusColumn::Status: r.status = text; break;
      case StatusColumn::Mensagem: r.mensagem = text; break;
    }
    // Copied out under the lock, because an insert on another thread may reallocate shown_.
    shown = shown_[static_cast<std::size_t>(row)];
  }
  observer_.setCell(shown, column, text);
}

// Goes through setCell four times, so the lock is taken per cell and the observer gets four
// updates, the message last.
void XmlStatusGrid::setRow(int row, const std::string& tipo, const std::string& acao,
                           const std::string& status, const std::string& mensagem) {
  setCell(row, StatusColumn::Tipo, tipo);
  setCell(row, StatusColumn::Acao, acao);
  setCell(row, StatusColumn::Status, status);
  setCell(row, StatusColumn::Mensagem, mensagem);
}

std::string XmlStatusGrid::cell(int row, StatusColumn column) const {
  std::lock_guard lock(mutex_);
  if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
  const StatusRow& r = rows_[static_cast<std::size_t>(row)];
  switch (column) {
    case StatusColumn::Tipo: return r.tipo;
    case StatusColumn::Acao: return r.acao;
    case StatusColumn::Status: return r.status;
    case StatusColumn::Mensagem: return r.mensagem;
  }
  return {};
}

bool XmlStatusGrid::running() const {
  std::lock_guard lock(mutex_);
  for (const auto& r : rows_)
    if (r.tipo == "P") return true;
  return false;
}

bool XmlStatusGrid::hasErrors() const {
  std::lock_guard lock(mutex_);
  // A notice ("I") carries its short text as message; showing notices
  // must not change the outcome.
  for (const auto& r : rows_)
    if (r.tipo != "I" && !r.mensagem.empty()) return true;
  return false;
}

std::vector<StatusRow> XmlStatusGrid::rows() const {
  std::lock_guard lock(mutex_);
  return rows_;
}

}  // namespace kalvix::xml
