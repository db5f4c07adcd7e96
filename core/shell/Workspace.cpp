/*
 * Reads and writes the small settings files of a data folder: plain lists go through the WIN1252
 * line helpers, and "confDB.ini" through IniFile, which holds the parsed file in memory between
 * load and save. Changing one setting therefore takes a load, a set and a save, so that the other
 * sections are written back with it. Saving picks the permissions by content: once there is a
 * password, the file belongs to its owner alone. Nothing is cached between calls, so each reader
 * sees the file as it stands on disk.
 */
#include "core/shell/Workspace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "core/common/Cores.h"
#include "core/common/DiskSpace.h"
#include "core/common/Encoding.h"
#include "core/common/Error.h"
#include "core/common/TextFile.h"

namespace kalvix {
namespace fs = std::filesystem;

fs::path defaultStartFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  return "/";
}

bool ensureInitialDirFile(const DataFolder& folder) {
  const auto file = folder.file(DataFolder::kInitialDir);
  if (fs::exists(file)) return false;
  writeLinesWin1252(file, std::vector<std::string>(kImportKinds, defaultStartFolder().string()));
  return true;
}

bool processFoldersFile(const DataFolder& folder) {
  const auto file = folder.file(DataFolder::kFoldersDir);
  if (!fs::exists(file)) return false;
  for (const auto& line : readLinesWin1252(file)) {
    // Folders made for the lines before this one stay, and so does the file. A later call walks
    // the same lines again, which does no harm because create_directories accepts folders that
    // already exist.
    if (line.empty())
      throw KalvixError(ErrorKind::Input, "Erro create Form. Entre em contato com o Fabricante!",
                        {file.string()});
    fs::path target(line);
    if (target.is_relative()) target = folder.dirSYS() / target;
    fs::create_directories(target);
  }
  fs::remove(file);
  return true;
}

// Keys ahead of the first header belong to section "", which save writes back as "[]". Comment
// lines and lines without '=' are not kept, so a loaded and saved file comes out without them.
IniFile IniFile::load(const fs::path& file) {
  IniFile ini;
  if (!fs::exists(file)) return ini;
  std::string section;
  for (auto line : readLinesWin1252(file)) {
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    // The first '=' splits the line, so "Password=a=b" gives the value "a=b". Nothing is trimmed.
    // A key repeated in a section keeps its first place but takes the last value, because set
    // replaces it.
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    ini.set(section, line.substr(0, eq), line.substr(eq + 1));
  }
  return ini;
}

std::optional<std::string> IniFile::get(const std::string& section,
                                        const std::string& key) const {
  for (const auto& [name, entries] : sections_) {
    if (name != section) continue;
    for (const auto& [k, v] : entries)
      if (k == key) return v;
  }
  return std::nullopt;
}

std::string IniFile::get(const std::string& section, const std::string& key,
                         const std::string& fallback) const {
  return get(section, key).value_or(fallback);
}

void IniFile::set(const std::string& section, const std::string& key, const std::string& value) {
  for (auto& [name, entries] : sections_) {
    if (name != section) continue;
    for (auto& [k, v] : entries)
      if (k == key) {
        v = value;
        return;
      }
    entries.emplace_back(key, value);
    return;
  }
  sections_.push_back({section, {{key, value}}});
}

void IniFile::remove(const std::string& section, const std::string& key) {
  for (auto& [name, entries] : sections_)
    if (name == section)
      std::erase_if(entries, [&](const auto& entry) { return entry.first == key; });
}

bool IniFile::holdsPassword() const {
  const auto password = get("Database", "Password");
  return password && !password->empty();
}

namespace {

// Writes through a temporary file created with `mode` (so the bytes are
// never readable by more people than the final file allows) and a rename.
void writePrivately(const fs::path& file, const std::string& bytes, mode_t mode) {
  // The temporary file sits beside the target, hence normally on the same file system, which the
  // rename at the end needs.
  fs::path temp = file;
  temp += ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  // open narrows `mode` by the umask, and ignores it when a temporary file is already there;
  // fchmod settles the permissions in both cases before the first byte is written.
  bool written = fd >= 0 && ::fchmod(fd, mode) == 0;
  for (std::size_t done = 0; written && done < bytes.size();) {
    // write may take fewer bytes than asked for; `done` moves on by what it took and the loop
    // offers the rest.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) written = false;
    else done += static_cast<std::size_t>(n);
  }
  // Kept before close and remove can change errno, since it decides whether the user is told of a
  // full disk.
  const int error = errno;
  if (fd >= 0 && ::close(fd) != 0) written = false;
  std::error_code ec;
  if (!written) {
    fs::remove(temp, ec);
    if (error == ENOSPC || error == EDQUOT) throw diskFullError(file, "o arquivo " + file.filename().string());
    throw KalvixError(ErrorKind::Io, "Não foi possível gravar o arquivo.", {file.string()},
                      "Verifique o espaço em disco e a permissão de escrita da pasta.");
  }
  fs::rename(temp, file, ec);
  if (ec) throw KalvixError(ErrorKind::Io, "Não foi possível gravar o arquivo: " + ec.message(), {file.string()});
}

constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;

}  // namespace

