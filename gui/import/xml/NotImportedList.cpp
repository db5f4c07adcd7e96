/*
 * Reads the whole list before building the log window, so a read failure ends in a message and
 * leaves no empty window behind.
 */
#include "gui/import/xml/NotImportedList.h"

#include <QStringList>

#include "core/common/Error.h"
#include "core/common/TextFile.h"
#include "gui/common/Text.h"
#include "gui/common/UiMessages.h"
#include "gui/log/LogView.h"

namespace kalvix::gui {

LogView* showNotImported(const std::filesystem::path& file, QWidget* parent, UiMessages& messages) {
  QStringList lines;
  try {
    for (const std::string& line : readLinesWin1252(file)) lines << qs(line);
  } catch (const KalvixError& e) {
    messages.show(qs(describe(e)));
    return nullptr;
  }
  auto* view = new LogView(QString::fromUtf8(kNotImportedCaption), parent);
  // Closing destroys the view, so a caller that keeps the returned pointer needs one that notices,
  // such as QPointer.
  view->setAttribute(Qt::WA_DeleteOnClose);
  // One append for the whole list: a folder may leave thousands of lines.
  if (!lines.isEmpty()) view->addLine(lines.join('\n'));
  view->show();
  return view;
}

}  // namespace kalvix::gui
