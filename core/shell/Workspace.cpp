#include "core/shell/Workspace.h"

#include <algorithm>
#include <cstdlib>

#include "core/common/Cores.h"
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

void IniFile::save(const fs::path& file) const {
  std::vector<std::string> lines;
  for (const auto& [name, entries] : sections_) {
    lines.push_back("[" + name + "]");
    for (const auto& [k, v] : entries) lines.push_back(k + "=" + v);
    lines.emplace_back();
  }
  writeLinesWin1252(file, lines);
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
