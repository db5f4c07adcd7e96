#pragma once
// What an export tells the window that follows it: the log window of the
// desktop (caption "Log"), the terminal of the command line, or nothing.
// Exports run on the calling thread; every call comes from it.

#include <cstdint>
#include <string>

namespace kalvix {

class ExportObserver {
 public:
  virtual ~ExportObserver() = default;

  // The log window is created with `caption` and shown.
  virtual void openLog(const std::string& caption) {}
  // One line for the log window (only while the export shows its progress).
  virtual void logLine(const std::string& line) = 0;
  // The log window is closed (the spreadsheet took over).
  virtual void closeLog() {}
  // Rows written so far and seconds since the rows began to flow; called at
  // every progress step, whether or not the log is shown.
  virtual void progress(std::int64_t rows, double seconds) {}
};

// For callers that follow nothing (reports that run several exports, tests).
class SilentExportObserver : public ExportObserver {
 public:
  void logLine(const std::string&) override {}
};

}  // namespace kalvix
