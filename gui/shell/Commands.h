#pragma once
// Every command of the main window's ribbon: its action name (what
// shortcut.conf stores), the caption the ribbon shows ("&" marks the key
// tip; some captions hold no-break spaces), the action's own caption (what
// a toolbar shortcut shows), where it sits and what it does.

#include <QString>
#include <vector>

namespace kalvix::gui {

enum class RibbonTab { Menus, Layouts };

enum class CommandKind {
  ImportMenu,   // the "Importar Dados" drop-down: only opens its list
  Import,       // adds its shortcut, then opens its import window
  Window,       // opens a window (modal)
  Browser,      // opens a register table browser (not modal)
  Updater,      // starts the outside updater
  WebPage,      // opens a page of the tax authority
  Document,     // opens a document of the data folder's Layouts
};

struct Command {
  const char* name;           // "actImportEFD"
  const char* ribbonCaption;  // as the ribbon (or the drop-down list) shows it
  const char* actionCaption;  // the action's own caption (toolbar); nullptr: the ribbon's
  RibbonTab tab;
  const char* group;          // group caption on its tab
  CommandKind kind;
  const char* icon;           // picture in :/images
  // What it opens: the window's caption (placeholder message), the
  // browser's caption, the key of the page in WebAddresses, or the
  // document under the data folder.
  const char* target;
  const char* browserLayout = nullptr;  // layout code of a browser
  bool separatorBefore = false;         // in the drop-down list

  const char* caption() const { return actionCaption ? actionCaption : ribbonCaption; }
};

inline constexpr const char* kRibbonCaption = "Kalvix";
inline constexpr const char* kMenusTab = "Menus - Kalvix";
inline constexpr const char* kLayoutsTab = "Layout(s) e Tabelas";
inline constexpr const char* kImportMenuName = "importDados";

// In ribbon order: the drop-down first, then its list, then the rest.
const std::vector<Command>& commands();
const Command* findCommand(const char* name);

// The caption without its key-tip marks ("&").
QString withoutKeyTips(const QString& caption);

}  // namespace kalvix::gui
