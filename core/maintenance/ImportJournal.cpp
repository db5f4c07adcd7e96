#include "core/maintenance/ImportJournal.h"

#include <algorithm>
#include <stdexcept>

#include "core/common/Error.h"
#include "core/common/MessageSink.h"
#include "core/app/DataModule.h"
#include "core/db/SchemaVersion.h"
#include "core/db/Session.h"
#include "core/db/SqlText.h"

namespace kalvix {

namespace {

// Runs the statements in one transaction of their own, committed at the
// end: all of them or none.
void runTogether(Session& session, const std::vector<std::string>& statements) {
  Transaction transaction(session);
  for (const auto& sql : statements) session.execute(transaction, sql);
  transaction.commit();
}

// Tables whose greatest batch the sequence must pass when it is first made:
// the header table of each layout and every SINTEGRA table (a SINTEGRA file
// without record 10 has batches only in the others).
std::vector<std::string> batchOwnerTables(Session& session) {
  std::vector<std::string> tables;
  for (const std::string& name : session.tableNames()) {
    if (name == "EFD_0000" || name == "EPC_0000" || name == "ECD_0000" || name == "ECF_0000" ||
        name == "NFE_CABECALHO" || name == "CTE_CABECALHO" || name == kJournalTable ||
        name.rfind("SINTEGRA_", 0) == 0)
      tables.push_back(name);
  }
  return tables;
}

bool exists(Session& session, const std::string& sql) {
  const auto n = session.scalar(sql);
  return n && *n != "0";
}

// A source name as the column takes it: at most 900 bytes, cut on a
// character boundary.
std::string storedSource(const std::string& source) {
  if (source.size() <= 900) return source;
  std::size_t cut = 900;
  while (cut > 0 && (static_cast<unsigned char>(source[cut]) & 0xC0) == 0x80) --cut;
  return source.substr(0, cut);
}

std::string batchList(const std::vector<std::int64_t>& batches) {
  std::string list;
  for (const auto b : batches) list += (list.empty() ? "" : ",") + std::to_string(b);
  return list;
}

// Batch indexes that deleting by batch needs, added to databases made
// before they were part of the schema.
constexpr std::pair<const char*, const char*> kBatchIndexes[] = {
    {"IX_NFE_PRODUTOS_LOTE_IMPORT", "NFE_PRODUTOS"},
    {"IX_CTE_CHAVES_NF_LOTE_IMPORT", "CTE_CHAVES_NF"},
    {"IX_SINTEGRA_50_LOTE_IMPORT", "SINTEGRA_50"},
    {"IX_SINTEGRA_54_LOTE_IMPORT", "SINTEGRA_54"},
};

void ensureBatchIndexes(Session& session) {
  for (const auto& [index, table] : kBatchIndexes) {
    if (exists(session, std::string("select count(*) from rdb$indices where rdb$index_name = '") + index + "'"))
      continue;
    if (!exists(session, std::string("select count(*) from rdb$relations where rdb$relation_name = '") + table + "'"))
      continue;
    runTogether(session, {std::string("create index ") + index + " on " + table + " (LOTE_IMPORT)"});
  }
}

}  // namespace

void ensureJournal(Session& session) {
  ensureBatchIndexes(session);
  if (!exists(session, "select count(*) from rdb$relations where rdb$relation_name = 'IMPORT_JOURNAL'"))
    runTogether(session, {"create table IMPORT_JOURNAL (BATCH integer not null primary key, "
                          "LAYOUT varchar(10), STATE char(1), SOURCE varchar(1000), "
                          "STARTED timestamp, FINISHED timestamp)"});
  if (!exists(session, "select count(*) from rdb$relations where rdb$relation_name = 'IMPORT_LOCK'"))
    runTogether(session, {"create table IMPORT_LOCK (LAYOUT varchar(10) not null primary key)"});
  if (exists(session, "select count(*) from rdb$generators where rdb$generator_name = 'GEN_LOTE_IMPORT'"))
    return;
  std::int64_t highest = 0;
  for (const std::string& table : batchOwnerTables(session)) {
    const std::string column = table == kJournalTable ? "BATCH" : "LOTE_IMPORT";
    const auto max = session.scalar("select max(" + column + ") from " + checkedIdentifier(table));
    if (max && !max->empty()) highest = std::max<std::int64_t>(highest, std::stoll(*max));
  }
  runTogether(session, {"create sequence GEN_LOTE_IMPORT"});
  if (highest > 0)
    runTogether(session, {"alter sequence GEN_LOTE_IMPORT restart with " + std::to_string(highest)});
}

std::int64_t nextBatchNumber(Session& session) {
  const auto value = session.scalar("select gen_id(GEN_LOTE_IMPORT, 1) from rdb$database");
  if (!value || value->empty())
    throw KalvixError(ErrorKind::Database, "A sequência de lotes de importação não respondeu.");
  return std::stoll(*value);
}

void undoBatch(Transaction& transaction, const std::string& layout, std::int64_t batch) {
  Session& session = transaction.session();
  std::vector<std::string> statements;
  auto cursor = session.openCursor(
      "select trim(f.rdb$relation_name) from rdb$relation_fields f join rdb$relations r "
      "on r.rdb$relation_name = f.rdb$relation_name where f.rdb$field_name = 'LOTE_IMPORT' "
      "and coalesce(r.rdb$system_flag, 0) = 0 and r.rdb$view_blr is null order by 1");
  while (cursor->next()) {
    const std::string table = cursor->text(0);
    if (!layout.empty() && table.find(layout) != std::string::npos && isIdentifier(table))
      statements.push_back("delete from " + table + " where LOTE_IMPORT = " + std::to_string(batch));
  }
  cursor.reset();
  statements.push_back("update IMPORT_JOURNAL set STATE = 'U', FINISHED = current_timestamp where BATCH = " +
                       std::to_string(batch));
  for (const auto& sql : statements) session.execute(transaction, sql);
}

void undoBatch(Session& session, const std::string& layout, std::int64_t batch) {
  Transaction transaction(session);
  undoBatch(transaction, layout, batch);
  transaction.commit();
}

namespace {
// The layout as the user knows it.
std::string layoutCaption(const std::string& layout) {
  static const std::pair<const char*, const char*> captions[] = {
      {"EFD", "SPED Fiscal"}, {"EPC", "EFD-Contribuições"}, {"ECD", "SPED Contábil"},
      {"ECF", "SPED Contábil Fiscal"}, {"NFE", "NF-e"}, {"CTE", "CT-e"}, {"SINTEGRA", "Sintegra"}};
  for (const auto& [prefix, caption] : captions)
    if (layout.rfind(prefix, 0) == 0) return caption;
  return layout;
}

// The table whose batches the layout's imports were numbered by before the
// sequence existed.
std::string headerTableOf(const std::string& layout) {
  if (layout == "NFE_") return "NFE_CABECALHO";
  if (layout == "CTE_") return "CTE_CABECALHO";
  if (layout == "SINTEGRA") return "SINTEGRA_10";
  std::string prefix = layout;
  if (!prefix.empty() && prefix.back() != '_') prefix += '_';
  return prefix + "0000";
}
}  // namespace

ImportJournal::ImportJournal(DataModule& module, std::string layout)
    : module_(module), layout_(std::move(layout)) {}

ImportJournal::~ImportJournal() {
  if (batches_.empty()) {
    releaseLease();
    return;
  }
  try {
    undo();
  } catch (const std::exception&) {
    // Still open in the journal, and no longer held (the lease ends with
    // this object): the next opening of the data folder undoes it.
  }
  releaseLease();
}

Transaction& ImportJournal::lease() {
  if (!lease_ || !lease_->active()) {
    lease_.reset();
    lease_ = std::make_unique<Transaction>(module_.session());
    holdsLayout_ = false;  // a lease that ended held nothing any more
    finalChanges_ = false;
  }
  return *lease_;
}

bool ImportJournal::holdsLayout() const { return holdsLayout_ && lease_ && lease_->active(); }

void ImportJournal::releaseLease() noexcept {
  if (lease_) lease_->rollback();  // locks, and changes an ended import must not keep
  lease_.reset();
  holdsLayout_ = false;
  finalChanges_ = false;
}

namespace {
// The statement that holds the layout (`layout` quoted) in the transaction
// it runs in, its row of IMPORT_LOCK made first if missing.
std::string layoutHold(Session& session, const std::string& layout) {
  if (!exists(session, "select count(*) from IMPORT_LOCK where LAYOUT = " + layout)) {
    try {
      runTogether(session, {"insert into IMPORT_LOCK (LAYOUT) values (" + layout + ")"});
    } catch (const KalvixError& e) {
      if (e.kind() == ErrorKind::Stopped) throw;
      // Another client made the row at the same moment; the lock that
      // follows fails if it really is missing.
    }
  }
  return "update IMPORT_LOCK set LAYOUT = LAYOUT where LAYOUT = " + layout;
}
}  // namespace

void ImportJournal::holdLayout() {
  if (holdsLayout()) return;
  Session& session = module_.session();
  const std::string hold = layoutHold(session, quoteLiteral(layout_));
  {
    // Said before waiting, so a waiting import never looks frozen.
    Transaction probe(session, {.wait = false});
    try {
      session.execute(probe, hold);
    } catch (const ConflictError&) {
      module_.messages().showMessage("Outra importação de " + layoutCaption(layout_) +
                                     " está em andamento neste banco de dados; esta começa quando ela "
                                     "terminar.");
    }
  }
  // The wait ends when the holder ends; if it committed, the engine reports
  // a conflict with its change, and the lock is asked for again.
  for (int attempt = 1;; ++attempt) {
    try {
      session.execute(lease(), hold);
      break;
    } catch (const ConflictError&) {
      if (attempt >= 100) throw;
    }
  }
  holdsLayout_ = true;
}


std::int64_t ImportJournal::openBatch(const std::string& source) {
  holdLayout();
  Transaction& held = lease();
  Session& session = held.session();
  requireCurrentSchema(session);
  // A recovery running on another client between the entry's commit and
  // its lock may take the entry (it finds it open and not held): that
  // number is then given up and another taken.
  for (int attempt = 1;; ++attempt) {
    std::int64_t batch = nextBatchNumber(session);
    // Undoing a batch deletes every row that carries its number, so the
    // number must be new to the layout's tables even if rows were put there
    // some other way (a copied table, rows inserted by hand).
    const std::string header = headerTableOf(layout_);
    if (isIdentifier(header) &&
        exists(session, "select count(*) from rdb$relations where rdb$relation_name = " + quoteLiteral(header))) {
      const auto stored = session.scalar("select max(LOTE_IMPORT) from " + header);
      if (stored && !stored->empty() && std::stoll(*stored) >= batch) {
        runTogether(session, {"alter sequence GEN_LOTE_IMPORT restart with " + *stored});
        batch = nextBatchNumber(session);
      }
    }
    const std::string number = std::to_string(batch);
    runTogether(session, {"insert into IMPORT_JOURNAL (BATCH, LAYOUT, STATE, SOURCE, STARTED) values (" +
                          number + ", " + quoteLiteral(layout_) + ", 'O', " +
                          quoteLiteral(storedSource(source)) + ", current_timestamp)"});
    try {
      session.execute(held, "update IMPORT_JOURNAL set STATE = 'O' where BATCH = " + number + " and STATE = 'O'");
      if (session.scalar(held, "select STATE from IMPORT_JOURNAL where BATCH = " + number) == "O") {
        batches_.push_back(batch);
        sources_.emplace_back(batch, source);
        return batch;
      }
    } catch (const ConflictError&) {
      if (attempt >= 3) throw;
      continue;
    }
    if (attempt >= 3)
      throw KalvixError(ErrorKind::Database, "Não foi possível reservar um lote de importação.", {},
                        "Tente importar novamente.");
  }
}

void ImportJournal::close() { close(lease()); }

Transaction& ImportJournal::finalTransaction() {
  Transaction& held = lease();
  finalChanges_ = true;
  return held;
}

void ImportJournal::close(Transaction& transaction) {
  // The entries are locked by the lease: another transaction of this
  // attachment would wait for it forever.
  if (&transaction != lease_.get()) throw std::logic_error("ImportJournal::close: not the import's final transaction");
  // An ended lease (its work undone) leaves only the closing, in a new one.
  Transaction& held = transaction.active() ? transaction : lease();
  Session& session = held.session();
  if (!batches_.empty())
    session.execute(held, "update IMPORT_JOURNAL set STATE = 'C', FINISHED = current_timestamp where BATCH in (" +
                              batchList(batches_) + ")");
  held.commit();
  releaseLease();
  batches_.clear();
  session.syncToDisk();
}

std::vector<std::int64_t> ImportJournal::undo() {
  if (batches_.empty()) {
    releaseLease();
    return {};
  }
  // The lease may carry the import's last changes (finalTransaction): they
  // go with the import, never committed by its undoing.
  if (finalChanges_) releaseLease();
  Transaction& held = lease();
  Session& session = held.session();
  for (auto batch = batches_.rbegin(); batch != batches_.rend(); ++batch) undoBatch(held, layout_, *batch);
  held.commit();
  releaseLease();
  std::vector<std::int64_t> undone(batches_.rbegin(), batches_.rend());
  batches_.clear();
  session.syncToDisk();
  return undone;
}

std::string ImportJournal::sourceOf(std::string_view batch) const {
  for (const auto& [number, source] : sources_)
    if (std::to_string(number) == batch) return source;
  return {};
}

void holdLayoutToClear(Transaction& transaction, const std::string& tpTable) {
  if (tpTable.empty()) return;
  const std::string layout = tpTable.back() == '_' || tpTable == "SINTEGRA" ? tpTable : tpTable + "_";
  Session& session = transaction.session();
  const std::string hold = layoutHold(session, quoteLiteral(layout));
  try {
    session.execute(transaction, hold);
  } catch (const ConflictError&) {
    throw KalvixError(ErrorKind::Database,
                      "Uma importação de " + layoutCaption(layout) +
                          " está em andamento neste banco de dados: nada foi apagado.",
                      {}, "Limpe os dados quando a importação terminar.");
  }
}

RecoveryReport recoverUnfinishedImports(DataModule& module) {
  RecoveryReport report;
  Session& session = module.session();
  ensureJournal(session);
  const QueryResult open =
      session.query("select BATCH, trim(LAYOUT), SOURCE from IMPORT_JOURNAL where STATE = 'O' order by BATCH");
  for (const auto& row : open.rows) {
    UnfinishedImport entry{std::stoll(row[0].value_or("0")), row[1].value_or(""), row[2].value_or("")};
    const std::string number = std::to_string(entry.batch);
    // Locking the entry at once, without waiting, proves no import holds
    // it: its attachment is gone (a kill, a power cut, a lost server).
    Transaction transaction(session, {.wait = false});
    try {
      if (session.scalar(transaction, "select STATE from IMPORT_JOURNAL where BATCH = " + number + " with lock") != "O")
        continue;  // ended meanwhile
    } catch (const ConflictError&) {
      ++report.running;  // another client is importing it now
      continue;
    }
    undoBatch(transaction, entry.layout, entry.batch);
    transaction.commit();
    module.messages().showMessage("Importação interrompida desfeita: lote " + number + " (" +
                                  layoutCaption(entry.layout) + ")" +
                                  (entry.source.empty() ? "" : ", arquivo " + entry.source) +
                                  ". Nenhum dado dela ficou na base; importe o arquivo novamente.");
    report.undone.push_back(std::move(entry));
  }
  // Plain indexes a killed load left switched off: every query over their
  // tables would scan them whole. While another client imports, an index
  // off may be its load's, which rebuilds it when it ends.
  if (report.running == 0) {
    const QueryResult inactive = session.query(
        "select trim(rdb$index_name) from rdb$indices where rdb$index_inactive = 1 "
        "and coalesce(rdb$system_flag, 0) = 0 order by 1");
    for (const auto& row : inactive.rows) {
      if (!row[0] || !isIdentifier(*row[0])) continue;
      runTogether(session, {"alter index " + *row[0] + " active"});
      report.rebuiltIndexes.push_back(*row[0]);
    }
  }
  if (!report.rebuiltIndexes.empty())
    module.messages().showMessage("Índices reconstruídos após uma carga interrompida: " +
                                  std::to_string(report.rebuiltIndexes.size()) + ".");
  if (!report.undone.empty() || !report.rebuiltIndexes.empty()) session.syncToDisk();
  return report;
}

}  // namespace kalvix
