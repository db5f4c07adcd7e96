#pragma once
// The terminal as seen by the XML imports. They rewrite a block's row as
// the block moves on (TerminalObserver prints it again in its final state)
// and say "Processando." after every block, which the rows already tell.

#include <string>
#include <vector>

#include "cli/TerminalObserver.h"

namespace kalvix::cli {

class XmlImportObserver : public ImportObserver {
 public:
  // `dedupeHint`: what to tell the user when duplicates were found.
  XmlImportObserver(TerminalObserver& inner, std::string dedupeHint)
      : inner_(inner), dedupeHint_(std::move(dedupeHint)) {}

  int insertRow(const StatusRow& row) override {
    index_.push_back(inner_.insertRow(row));
    return static_cast<int>(index_.size()) - 1;
  }
  void setCell(int row, StatusColumn column, const std::string& text) override {
    if (row < 0 || row >= static_cast<int>(index_.size())) return;
    inner_.setCell(index_[static_cast<std::size_t>(row)], column, text);
  }
  void setLabel(ImportLabel label, const std::string& text, bool visible) override {
    if (text == "Processando.") return;
    inner_.setLabel(label, text, visible);
  }
  void setButton(ImportButton button, bool enabled, const std::string& caption) override {
    if (button == ImportButton::Duplicados && enabled) inner_.showMessage(dedupeHint_, "");
  }
  bool askYesNo(const std::string& text, const std::string& caption) override {
    return inner_.askYesNo(text, caption);
  }
  void showMessage(const std::string& text, const std::string& caption) override {
    inner_.showMessage(text, caption);
  }
  void setAnimation(bool running) override {}
  void progress(const ImportProgress& p) override { inner_.progress(p); }

 private:
  TerminalObserver& inner_;
  std::string dedupeHint_;
  std::vector<int> index_;
};

}  // namespace kalvix::cli
