#pragma once
// Commands whose window is not part of this version say so plainly.

#include <QString>

namespace kalvix::gui {

class UiMessages;

inline constexpr const char* kPlaceholderMessage = "Esta janela ainda não está disponível nesta versão.";

// "<window>: Esta janela ainda não está disponível nesta versão."
void showPlaceholder(UiMessages& messages, const QString& window);

}  // namespace kalvix::gui
