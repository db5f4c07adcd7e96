#pragma once
// The terminal as the log window of an export or a query run. The log's
// line that announces the spreadsheet program is left out when nothing is
// opened (no --open): it would tell of something that does not happen.

#include <cstdint>
#include <ostream>
#include <string>

#include "core/export/Export.h"

namespace kalvix::cli {

class TerminalExportLog : public ExportObserver {
 public:
  TerminalExportLog(std::ostream& err, bool opens, bool showRate = false)
      : err_(err), opens_(opens), showRate_(showRate) {}
  void logLine(const std::string& line) override {
    if (!opens_ && line.find("Abrindo o Microsoft Excel") != std::string::npos) return;
    err_ << line << "\n";
  }
  void progress(std::int64_t rows, double seconds) override {
    if (showRate_ && seconds > 0)
      err_ << "  " << static_cast<long long>(static_cast<double>(rows) / seconds) << " registros/s\n";
  }

 private:
  std::ostream& err_;
  bool opens_;
  bool showRate_;
};

}  // namespace kalvix::cli
