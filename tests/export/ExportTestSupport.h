#pragma once
// Reading back what an export wrote: whole files, entries of an .xlsx, and
// the cells of a worksheet's XML.

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "core/export/ExportObserver.h"
#include "core/shell/Desktop.h"

namespace kalvix::test {

inline std::string readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// One entry of a zip archive; nullopt when absent.
inline std::optional<std::string> zipEntry(const std::filesystem::path& archive, const std::string& name) {
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
  if (!zip) return std::nullopt;
  std::optional<std::string> text;
  zip_stat_t stat;
  if (zip_stat(zip, name.c_str(), 0, &stat) == 0) {
    if (zip_file_t* file = zip_fopen(zip, name.c_str(), 0)) {
      std::string bytes(stat.size, '\0');
      if (zip_fread(file, bytes.data(), stat.size) == static_cast<zip_int64_t>(stat.size)) text = bytes;
      zip_fclose(file);
    }
  }
  zip_close(zip);
  return text;
}

struct Cell {
  std::string type;   // the t attribute: "" number, "inlineStr", "s", ...
  std::string style;  // the s attribute
  std::string value;  // <v> or the inline text
};

inline std::string attribute(const std::string& tag, const std::string& name) {
  const std::string key = " " + name + "=\"";
  const auto at = tag.find(key);
  if (at == std::string::npos) return {};
  const auto start = at + key.size();
  return tag.substr(start, tag.find('"', start) - start);
}

inline std::string columnName(std::size_t column) {
  std::string letters;
  for (std::size_t n = column + 1; n > 0; n = (n - 1) / 26) letters.insert(letters.begin(), char('A' + (n - 1) % 26));
  return letters;
}

inline std::size_t columnIndex(const std::string& ref) {
  std::size_t n = 0;
  for (char c : ref)
    if (c >= 'A' && c <= 'Z') n = n * 26 + static_cast<std::size_t>(c - 'A' + 1);
  return n - 1;
}

// Cells of a worksheet by reference ("A1"); a cell without its own
// reference follows the one before it in its row. A plain scan: cells may
// hold 32,767 characters, too much for a backtracking regex.
inline std::map<std::string, Cell> sheetCells(const std::string& xml) {
  std::map<std::string, Cell> cells;
  std::size_t at = 0;
  std::string row;
  std::size_t next = 0;
  for (;;) {
    const auto cellAt = xml.find("<c", at);
    const auto rowAt = std::min(xml.find("<row ", at), xml.find("<row>", at));
    if (rowAt != std::string::npos && (cellAt == std::string::npos || rowAt < cellAt)) {
      const auto rowEnd = xml.find('>', rowAt);
      // A row without its number follows the one before it.
      const std::string number = attribute(xml.substr(rowAt, rowEnd - rowAt), "r");
      row = number.empty() ? std::to_string(row.empty() ? 1 : std::stoul(row) + 1) : number;
      next = 0;
      at = rowEnd + 1;
      continue;
    }
    if (cellAt == std::string::npos) break;
    at = cellAt;
    const char after = xml[at + 2];
    if (after != ' ' && after != '>' && after != '/') {
      at += 2;
      continue;
    }
    const auto tagEnd = xml.find('>', at);
    const std::string tag = xml.substr(at, tagEnd - at);
    Cell cell;
    cell.type = attribute(tag, "t");
    cell.style = attribute(tag, "s");
    std::string ref = attribute(tag, "r");
    if (ref.empty()) ref = columnName(next) + row;
    next = columnIndex(ref) + 1;
    at = tagEnd + 1;
    if (tag.back() != '/') {
      const auto end = xml.find("</c>", at);
      const std::string body = xml.substr(at, end - at);
      auto valueStart = body.find("<v>");
      if (valueStart != std::string::npos) {
        valueStart += 3;
      } else if ((valueStart = body.find("<t")) != std::string::npos) {
        valueStart = body.find('>', valueStart) + 1;
      }
      if (valueStart != std::string::npos) cell.value = body.substr(valueStart, body.find('<', valueStart) - valueStart);
      at = end + 4;
    }
    cells[ref] = cell;
  }
  return cells;
}

class RecordingExportLog : public ExportObserver {
 public:
  void openLog(const std::string& caption) override { events.push_back("open:" + caption); }
  void logLine(const std::string& line) override { lines.push_back(line); }
  void closeLog() override { events.push_back("close"); }
  void progress(std::int64_t rows, double) override { progressRows.push_back(rows); }
  std::vector<std::string> events;
  std::vector<std::string> lines;
  std::vector<std::int64_t> progressRows;
};

class RecordingDesktop : public Desktop {
 public:
  bool canOpenDocuments() const override { return true; }
  bool openDocument(const std::filesystem::path& document) override {
    opened.push_back(document);
    return true;
  }
  std::vector<std::filesystem::path> opened;
};

}  // namespace kalvix::test
