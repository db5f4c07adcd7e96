/*
 * Walks a folder tree and sorts the files it finds into two lists by the number of '|' pieces in
 * their first line. FileSearch recurses through searchFolder, which hands each entry with a
 * suitable name to Validar; that reads the first line, checks its start date against the month
 * range and records the path and its CNPJ count. Results add up in the members over successive
 * searches until clear() is called. An unreadable folder or file, or a stop, ends the whole walk
 * by exception.
 */
#include "core/import/sped/folder/FolderScan.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <tuple>

#include "core/common/Encoding.h"
#include "core/common/Error.h"
#include "core/common/Stop.h"

namespace kalvix {
namespace fs = std::filesystem;
namespace {

// Pieces of a header line split at every '|', the empty ones before the
// first and after the last '|' included.
constexpr std::size_t kEpcPieces = 16;
// Positions count from 0 with the empty piece before a leading '|' as 0, so in "|a|b|" the value
// "a" is piece 1.
constexpr std::size_t kEpcDatePiece = 6;
constexpr std::size_t kEpcCnpjPiece = 9;
constexpr std::size_t kEfdPieces = 17;
constexpr std::size_t kEfdDatePiece = 4;
constexpr std::size_t kEfdCnpjPiece = 7;

// A header line is short; a file without line breaks (not a SPED file) is
// not read further than this.
constexpr std::size_t kMaxFirstLine = 64 * 1024;

// Gives one piece more than there are bars: "|a|b|" yields "", "a", "b", "". The header check
// relies on this exact count.
std::vector<std::string> splitPieces(const std::string& line) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = line.find('|', start);
    pieces.push_back(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) return pieces;
    start = bar + 1;
  }
}

bool allDigits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

// Leap years come from the calendar type: month 2 gives 29 for 2024 and 28 for 2023.
int daysInMonth(int month, int year) {
  namespace ch = std::chrono;
  const ch::year_month_day_last last{ch::year(year) / ch::month(static_cast<unsigned>(month)) /
                                     ch::last};
  return static_cast<int>(unsigned(last.day()));
}

// DDMMYYYY as (year, month, day) when it is a real date.
bool parseSpedDate(const std::string& text, int& year, int& month, int& day) {
  // Exactly eight digits must be certain before the conversions below, since std::stoi throws on
  // text without a number and accepts signs and spaces.
  if (text.size() != 8 || !allDigits(text)) return false;
  day = std::stoi(text.substr(0, 2));
  month = std::stoi(text.substr(2, 2));
  year = std::stoi(text.substr(4, 4));
  if (month < 1 || month > 12 || year < 1) return false;
  return day >= 1 && day <= daysInMonth(month, year);
}

std::string firstLine(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw KalvixError(ErrorKind::Io, "Não foi possível abrir o arquivo.", {path.string()});
  std::string line;
  char c = 0;
  while (line.size() < kMaxFirstLine && in.get(c)) {
    // Stopping at '\r' as well keeps it out of the last piece in files with CRLF line ends.
    if (c == '\n' || c == '\r') break;
    line.push_back(c);
  }
  // Reaching the end of the file is no error here: an empty file returns an empty line, which
  // splits into one piece and matches no header.
  if (in.bad())
    throw KalvixError(ErrorKind::Io, "Não foi possível ler o arquivo.", {path.string()});
  return line;
}

// Rows keep the order in which each CNPJ was first met.
void countCnpj(std::vector<CnpjCount>& counts, const std::string& cnpj) {
  for (CnpjCount& row : counts) {
    if (row.CNPJ != cnpj) continue;
    ++row.QTD;
    return;
  }
  counts.push_back({cnpj, 1});
}

bool examined(const std::string& name) {
  return name.find(".txt") != std::string::npos || name.find('.') == std::string::npos;
}

}  // namespace

MonthYear parseMonthYear(const std::string& text) {
  // The length test comes first, so text[2] and substr(3) are in range for short input.
  const bool shaped = text.size() == 7 && text[2] == '/' && allDigits(text.substr(0, 2)) &&
                      allDigits(text.substr(3));
  if (shaped) {
    const MonthYear value{std::stoi(text.substr(0, 2)), std::stoi(text.substr(3))};
    if (value.month >= 1 && value.month <= 12 && value.year >= 1) return value;
  }
  throw KalvixError(ErrorKind::Input, "'" + text + "' não é um Mês/Ano válido.", {},
                    "Informe o mês no formato MM/AAAA, por exemplo 01/2024.");
}

