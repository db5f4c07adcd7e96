#pragma once
// The layouts the table browser offers and the blocks (register tables) of
// each, taken from the database's own list of tables.

#include <string>
#include <string_view>
#include <vector>

namespace kalvix {

struct BrowseLayout {
  std::string item;  // as the layout list shows it
  std::string code;  // the table prefix ("EFD")
};

// The layouts in list order (the selection placeholder is the window's).
const std::vector<BrowseLayout>& browseLayouts();

// The code of a layout list item; empty for any other text.
// routine: TipoLayout
std::string TipoLayout(std::string_view item);

struct Block {
  std::string name;   // the part of the table name after its first '_' ("C100")
  std::string table;  // the table itself ("EFD_C100")
};

// Every table whose name contains `code` anywhere, in the order of `tables`
// (the database's list). The table keeps its real name: a table that only
// contains the code inside its name still opens as itself.
// routine: AtualizaLayout
std::vector<Block> blockList(const std::vector<std::string>& tables, std::string_view code);

}  // namespace kalvix
