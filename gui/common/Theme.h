#pragma once
// The two looks of the program: "Clássico", the platform's default style,
// and "Noturno", a dark style registered under the name "KEG". The choice
// is stored in confDB.ini (section Visual, key Layout: "Classic" or "Dark").

#include <QString>
#include <string>

namespace kalvix::gui {

enum class Theme { Classic, Dark };

inline constexpr const char* kDarkStyleName = "KEG";
inline constexpr const char* kClassicStyleName = "Windows";  // the platform's default, by its old name
inline constexpr const char* kDarkRibbonStyle = "Ribbon - Obsidian";
inline constexpr const char* kClassicRibbonStyle = "Ribbon - Silver";

// Theme of a stored "Layout" value: only "Dark" is dark.
Theme themeOf(const std::string& visualLayout);
const char* visualLayoutOf(Theme theme);

// Switches the application's style and palette. The first call remembers
// the platform's own style, which "Clássico" restores.
void applyTheme(Theme theme);
Theme currentTheme();
// The style name the application shows: "KEG" or "Windows".
QString currentStyleName();

}  // namespace kalvix::gui
