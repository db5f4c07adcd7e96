#include "core/import/sintegra/SintegraImport.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "core/import/ImportBorrow.h"
#include "core/common/Encoding.h"
#include "core/common/Error.h"
#include "core/common/StatusGrid.h"
#include "core/common/Stop.h"
#include "core/common/TextFile.h"
#include "core/db/BulkLoader.h"
#include "core/app/DataModule.h"
#include "core/db/StagingFile.h"
#include "core/import/sintegra/SintegraRecords.h"
#include "core/import/sintegra/SintegraTotals.h"
#include "core/maintenance/ImportJournal.h"

namespace kalvix {
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kProgressEvery = 5000;

// The records of the file converted into one staging file per type, all of
// them written before the first load, so a value that does not convert
// leaves every table untouched.
class SintegraStaging {
 public:
  explicit SintegraStaging(fs::path folder) : folder_(std::move(folder)) {}

  void removeAll() {
    std::error_code ec;
    fs::remove(pathOf(sintegraInformantRecord()), ec);
    for (const auto& record : sintegraDataRecords()) fs::remove(pathOf(record), ec);
  }

  void append(const SintegraRecord& record, const std::string& line) {
    auto& file = files_[record.type];
    if (!file) file = std::make_unique<StagingFile>(pathOf(record));
    if (!file->append(line))
      throw KalvixError(ErrorKind::Io, "Não foi possível gravar o arquivo de carga.",
                        {pathOf(record).string()});
  }

  void closeAll() {
    for (auto& [type, file] : files_)
      if (!file->close())
        throw KalvixError(ErrorKind::Io, "Não foi possível gravar o arquivo de carga.",
                          {file->path().string()});
  }

  std::uint64_t lines(const SintegraRecord& record) const {
    const auto it = files_.find(record.type);
    return it == files_.end() ? 0 : it->second->lines();
  }

  fs::path pathOf(const SintegraRecord& record) const { return folder_ / record.stagingName; }

 private:
  fs::path folder_;
  std::map<std::string, std::unique_ptr<StagingFile>> files_;
};

// Splits the file into lines (CR LF, LF or CR), WIN1252 bytes. A file saved
// as UTF-8 is turned into WIN1252 first: its accented letters would
// otherwise take two positions and shift every field after them.
std::vector<std::string> recordLines(const fs::path& file) {
  std::string bytes = readFileBytes(file);
  if (stripUtf8Bom(bytes) || looksLikeUtf8(bytes)) bytes = utf8ToWin1252(bytes);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') continue;
    lines.emplace_back(bytes, start, i - start);
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < bytes.size()) lines.emplace_back(bytes, start);
  return lines;
}

void convert(const fs::path& file, const std::vector<std::string>& lines, std::int64_t batch,
             SintegraStaging& staging, ImportEventSink& observer, const std::stop_token& stop) {
  const std::string fileName = file.string();
  std::string informant;
  ImportProgress progress{fileName, 0, lines.size(), "linhas"};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const auto lineNumber = static_cast<std::int64_t>(i + 1);
    if (line.compare(0, 2, "10") == 0) {
      informant = line.size() > 2 ? line.substr(2, 14) : std::string();
      std::replace(informant.begin(), informant.end(), '|', '[');
      const auto& record = sintegraInformantRecord();
      staging.append(record, sintegraStagingLine(record, line, batch, {}, fileName, lineNumber));
    } else if (const SintegraRecord* record = sintegraRecordOf(line)) {
      staging.append(*record,
                     sintegraStagingLine(*record, line, batch, informant, fileName, lineNumber));
    }
    if ((i + 1) % kProgressEvery == 0) {
      progress.done = i + 1;
      throwIfStopped(stop);
      observer.progress(progress);
    }
  }
  progress.done = lines.size();
  observer.progress(progress);
  staging.closeAll();
}

// Loads every record type; `allLoaded` turns false when a table failed.
void loadTypes(Session& session, SintegraStaging& staging, StatusGrid& grid, ImportOutcome& result,
               const std::stop_token& stop, bool& allLoaded) {
  std::vector<const SintegraRecord*> order{&sintegraInformantRecord()};
  for (const auto& record : sintegraDataRecords()) order.push_back(&record);

  BulkLoader loader(session);
  LoadOptions options;
  options.stop = stop;
  for (const SintegraRecord* record : order) {
    if (staging.lines(*record) == 0) continue;
    const std::string action = "Importando Sintegra " + record->type;
    const std::string failure = "Falha ao importar Sintegra " + record->type;
    const fs::path path = staging.pathOf(*record);
    try {
      throwIfStopped(stop);
      const LoadResult loaded = loader.loadFile(path, record->table, options);
      result.addRows(record->table, loaded.rows);
      if (loaded.rows > 0) {
        std::error_code ec;
        fs::remove(path, ec);
        grid.addRow(StatusKind::Done, action, "Sucesso");
      } else {
        grid.addRow(StatusKind::Error, failure, "Error.", failure);
        allLoaded = false;
      }
    } catch (const KalvixError& e) {
      if (isStop(e)) throw;
      grid.addRow(StatusKind::Error, failure, "Error.", describe(e));
      allLoaded = false;
    }
  }
}

}  // namespace

