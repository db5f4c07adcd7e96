#pragma once
// What an import tells the window (or terminal) that shows it: one-way
// events the worker posts and never waits on. Every event is a small value
// that can be copied to another thread (a window queues it to its UI
// thread); none asks for a reply. Questions are asked before a job starts
// and their answers travel in the job's request.

#include <cstdint>
#include <string>
#include <variant>

#include "core/common/ImportOutcome.h"
#include "core/common/StatusRow.h"

namespace kalvix {

// Labels of the import windows that workers write.
enum class ImportLabel { Processamento, Arquivos, Periodo, Blocos };

// Buttons of the import windows that workers enable or relabel.
enum class ImportButton { Importar };

// Progress of a long read: how far into the current input the worker is.
struct ImportProgress {
  std::string file;          // the input being read (UTF-8 path)
  std::uint64_t done = 0;    // lines, files or bytes done
  std::uint64_t total = 0;   // the same unit, 0 when unknown
  const char* unit = "linhas";  // a literal
};

namespace event {

// A row added at `index` (0-based, given by the import's status grid).
struct RowAdded {
  int index = 0;
  StatusRow row;
};
// The row at `index` now reads `row`.
struct RowChanged {
  int index = 0;
  StatusRow row;
};
struct LabelChanged {
  ImportLabel label = ImportLabel::Processamento;
  std::string text;
  bool visible = true;
};
struct ButtonChanged {
  ImportButton button = ImportButton::Importar;
  bool enabled = true;
  std::string caption;
};
// The animation of a running import starts or stops.
struct PhaseChanged {
  bool running = false;
};
// Documents or headers stored more than once: the window offers to remove
// them with a button of this caption.
struct DuplicatesFound {
  std::string caption;
};
// A message box: shown, never answered.
struct Message {
  std::string text;
  std::string caption;
};
// The last event of a job.
struct Finished {
  ImportOutcome outcome;
};

}  // namespace event

using ImportEvent = std::variant<event::RowAdded, event::RowChanged, event::LabelChanged,
                                 event::ButtonChanged, event::PhaseChanged, ImportProgress,
                                 event::DuplicatesFound, event::Message, event::Finished>;

// Where a job posts its events. `post` is called from the job's thread and
// must return at once (queue, print or record); it never blocks on a window.
class ImportEventSink {
 public:
  virtual ~ImportEventSink() = default;
  virtual void post(const ImportEvent& event) = 0;

  // Shorthands the importers use.
  void setLabel(ImportLabel label, const std::string& text, bool visible = true) {
    post(event::LabelChanged{label, text, visible});
  }
  void setButton(ImportButton button, bool enabled, const std::string& caption) {
    post(event::ButtonChanged{button, enabled, caption});
  }
  void setAnimation(bool running) { post(event::PhaseChanged{running}); }
  void progress(const ImportProgress& p) { post(p); }
  void duplicatesFound(const std::string& caption) { post(event::DuplicatesFound{caption}); }
  void showMessage(const std::string& text, const std::string& caption) {
    post(event::Message{text, caption});
  }
  void finished(const ImportOutcome& outcome) { post(event::Finished{outcome}); }
};

// A sink that drops everything: imports run from scripts, tests that look
// only at the outcome.
class DiscardingSink : public ImportEventSink {
 public:
  void post(const ImportEvent&) override {}
};

}  // namespace kalvix
