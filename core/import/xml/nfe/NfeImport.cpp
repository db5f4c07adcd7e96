#include "core/import/xml/nfe/NfeImport.h"

#include <chrono>
#include <map>

#include "core/common/Encoding.h"
#include "core/common/Error.h"
#include "core/common/StatusGrid.h"
#include "core/common/TextFile.h"
#include "core/app/DataModule.h"
#include "core/db/SqlText.h"
#include "core/import/xml/common/BlockSize.h"
#include "core/import/xml/common/FileBytes.h"
#include "core/import/xml/common/FolderScan.h"
#include "core/import/xml/common/XmlStatusGrid.h"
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

constexpr int kProgressEvery = 100;
constexpr int kObserverProgressEvery = 25;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One run of the import (`Thread_ImportNFe`).
class NfeImportRun {
 public:
  NfeImportRun(DataModule& module, const fs::path& folder, ImportObserver& observer,
               const NfeImportOptions& options)
      : module_(module), root_(folder), observer_(observer), grid_(observer), options_(options),
        journal_(module, "NFE_") {}

  NfeImportResult Execute();

 private:
  void prepareStagingFolder();
  bool readFile(const fs::path& file, std::string& text);
  void reportLeftOut(const fs::path& file, const std::string& reason);
  void closeBlockAndLoad();
  void record(const Classification& c, const fs::path& file);
  std::string StatusProcessamento();
  void saveLists();
  void undoImport();

  DataModule& module_;
  fs::path root_;
  ImportObserver& observer_;
  xml::XmlStatusGrid grid_;
  NfeImportOptions options_;
  NfeImportResult result_;
  ImportJournal journal_;
  bool loadFailed_ = false;

  NfeBlockFile block_;
  int blockNumber_ = 0;
  long long code_ = 0;
  std::vector<std::string> cancelledKeys_;
  std::vector<std::string> notImported_;
  std::map<long long, fs::path> blockFiles_;  // document code -> its file, for the current block
  std::int64_t documentsFound_ = 0;           // NF-e written to blocks, whether they convert or not
  bool finalStepsDone_ = false;
  fs::path currentFolder_;
  std::string currentFile_;
};

void NfeImportRun::prepareStagingFolder() {
  const fs::path staging = stagingFolder(module_.folder());
  fs::create_directories(staging);
  std::vector<fs::path> old;
  for (const auto& entry : fs::directory_iterator(staging)) {
    const std::string ext = toUpperAscii(entry.path().extension().string());
    if (entry.is_regular_file() && ext == ".NFE") old.push_back(entry.path());
  }
  old.push_back(notImportedFile(module_.folder()));
  for (const auto& file : old) {
    std::error_code ec;
    fs::remove(file, ec);
  }
}

bool NfeImportRun::readFile(const fs::path& file, std::string& text) {
  const auto start = Clock::now();
  const bool read = xml::readWholeFile(file, text);
  if (!read) text.clear();
  result_.readSeconds += secondsSince(start);
  return read;
}

// A file, or a document of it, that was not stored: listed with the reason
// and reported in an error row, so the verdict cannot be a success.
void NfeImportRun::reportLeftOut(const fs::path& file, const std::string& reason) {
  notImported_.push_back(file.string() + kReasonSeparator + reason);
  grid_.InsertGrid("E", file.filename().string() + kUntreated, "Erro", reason);
}

void NfeImportRun::closeBlockAndLoad() {
  const fs::path path = block_.close();
  const int row = grid_.InsertGrid("P", "Gravando Bloco " + std::to_string(blockNumber_), "Processando");
  const BlockOutcome outcome = GravaDB(module_, grid_, row, blockNumber_, path, result_.lote);
  result_.documents += outcome.documents;
  result_.blockDocuments.push_back(outcome.documents);
  result_.headersLoaded += outcome.headersLoaded;
  result_.itemsLoaded += outcome.itemsLoaded;
  result_.convertSeconds += outcome.convertSeconds;
  result_.loadSeconds += outcome.loadSeconds;
  for (const RejectedDocument& rejected : outcome.rejected) {
    const auto it = blockFiles_.find(rejected.code);
    reportLeftOut(it == blockFiles_.end() ? fs::path("codNFe " + std::to_string(rejected.code)) : it->second,
                  rejected.reason);
  }
  blockFiles_.clear();
  ++result_.blocks;
  if (outcome.loadFailed) loadFailed_ = true;
  observer_.setLabel(ImportLabel::Processamento, StatusProcessamento(), true);
}

