#pragma once
// What the reports share: their log, and handing the finished file over.

#include <filesystem>
#include <string>
#include <vector>

#include "core/export/ExportObserver.h"

namespace kalvix {

struct ReportOptions;

class ReportLog {
 public:
  ReportLog(ExportObserver& observer, bool show) : observer_(observer), show_(show) {}
  void line(const std::string& text) {
    lines_.push_back(text);
    if (show_) observer_.logLine(text);
  }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  ExportObserver& observer_;
  bool show_;
  std::vector<std::string> lines_;
};

// Opens the workbook with the desktop's program when asked and possible.
bool openReport(const std::filesystem::path& workbook, const ReportOptions& options, ReportLog& log);

}  // namespace kalvix
