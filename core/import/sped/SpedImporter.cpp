#include "core/import/sped/SpedImporter.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "core/common/Encoding.h"
#include "core/common/Error.h"
#include "core/common/Stop.h"
#include "core/app/DataModule.h"
#include "core/db/EarlyLoads.h"
#include "core/db/LoadPool.h"
#include "core/db/SchemaVersion.h"
#include "core/db/SqlText.h"
#include "core/db/StagingFolderLoad.h"
#include "core/db/StagingGrowth.h"
#include "core/db/StagingProcedure.h"
#include "core/import/sped/LayoutConversions.h"
#include "core/import/sped/SpedFileReader.h"
#include "core/import/sped/SpedLines.h"
#include "core/maintenance/Clearing.h"
#include "core/maintenance/ImportJournal.h"

namespace kalvix::sped {
namespace fs = std::filesystem;

namespace {

constexpr unsigned kProgressEvery = 1000;
// How often the routing looks for staging files worth loading already, and
// how big one must be: a tenth of the input's lines, and never less than
// this (a smaller table loads in about a second once the routing ends,
// while an early load keeps an attachment from the other tables).
constexpr unsigned kEarlyCheckEvery = 16384;
constexpr std::uint64_t kEarlyFromLines = 100000;
constexpr char kOslash = '\xF8';  // 'ø' in WIN1252
constexpr const char* kButtonImportar = "Importar";
constexpr const char* kDamagedHint =
    "Gere o arquivo de novo no programa de origem ou copie-o outra vez; nada deste arquivo foi gravado.";

std::string rightTrimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

// Compares exactly the first 4 characters of the table name, so a prefix must be 4 long, as "EFD_"
// is. REPLACE then leaves the bare code: EFD_C170 is listed as C170. trailingBlank only adds a
// blank to the end of the statement.
std::string registerListSql(const std::string& prefix, bool trailingBlank) {
  const std::string quoted = quoteLiteral(prefix);
  return "select REPLACE(rdb$relation_name," + quoted +
         ",'')AS TABLE_NAME from rdb$relations  WHERE  SUBSTRING (rdb$relation_name FROM 1 FOR 4) =" +
         quoted + (trailingBlank ? " " : "");
}

SpedImporter::SpedImporter(DataModule& module, const LayoutDefinition& definition,
                           ImportEventSink& observer, const SpedImportOptions& options)
    : module_(module),
      session_(module.session()),
      def_(definition),
      observer_(observer),
      options_(options),
      journal_(std::make_unique<ImportJournal>(module, definition.prefix)),
      grid_(observer),
      staging_(module.folder().file(definition.folder), definition.prefix, definition.extension,
               definition.capacity, definition.neverStaged),
      counters_(definition.counters.size(), 0) {
  // Collects the version history of this layout by register, so that routeOf finds it with one
  // lookup. def_.word doubles as the layout name in that history. Registers in ownConversions are
  // left out; otherwise their lines would be converted a second time after the layout's hook.
  for (const OlderLayout& older : olderLayouts()) {
    if (older.layout != def_.word) continue;
    const auto own = std::find(def_.ownConversions.begin(), def_.ownConversions.end(), older.reg);
    if (own == def_.ownConversions.end()) older_[codeKey(older.reg)].push_back(&older);
  }
}

SpedImporter::~SpedImporter() = default;

void SpedImporter::setLabel(ImportLabel label, const std::string& text, bool visible) {
  observer_.setLabel(label, text, visible);
}

// Never returns. Callers count on that and carry on as if the line were good, so it must keep
// throwing.
void SpedImporter::failAtLine(const std::string& message, const std::string& hint) const {
  throw KalvixError(ErrorKind::Input, message, {currentFile_.string(), lineNumber_}, hint);
}

ImportOutcome SpedImporter::run(const std::vector<fs::path>& files, std::stop_token stop) {
  stop_ = stop;
  if (files.empty()) {
    result_.error = KalvixError(ErrorKind::Input, "Nenhum arquivo a importar.");
    observer_.finished(result_);
    return result_;
  }
  try {
    // Every file is checked whole before anything is cleared, written or
    // reported as loaded: a wrong path, a file of another layout or a cut
    // file must not cost the stored data. Reading a file costs a small part
    // of loading it.
    checkFiles(files);
    requireCurrentSchema(session_);
    // The layout is this import's from here on: another client of the
    // database (or another program on this data folder, whose staging
    // folder is this one) waits until it ends before it clears the stored
    // batch, empties the staging folder or numbers keys.
    journal_->holdLayout();
    if (!def_.storedQuestion.empty() && !clearStoredBatch()) {
      observer_.finished(result_);
      return result_;
    }
    std::error_code ec;
    const fs::path first = fs::absolute(files.front(), ec);
    module_.saveInitialDir(def_.initialDirNumber, (ec ? files.front() : first).string());
    observer_.setAnimation(true);
    setLabel(ImportLabel::Processamento, " Processamento iniciado.");
    startup();
    prepareRoutes();
    for (const auto& file : files) {
      std::error_code sizeError;
      const auto bytes = fs::file_size(file, sizeError);
      if (!sizeError) inputBytes_ += bytes;
    }
    if (module_.loadPool().parallel()) {
      early_ = std::make_unique<EarlyLoads>(module_.loadPool(), session_, loadOptions());
      untilEarlyCheck_ = kEarlyCheckEvery;
    }
    for (std::size_t k = 0; k < files.size(); ++k) {
      currentFile_ = files[k];
      processFile(k, files.size());
    }
    finish();
  } catch (const ImportCancelled& cancelled) {
    abandonEarlyLoads();
    closeStaging();
    undoImport();
    result_.verdict = cancelled.label;
    result_.error = KalvixError(ErrorKind::Input, cancelled.message);
    observer_.setAnimation(false);
    result_.status = OutcomeStatus::Failed;
  } catch (const KalvixError& e) {
    if (isStop(e))
      stopped();
    else
      generalError(e);
  } catch (const std::exception& e) {
    generalError(KalvixError(ErrorKind::Io, e.what()));
  }
  result_.rows = grid_.rows();
  observer_.finished(result_);
  return result_;
}

// A stop undoes the whole import, like a failed load, and leaves no staging
// file behind; the last row says it was the user's stop.
void SpedImporter::stopped() {
  abandonEarlyLoads();
  closeStaging();
  // Emptied while the layout is still held: before it is held (a stop while
  // waiting for it) and once the undo lets it go, the staging folder may be
  // another import's.
  if (journal_->holdsLayout()) emptyStagingFolder();
  try {
    if (journal_->pending()) journal_->undo();
  } catch (const KalvixError&) {
    // Still open in the journal: undone when the data folder is next opened.
  }
  showStopped(grid_, result_, stoppedError(), kButtonImportar);
}

void SpedImporter::nextBatch() {
  std::error_code ec;
  const fs::path shown = fs::absolute(currentFile_, ec);
  std::lock_guard lock(batchesMutex_);
  batch_ = journal_->openBatch((ec ? currentFile_ : shown).string());
}

LoadOptions SpedImporter::loadOptions() {
  LoadOptions load;
  load.lastFieldIsSourceLine = true;
  load.sourceOf = [this](std::string_view batch) {
    std::lock_guard lock(batchesMutex_);
    return journal_->sourceOf(batch);
  };
  load.stop = stop_;
  load.convertAhead = module_.loadPool().parallel();
  return load;
}

void SpedImporter::considerEarlyLoads() {
  if (routedLines_ == 0 || routedBytes_ == 0) return;
  const double bytesPerLine = static_cast<double>(routedBytes_) / static_cast<double>(routedLines_);
  const auto inputLines = static_cast<std::uint64_t>(static_cast<double>(inputBytes_) / bytesPerLine);
  const std::uint64_t from = std::max(kEarlyFromLines, inputLines / 10);
  for (int slot = 0; slot < static_cast<int>(staging_.size()); ++slot) {
    const std::uint64_t lines = staging_.lines(slot);
    if (lines < from) continue;
    const fs::path file = staging_.path(slot);
    if (early_->has(file) || !readableByStagingReader(session_, file)) continue;
    auto growth = std::make_shared<StagingGrowth>();
    if (!early_->start(file, growth, static_cast<std::int64_t>(lines))) return;  // no attachment to spare
    staging_.follow(slot, std::move(growth));
  }
}

void SpedImporter::abandonEarlyLoads() {
  if (early_) early_->abandonAll();
}

// All or nothing: whatever of this import's batches reached the tables goes.
void SpedImporter::undoImport() {
  // Runs while another error is being handled, so a KalvixError from the undo ends up as a grid
  // row and does not take the place of the error the user has to see.
  try {
    if (journal_->pending() && !journal_->undo().empty())
      grid_.addRow(StatusKind::Error, "Importação desfeita: nenhum dado do(s) arquivo(s) ficou gravado.", "Error");
  } catch (const KalvixError& e) {
    grid_.addRow(StatusKind::Error, "Importação não pôde ser desfeita agora; será desfeita ao abrir a pasta de dados.",
                     "Error", e.what());
  }
}

void SpedImporter::generalError(const KalvixError& e) {
  abandonEarlyLoads();
  closeStaging();
  undoImport();
  observer_.setAnimation(false);
  result_.status = OutcomeStatus::Failed;
  result_.error = e;
  result_.verdict = " Error: ";
  setLabel(ImportLabel::Processamento, result_.verdict);
  observer_.showMessage(describe(e), "Error");
  observer_.setButton(ImportButton::Importar, true, kButtonImportar);
}

// The check before an import: each file must exist, be readable, open with
// this layout's 0000 and be complete (SpedFileShape), read to its end.
void SpedImporter::checkFiles(const std::vector<fs::path>& files) {
  for (const auto& file : files) {
    currentFile_ = file;
    lineNumber_ = 0;
    // Stream mode whatever the layout's own mode is: the check needs no line total, and a window
    // keeps memory small for large files.
    SpedFileReader reader(file, ReadMode::Stream);
    SpedFileShape shape;
    bool headerSeen = false;
    std::string_view line;
    while (reader.next(line)) {
      ++lineNumber_;
      if (lineNumber_ % kProgressEvery == 0) throwIfStopped(stop_);
      // take() clears fault_ on each call, so a text found here always belongs to the current
      // line. lineNumber_ was raised before, so the message names the right line.
      const auto kind = shape.take(line, fault_);
      if (!fault_.empty()) failAtLine(fault_, kDamagedHint);
      if (kind == SpedFileShape::Kind::Closed) break;
      if (kind != SpedFileShape::Kind::Register) continue;
      // Only the first register line is tested as the header; blank lines and loose text before it
      // have been skipped by the shape.
      if (!headerSeen) {
        checkHeader(line);
        headerSeen = true;
      }
    }
    // Asked before the closing record, so that a file without any register line is reported as
    // lacking its 0000 rather than as incomplete.
    if (!headerSeen) failMissingHeader();
    if (!shape.closed()) failAtLine(shape.endFault(), kDamagedHint);
  }
  currentFile_.clear();
  lineNumber_ = 0;
}

void SpedImporter::checkHeader(std::string_view line) {
  if (registerCode(line) != "0000" || !acceptsHeader(line))
    failAtLine("O arquivo não é um arquivo " + def_.name + ": a primeira linha deve ser o registro 0000 do leiaute.",
               "Confira se o arquivo escolhido é do tipo certo.");
}

void SpedImporter::failMissingHeader() const {
  throw KalvixError(ErrorKind::Input, "O arquivo não contém o registro 0000 de " + def_.name + ".",
                    {currentFile_.string()}, "Confira se o arquivo escolhido é do tipo certo.");
}

// The greatest batch number in the layout's 0000 table, EFD_0000 for the prefix "EFD_". Its
// callers take 0 or less to mean that nothing is stored.
std::int64_t SpedImporter::storedBatch() {
  return module_.maxCode("LOTE_IMPORT", def_.prefix + "0000");
}

std::optional<StoredBatchQuestion> SpedImporter::storedBatchQuestion() {
  if (def_.storedQuestion.empty() || storedBatch() <= 0) return std::nullopt;
  return StoredBatchQuestion{def_.storedQuestion, def_.storedCaption};
}

// The user answered the question before the import started; without a Yes
// a stored batch is never cleared and the import does not start.
bool SpedImporter::clearStoredBatch() {
  // Asks the database again instead of relying on the earlier question: with nothing stored, no
  // answer is needed and the import goes on.
  if (storedBatch() <= 0) return true;
  if (!options_.clearStoredBatch) {
    observer_.setButton(ImportButton::Importar, true, kButtonImportar);
    result_.status = OutcomeStatus::Failed;
    result_.error = KalvixError(ErrorKind::Input, def_.storedQuestion, {},
                                "Responda Sim à pergunta para limpar a base e importar.");
    return false;
  }
  // The row number is kept so that the same grid row changes from running to done instead of a
  // second one appearing.
  const int row = grid_.addRow(StatusKind::Done, "Limpando base de dados.", "Processando");
  clearStoredLayout();
  grid_.setRow(row, StatusKind::Done, "Base limpada com sucesso!", "Sucesso", "");
  return true;
}

// The question speaks of clearing the base, so every stored batch of the
// layout goes, not only batch 1.
void SpedImporter::clearStoredLayout() { clearLayout(module_, def_.prefix); }

// Deletes the regular files directly in the staging folder and leaves subfolders alone. The folder
// is created if needed, and a file that cannot be removed is passed over without an error.
void SpedImporter::emptyStagingFolder() {
  const fs::path folder = module_.folder().file(def_.folder);
  std::error_code ec;
  fs::create_directories(folder, ec);
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.is_regular_file()) fs::remove(entry.path(), ec);
}

void SpedImporter::createStagingSet() { staging_.create(def_.initial); }

void SpedImporter::readRegisterList() {
  const bool trailingBlank =
      def_.layout == SpedLayout::Efd || def_.layout == SpedLayout::Epc;
  QueryResult list;
  {
    list = session_.query(registerListSql(def_.prefix, trailingBlank));
  }
  std::vector<std::string> codes;
  // Null names are skipped, and trailing blanks are cut because system table names can come
  // padded; a padded code would not equal the code of a line.
  for (const auto& row : list.rows)
    if (!row.empty() && row[0]) codes.push_back(rightTrimmed(*row[0]));
  staging_.setRegisterList(codes);
}

void SpedImporter::readCounters() {
  journal_->holdLayout();  // no other client numbers this layout's keys until the import ends
  batch_ = module_.maxCode("LOTE_IMPORT", def_.prefix + "0000");
  for (std::size_t i = 0; i < def_.counters.size(); ++i)
    counters_[i] = module_.maxCode(def_.counters[i].column, def_.counters[i].table);
}

void SpedImporter::rebuildCorrection() {
  correction_.rebuild(session_, def_.word);
}

// Fills in the routes known beforehand. A code found in both lists shares one Route, which then
// has a slot and a rule. An initial code without a slot stays unresolved, so routeOf still tries
// to admit it; a rule that is not written counts as resolved and is never admitted.
void SpedImporter::prepareRoutes() {
  for (const auto code : def_.initial) {
    Route& route = routes_[codeKey(code)];
    route.slot = staging_.slotOf(code);
    route.resolved = route.slot >= 0;
    route.table = def_.prefix + std::string(code);
  }
  for (const auto& rule : def_.rules) {
    Route& route = routes_[codeKey(rule.code)];
    route.rule = &rule;
    route.table = def_.prefix + std::string(rule.code);
    if (!rule.written) route.resolved = true;
  }
}

// A code is routed by its upper-case form: a lower-case "c170" sent to
// EFD_C170 without the key values that table holds in front would shift
// every column of the row.
SpedImporter::Route* SpedImporter::routeOf(std::string_view line) {
  const std::uint32_t key = upperCodeKey(registerCode(line));
  auto it = routes_.find(key);
  if (it == routes_.end()) {
    std::string code(registerCode(line));
    for (auto& c : code) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    Route route;
    route.table = def_.prefix + code;
    it = routes_.emplace(key, std::move(route)).first;
  }
  Route& route = it->second;
  // Looked up once per route. Registers without older layouts share one empty list, so processLine
  // can loop over route->older without a null check.
  if (!route.older) {
    static const std::vector<const OlderLayout*> kNone;
    const auto found = older_.find(key);
    route.older = found == older_.end() ? &kNone : &found->second;
  }
  // resolved is set before the attempt, so each code is offered to staging once, even when it has
  // no table. A code with a rule is offered even if neverStaged names it.
  if (!route.resolved) {
    route.resolved = true;
    const std::string_view code = std::string_view(route.table).substr(def_.prefix.size());
    if (route.rule || !def_.neverStaged(code)) route.slot = staging_.admit(code);
  }
  return &route;
}

void SpedImporter::processFile(std::size_t k, std::size_t count) {
  beginFile(k, count);
  // The file is open before it is reported as loaded.
  auto reader = std::make_unique<SpedFileReader>(currentFile_, def_.readMode);

  std::error_code ec;
  const fs::path shown = fs::absolute(currentFile_, ec);
  grid_.addRow(StatusKind::Done, "Arquivo " + (ec ? currentFile_ : shown).string() + " carregado.", "Sucesso");
  counterRow_ = grid_.addRow(StatusKind::Done, "0 Registros lidos.", "Sucesso");

  const std::string progressName = currentFile_.string();
  const std::uint64_t total = reader->totalLines();
  lineNumber_ = 0;
  expectHeader_ = true;
  shape_ = SpedFileShape();
  unsigned untilCounterRow = def_.counterRowEvery;
  unsigned untilProgress = kProgressEvery;
  std::string_view line;
  while (reader->next(line)) {
    // The signature block after 9999 is neither read nor counted.
    if (shape_.closed()) break;
    processLine(line);
    routedBytes_ += line.size() + 1;
    ++routedLines_;
    if (early_ && --untilEarlyCheck_ == 0) {
      untilEarlyCheck_ = kEarlyCheckEvery;
      considerEarlyLoads();
    }
    if (--untilCounterRow == 0) {
      untilCounterRow = def_.counterRowEvery;
      updateCounterRow();
    }
    if (--untilProgress == 0) {
      untilProgress = kProgressEvery;
      throwIfStopped(stop_);
      observer_.progress({progressName, static_cast<std::uint64_t>(lineNumber_), total, "linhas"});
    }
  }
  if (expectHeader_) failMissingHeader();
  if (!shape_.closed()) failAtLine(shape_.endFault(), kDamagedHint);
  updateCounterRow();
  // The estimate may fall short of the lines read; the last report agrees.
  const auto done = static_cast<std::uint64_t>(lineNumber_);
  observer_.progress({progressName, done, std::max(total, done), "linhas"});
}

void SpedImporter::updateCounterRow() {
  const auto lines = static_cast<std::uint64_t>(lineNumber_);
  grid_.setAcao(counterRow_, std::to_string(lines) + " Registros lidos.");
}

// Takes one line from the file to its staging row. Counters and hooks come before the conversion
// and the slot test, because later lines depend on them even when this line is not stored. The
// view may move on to oslash_ or converted_, which hold only the current line.
void SpedImporter::processLine(std::string_view line) {
  ++lineNumber_;
  const auto kind = shape_.take(line, fault_);
  if (!fault_.empty()) failAtLine(fault_, kDamagedHint);
  if (kind != SpedFileShape::Kind::Register) return;
  // The search comes first so that only lines with the character are copied.
  if (def_.removeOslash && std::memchr(line.data(), kOslash, line.size())) {
    oslash_.assign(line);
    std::erase(oslash_, kOslash);
    line = oslash_;
  }
  if (!isRegisterLine(line)) return;
  if (expectHeader_) {
    checkHeader(line);
    expectHeader_ = false;
  }
  Route* route = routeOf(line);
  if (const RouteRule* rule = route->rule) {
    // The counter goes up before the hook runs and stays raised if the hook drops the line by
    // returning false.
    if (rule->increases != kNoCounter) ++counters_[static_cast<std::size_t>(rule->increases)];
    if (rule->hook != kNoHook && !onHook(rule->hook, line)) return;
    if (!rule->written) return;
  }
  for (const OlderLayout* older : *route->older) {
    // Both ends of the range belong to it: an entry from 2 to 5 covers version 5 but not 6. The
    // first matching entry settles the matter, so the loop ends even if the line was left
    // unconverted.
    if (layoutVersion_ < older->from || layoutVersion_ > older->to) continue;
    if (convertOlderLine(line, older->targets, converted_)) line = converted_;
    break;
  }
  // A register without a slot is dropped only here, after its counter was raised, so the rows
  // below it do not attach to the parent before it.
  if (route->slot < 0) return;
  writeRow(*route, line);
}

void SpedImporter::appendValue(const ValueRef& value) {
  switch (value.kind) {
    case ValueKind::LineNumber: appendNumber(row_, lineNumber_); break;
    case ValueKind::Counter: appendNumber(row_, counters_[value.index]); break;
    case ValueKind::Context: row_ += context_[value.index]; break;
  }
}

// Composes batch, key values and line into one row. The line brings its own leading bar, so none
// is added before it: batch 7, the line number 345 and "|C101|..." give "7|345|C101|...".
void SpedImporter::writeRow(Route& route, std::string_view line) {
  row_.clear();
  appendNumber(row_, batch_);
  const std::size_t afterBatch = row_.size();
  if (route.rule)
    for (const auto& value : route.rule->values) {
      row_ += kBar;
      appendValue(value);
    }
  row_ += line;

  // A rebuild makes earlier record pointers stale, so the record is looked up again when the
  // generation has changed. A null result is kept as well, which saves a search on each row of a
  // table without a record.
  if (route.generation != correction_.generation()) {
    route.generation = correction_.generation();
    route.record = correction_.find(route.table);
  }
  if (CorrectionRecord* record = route.record) {
    // The first row after a rebuild settles the filler for its table, and the rows after it reuse
    // it. The bars are counted behind the batch number: "7|345|C101|x|" has 4.
    if (!record->ok) {
      const Correction c =
          LayoutCorrection::correct(record, countBars(std::string_view(row_).substr(afterBatch)));
      // Every layout says so: the fields past the table's columns are lost.
      if (c.tooLong)
        warnings_.push_back("Alteração de Layout detectada do bloco " +
                            route.table.substr(def_.prefix.size()) + ". Contacte o Fabricante!");
    }
    // Works on the composed row, not on the line, because its column numbers count the batch as 0
    // and the key values after it.
    LayoutCorrection::convertDecimalCommas(*record, row_);
    row_ += record->filler;
  }
  // The line number goes along with the row; finish() tells the loader to read the last field as
  // the source line.
  staging_.append(route.slot, row_, lineNumber_);
}

// Closes staging once. Only the first call returns the write failures and later ones get an empty
// list, so finish() must be the one to show them in a normal run.
std::vector<StagingFailure> SpedImporter::closeStaging() {
  if (stagingClosed_) return {};
  stagingClosed_ = true;
  return staging_.close();
}

// The statement returns one row per duplicated pair, so the number of rows is the count.
int SpedImporter::countDuplicates() {
  return static_cast<int>(session_.query(def_.duplicates.sql).rows.size());
}

// The codes come from the file as WIN1252 bytes and are converted to UTF-8 for display.
void SpedImporter::showMissing() {
  if (staging_.missing().empty()) return;
  std::string codes;
  for (const auto& code : staging_.missing()) {
    if (!codes.empty()) codes += ',';
    codes += win1252ToUtf8(code);
  }
  setLabel(ImportLabel::Blocos, " Bloco que Não tem no Kalvix: " + codes, true);
}

void SpedImporter::finish() {
  grid_.addRow(StatusKind::Done, "Blocos Salvos.", "Sucesso");
  if (def_.showMissing && def_.layout == SpedLayout::Epc) showMissing();
  const fs::path folder = module_.folder().file(def_.folder);
  for (const auto& failure : closeStaging()) {
    // A file that could not be written in full is never loaded, early or not.
    if (early_) early_->abandon(folder / (failure.table + def_.extension));
    std::string display = failure.table;
    std::replace(display.begin(), display.end(), '_', ' ');
    grid_.addRow(StatusKind::Error, "Falha ao gravar " + display + ".", "Error", failure.message);
  }

  // The tables load side by side over the attachments the data module's
  // pool spares (those that began while the routing went on among them);
  // the rows still come in name order.
  if (early_) early_->routingEnded();
  const FolderLoadOutcome loaded =
      loadStagingFolder(module_.loadPool(), session_, folder, def_.extension, grid_, loadOptions(), early_.get());
  result_.tables = loaded.tables;
  // Until the journal closes nothing is stored: a stop that comes after
  // the last load (its tables loaded side by side, the rows still being
  // shown) still undoes the import.
  throwIfStopped(stop_);

  if (def_.showMissing && def_.layout != SpedLayout::Epc) showMissing();
  // A table that failed to load (or to be written) undoes the whole import
  // below, so the success row is shown only when every table is stored.
  if (!def_.finalRow.empty() && !grid_.hasErrors()) grid_.addRow(StatusKind::Done, def_.finalRow, "Finalizado");

  observer_.setAnimation(false);
  bool success = false;
  result_.verdict = grid_.verdict(success);
  if (!journal_->batches().empty()) result_.batch = journal_->batches().back();
  // A table that failed to load undoes the whole import; lines longer than
  // their table lost fields, which keeps what was stored but is not a success.
  if (success)
    journal_->close();  // durable before the verdict is shown
  else
    undoImport();
  if (success && !warnings_.empty()) {
    success = false;
    result_.verdict = kVerdictWithErrors;
  }
  result_.status = success ? OutcomeStatus::Succeeded : OutcomeStatus::FinishedWithErrors;
  setLabel(ImportLabel::Processamento, result_.verdict);
  observer_.setButton(ImportButton::Importar, true, kButtonImportar);

  if (success && def_.hasDuplicateCheck) {
    // The import is stored by now: a stop that comes this late only skips
    // the count.
    try {
      result_.duplicates = countDuplicates();
    } catch (const KalvixError& e) {
      if (!isStop(e)) throw;
    }
    if (result_.duplicates > 0) {
      observer_.duplicatesFound(def_.duplicates.buttonCaption);
      grid_.addRow(StatusKind::Duplicates, def_.duplicates.rowText, "Analisar");
    }
  }
  for (const auto& warning : warnings_) grid_.addRow(StatusKind::Error, warning, "Erro");

  for (const auto& code : staging_.missing()) result_.missingRegisters.push_back(win1252ToUtf8(code));
  result_.warnings = warnings_;
}

}  // namespace kalvix::sped