void NfeImportRun::record(const Classification& c, const fs::path& file) {
  const std::string name = file.filename().string();
  if (!c.problem.empty()) {
    reportLeftOut(file, c.problem);
    return;
  }
  if (options_.showNotices)
    for (const Notice& notice : c.notices)
      grid_.InsertGrid("I", "XML: " + name + notice.message, "Atenção", notice.shortText);
  for (const auto& key : c.cancelledKeys) cancelledKeys_.push_back(key);
  result_.voided += c.voided;
  result_.corrections += c.corrections;
  for (const auto& line : c.blockLines) block_.addDocument(line);
  documentsFound_ += static_cast<std::int64_t>(c.blockLines.size());
  if (!c.blockLines.empty()) blockFiles_[code_] = file;
  for (int i = 0; i < c.errorRows; ++i) grid_.InsertGrid("E", name + kUntreated, "Erro");
  for (int i = 0; i < c.untreated; ++i) notImported_.push_back(name);
}

void NfeImportRun::saveLists() {
  if (!cancelledKeys_.empty()) writeLinesWin1252(cancelledKeysFile(module_.folder()), cancelledKeys_);
  if (!notImported_.empty()) writeLinesWin1252(notImportedFile(module_.folder()), notImported_);
  result_.notImported = static_cast<std::int64_t>(notImported_.size());
}

std::string NfeImportRun::StatusProcessamento() {
  if (grid_.running()) return "Processando.";
  std::string text = grid_.hasErrors() ? kVerdictWithErrors : kVerdictSuccess;
  if (finalStepsDone_) return text;
  finalStepsDone_ = true;
  const auto start = Clock::now();

  const std::string duplicates = CountDuplicates(module_, &result_.duplicateKeys);
  if (!duplicates.empty()) {
    grid_.InsertGrid("D", duplicates, "Sucesso.", "");
    observer_.setButton(ImportButton::Duplicados, true, "Excluir NF-e(s) duplicadas.");
  }
  const CancellationOutcome cancelled = ApplyCancellations(module_, grid_);
  result_.cancellations = cancelled.ok ? cancelled.keys : 0;
  if (!cancelled.ok) text = kVerdictCancellationsFailed;
  if (fs::exists(notImportedFile(module_.folder()))) result_.notImportedFile = notImportedFile(module_.folder());
  if (result_.voided > 0)
    grid_.InsertGrid("O", std::to_string(result_.voided) + " NFe Inutilizadas ((Não Importado))", "Sucesso", "");
  if (result_.corrections > 0)
    grid_.InsertGrid("O", std::to_string(result_.corrections) + " Carta de Correção(Não Importado)", "Sucesso", "");
  observer_.setAnimation(false);
  observer_.setButton(ImportButton::Importar, true, "");
  result_.finalSeconds = secondsSince(start);
  result_.success = text == kVerdictSuccess;
  return text;
}

// All or nothing: a failed load takes the whole batch with it.
void NfeImportRun::undoImport() {
  try {
    if (journal_.pending() && !journal_.undo().empty())
      grid_.InsertGrid("E", "Importação desfeita: nenhuma NF-e deste lote ficou gravada.", "Error");
  } catch (const std::exception&) {
    // Still open in the journal: undone when the data folder is next opened.
  }
  result_.success = false;
  if (result_.verdict == kVerdictSuccess) result_.verdict = kVerdictWithErrors;
}

