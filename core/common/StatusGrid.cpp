#include "core/common/StatusGrid.h"

namespace kalvix {

int StatusGrid::InsertGrid(const std::string& tipo, const std::string& acao,
                           const std::string& status, const std::string& mensagem) {
  StatusRow row{tipo, acao, status, mensagem};
  const int shown = observer_.insertRow(row);
  std::lock_guard lock(mutex_);
  rows_.push_back(std::move(row));
  observerIndex_.push_back(shown);
  return static_cast<int>(rows_.size()) - 1;
}

void StatusGrid::setAcao(int row, const std::string& text) {
  int shown = -1;
  {
    std::lock_guard lock(mutex_);
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    rows_[row].acao = text;
    shown = observerIndex_[row];
  }
  observer_.setCell(shown, StatusColumn::Acao, text);
}

std::string StatusGrid::StatusProcessamento(bool& success) const {
  success = succeeded();
  return success ? kVerdictSuccess : kVerdictWithErrors;
}

bool StatusGrid::succeeded() const {
  std::lock_guard lock(mutex_);
  for (const auto& row : rows_)
    if (!row.mensagem.empty()) return false;
  return true;
}

std::vector<StatusRow> StatusGrid::rows() const {
  std::lock_guard lock(mutex_);
  return rows_;
}

}  // namespace kalvix
