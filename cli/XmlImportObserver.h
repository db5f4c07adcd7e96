#pragma once
// The terminal as seen by the XML imports. They rewrite a block's row as
// the block moves on (TerminalObserver prints it again in its final state)
// and say "Processando." after every block, which the rows already tell.

#include <string>
#include <variant>

#include "cli/TerminalObserver.h"

namespace kalvix::cli {

class XmlImportObserver : public ImportEventSink {
 public:
  // `dedupeHint`: what to tell the user when duplicates were found.
  XmlImportObserver(TerminalObserver& inner, std::string dedupeHint)
      : inner_(inner), dedupeHint_(std::move(dedupeHint)) {}

  void post(const ImportEvent& event) override {
    if (const auto* label = std::get_if<event::LabelChanged>(&event)) {
      if (label->text == "Processando.") return;
    } else if (std::holds_alternative<event::DuplicatesFound>(event)) {
      inner_.printMessage(dedupeHint_, "");
      return;
    }
    inner_.post(event);
  }

 private:
  TerminalObserver& inner_;
  std::string dedupeHint_;
};

}  // namespace kalvix::cli
