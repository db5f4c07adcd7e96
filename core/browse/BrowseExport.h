#pragma once
// The browser's exports: one tab with its filters ("Exportar Excel"), or
// every block of a layout that has rows into one workbook, one sheet per
// block ("Exportar todos os blocos.").

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "core/browse/FilterTable.h"
#include "core/browse/Layouts.h"
#include "core/export/Export.h"

namespace kalvix {

inline constexpr const char* kAllBlocksDoneMessage = "Exportação Concluida com sucesso";

// The tab's table with its filters (BuildFilteredSQL) exported as
// TABLE.TXT and its workbook in Exports. A stop ends it with
// KalvixError(Stopped), the running statement interrupted.
ExportResult exportTab(DataModule& module, const std::string& table, const FilterTable& filters,
                       ExportObserver& observer, ExportOptions options = {}, std::stop_token stop = {});

struct BlockSheet {
  std::string block;  // the block ("C100")
  std::string table;  // its table
  std::string sheet;  // the sheet it got (the first one, when it took several)
  std::int64_t rows = 0;
  std::filesystem::path textFile;  // TABLE.TXT in Exports
};

struct AllBlocksResult {
  std::filesystem::path workbook;  // empty when no block had a row
  std::vector<BlockSheet> sheets;  // the blocks that got a sheet, in block order
  std::size_t sheetCount = 0;      // sheets written (a block past a sheet's rows takes more)
};

// Every block of `blocks` whose table, with its stored filters, has rows
// gets a sheet named after the block, in block order, in one workbook
// written to Exports (named `workbookName`, by default the layout code
// followed by ".xlsx"); each block's rows are also written to TABLE.TXT as
// the tab's export writes them. Blocks without rows get neither. A stop
// ends it with KalvixError(Stopped) and leaves no workbook.
AllBlocksResult exportAllBlocks(DataModule& module, const std::string& layoutCode, const std::vector<Block>& blocks,
                                const FilterTable& filters, ExportObserver& observer, std::stop_token stop = {},
                                std::string workbookName = {});

}  // namespace kalvix
