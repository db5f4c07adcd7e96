#pragma once
// The recent-queries list, stored in "TopConsultas.xml" as plain XML:
//
//   <TopConsultas>
//     <consulta layout="EFD" nome="Notas sem itens" path=""
//               datetime="2026-12-15T10:31:02.123"/>
//     ...
//   </TopConsultas>
//
// Entries are kept in ascending order of datetime (ISO 8601, local time,
// milliseconds); names are unique; at most 15 entries.

#include <filesystem>
#include <string>
#include <vector>

namespace kalvix {

struct RecentQuery {
  std::string layout;    // group code without "@", at most 60 characters
  std::string consulta;  // the query's name, at most 120 characters
  std::string path;      // kept for the file's shape; never filled
  std::string datetime;  // ISO 8601
};

inline constexpr std::size_t kMaxRecentQueries = 15;

std::vector<RecentQuery> loadRecentQueries(const std::filesystem::path& file);
void saveRecentQueries(const std::filesystem::path& file, const std::vector<RecentQuery>& entries);

// Applies one run to the list: drops the entry of the same name, appends the
// new one (unless the name is empty or the layout is "CONSULTA_AV"), keeps
// the newest 15. `now` is the ISO time of the run.
void recordRecentQuery(std::vector<RecentQuery>& entries, const std::string& layout,
                       const std::string& nome, const std::string& now);

// Names newest first, as the recent-queries grid shows them.
std::vector<std::string> recentNames(const std::vector<RecentQuery>& entries);

std::string isoNow();
// Cuts UTF-8 text to at most `count` characters.
std::string cutCharacters(const std::string& text, std::size_t count);

}  // namespace kalvix
