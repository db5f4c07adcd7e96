#pragma once
// Removal of imported data: a layout whole or one import batch of it, the
// repeated imports of a period and taxpayer, and the run of the clearing
// window (working tables plus one or all layouts). Deletions are final.
//
// Deletions run alone: they borrow the database with borrowAlone and are
// refused (DatabaseBusyError, naming who holds it) while another job works
// on it. Called from inside a job's own borrow (an import clearing its
// layout first) they are part of that job.

#include <cstdint>
#include <string>
#include <vector>

namespace kalvix {

class DataModule;
class MessageSink;

inline constexpr const char* kClearingDone = "Processo concluido com sucesso.";
inline constexpr const char* kDuplicatesRemoved = "Operação Concluída com Sucesso!";
// Names under which the deletions hold the database.
inline constexpr const char* kClearingHolder = "Limpeza de dados";
inline constexpr const char* kDuplicateRemovalHolder = "Remoção de importações repetidas";

// "0" as batch number means every row of the layout.
inline constexpr const char* kAllBatches = "0";

// Entries of the clearing window's layout list, in list order; the value is
// the list index (0 asks for a choice and names no layout).
enum class ClearingLayout {
  None = 0,
  Nfe = 1,
  Ecd = 2,
  Efd = 3,
  Epc = 4,
  Ecf = 5,
  Cte = 6,
  Sintegra = 7,
};
inline constexpr int kClearingLayoutCount = 7;

// Captions of the list, index 0 being the placeholder.
const std::vector<std::string>& clearingLayoutCaptions();

// Table prefix of a list index ("NFE_", "ECD", "EFD", "EPC", "ECF", "CTE_",
// "SINTEGRA"); for any other index, `current` unchanged.
std::string retTptable(int itemIndex, const std::string& current = {});

// The working tables every run of the clearing window empties.
const std::vector<std::string>& workingTables();

// Tables whose name contains `tpTable` (case-sensitive substring, as the
// database lists them), in listing order.
std::vector<std::string> layoutTables(DataModule& module, const std::string& tpTable);

// routine: ClearLaytout
// Deletes every row of every table whose name contains `tpTable`: for an
// import that holds the layout already (ImportJournal::holdLayout) and
// clears it before loading.
void clearLayout(DataModule& module, const std::string& tpTable);

// Deletes, from every table whose name contains `tpTable`, all rows when
// `loteImport` is "0", else the rows of that import batch. `loteImport`
// must be a whole number (KalvixError(Input) otherwise). With
// `showMessage`, tells module.messages() kClearingDone afterwards. Refused
// with nothing deleted while an import of the layout runs, on this program
// or another client of the database (holdLayoutToClear); no import of it
// starts before the deletions end. Errors of a DELETE reach the caller;
// the layout's deletions are one transaction.
void clearLayout(DataModule& module, const std::string& tpTable, bool showMessage,
                 const std::string& loteImport);

// True when some table of `tpTable` holds rows of import batch `batch`.
bool batchExists(DataModule& module, const std::string& tpTable, std::int64_t batch);

// Number of (DT_INI, CNPJ) pairs imported more than once into `headerTable`
// ("EFD_0000" or "EPC_0000").
int CountDuplic(DataModule& module, const std::string& headerTable);

struct DuplicateRemoval {
  int pairs = 0;                       // repeated (DT_INI, CNPJ) pairs found
  std::vector<std::int64_t> removed;   // batches deleted, in deletion order
};

// Keeps, for every (DT_INI, CNPJ) pair of `layout` imported more than once,
// only the batch that sorts last by `orderby` (ties: the greatest batch
// number) and deletes the others from every table whose name contains
// `tpTable`. Tells `messages` kDuplicatesRemoved at the end, also when
// nothing was repeated.
DuplicateRemoval limparLote(DataModule& module, const std::string& tpTable,
                            const std::string& layout, const std::string& orderby,
                            MessageSink& messages);
DuplicateRemoval limparLote(DataModule& module, const std::string& tpTable,
                            const std::string& layout, const std::string& orderby);

// The two duplicate removals of the import windows.
DuplicateRemoval removeDuplicateEfd(DataModule& module);
DuplicateRemoval removeDuplicateEpc(DataModule& module);

// The clearing window's "Executar": empties the working tables, then every
// layout (`clearAll`) or the layout of `itemIndex`, and shows kClearingDone
// once through `messages`.
void runClearing(DataModule& module, bool clearAll, int itemIndex, MessageSink& messages);

}  // namespace kalvix
