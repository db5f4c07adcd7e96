#pragma once
// The status rows of one import: kept here so the verdict can be worked out
// without asking the window, and mirrored to the observer as they change.

#include <mutex>
#include <string>
#include <vector>

#include "core/common/ImportObserver.h"

namespace kalvix {

inline constexpr const char* kVerdictSuccess = "Concluído com sucesso.";
inline constexpr const char* kVerdictWithErrors = "Concluído, mas com erros.";

class StatusGrid {
 public:
  explicit StatusGrid(ImportObserver& observer) : observer_(observer) {}

  // Adds a row; returns its index (the same index the observer returned).
  int InsertGrid(const std::string& tipo, const std::string& acao, const std::string& status,
                 const std::string& mensagem = {});
  void setAcao(int row, const std::string& text);

  // The verdict: success when no row carries a message.
  std::string StatusProcessamento(bool& success) const;
  bool succeeded() const;

  std::vector<StatusRow> rows() const;
  ImportObserver& observer() { return observer_; }

 private:
  ImportObserver& observer_;
  mutable std::mutex mutex_;
  std::vector<StatusRow> rows_;
  std::vector<int> observerIndex_;
};

}  // namespace kalvix