std::string formatMonthYear(const MonthYear& month) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d/%04d", month.month, month.year);
  return text;
}

MonthYear currentMonth() {
  using namespace std::chrono;
  // The day is taken from the system clock in UTC, not in local time.
  const year_month_day today{floor<days>(system_clock::now())};
  return {static_cast<int>(unsigned(today.month())), static_cast<int>(today.year())};
}

bool readSpedHeader(const std::string& line, SpedHeader& header) {
  // Only the number of pieces decides the kind: 15 bars make Epc, 16 make Efd. Otherwise `header`
  // is left untouched.
  const std::vector<std::string> pieces = splitPieces(line);
  if (pieces.size() == kEpcPieces) {
    header = {SpedFileKind::Epc, pieces[kEpcDatePiece], pieces[kEpcCnpjPiece]};
    return true;
  }
  if (pieces.size() == kEfdPieces) {
    header = {SpedFileKind::Efd, pieces[kEfdDatePiece], pieces[kEfdCnpjPiece]};
    return true;
  }
  return false;
}

std::string formatCnpj(const std::string& cnpj) {
  // The range test is needed because substr throws when it starts past the end; "1234" becomes
  // "12.34./-".
  auto part = [&](std::size_t from, std::size_t count) {
    return from < cnpj.size() ? cnpj.substr(from, count) : std::string();
  };
  return part(0, 2) + "." + part(2, 3) + "." + part(5, 3) + "/" + part(8, 4) + "-" + part(12, 2);
}

void SpedFolderScan::clear() {
  filesEFD_.clear();
  filesEPC_.clear();
  cdsEFD_.clear();
  cdsEPC_.clear();
}

void SpedFolderScan::FileSearch(const fs::path& pathName, const std::string& fileName,
                                bool inDir) {
  throwIfStopped(stop_);
  std::set<fs::path> visited;
  searchFolder(pathName, inDir, visited);
}

void SpedFolderScan::searchFolder(const fs::path& pathName, bool inDir,
                                  std::set<fs::path>& visited) {
  // A link back to a folder above would otherwise be followed forever.
  std::error_code canonicalError;
  const fs::path real = fs::canonical(pathName, canonicalError);
  // The set holds resolved paths, so a folder reached again through a link is skipped. If
  // resolving fails, the listing below reports the error.
  if (!canonicalError && !visited.insert(real).second) return;
  if (folderListener_) folderListener_(pathName);

  // Sorted so that the files (and so the batch numbers) come in the same
  // order on every file system.
  std::vector<fs::directory_entry> entries;
  std::error_code error;
  for (fs::directory_iterator it(pathName, error), end; !error && it != end; it.increment(error)) {
    throwIfStopped(stop_);
    entries.push_back(*it);
  }
  if (error)
    throw KalvixError(ErrorKind::Io, "Não foi possível ler a pasta: " + error.message(),
                      {pathName.string()});
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });

  for (const fs::directory_entry& entry : entries) {
    throwIfStopped(stop_);
    // A failed query answers false, so the entry is then handled as a file.
    if (entry.is_directory(error)) {
      if (inDir) searchFolder(entry.path(), inDir, visited);
      continue;
    }
    if (examined(entry.path().filename().string())) Validar(entry.path());
  }
}

bool SpedFolderScan::Validar(const fs::path& path) {
  SpedHeader header;
  if (!readSpedHeader(firstLine(path), header)) return false;
  int year = 0, month = 0, day = 0;
  if (!parseSpedDate(header.dtIni, year, month, day)) return false;
  // Compared as (year, month, day) against the first days of the range.
  const auto date = std::tuple(year, month, day);
  // Tuples compare year, then month, then day. With both ends at 01/2024 only 01/01/2024 passes;
  // from 01/2024 to 02/2024, 15/01/2024 passes and 02/02/2024 does not.
  if (date < std::tuple(from_.year, from_.month, 1) || date > std::tuple(to_.year, to_.month, 1))
    return false;

  const std::string cnpj = formatCnpj(win1252ToUtf8(header.cnpj));
  if (header.kind == SpedFileKind::Epc) {
    filesEPC_.push_back(path);
    countCnpj(cdsEPC_, cnpj);
  } else {
    // Path and count are added together, after every check, so the QTD values of a kind add up to
    // the length of its list.
    filesEFD_.push_back(path);
    countCnpj(cdsEFD_, cnpj);
  }
  return true;
}

}  // namespace kalvix
