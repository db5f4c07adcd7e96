#pragma once
// The desktop of the machine: opening a document with the program the user
// chose for its kind (xdg-open). Nothing is ever opened without a display
// (no DISPLAY nor WAYLAND_DISPLAY) or when CI is set, so that scripts,
// tests and build machines never start a spreadsheet program.

#include <filesystem>

namespace kalvix {

class Desktop {
 public:
  virtual ~Desktop() = default;

  // True when a document could be shown to a user here.
  virtual bool canOpenDocuments() const;
  // Hands the document to the desktop's program without waiting for it.
  // Returns false, and does nothing, when canOpenDocuments() is false or the
  // opener could not be started.
  virtual bool openDocument(const std::filesystem::path& document);

  // The desktop of this machine.
  static Desktop& system();
};

}  // namespace kalvix
