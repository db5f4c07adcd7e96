#include "core/import/xml/nfe/NfeImport.h"

#include <chrono>
#include <map>
#include <optional>

#include "core/import/ImportBorrow.h"
#include "core/common/Cores.h"
#include "core/common/Encoding.h"
#include "core/common/Error.h"
#include "core/common/Stop.h"
#include "core/common/StatusGrid.h"
#include "core/common/TextFile.h"
#include "core/app/DataModule.h"
#include "core/db/SqlText.h"
#include "core/import/xml/common/BlockSize.h"
#include "core/import/xml/common/FolderScan.h"
#include "core/import/xml/common/LoadAhead.h"
#include "core/import/xml/common/SortAhead.h"
#include "core/import/xml/nfe/NfeBlockFile.h"
#include "core/import/xml/nfe/NfeClassifier.h"
#include "core/import/xml/nfe/NfeFiles.h"
#include "core/import/xml/nfe/NfeFinalSteps.h"
#include "core/import/xml/nfe/NfeGravaDB.h"
#include "core/maintenance/ImportJournal.h"

namespace kalvix::nfe {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The grid row follows code_, the observer the number of files. With codes starting after 250, the
// grid first moves at code 300, which is the 50th file.
constexpr int kProgressEvery = 100;
constexpr int kObserverProgressEvery = 25;

// Measured on the steady clock, so a change of the system time during an import cannot distort a
// duration.
double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The two loads of a block, run beside the scan of the next one.
struct BlockLoads {
  LoadStep headers;
  LoadStep items;
  double seconds = 0;
};

// One run of the import (`Thread_ImportNFe`).
class NfeImportRun {
 public:
  NfeImportRun(DataModule& module, const fs::path& folder, ImportEventSink& observer,
               const NfeImportOptions& options, std::stop_token stop)
      : module_(module), root_(folder), observer_(observer), grid_(observer), options_(options),
        journal_(module, "NFE_"), stop_(std::move(stop)), session_(module.session()),
        loadSlot_(module.loadPool().own()),
        loadAhead_(module.loadPool().parallel()),
        sortThreads_(options.readThreads > 0 ? options.readThreads
                                             : std::min(module.loadPool().capacity(), usableCores())) {}

  ImportOutcome Execute();

 private:
  void prepareStagingFolder();
  void reportLeftOut(const fs::path& file, const std::string& reason);
  void closeBlockAndLoad();
  void startLoads(const ConvertedBlock& block, BlockOutcome outcome);
  void finishLoads();
  void record(const Classification& c, const fs::path& file);
  // The verdict once no row is running; with the import's last
  // transaction, after the final steps, which it takes (see Execute).
  std::string StatusProcessamento(Transaction* finalSteps = nullptr);
  void saveLists();
  void undoImport();
  void stopped();
  ImportOutcome finish(Clock::time_point started);

  DataModule& module_;
  fs::path root_;
  ImportEventSink& observer_;
  StatusGrid grid_;
  NfeImportOptions options_;
  ImportOutcome result_;
  ImportJournal journal_;
  std::stop_token stop_;
  Session& session_;  // the import's attachment, also where the loads run
  // Its loads count in the pool the other jobs' loads share.
  const LoadPool::Slot loadSlot_;
  // With a pool of more than one attachment, block k loads on a thread of
  // its own while this one scans and converts block k + 1.
  const bool loadAhead_;
  // Threads reading and sorting the files ahead of this one (1: none).
  const int sortThreads_;
  std::optional<NfeShapes> shapes_;
  xml::LoadAhead<BlockLoads> loading_;
  ConvertedBlock loadingBlock_;
  BlockOutcome loadingOutcome_;
  // Once set it stays set: later blocks are still loaded, and the whole batch is undone at the
  // end.
  bool loadFailed_ = false;

