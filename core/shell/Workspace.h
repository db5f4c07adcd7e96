#pragma once
// The small workspace files of the data folder: last folders per import
// kind, the one-shot folder list, the theme setting and the toolbar
// shortcuts. All CR LF text in WIN1252.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/shell/DataFolder.h"

namespace kalvix {

// Import kinds, by line of "InitialDir.conf".
enum class ImportKind : int {
  Sintegra = 0,
  Efd = 1,
  Ecd = 2,
  Epc = 3,
  Unused = 4,
  Nfe = 5,
  Ecf = 6,
};
inline constexpr int kImportKinds = 7;

// The folder a file dialog starts in when nothing better is known.
std::filesystem::path defaultStartFolder();

// Writes "InitialDir.conf" with seven default lines when it is absent.
// Returns true when it wrote the file.
bool ensureInitialDirFile(const DataFolder& folder);

// Creates every folder listed in "FOLDERS.DIR" (relative lines are taken
// under the data folder), then deletes the file. An empty line stops the
// processing there, leaves the file in place and throws KalvixError.
// Returns false when there was no file.
bool processFoldersFile(const DataFolder& folder);

// A minimal INI file: sections of key=value lines, order kept.
class IniFile {
 public:
  static IniFile load(const std::filesystem::path& file);  // empty when absent
  std::optional<std::string> get(const std::string& section, const std::string& key) const;
  std::string get(const std::string& section, const std::string& key,
                  const std::string& fallback) const;
  void set(const std::string& section, const std::string& key, const std::string& value);
  // Removes a key (nothing when absent).
  void remove(const std::string& section, const std::string& key);
  // Replaces the file. A file that holds a password (section Database, key
  // Password) is written readable and writable by its owner only, from its
  // first byte on; any other keeps the permissions the old file had.
  void save(const std::filesystem::path& file) const;
  bool holdsPassword() const;

 private:
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> sections_;
};

// A "confDB.ini" holding a password must be readable by its owner only.
// When group or others may read it, the permissions are narrowed to the
// owner; returns what to tell the user (that it was fixed, or that it could
// not be and what to do), nothing when the file is fine.
std::optional<std::string> keepConfDbPrivate(const DataFolder& folder);

// "confDB.ini" section Visual, key Layout: "Classic" (the default) or "Dark".
std::string readVisualLayout(const DataFolder& folder);
void writeVisualLayout(const DataFolder& folder, const std::string& layout);

// "confDB.ini" section Carga, key Conexoes: how many attachments the bulk
// loads of one data folder use at once (1 loads one table after another).
// Absent, or anything but a whole number from 1 up: the number of cores the
// program may use. Never more than kMaxLoadAttachments.
inline constexpr int kMaxLoadAttachments = 64;
int readLoadAttachments(const DataFolder& folder);

// "shortcut.conf": action names in toolbar order.
std::vector<std::string> readShortcuts(const DataFolder& folder);
void writeShortcuts(const DataFolder& folder, const std::vector<std::string>& actions);

}  // namespace kalvix
