/*
 * Loads, updates and saves the list of recently run queries as XML. In memory the oldest entry
 * comes first: loading sorts by time, recording appends at the end and trims the front, and the
 * names for display are read backwards. The functions share no state, so a caller loads, records
 * and saves in that order and must itself keep other writers out meanwhile.
 */
#include "core/app/RecentQueries.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <pugixml.hpp>
#include <sstream>

#include "core/common/Error.h"
#include "core/common/TextFile.h"

namespace kalvix {

std::string cutCharacters(const std::string& text, std::size_t count) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted, so a cut falls on a
    // character's first byte. "ação" cut to 2 stops at the first byte of "ã" and returns the three
    // bytes of "aç".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars++ == count) return text.substr(0, i);
  }
  return text;
}

std::string isoNow() {
  const auto now = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
  char out[40];
  // Milliseconds are padded to three digits (7 becomes ".007"), which lets the times be ordered by
  // comparing them as text.
  std::snprintf(out, sizeof out, "%s.%03d", buffer, static_cast<int>(ms.count()));
  return out;
}

std::vector<RecentQuery> loadRecentQueries(const std::filesystem::path& file) {
  std::vector<RecentQuery> entries;
  if (!std::filesystem::exists(file)) return entries;
  pugi::xml_document doc;
  if (!doc.load_file(file.c_str())) return entries;  // unreadable: start a fresh list
  for (auto node : doc.child("TopConsultas").children("consulta"))
    entries.push_back({node.attribute("layout").as_string(), node.attribute("nome").as_string(),
                       node.attribute("path").as_string(), node.attribute("datetime").as_string()});
  // Entries with equal times keep their file order; one without a time sorts first and is
  // therefore the first to be trimmed.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.datetime < b.datetime; });
  return entries;
}

void saveRecentQueries(const std::filesystem::path& file, const std::vector<RecentQuery>& entries) {
  pugi::xml_document doc;
  auto root = doc.append_child("TopConsultas");
  for (const auto& e : entries) {
    auto node = root.append_child("consulta");
    node.append_attribute("layout") = e.layout.c_str();
    node.append_attribute("nome") = e.consulta.c_str();
    node.append_attribute("path") = e.path.c_str();
    node.append_attribute("datetime") = e.datetime.c_str();
  }
  std::ostringstream out;
  doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
  writeFileAtomically(file, out.str());
}

void recordRecentQuery(std::vector<RecentQuery>& entries, const std::string& layout,
                       const std::string& nome, const std::string& now) {
  const std::string name = cutCharacters(nome, 120);
  // Compared after the cut, so names that agree in their first 120 characters are one entry. A
  // "CONSULTA_AV" run still removes the old entry of its name although it adds none.
  std::erase_if(entries, [&](const RecentQuery& e) { return e.consulta == name; });
  if (!name.empty() && layout != "CONSULTA_AV")
    entries.push_back({cutCharacters(layout, 60), name, "", now});
  // With 16 entries this drops the first one, the oldest.
  if (entries.size() > kMaxRecentQueries)
    entries.erase(entries.begin(), entries.end() - kMaxRecentQueries);
}

std::vector<std::string> recentNames(const std::vector<RecentQuery>& entries) {
  std::vector<std::string> names;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) names.push_back(it->consulta);
  return names;
}

}  // namespace kalvix