  NfeBlockFile block_;
  int blockNumber_ = 0;
  // Raised once per file, readable or not, so codes may have gaps but no two files of a run share
  // one.
  long long code_ = 0;
  std::vector<std::string> cancelledKeys_;
  // Holds a file with its reason, a bare file name for an untreated document, or an entry from the
  // scan's unreadable list.
  std::vector<std::string> notImported_;
  std::map<long long, fs::path> blockFiles_;  // document code -> its file, for the current block
  std::int64_t documentsFound_ = 0;           // NF-e written to blocks, whether they convert or not
  bool finalStepsDone_ = false;
  fs::path currentFolder_;
  std::string currentFile_;
};

// Paths are collected first and removed afterwards, because it is unspecified whether an open
// directory_iterator notices deletions. The extension is compared in upper case, so "a.nfe" and
// "A.NFE" both go.
void NfeImportRun::prepareStagingFolder() {
  const fs::path staging = stagingFolder(module_.folder());
  fs::create_directories(staging);
  std::vector<fs::path> old;
  for (const auto& entry : fs::directory_iterator(staging)) {
    const std::string ext = toUpperAscii(entry.path().extension().string());
    if (entry.is_regular_file() && ext == ".NFE") old.push_back(entry.path());
  }
  // StatusProcessamento reports this list whenever the file exists, so one left by an earlier run
  // would pass for the result of this one.
  old.push_back(notImportedFile(module_.folder()));
  for (const auto& file : old) {
    // The error code is ignored on purpose: a file that cannot be removed does not stop the
    // import.
    std::error_code ec;
    fs::remove(file, ec);
  }
}

// A file, or a document of it, that was not stored: listed with the reason
// and reported in an error row, so the verdict cannot be a success.
void NfeImportRun::reportLeftOut(const fs::path& file, const std::string& reason) {
  notImported_.push_back(file.string() + kReasonSeparator + reason);
  grid_.addRow(StatusKind::Error, file.filename().string() + kUntreated, "Erro", reason);
}

// The block's loads: at once (one attachment) or beside the next block's
// scan, shown by finishLoads.
void NfeImportRun::startLoads(const ConvertedBlock& block, BlockOutcome outcome) {
  showLoading(grid_, block);
  loadingBlock_ = block;
  loadingOutcome_ = std::move(outcome);
  Session& session = session_;
  const std::stop_token stop = stop_;
  if (!loadAhead_) {
    // The row changes between the two loads, as the user has always seen it.
    const auto start = Clock::now();
    showHeaders(grid_, block, loadHeaders(session, block, stop), loadingOutcome_);
    showItems(grid_, block, loadItems(session, block, stop), loadingOutcome_);
    loadingOutcome_.loadSeconds = secondsSince(start);
    result_.times.loadWait += loadingOutcome_.loadSeconds;
    finishLoads();
    return;
  }
  loading_.start([&session, block, stop] {
    const auto start = Clock::now();
    BlockLoads loads;
    loads.headers = loadHeaders(session, block, stop);
    loads.items = loadItems(session, block, stop);
    loads.seconds = secondsSince(start);
    return loads;
  });
}

// Waits for the loads started last, shows what they did and counts it.
void NfeImportRun::finishLoads() {
  if (loading_.running()) {
    const auto start = Clock::now();
    const BlockLoads loads = loading_.wait();
    result_.times.loadWait += secondsSince(start);
    showHeaders(grid_, loadingBlock_, loads.headers, loadingOutcome_);
    showItems(grid_, loadingBlock_, loads.items, loadingOutcome_);
    loadingOutcome_.loadSeconds = loads.seconds;
  } else if (!loadingBlock_.toLoad) {
    return;
  }
  loadingBlock_.toLoad = false;
  result_.addRows("NFE_CABECALHO", loadingOutcome_.headersLoaded);
  result_.addRows("NFE_PRODUTOS", loadingOutcome_.itemsLoaded);
  result_.times.load += loadingOutcome_.loadSeconds;
  if (loadingOutcome_.loadFailed) loadFailed_ = true;
}

void NfeImportRun::closeBlockAndLoad() {
  const fs::path path = block_.close();
  const int row = grid_.addRow(StatusKind::Processing, "Gravando Bloco " + std::to_string(blockNumber_), "Processando");
  ConvertedBlock converted;
  BlockOutcome outcome = convertBlock(module_, grid_, row, blockNumber_, path, result_.batch,
                                      shapes_ ? &*shapes_ : nullptr, converted);
  // One block loads at a time: the one before must be done.
  finishLoads();
  result_.documents += outcome.documents;
  result_.blockDocuments.push_back(outcome.documents);
  result_.addRows("NFE_CABECALHO", 0);
  result_.addRows("NFE_PRODUTOS", 0);
  result_.times.convert += outcome.convertSeconds;
  if (outcome.loadFailed) loadFailed_ = true;
  const std::vector<RejectedDocument> rejectedDocuments = outcome.rejected;
  if (converted.toLoad) startLoads(converted, std::move(outcome));
  for (const RejectedDocument& rejected : rejectedDocuments) {
    const auto it = blockFiles_.find(rejected.code);
    reportLeftOut(it == blockFiles_.end() ? fs::path("codNFe " + std::to_string(rejected.code)) : it->second,
                  rejected.reason);
  }
  blockFiles_.clear();
  ++result_.blocks;
  observer_.setLabel(ImportLabel::Processamento, StatusProcessamento(), true);
}

void NfeImportRun::record(const Classification& c, const fs::path& file) {
  const std::string name = file.filename().string();
  // A file with a problem contributes nothing else: its keys, counts and block lines are not taken
  // over.
  if (!c.problem.empty()) {
    reportLeftOut(file, c.problem);
    return;
  }
  if (options_.showNotices)
    for (const Notice& notice : c.notices)
      grid_.addRow(StatusKind::Information, "XML: " + name + notice.message, "Atenção", notice.shortText);
  for (const auto& key : c.cancelledKeys) cancelledKeys_.push_back(key);
  result_.voided += c.voided;
  result_.corrections += c.corrections;
  for (const auto& line : c.blockLines) block_.addDocument(line);
  documentsFound_ += static_cast<std::int64_t>(c.blockLines.size());
  // One entry serves all lines of the file, since classifyNfeText was given a single code for it.
  if (!c.blockLines.empty()) blockFiles_[code_] = file;
  // The classifier counts error rows and untreated documents apart: the rows weigh on the verdict,
  // the list lines on the notImported total.
  for (int i = 0; i < c.errorRows; ++i) grid_.addRow(StatusKind::Error, name + kUntreated, "Erro");
  for (int i = 0; i < c.untreated; ++i) notImported_.push_back(name);
}

// An empty list writes no file, and StatusProcessamento tests for the not-imported file, so this
// must run before it. The total counts lines: two untreated documents in one file count as two.
void NfeImportRun::saveLists() {
  if (!cancelledKeys_.empty()) writeLinesWin1252(cancelledKeysFile(module_.folder()), cancelledKeys_);
  if (!notImported_.empty()) writeLinesWin1252(notImportedFile(module_.folder()), notImported_);
  result_.notImported = static_cast<std::int64_t>(notImported_.size());
}

std::string NfeImportRun::StatusProcessamento(Transaction* finalSteps) {
  if (grid_.running() || !finalSteps) return "Processando.";
  std::string text = grid_.hasErrors() ? kVerdictWithErrors : kVerdictSuccess;
  if (finalStepsDone_) return text;
  finalStepsDone_ = true;
  const auto start = Clock::now();

  const std::string duplicates = CountDuplicates(module_, &result_.duplicates);
  if (!duplicates.empty()) {
    grid_.addRow(StatusKind::Duplicates, duplicates, "Sucesso.", "");
    observer_.duplicatesFound("Excluir NF-e(s) duplicadas.");
  }
  const CancellationOutcome cancelled = ApplyCancellations(module_, grid_, *finalSteps);
  result_.cancellations = cancelled.ok ? cancelled.keys : 0;
  if (!cancelled.ok) text = kVerdictCancellationsFailed;
  if (fs::exists(notImportedFile(module_.folder()))) result_.notImportedFile = notImportedFile(module_.folder());
  if (result_.voided > 0)
    grid_.addRow(StatusKind::Done, std::to_string(result_.voided) + " NFe Inutilizadas ((Não Importado))", "Sucesso", "");
  if (result_.corrections > 0)
    grid_.addRow(StatusKind::Done, std::to_string(result_.corrections) + " Carta de Correção(Não Importado)", "Sucesso", "");
  observer_.setAnimation(false);
  observer_.setButton(ImportButton::Importar, true, "");
  result_.times.final = secondsSince(start);
  result_.status = text == kVerdictSuccess ? OutcomeStatus::Succeeded : OutcomeStatus::FinishedWithErrors;
  return text;
}

// All or nothing: a failed load takes the whole batch with it.
void NfeImportRun::undoImport() {
  try {
    // undo() returns the batches it took back, so the row appears only when something was really
    // undone.
    if (journal_.pending() && !journal_.undo().empty())
      grid_.addRow(StatusKind::Error, "Importação desfeita: nenhuma NF-e deste lote ficou gravada.", "Error");
  } catch (const std::exception&) {
    // Still open in the journal: undone when the data folder is next opened.
  }
  // Only a success is lowered here. The error path in Execute sets Failed after this call, and its
  // own verdict too.
  if (result_.status == OutcomeStatus::Succeeded) result_.status = OutcomeStatus::FinishedWithErrors;
  if (result_.verdict == kVerdictSuccess) result_.verdict = kVerdictWithErrors;
}

// A stop undoes the batch like a failed load and leaves no block or
// staging file; the last row says it was the user's stop.
void NfeImportRun::stopped() {
  loading_.abandon();
  // Emptied while the layout is still held: before it is held (a stop while
  // waiting for it) and once the undo lets it go, the staging folder may be
  // another import's.
  try {
    block_.close();
    if (journal_.holdsLayout()) prepareStagingFolder();
  } catch (const std::exception&) {
    // A staging file left behind is emptied by the next import.
  }
  try {
    if (journal_.pending()) journal_.undo();
  } catch (const std::exception&) {
    // Still open in the journal: undone when the data folder is next opened.
  }
  showStopped(grid_, result_, stoppedError());
}

ImportOutcome NfeImportRun::Execute() {
  const auto started = Clock::now();
  const xml::BlockSize size = xml::resolveBlockSize(options_.blockSize);
  result_.blockSize = size.files;
  if (!size.message.empty()) observer_.showMessage(size.message, "");

  try {
    currentFolder_ = root_;
    std::vector<std::string> unreadable;
    std::vector<fs::path> folders{root_};
    if (options_.includeSubfolders)
      for (auto& sub : xml::Busca(root_, unreadable)) folders.push_back(std::move(sub));

    // No other client numbers NF-e keys, and no other program on this data
    // folder touches its staging folder, until the import ends.
    journal_.holdLayout();
    prepareStagingFolder();
    block_.open(blockFile(module_.folder(), blockNumber_));

    observer_.setLabel(ImportLabel::Processamento, " Processamento iniciado.", true);
    observer_.setAnimation(true);
    observer_.setLabel(ImportLabel::Processamento, "Processando.", true);
    code_ = MaxIndexNFE(module_);
    try {
      shapes_ = NfeShapes::of(session_);
    } catch (const KalvixError& e) {
      if (isStop(e)) throw;
      // Read again by each block, whose conversion then fails with the reason.
    }
    {
      // Every import is a batch of its own, so it can be cleared by batch.
      result_.batch = journal_.openBatch(root_.string());
    }
    grid_.addRow(StatusKind::Done, "Pesquisando arquivos.", "Sucesso");
    const int progressRow = grid_.addRow(StatusKind::Processing, "0 Registros lidos.", "Processando");

    std::vector<fs::path> files;
    std::vector<std::size_t> folderOf;  // index in `folders` of each file's folder
    for (std::size_t f = 0; f < folders.size(); ++f)
      for (fs::path& file : xml::xmlFilesOf(folders[f], unreadable)) {
        files.push_back(std::move(file));
        folderOf.push_back(f);
      }
    // Every file gets the next code, read or not, NF-e or not.
    const long long firstCode = code_ + 1;
    xml::SortAhead<Classification> sorted(files, sortThreads_, [firstCode](std::string_view text, std::size_t i) {
      return classifyNfeText(text, firstCode + static_cast<long long>(i));
    });

    const int n = size.files;
    int filesInBlock = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const fs::path& file = files[i];
      currentFolder_ = folders[folderOf[i]];
      currentFile_ = file.filename().string();
      ++code_;
      auto item = sorted.take(i);
      result_.times.read += item.readSeconds;
      ++result_.files;
      ++filesInBlock;
      if (code_ % kProgressEvery == 0)
        grid_.setAcao(progressRow, std::to_string(result_.files) + " Registros lidos.");
      if (result_.files % kObserverProgressEvery == 0) {
        throwIfStopped(stop_);
        observer_.progress({root_.string(), static_cast<std::uint64_t>(result_.files), 0, "arquivos"});
      }
      if (filesInBlock == n) {
        // The file that completes a count of N opens the next block.
        closeBlockAndLoad();
        filesInBlock = 0;
        ++blockNumber_;
        block_.open(blockFile(module_.folder(), blockNumber_));
      }
      if (item.read)
        record(item.sorted, file);
      else
        reportLeftOut(file, kUnreadableFile);
    }
    currentFolder_ = folders.back();
    currentFile_.clear();
    for (auto& folder : unreadable) notImported_.push_back(std::move(folder));
    closeBlockAndLoad();
    finishLoads();
    // Nothing is stored until the journal closes: a stop that comes after
    // the last load still undoes the import.
    throwIfStopped(stop_);
    saveLists();
    if (documentsFound_ == 0 && cancelledKeys_.empty() && result_.voided == 0 && result_.corrections == 0)
      grid_.addRow(StatusKind::Error, kNothingToImport, "Erro", kNothingToImport);

    grid_.setRow(progressRow, StatusKind::Done, std::to_string(result_.files) + " Registros lidos.", "Sucesso", "");
    observer_.progress({root_.string(), static_cast<std::uint64_t>(result_.files),
                        static_cast<std::uint64_t>(result_.files), "arquivos"});
    // The cancellations and the closing of the batch are one commit: a stop
    // (or a failed load) before it leaves every CSTAT as it was.
    Transaction& finalSteps = journal_.finalTransaction();
    result_.verdict = StatusProcessamento(&finalSteps);
    if (loadFailed_) {
      finalSteps.rollback();
      undoImport();
    } else {
      throwIfStopped(stop_);
      journal_.close(finalSteps);  // durable before the verdict is shown
    }
    observer_.setLabel(ImportLabel::Processamento, result_.verdict, true);
  } catch (const std::exception& e) {
    const auto* k = dynamic_cast<const KalvixError*>(&e);
    if (k && isStop(*k)) {
      stopped();
      return finish(started);
    }
    loading_.abandon();
    const std::string message = k ? describe(*k) : std::string(e.what());
    result_.error = k ? *k : KalvixError(ErrorKind::Io, e.what());
    undoImport();
    result_.status = OutcomeStatus::Failed;
    observer_.setAnimation(false);
    observer_.showMessage(message + " Arquivo " + (currentFolder_ / currentFile_).string(), "Error:");
    result_.verdict = " Error: " + message;
    observer_.setLabel(ImportLabel::Processamento, result_.verdict, true);
  }
  return finish(started);
}

ImportOutcome NfeImportRun::finish(Clock::time_point started) {
  ImportTimes& t = result_.times;
  t.total = secondsSince(started);
  t.scan = std::max(0.0, t.total - t.convert - t.loadWait - t.final);
  result_.rows = grid_.rows();
  observer_.finished(result_);
  return result_;
}

}  // namespace

ImportOutcome importNfe(DataModule& module, const fs::path& folder, ImportEventSink& observer,
                        const NfeImportOptions& options, std::stop_token stop) {
  // The run listens to the token it is handed as `held`; `stop` itself has been moved from.
  return runHoldingDatabase(module, kNfeImportHolder, std::move(stop), observer,
                            [&](std::stop_token held) {
                              return NfeImportRun(module, folder, observer, options, std::move(held))
                                  .Execute();
                            });
}

}  // namespace kalvix::nfe
