#include "core/import/xml/cte/CteImport.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <vector>

#include "core/import/ImportBorrow.h"
#include "core/common/Cores.h"
#include "core/common/Encoding.h"
#include "core/common/Error.h"
#include "core/common/StatusGrid.h"
#include "core/common/Stop.h"
#include "core/common/TextFile.h"
#include "core/app/DataModule.h"
#include "core/db/SqlText.h"
#include "core/import/xml/common/BlockSize.h"
#include "core/import/xml/common/SortAhead.h"
#include "core/import/xml/common/LoadAhead.h"
#include "core/import/xml/cte/CteBlock.h"
#include "core/import/xml/cte/CteDatabase.h"
#include "core/import/xml/cte/CteScan.h"
#include "core/maintenance/ImportJournal.h"

namespace kalvix {
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kProgressEvery = 100;

// The block file being filled: "<root>", one CT-e per line, "</root>".
class BlockFile {
 public:
  explicit BlockFile(fs::path folder) : folder_(std::move(folder)) {}

  void open(int block) {
    path_ = folder_ / ("CTe" + std::to_string(block) + ".cte");
    out_.open(path_, std::ios::binary | std::ios::trunc);
    out_ << "<root>\r\n";
    check();
  }
  void add(const std::string& line) {
    // The line goes out as it is, because classifyCte already ended it with CR LF.
    out_ << line;
    check();
  }
  void close() {
    out_ << "</root>";
    // Closing flushes the stream buffer, so a full disk may show up only here; check() has to
    // follow before the file is loaded.
    out_.close();
    check();
  }
  const fs::path& path() const { return path_; }

 private:
  void check() {
    if (!out_)
      throw KalvixError(ErrorKind::Io, "Não foi possível gravar o arquivo de bloco.",
                        {path_.string()});
  }
  fs::path folder_;
  fs::path path_;
  std::ofstream out_;
};

// The two loads of a block, run beside the scan of the next one.
struct CteLoads {
  CteLoadStep headers;
  CteLoadStep items;
};

// Only the chosen folder is searched, in name order (a Linux folder has no
// order of its own; this keeps the document codes repeatable).
std::vector<fs::path> xmlFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  // The error_code overloads do not throw: a failed open or increment sets ec, ends the loop and
  // is reported below, so a half-read folder is not imported as if it were complete.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // Kept apart from ec so that one entry whose type cannot be read is skipped without ending the
    // search.
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    if (toUpperAscii(it->path().extension().string()) == ".XML") files.push_back(it->path());
  }
  if (ec)
    throw KalvixError(ErrorKind::Io, "Não foi possível ler a pasta: " + ec.message(),
                      {folder.string()});
  std::sort(files.begin(), files.end());
  return files;
}

void notice(StatusGrid& grid, bool show, const fs::path& file, const std::string& message,
            const std::string& shortText) {
  if (show)
    grid.addRow(StatusKind::Information, "XML: " + file.filename().string() + message, "Atenção", shortText);
}

// `StatusProcessamento`: "Processando." while a row still reads "P" (or
// without the import's last transaction, which the final steps need);
// otherwise the verdict, after the duplicate count and the cancellations.
std::string StatusProcessamento(DataModule& module, StatusGrid& grid, const fs::path& keyFile,
                                ImportOutcome& result, Transaction* finalSteps = nullptr) {
  if (grid.running() || !finalSteps) return "Processando.";
  const bool success = !grid.hasErrors();
  result.status = success ? OutcomeStatus::Succeeded : OutcomeStatus::FinishedWithErrors;
  result.verdict = success ? kVerdictSuccess : kVerdictWithErrors;
  ImportEventSink& observer = grid.sink();
  const std::string duplicates = CountDuplicates(module, &result.duplicates);
  if (!duplicates.empty()) {
    grid.addRow(StatusKind::Duplicates, duplicates, "Sucesso.");
    observer.duplicatesFound(kCteDuplicatesCaption);
  }
  const CancellationOutcome cancelled = ApplyCancellations(module, keyFile, grid, *finalSteps);
  result.cancellations = cancelled.keys;
  if (!cancelled.ok) {
    result.verdict = kCteCancellationFailed;
    result.status = OutcomeStatus::FinishedWithErrors;
  }
  observer.setAnimation(false);
  observer.setButton(ImportButton::Importar, true, "");
  return result.verdict;
}

}  // namespace

