/*
 * Hands a finished workbook to the desktop, stopping with false before the log line when options
 * forbid it or the desktop cannot open documents.
 */
#include "core/export/ReportSupport.h"

#include "core/export/Reports.h"
#include "core/shell/Desktop.h"

namespace kalvix {

bool openReport(const std::filesystem::path& workbook, const ReportOptions& options, ReportLog& log) {
  if (!options.openExcel) return false;
  Desktop& desktop = options.desktop ? *options.desktop : Desktop::system();
  if (!desktop.canOpenDocuments()) return false;
  log.line("- - - - Abrindo Excel com as informações - - - -");
  return desktop.openDocument(workbook);
}

}  // namespace kalvix
