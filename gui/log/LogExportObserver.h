#pragma once
// An export running on a worker tells the log windows what it does. Each
// call posts to the UI thread and returns at once, so the export never
// waits for the window and the lines keep their order. The log windows
// must outlive the job (their owner stops and joins its runner first).

#include "core/export/ExportObserver.h"
#include "gui/log/LogWindows.h"

namespace kalvix::gui {

class LogExportObserver : public ExportObserver {
 public:
  explicit LogExportObserver(LogWindows& windows) : windows_(windows) {}

  void openLog(const std::string& caption) override;
  void logLine(const std::string& line) override;
  void closeLog() override;

 private:
  LogWindows& windows_;
};

}  // namespace kalvix::gui
