#pragma once
// The data folder ("dirSYS"): the one folder that holds the database, the
// client library, the workspace files, the staging folders and the exports.

#include <filesystem>
#include <string>
#include <string_view>

namespace kalvix {

class DataFolder {
 public:
  // The folder "DB" under the current directory; when the program is started
  // inside the data folder itself, "DB/DB" collapses to "DB".
  static std::filesystem::path resolve(const std::filesystem::path& currentDir);
  // The data folder of a program started from the desktop menu, which has
  // no meaningful current directory: "kalvix/DB" under the user's data
  // directory ($XDG_DATA_HOME, usually ~/.local/share).
  static std::filesystem::path userDefault();
  // The data folder the desktop opens: the one chosen in its settings, else
  // userDefault(). The choice lives outside every data folder, in
  // $XDG_CONFIG_HOME/kalvix/pasta-de-dados (usually ~/.config).
  static std::filesystem::path forDesktop();
  // Remembers the desktop's choice (an absolute folder); an empty path goes
  // back to userDefault(). Throws KalvixError(Io) when it cannot be saved.
  static void chooseForDesktop(const std::filesystem::path& dir);

  explicit DataFolder(std::filesystem::path dirSYS);

  const std::filesystem::path& dirSYS() const { return dir_; }
  // dirSYS joined with a relative name ("UPDATE.FDB", "EFD/EFD_C100.efd").
  std::filesystem::path file(std::string_view name) const;

  std::filesystem::path database() const { return file("UPDATE.FDB"); }
  std::filesystem::path firebirdRoot() const { return file("FB"); }
  std::filesystem::path clientLibrary() const { return file(kClientLibrary); }
  std::filesystem::path exports() const { return file("Exports"); }

  static constexpr const char* kClientLibrary = "FB/libfbclient.so";
  static constexpr const char* kInitialDir = "InitialDir.conf";
  static constexpr const char* kFoldersDir = "FOLDERS.DIR";
  static constexpr const char* kConfDb = "confDB.ini";
  static constexpr const char* kShortcuts = "shortcut.conf";
  static constexpr const char* kTopConsultas = "TopConsultas.xml";
  static constexpr const char* kSqlErro = "SQL-ERRO.TXT";
  static constexpr const char* kCatalogue = "consultas.cons";

 private:
  std::filesystem::path dir_;
};

}  // namespace kalvix
