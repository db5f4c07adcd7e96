/*
 * Stores each call in plain vectors that a test can search afterwards, and answers at once where a
 * user would be asked. Rows are added by insertRow and changed in place by setCell, so hasRow and
 * count see their latest text.
 */
#pragma once
// An import observer that keeps what the import showed, for assertions.

#include <string>
#include <vector>

#include "core/common/ImportObserver.h"

namespace kalvix::test {

class RecordingObserver : public ImportObserver {
 public:
  // The returned index is the row number that setCell expects.
  int insertRow(const StatusRow& row) override {
    rows.push_back(row);
    return static_cast<int>(rows.size()) - 1;
  }
  void setCell(int row, StatusColumn column, const std::string& text) override {
    // An unknown row is ignored, so a wrong number does not fail a test by itself.
    if (row < 0 || row >= static_cast<int>(rows.size())) return;
    StatusRow& r = rows[static_cast<std::size_t>(row)];
    switch (column) {
      case StatusColumn::Tipo:
        r.tipo = text;
        break;
      case StatusColumn::Acao:
        r.acao = text;
        break;
      case StatusColumn::Status:
        r.status = text;
        break;
      case StatusColumn::Mensagem:
        r.mensagem = text;
        break;
    }
  }
  void setLabel(ImportLabel label, const std::string& text, bool visible) override {
    labels.push_back(text);
  }
  void setButton(ImportButton button, bool enabled, const std::string& caption) override {
    // Disabling the button keeps the last caption.
    if (button == ImportButton::Duplicados && enabled) duplicatesButton = caption;
  }
  // Answers yes to every question, so no run waits for a user.
  bool askYesNo(const std::string&, const std::string&) override { return true; }
  void showMessage(const std::string& text, const std::string& caption) override {
    messages.push_back(text);
  }
  void setAnimation(bool) override {}

  bool hasRow(const std::string& tipo, const std::string& acao) const {
    for (const auto& row : rows)
      if (row.tipo == tipo && row.acao == acao) return true;
    return false;
  }
  int count(const std::string& tipo) const {
    int n = 0;
    for (const auto& row : rows) n += row.tipo == tipo;
    return n;
  }

  std::vector<StatusRow> rows;
  std::vector<std::string> labels;
  std::vector<std::string> messages;
  std::string duplicatesButton;
};

}  // namespace kalvix::test
