/*
 * Forwards an export's log events to the log windows by way of postToUi.
 */
#include "gui/log/LogExportObserver.h"

#include "gui/common/JobRunner.h"
#include "gui/common/Text.h"

namespace kalvix::gui {

void LogExportObserver::openLog(const std::string& caption) {
  // The lambda captures the windows and not this, so a queued call does not need the observer
  // itself.
  LogWindows* windows = &windows_;
  postToUi(windows, [windows, text = qs(caption)] { windows->open(text); });
}

void LogExportObserver::logLine(const std::string& line) {
  LogWindows* windows = &windows_;
  postToUi(windows, [windows, text = qs(line)] { windows->addLine(text); });
}

void LogExportObserver::closeLog() {
  LogWindows* windows = &windows_;
  postToUi(windows, [windows] { windows->closeLast(); });
}

}  // namespace kalvix::gui