static ImportOutcome runSintegraImport(DataModule& module, const fs::path& file,
                                       ImportEventSink& observer, std::stop_token stop) {
  ImportOutcome result;
  StatusGrid grid(observer);
  const auto finished = [&]() -> ImportOutcome {
    result.rows = grid.rows();
    observer.finished(result);
    return result;
  };
  observer.setAnimation(true);
  observer.setLabel(ImportLabel::Processamento, " Processando.", true);
  grid.addRow(StatusKind::Done, "Iniciando importação", "Sucesso");

  // The check stays because users meet it as the program's own rule;
  // the loader itself takes any path.
  if (file.string().find(' ') != std::string::npos) {
    observer.showMessage(kSintegraPathWithSpace, "");
    observer.setAnimation(false);
    observer.setButton(ImportButton::Importar, true, "");
    result.error = KalvixError(ErrorKind::Input, kSintegraPathWithSpace, {file.string()});
    return finished();
  }

  const fs::path folder = module.folder().file("Sintegra");
  SintegraStaging staging(folder);
  ImportJournal journal(module, "SINTEGRA");
  // All or nothing: a file that did not load whole leaves no rows.
  const auto undoImport = [&] {
    try {
      if (journal.pending() && !journal.undo().empty())
        grid.addRow(StatusKind::Error, "Importação desfeita: nenhum dado do arquivo ficou gravado.", "Error");
    } catch (const std::exception&) {
      // Still open in the journal: undone when the data folder is next opened.
    }
  };
  try {
    std::error_code ec;
    fs::create_directories(folder, ec);
    result.batch = journal.openBatch(file.string());

    staging.removeAll();
    const std::vector<std::string> lines = recordLines(file);
    const SintegraCheck check = checkSintegraFile(lines);
    if (!check.refusal.empty()) {
      // A file that is not whole is not loaded at all.
      grid.addRow(StatusKind::Error, kSintegraRefused, "Error.", check.refusal);
      observer.setAnimation(false);
      observer.showMessage(check.refusal, "Error");
      result.error = KalvixError(ErrorKind::Input, check.refusal, {file.string()});
      bool success = false;
      result.verdict = grid.verdict(success);
      observer.setLabel(ImportLabel::Processamento, result.verdict, true);
      observer.setButton(ImportButton::Importar, true, "");
      return finished();
    }
    if (!check.mismatches.empty()) {
      std::string message;
      for (const auto& m : check.mismatches) message += (message.empty() ? "" : " ") + m;
      grid.addRow(StatusKind::Error, kSintegraTotalsDisagree, "Error.", message);
    }
    try {
      convert(file, lines, result.batch, staging, observer, stop);
    } catch (...) {
      staging.removeAll();
      throw;
    }
    bool allLoaded = true;
    try {
      loadTypes(module.session(), staging, grid, result, stop, allLoaded);
    } catch (...) {
      staging.removeAll();
      throw;
    }
    // A failed table undoes the file below: the success row would be false.
    if (allLoaded) grid.addRow(StatusKind::Done, "Sintegra importado com sucesso", "Finalizado");
    observer.setAnimation(false);
    bool success = false;
    result.verdict = grid.verdict(success);
    result.status = success ? OutcomeStatus::Succeeded : OutcomeStatus::FinishedWithErrors;
    // A table that failed to load takes the whole file with it; totals of
    // record 90 that disagree keep what the file holds, under a verdict
    // that is not a success.
    if (allLoaded)
      journal.close();  // durable before the verdict is shown
    else
      undoImport();
    observer.setLabel(ImportLabel::Processamento, result.verdict, true);
    observer.setButton(ImportButton::Importar, true, "");
  } catch (const KalvixError& e) {
    if (isStop(e)) {
      // Undone like a failed load; the staging files are gone already.
      try {
        if (journal.pending()) journal.undo();
      } catch (const std::exception&) {
        // Still open in the journal: undone when the data folder is next opened.
      }
      showStopped(grid, result, e);
      return finished();
    }
    undoImport();
    result.status = OutcomeStatus::Failed;
    result.error = e;
    result.verdict = " Error: ";
    observer.setAnimation(false);
    observer.setLabel(ImportLabel::Processamento, " Error: ", true);
    observer.showMessage(describe(e), "Error");
  }
  return finished();
}

ImportOutcome importSintegra(DataModule& module, const fs::path& file, ImportEventSink& observer,
                             std::stop_token stop) {
  return runHoldingDatabase(module, kSintegraImportHolder, std::move(stop), observer,
                            [&](std::stop_token held) {
                              return runSintegraImport(module, file, observer, std::move(held));
                            });
}

}  // namespace kalvix