NfeImportResult NfeImportRun::Execute() {
  const auto started = Clock::now();
  const xml::BlockSize size = xml::resolveBlockSize(options_.blockSize);
  result_.blockSize = size.files;
  result_.blockSizeMessage = size.message;
  if (!size.message.empty()) observer_.showMessage(size.message, "");

  try {
    currentFolder_ = root_;
    std::vector<std::string> unreadable;
    std::vector<fs::path> folders{root_};
    if (options_.includeSubfolders)
      for (auto& sub : xml::Busca(root_, unreadable)) folders.push_back(std::move(sub));

    prepareStagingFolder();
    block_.open(blockFile(module_.folder(), blockNumber_));

    observer_.setLabel(ImportLabel::Processamento, " Processamento iniciado.", true);
    observer_.setAnimation(true);
    observer_.setLabel(ImportLabel::Processamento, "Processando.", true);
    code_ = MaxIndexNFE(module_);
    {
      // Every import is a batch of its own, so it can be cleared by batch.
      result_.lote = journal_.openBatch(root_.string());
    }
    grid_.InsertGrid("O", "Pesquisando arquivos.", "Sucesso");
    const int progressRow = grid_.InsertGrid("P", "0 Registros lidos.", "Processando");

    const int n = size.files;
    int filesInBlock = 0;
    std::string text;
    for (const fs::path& folder : folders) {
      currentFolder_ = folder;
      for (const fs::path& file : xml::xmlFilesOf(folder, unreadable)) {
        currentFile_ = file.filename().string();
        ++code_;
        const bool read = readFile(file, text);
        ++result_.filesRead;
        ++filesInBlock;
        if (code_ % kProgressEvery == 0)
          grid_.setCell(progressRow, StatusColumn::Acao, std::to_string(result_.filesRead) + " Registros lidos.");
        if (result_.filesRead % kObserverProgressEvery == 0)
          observer_.progress({root_.string(), static_cast<std::uint64_t>(result_.filesRead), 0, "arquivos"});
        if (filesInBlock == n) {
          // The file that completes a count of N opens the next block.
          closeBlockAndLoad();
          filesInBlock = 0;
          ++blockNumber_;
          block_.open(blockFile(module_.folder(), blockNumber_));
        }
        if (read)
          record(classifyNfeText(text, code_), file);
        else
          reportLeftOut(file, kUnreadableFile);
      }
    }
    currentFile_.clear();
    for (auto& folder : unreadable) notImported_.push_back(std::move(folder));
    closeBlockAndLoad();
    saveLists();
    if (documentsFound_ == 0 && cancelledKeys_.empty() && result_.voided == 0 && result_.corrections == 0)
      grid_.InsertGrid("E", kNothingToImport, "Erro", kNothingToImport);

    grid_.setRow(progressRow, "O", std::to_string(result_.filesRead) + " Registros lidos.", "Sucesso", "");
    observer_.progress({root_.string(), static_cast<std::uint64_t>(result_.filesRead),
                        static_cast<std::uint64_t>(result_.filesRead), "arquivos"});
    result_.verdict = StatusProcessamento();
    if (loadFailed_)
      undoImport();
    else
      journal_.close();  // durable before the verdict is shown
    observer_.setLabel(ImportLabel::Processamento, result_.verdict, true);
  } catch (const std::exception& e) {
    const auto* k = dynamic_cast<const KalvixError*>(&e);
    const std::string message = k ? describe(*k) : std::string(e.what());
    result_.fatal = true;
    result_.success = false;
    result_.fatalMessage = message;
    undoImport();
    observer_.setAnimation(false);
    observer_.showMessage(message + " Arquivo " + (currentFolder_ / currentFile_).string(), "Error:");
    result_.verdict = " Error: " + message;
    observer_.setLabel(ImportLabel::Processamento, result_.verdict, true);
  }
  result_.totalSeconds = secondsSince(started);
  result_.scanSeconds =
      std::max(0.0, result_.totalSeconds - result_.convertSeconds - result_.loadSeconds - result_.finalSeconds);
  result_.rows = grid_.rows();
  return result_;
}

}  // namespace

NfeImportResult importNfe(DataModule& module, const fs::path& folder, ImportObserver& observer,
                          const NfeImportOptions& options) {
  return NfeImportRun(module, folder, observer, options).Execute();
}

}  // namespace kalvix::nfe
