#pragma once
// The status rows of one import. The grid owns the rows and their indices:
// it posts every row it adds or changes to the import's event sink, so the
// verdict can be worked out here without asking the window.

#include <mutex>
#include <string>
#include <vector>

#include "core/common/ImportEvents.h"

namespace kalvix {

inline constexpr const char* kVerdictSuccess = "Concluído com sucesso.";
inline constexpr const char* kVerdictWithErrors = "Concluído, mas com erros.";

class StatusGrid {
 public:
  explicit StatusGrid(ImportEventSink& sink) : sink_(sink) {}

  // routine: InsertGrid. Adds a row; returns its 0-based index.
  int addRow(StatusKind kind, const std::string& acao, const std::string& status,
             const std::string& mensagem = {});
  void setRow(int row, StatusKind kind, const std::string& acao, const std::string& status,
              const std::string& mensagem);
  void setKind(int row, StatusKind kind);
  void setAcao(int row, const std::string& text);
  void setStatus(int row, const std::string& text);
  StatusRow row(int index) const;

  // routine: StatusProcessamento. Success when no row carries a message.
  std::string verdict(bool& success) const;
  bool succeeded() const;
  bool running() const;    // some row is still processing ("P")
  bool hasErrors() const;  // some row other than a notice ("I") carries a message

  std::vector<StatusRow> rows() const;
  ImportEventSink& sink() { return sink_; }

 private:
  template <typename Change>
  void change(int row, Change&& apply);

  ImportEventSink& sink_;
  mutable std::mutex mutex_;
  std::vector<StatusRow> rows_;
};

// What every stopped import shows last: the stop row, the animation off,
// the stop as the processing label and the import button enabled again
// (captioned `importCaption`); `outcome` becomes Stopped with `stop`.
void showStopped(StatusGrid& grid, ImportOutcome& outcome, const KalvixError& stop,
                 const std::string& importCaption = {});

}  // namespace kalvix