void IniFile::save(const fs::path& file) const {
  std::string bytes;
  for (const auto& [name, entries] : sections_) {
    bytes += utf8ToWin1252("[" + name + "]") + "\r\n";
    for (const auto& [k, v] : entries) bytes += utf8ToWin1252(k + "=" + v) + "\r\n";
    bytes += "\r\n";
  }
  struct stat old{};
  // The password rule comes before the old permissions: a 0644 file becomes 0600 once it holds a
  // password. Without one, 07777 strips the file type from st_mode and the 0644 stays.
  if (holdsPassword())
    writePrivately(file, bytes, kOwnerOnly);
  else if (::stat(file.c_str(), &old) == 0)
    writePrivately(file, bytes, old.st_mode & 07777);
  else
    writeFileAtomically(file, bytes);
}

std::optional<std::string> keepConfDbPrivate(const DataFolder& folder) {
  const fs::path file = folder.file(DataFolder::kConfDb);
  struct stat info{};
  if (::stat(file.c_str(), &info) != 0 || (info.st_mode & (S_IRWXG | S_IRWXO)) == 0) return std::nullopt;
  try {
    if (!IniFile::load(file).holdsPassword()) return std::nullopt;
  } catch (const KalvixError&) {
    return std::nullopt;  // unreadable: opening the database says what is wrong
  }
  // Masking with the owner's bits can only take permissions away: 0644 becomes 0600 and 0440
  // becomes 0400. A user who does not own the file gets the second message instead.
  if (::chmod(file.c_str(), info.st_mode & S_IRWXU) == 0)
    return "O arquivo " + file.string() +
           " guarda a senha do banco de dados e podia ser lido por outros usuários; agora só o dono "
           "pode lê-lo.";
  return "O arquivo " + file.string() +
         " guarda a senha do banco de dados e pode ser lido por outros usuários. Peça ao dono do "
         "arquivo que o proteja (chmod 600) ou use a variável KALVIX_DB_PASSWORD em vez da senha no arquivo.";
}

std::string readVisualLayout(const DataFolder& folder) {
  return IniFile::load(folder.file(DataFolder::kConfDb)).get("Visual", "Layout", "Classic");
}

void writeVisualLayout(const DataFolder& folder, const std::string& layout) {
  const auto file = folder.file(DataFolder::kConfDb);
  auto ini = IniFile::load(file);
  ini.set("Visual", "Layout", layout);
  ini.save(file);
}

int readLoadAttachments(const DataFolder& folder) {
  std::string value = IniFile::load(folder.file(DataFolder::kConfDb)).get("Carga", "Conexoes", "");
  value.erase(0, value.find_first_not_of(" \t"));
  value.erase(value.find_last_not_of(" \t") + 1);
  int count = 0;
  // Four digits at most keep stoi in range, and the digit test keeps it from throwing. "8" gives 8
  // and "200" is capped at 64, while "0", "-2" and "12345" fall back to the cores.
  if (!value.empty() && value.size() <= 4 && value.find_first_not_of("0123456789") == std::string::npos)
    count = std::stoi(value);
  if (count < 1) count = usableCores();
  return std::min(count, kMaxLoadAttachments);
}

std::vector<std::string> readShortcuts(const DataFolder& folder) {
  const auto file = folder.file(DataFolder::kShortcuts);
  if (!fs::exists(file)) return {};
  std::vector<std::string> actions;
  for (auto& line : readLinesWin1252(file))
    if (!line.empty()) actions.push_back(std::move(line));
  return actions;
}

void writeShortcuts(const DataFolder& folder, const std::vector<std::string>& actions) {
  writeLinesWin1252(folder.file(DataFolder::kShortcuts), actions);
}

}  // namespace kalvix
