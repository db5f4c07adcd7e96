#pragma once
// The scan of a folder tree for the EFD ICMS/IPI and EFD-Contribuições
// files of one month, told apart by the shape of their first line, with the
// count of files per CNPJ and kind.

#include <filesystem>
#include <functional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace kalvix {

// A month as the user types it: "MM/YYYY".
struct MonthYear {
  int month = 0;
  int year = 0;
  auto operator<=>(const MonthYear&) const = default;
};

// Throws KalvixError(Input) for anything but a valid "MM/YYYY".
MonthYear parseMonthYear(const std::string& text);
std::string formatMonthYear(const MonthYear& month);  // "MM/YYYY"
MonthYear currentMonth();

enum class SpedFileKind { Efd, Epc };

// One row of the per-CNPJ grids.
struct CnpjCount {
  std::string CNPJ;  // 99.999.999/9999-99
  int QTD = 0;
};

// What the first line of a file says about it, when it is a SPED header of
// one of the two kinds.
struct SpedHeader {
  SpedFileKind kind = SpedFileKind::Efd;
  std::string dtIni;  // eight digits, DDMMYYYY
  std::string cnpj;   // as written in the file
};

// Reads the header of `line` (the first line of a file, WIN1252 or UTF-8);
// false when it has neither shape.
bool readSpedHeader(const std::string& line, SpedHeader& header);

// "12345678000195" -> "12.345.678/0001-95" (short texts give short pieces).
std::string formatCnpj(const std::string& cnpj);

class SpedFolderScan {
 public:
  // Files whose period begins between the first day of `from` and the
  // first day of `to`, both included, are accepted. `stop` ends a scan
  // early (a big network share may take minutes to walk).
  explicit SpedFolderScan(MonthYear from, std::stop_token stop = {})
      : SpedFolderScan(from, from, std::move(stop)) {}
  SpedFolderScan(MonthYear from, MonthYear to, std::stop_token stop = {})
      : from_(from), to_(to), stop_(std::move(stop)) {}

  // Scans `pathName` and, with `inDir`, its subfolders depth first. Entries
  // of one folder are taken in name order. A file is examined when its name
  // contains ".txt" (letter case counts) or no "." at all. `fileName` is
  // the listing pattern of the desktop dialog and is not used to filter.
  // Throws KalvixError(Io) for a folder or file that cannot be read, and
  // KalvixError(Stopped) when the stop is requested (checked at every
  // entry of every folder, while listing and while examining); what was
  // found before stays recorded.
  void FileSearch(const std::filesystem::path& pathName, const std::string& fileName, bool inDir);
  void ListaArquivos(const std::filesystem::path& pathName, const std::string& fileName,
                     bool inDir) {
    FileSearch(pathName, fileName, inDir);
  }

  // Classifies one file and records it when it belongs to the month range.
  // Returns true when it was accepted.
  bool Validar(const std::filesystem::path& path);

  // Told each folder as the scan enters it, on the scanning thread (a
  // window shows where a long scan is).
  void setFolderListener(std::function<void(const std::filesystem::path&)> listener) {
    folderListener_ = std::move(listener);
  }

  // Empties the lists and counts (a new scan replaces them).
  void clear();

  const std::vector<std::filesystem::path>& filesEFD() const { return filesEFD_; }
  const std::vector<std::filesystem::path>& filesEPC() const { return filesEPC_; }
  const std::vector<CnpjCount>& cdsEFD() const { return cdsEFD_; }
  const std::vector<CnpjCount>& cdsEPC() const { return cdsEPC_; }

 private:
  void searchFolder(const std::filesystem::path& pathName, bool inDir,
                    std::set<std::filesystem::path>& visited);

  MonthYear from_;
  MonthYear to_;
  std::stop_token stop_;
  std::function<void(const std::filesystem::path&)> folderListener_;
  std::vector<std::filesystem::path> filesEFD_;
  std::vector<std::filesystem::path> filesEPC_;
  std::vector<CnpjCount> cdsEFD_;
  std::vector<CnpjCount> cdsEPC_;
};

}  // namespace kalvix
