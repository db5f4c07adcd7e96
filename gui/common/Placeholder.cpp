/*
 * Shows the fixed "not available" message through UiMessages, passing the window's name along.
 */
#include "gui/common/Placeholder.h"

#include "gui/common/UiMessages.h"

namespace kalvix::gui {

void showPlaceholder(UiMessages& messages, const QString& window) {
  messages.show(QString::fromUtf8(kPlaceholderMessage), window);
}

}  // namespace kalvix::gui