static ImportOutcome runCteImport(DataModule& module, const fs::path& folder,
                                  ImportEventSink& observer, const CteImportOptions& options,
                                  std::stop_token stop) {
  ImportOutcome result;
  StatusGrid grid(observer);
  const fs::path work = module.folder().file("CTe");
  const fs::path keyFile = work / "cte_Canc.cte";
  const fs::path notImportedFile = cteNotImportedFile(module.folder());
  fs::path current;
  std::vector<std::string> notImported;
  std::map<std::int64_t, fs::path> blockFiles;  // document code -> its file, in the current block
  // A file, or a document of it, that was not stored: listed with the
  // reason and reported in an error row.
  auto leftOut = [&](const fs::path& file, const std::string& reason) {
    notImported.push_back(file.string() + " - " + reason);
    grid.addRow(StatusKind::Error, file.filename().string() + " Xml não tratado ", "Erro", reason);
  };
  ImportJournal journal(module, "CTE_");
  bool loadFailed = false;
  Session& session = module.session();  // the import's attachment, also where the loads run
  const LoadPool::Slot loadSlot = module.loadPool().own();  // its loads count in the shared pool
  // With a pool of more than one attachment, block k loads on a thread of
  // its own while this one scans and converts block k + 1.
  const bool loadAhead = module.loadPool().parallel();
  xml::LoadAhead<CteLoads> loading;
  ConvertedCteBlock loadingBlock;
  CteBlockOutcome loadingOutcome;
  // All or nothing: a failed load takes the whole batch with it.
  const auto undoImport = [&] {
    try {
      if (journal.pending() && !journal.undo().empty())
        grid.addRow(StatusKind::Error, "Importação desfeita: nenhum CT-e deste lote ficou gravado.", "Error");
    } catch (const std::exception&) {
      // Still open in the journal: undone when the data folder is next opened.
    }
    if (result.status == OutcomeStatus::Succeeded) result.status = OutcomeStatus::FinishedWithErrors;
  };
  try {
    // The batch holds the layout: no other program on this data folder
    // touches its work files until the import ends.
    result.batch = journal.openBatch(folder.string());
    fs::create_directories(work);
    std::error_code ec;
    fs::remove(keyFile, ec);
    fs::remove(notImportedFile, ec);

    result.blockSize = xml::resolveBlockSize(options.blockSize).files;
    std::int64_t code = MaxIndexcte(module);
    std::optional<CteShapes> shapes;
    try {
      shapes = CteShapes::of(session);
    } catch (const KalvixError& e) {
      if (isStop(e)) throw;
      // Read again by each block, whose conversion then fails with the reason.
    }

    observer.setLabel(ImportLabel::Processamento, " Processamento iniciado.", true);
    observer.setAnimation(true);
    observer.setLabel(ImportLabel::Processamento, "Processando.", true);
    grid.addRow(StatusKind::Done, "Pesquisando arquivos.", "Sucesso");
    const int progressRow = grid.addRow(StatusKind::Processing, "0 Registros lidos.", "Processando");

    const std::vector<fs::path> files = xmlFiles(folder);
    ImportProgress progress{folder.string(), 0, files.size(), "arquivos"};
    std::vector<std::string> cancelledKeys;
    std::int64_t events = 0;
    int block = 0;
    std::int64_t inBlock = 0;
    BlockFile blockFile(work);
    blockFile.open(block);

    // Waits for the loads started last, shows what they did and counts it.
    auto finishLoads = [&] {
      if (loading.running()) {
        const CteLoads loads = loading.wait();
        showCteHeaders(grid, loadingBlock, loads.headers, loadingOutcome);
        showCteItems(grid, loadingBlock, loads.items, loadingOutcome);
      } else if (!loadingBlock.toLoad) {
        return;
      }
      loadingBlock.toLoad = false;
      result.addRows("CTE_CABECALHO", loadingOutcome.headers);
      result.addRows("CTE_CHAVES_NF", loadingOutcome.items);
      if (loadingOutcome.loadFailed) loadFailed = true;
    };
    // The block's loads: at once (one attachment) or beside the next
    // block's scan, shown by finishLoads.
    auto startLoads = [&](const ConvertedCteBlock& converted, CteBlockOutcome outcome) {
      showCteLoading(grid, converted);
      loadingBlock = converted;
      loadingOutcome = std::move(outcome);
      if (!loadAhead) {
        // The row changes between the two loads, as the user has always seen it.
        showCteHeaders(grid, converted, loadCteHeaders(session, converted, stop), loadingOutcome);
        showCteItems(grid, converted, loadCteItems(session, converted, stop), loadingOutcome);
        finishLoads();
        return;
      }
      loading.start([&session, converted, stop] {
        CteLoads loads;
        loads.headers = loadCteHeaders(session, converted, stop);
        loads.items = loadCteItems(session, converted, stop);
        return loads;
      });
    };

    auto loadBlock = [&] {
      blockFile.close();
      const int row =
          grid.addRow(StatusKind::Processing, "Gravando Bloco " + std::to_string(block), "Processando");
      ConvertedCteBlock converted;
      CteBlockOutcome loaded = convertCteBlockFile(module, grid, row, block, blockFile.path(), result.batch,
                                                   shapes ? &*shapes : nullptr, converted);
      // One block loads at a time: the one before must be done.
      finishLoads();
      result.addRows("CTE_CABECALHO", 0);
      result.addRows("CTE_CHAVES_NF", 0);
      if (loaded.loadFailed) loadFailed = true;
      const std::vector<RejectedCte> rejectedCtes = loaded.rejected;
      if (converted.toLoad) startLoads(converted, std::move(loaded));
      for (const RejectedCte& rejected : rejectedCtes) {
        const auto it = blockFiles.find(rejected.code);
        leftOut(it == blockFiles.end() ? fs::path("codCTe " + std::to_string(rejected.code)) : it->second,
                rejected.reason);
      }
      blockFiles.clear();
      ++result.blocks;
      observer.setLabel(ImportLabel::Processamento,
                        StatusProcessamento(module, grid, keyFile, result), true);
    };

    // Every file gets the next code, read or not, CT-e or not.
    const std::int64_t firstCode = code + 1;
    const int sortThreads = std::min(module.loadPool().capacity(), usableCores());
    xml::SortAhead<CteScanOutcome> sorted(files, sortThreads, [firstCode](std::string_view text, std::size_t i) {
      return classifyCte(text, firstCode + static_cast<std::int64_t>(i));
    });
    for (std::size_t i = 0; i < files.size(); ++i) {
      const fs::path& file = files[i];
      current = file;
      ++code;
      auto item = sorted.take(i);
      ++result.files;
      ++inBlock;
      if (result.files % kProgressEvery == 0) {
        grid.setAcao(progressRow,
                     std::to_string(result.files) + " Registros lidos.");
        progress.done = static_cast<std::uint64_t>(result.files);
        throwIfStopped(stop);
        observer.progress(progress);
      }
      if (inBlock == result.blockSize) {
        loadBlock();
        inBlock = 0;
        blockFile.open(++block);
      }

      if (!item.read) {
        leftOut(file, "Não foi possível ler o arquivo: verifique a permissão de leitura.");
        continue;
      }
      const CteScanOutcome& scanned = item.sorted;
      for (const auto& key : scanned.cancelledKeys) cancelledKeys.push_back(key);
      switch (scanned.kind) {
        case CteFileKind::Event:
          ++events;
          notice(grid, options.showNotices, file, " é uma CC-e ou Cancelamento ",
                 "CC-e ou Cancelamento");
          break;
        case CteFileKind::Nfe:
          notice(grid, options.showNotices, file, " é um NF-e ", "NF-e");
          break;
        case CteFileKind::Cte:
          for (const auto& line : scanned.blockLines) blockFile.add(line);
          result.documents += static_cast<std::int64_t>(scanned.blockLines.size());
          blockFiles[code] = file;
          break;
        case CteFileKind::Broken:
          leftOut(file, scanned.problem);
          break;
        case CteFileKind::Other:
          notImported.push_back(file.filename().string());
          grid.addRow(StatusKind::Error, file.filename().string() + " Xml não tratado ", "Erro");
          break;
      }
    }
    current.clear();
    progress.done = static_cast<std::uint64_t>(result.files);
    observer.progress(progress);

    if (!cancelledKeys.empty()) writeLinesWin1252(keyFile, cancelledKeys);
    loadBlock();
    finishLoads();
    // Nothing is stored until the journal closes: a stop that comes after
    // the last load still undoes the import.
    throwIfStopped(stop);
    if (!notImported.empty()) writeLinesWin1252(notImportedFile, notImported);
    result.notImported = static_cast<std::int64_t>(notImported.size());
    if (result.documents == 0 && events == 0 && cancelledKeys.empty())
      grid.addRow(StatusKind::Error, kCteNothingToImport, "Erro", kCteNothingToImport);
    grid.setRow(progressRow, StatusKind::Done, std::to_string(result.files) + " Registros lidos.", "Sucesso",
                "");
    // The cancellations and the closing of the batch are one commit: a stop
    // (or a failed load) before it leaves every CSTAT as it was.
    Transaction& finalSteps = journal.finalTransaction();
    const std::string verdict = StatusProcessamento(module, grid, keyFile, result, &finalSteps);
    if (loadFailed) {
      finalSteps.rollback();
      undoImport();
      if (result.verdict == kVerdictSuccess) result.verdict = kVerdictWithErrors;
    } else {
      throwIfStopped(stop);
      journal.close(finalSteps);  // durable before the verdict is shown
    }
    observer.setLabel(ImportLabel::Processamento, loadFailed ? result.verdict : verdict, true);
  } catch (const KalvixError& e) {
    loading.abandon();
    if (isStop(e)) {
      // Undone like a failed load; no block or staging file is left. They
      // go first, while the layout is still held (a stop while waiting for
      // it leaves them: they may be another import's).
      std::error_code ec;
      if (journal.holdsLayout())
        for (const auto& entry : fs::directory_iterator(work, ec))
          if (entry.is_regular_file() && toUpperAscii(entry.path().extension().string()) == ".CTE")
            fs::remove(entry.path(), ec);
      try {
        if (journal.pending()) journal.undo();
      } catch (const std::exception&) {
        // Still open in the journal: undone when the data folder is next opened.
      }
      showStopped(grid, result, e);
      result.rows = grid.rows();
      observer.finished(result);
      return result;
    }
    undoImport();
    result.status = OutcomeStatus::Failed;
    result.error = e;
    if (!current.empty() && e.where().file.empty())
      result.error = KalvixError(e.kind(), e.message(), {current.string()}, e.hint());
    result.verdict = " Error: " + describe(*result.error);
    std::error_code ec;
    fs::create_directories(work, ec);
    observer.setAnimation(false);
    observer.setLabel(ImportLabel::Processamento, result.verdict, true);
  }
  result.rows = grid.rows();
  observer.finished(result);
  return result;
}

ImportOutcome importCte(DataModule& module, const fs::path& folder, ImportEventSink& observer,
                        const CteImportOptions& options, std::stop_token stop) {
  return runHoldingDatabase(module, kCteImportHolder, std::move(stop), observer,
                            [&](std::stop_token held) {
                              return runCteImport(module, folder, observer, options, std::move(held));
                            });
}

}  // namespace kalvix
