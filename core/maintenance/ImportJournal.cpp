#include "core/maintenance/ImportJournal.h"

#include <algorithm>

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

void undoBatch(Session& session, const std::string& layout, std::int64_t batch) {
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
  runTogether(session, statements);
}

ImportJournal::ImportJournal(DataModule& module, std::string layout)
    : module_(module), layout_(std::move(layout)) {}

ImportJournal::~ImportJournal() {
  if (batches_.empty()) return;
  try {
    undo();
  } catch (const std::exception&) {
    // Still open in the journal: the next opening of the data folder
    // undoes it.
  }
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

std::int64_t ImportJournal::openBatch(const std::string& source) {
  Session& session = module_.session();
  requireCurrentSchema(session);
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
  runTogether(session, {"insert into IMPORT_JOURNAL (BATCH, LAYOUT, STATE, SOURCE, STARTED) values (" +
                        std::to_string(batch) + ", " + quoteLiteral(layout_) + ", 'O', " +
                        quoteLiteral(storedSource(source)) + ", current_timestamp)"});
  batches_.push_back(batch);
  sources_.emplace_back(batch, source);
  return batch;
}

void ImportJournal::close() {
  if (batches_.empty()) return;
  Transaction transaction(module_.session());
  close(transaction);
}

void ImportJournal::close(Transaction& transaction) {
  if (!transaction.active()) {
    close();  // its work was undone: the closing is all there is left
    return;
  }
  Session& session = transaction.session();
  if (!batches_.empty())
    session.execute(transaction, "update IMPORT_JOURNAL set STATE = 'C', FINISHED = current_timestamp "
                                 "where BATCH in (" + batchList(batches_) + ")");
  transaction.commit();
  batches_.clear();
  session.syncToDisk();
}

std::vector<std::int64_t> ImportJournal::undo() {
  std::vector<std::int64_t> undone;
  Session& session = module_.session();
  while (!batches_.empty()) {
    undoBatch(session, layout_, batches_.back());
    undone.push_back(batches_.back());
    batches_.pop_back();
  }
  session.syncToDisk();
  return undone;
}

std::string ImportJournal::sourceOf(std::string_view batch) const {
  for (const auto& [number, source] : sources_)
    if (std::to_string(number) == batch) return source;
  return {};
}

RecoveryReport recoverUnfinishedImports(DataModule& module) {
  RecoveryReport report;
  Session& session = module.session();
  ensureJournal(session);
  // Only a database this process holds alone (the embedded file) can tell a
  // dead import from one another program is running on a shared server.
  if (session.databaseFile().empty()) return report;
  const QueryResult open =
      session.query("select BATCH, trim(LAYOUT), SOURCE from IMPORT_JOURNAL where STATE = 'O' order by BATCH");
  for (const auto& row : open.rows) {
    UnfinishedImport entry{std::stoll(row[0].value_or("0")), row[1].value_or(""), row[2].value_or("")};
    undoBatch(session, entry.layout, entry.batch);
    module.messages().showMessage("Importação interrompida desfeita: lote " + std::to_string(entry.batch) +
                                  " (" + layoutCaption(entry.layout) + ")" +
                                  (entry.source.empty() ? "" : ", arquivo " + entry.source) +
                                  ". Nenhum dado dela ficou na base; importe o arquivo novamente.");
    report.undone.push_back(std::move(entry));
  }
  // Plain indexes a killed load left switched off: every query over their
  // tables would scan them whole.
  const QueryResult inactive = session.query(
      "select trim(rdb$index_name) from rdb$indices where rdb$index_inactive = 1 "
      "and coalesce(rdb$system_flag, 0) = 0 order by 1");
  for (const auto& row : inactive.rows) {
    if (!row[0] || !isIdentifier(*row[0])) continue;
    runTogether(session, {"alter index " + *row[0] + " active"});
    report.rebuiltIndexes.push_back(*row[0]);
  }
  if (!report.rebuiltIndexes.empty())
    module.messages().showMessage("Índices reconstruídos após uma carga interrompida: " +
                                  std::to_string(report.rebuiltIndexes.size()) + ".");
  if (!report.undone.empty() || !report.rebuiltIndexes.empty()) session.syncToDisk();
  return report;
}

}  // namespace kalvix
