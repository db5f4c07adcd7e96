/*
 * Works on NF-e already stored: finds the greatest code in use, marks cancelled documents, and
 * counts and removes repeated ones. Headers sit in NFE_CABECALHO and items in NFE_PRODUTOS, tied
 * by cod_nfe, a code that several NF-e of one lot share, so a code alone does not identify a
 * document. Cancellations take their keys from a staging file and run in the caller's transaction,
 * behind a savepoint. Duplicate removal works in passes, each with a transaction of its own, until
 * no key is left under two codes.
 */
#include "core/import/xml/nfe/NfeFinalSteps.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "core/common/Error.h"
#include "core/common/MessageSink.h"
#include "core/common/Stop.h"
#include "core/common/TextFile.h"
#include "core/app/DataModule.h"
#include "core/db/SqlText.h"
#include "core/common/StatusGrid.h"
#include "core/import/xml/nfe/NfeFiles.h"

namespace kalvix::nfe {
namespace fs = std::filesystem;

std::int64_t MaxIndexNFE(DataModule& module) {
  const auto value = module.session().scalar("select max(cod_nfe) as cod from NFE_CABECALHO");
  // max() over an empty table yields null, so the first import starts from 0.
  if (!value || value->empty()) return 0;
  return std::stoll(*value);
}

// Counts repeated keys, not surplus rows: keys A, A, A, B, B, C give 2. A failed query and a table
// without duplicates both return empty text and leave `count` at 0.
std::string CountDuplicates(DataModule& module, std::int64_t* count) {
  QueryResult result;
  if (count) *count = 0;
  if (!module.ExecSQL("select count(total) as total from (  select count(*) as total from NFE_CABECALHO  "
                      "group by chNFe  having count(*) >1 ) as kk",
                      "O", &result))
    return {};
  if (result.rows.empty() || !result.rows[0][0]) return {};
  const std::int64_t total = std::stoll(*result.rows[0][0]);
  if (count) *count = total;
  return total > 0 ? std::to_string(total) + kDuplicatesFound : std::string();
}

CancellationOutcome ApplyCancellations(DataModule& module, StatusGrid& grid, Transaction& transaction) {
  CancellationOutcome outcome;
  const fs::path file = cancelledKeysFile(module.folder());
  // Without a key file no grid row is added; an empty file still adds one, with 0.
  if (!fs::exists(file)) return outcome;
  std::vector<std::string> keys;
  try {
    keys = readLinesWin1252(file);
  } catch (const KalvixError& e) {
    module.messages().showMessage(describe(e));
    outcome.ok = false;
  }
  outcome.keys = static_cast<std::int64_t>(keys.size());

  if (!keys.empty()) {
    // All statements or none: a failure leaves every CSTAT as it was, and
    // the import's transaction goes on without them.
    try {
      Session& session = transaction.session();
      session.execute(transaction, "savepoint " + std::string(kCancellationsSavepoint));
      // Keys go out in slices of kKeysPerStatement to bound the IN list; were it 100, 250 keys
      // would take statements starting at 0, 100 and 200. The first failure ends the loop.
      for (std::size_t at = 0; at < keys.size() && outcome.ok; at += kKeysPerStatement) {
        std::string list;
        for (std::size_t k = at; k < keys.size() && k < at + kKeysPerStatement; ++k) {
          if (k > at) list += " , ";
          list += quoteLiteral(keys[k]);
        }
        outcome.ok = module.ExecSQL(transaction, " update NFE_CABECALHO set CSTAT  ='101' where chNFe  in( " + list + ")", "E");
      }
      if (!outcome.ok)
        session.execute(transaction, "rollback to savepoint " + std::string(kCancellationsSavepoint));
    } catch (const KalvixError& e) {
      // A stop goes up to the caller at once, so the key file stays on disk.
      if (isStop(e)) throw;
      module.messages().showMessage(" Erro ao executar sql = " + e.message());
      outcome.ok = false;
      // What the transaction held goes with it; the import closes in one of its own.
      transaction.rollback();
    }
  }
  grid.addRow(StatusKind::Done, std::to_string(outcome.keys) + " NFe canceladas", "Sucesso", "");
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing after the updates are done.
  fs::remove(file, ec);
  return outcome;
}

namespace {

struct Copy {
  std::string code;
  std::string key;
};

struct HeaderRow {
  std::string key, serie, nnf;
};

}  // namespace

// Each pass removes only the greatest code of a key. With a key under codes 5, 8 and 9, the first
// pass deletes 9, the second 8, and the third finds nothing and returns, leaving 5.
DuplicateDeletion deleteDuplicateNfe(DataModule& module) {
  DuplicateDeletion outcome;
  Session& session = module.session();
  std::set<std::pair<std::string, std::string>> seen;
  for (;;) {
    // Copies sharing one code and one key (the same NF-e twice in one lot)
    // cannot be told apart, so only keys stored under more than one code
    // are taken; the greatest code of each is the copy to remove.
    QueryResult found;
    if (!module.ExecSQL("select first " + std::to_string(kDocumentsPerPass) +
                            " max(cod_nfe) as cod_nfe, chNFe from NFE_CABECALHO  group by  chNFe "
                            "having count(*) >1 and max(cod_nfe) > min(cod_nfe)",
                        "O", &found)) {
      outcome.ok = false;
      outcome.error = "Falha ao procurar NF-e duplicadas.";
      return outcome;
    }
    if (found.rows.empty()) return outcome;

    std::map<std::string, std::set<std::string>> keysByCode;
    for (const auto& row : found.rows) {
      const std::string code = row[0].value_or("");
      const std::string key = row[1].value_or("");
      // The code is put into the SQL text unquoted, so only numbers may pass.
      if (!isNumber(code)) continue;
      // `seen` outlives the pass: meeting a pair again means its deletion removed nothing, and
      // without this exit the loop would never end.
      if (!seen.insert({code, key}).second) {
        outcome.ok = false;
        outcome.error = "A exclusão da NF-e " + key + " não teve efeito.";
        return outcome;
      }
      keysByCode[code].insert(key);
    }
    std::string codes;
    for (const auto& [code, keys] : keysByCode) codes += (codes.empty() ? "" : ",") + code;

    // A lot gives all its NF-e one code: deleting by code is right only
    // when every NF-e under the code is a repeated one.
    QueryResult stored;
    if (!module.ExecSQL("select cod_nfe, chNFe, serie, nnf from NFE_CABECALHO where cod_nfe in (" + codes + ")",
                        "O", &stored)) {
      outcome.ok = false;
      outcome.error = "Falha ao ler as NF-e duplicadas.";
      return outcome;
    }
    std::map<std::string, std::vector<HeaderRow>> rowsByCode;
    for (const auto& row : stored.rows)
      rowsByCode[row[0].value_or("")].push_back({row[1].value_or(""), row[2].value_or(""), row[3].value_or("")});

    std::string wholeCodes;
    std::vector<std::string> statements;
    std::int64_t documents = 0;
    for (const auto& [code, keys] : keysByCode) {
      const auto& rows = rowsByCode[code];
      bool allRepeated = true;
      // Code 9 holding keys A and B with only A repeated must keep B, so A is deleted alone. The
      // same happens when the row limit of the search cuts a lot; later passes take its remaining
      // keys.
      for (const auto& r : rows) allRepeated = allRepeated && keys.count(r.key) > 0;
      if (allRepeated) {
        wholeCodes += (wholeCodes.empty() ? "" : ",") + code;
        documents += static_cast<std::int64_t>(rows.size());
        continue;
      }
      for (const auto& r : rows) {
        if (!keys.count(r.key)) continue;
        // A null nnf or serie was read as empty text; 0 and '' here match the coalesce in the
        // delete, since comparing with null would match no row.
        const std::string nnf = isNumber(r.nnf) ? r.nnf : "0";
        statements.push_back("delete from NFE_PRODUTOS where cod_nfe = " + code +
                             " and coalesce(serie, '') = " + quoteLiteral(r.serie) + " and coalesce(nnf, 0) = " + nnf);
        statements.push_back("delete from NFE_CABECALHO where cod_nfe = " + code + " and chNFe = " + quoteLiteral(r.key));
        ++documents;
      }
    }
    if (!wholeCodes.empty()) {
      // Each insert goes to the front, so the items' delete, inserted last, runs before the
      // headers' one.
      statements.insert(statements.begin(), "delete from NFE_CABECALHO where cod_nfe  in (" + wholeCodes + ")");
      statements.insert(statements.begin(), "delete from NFE_PRODUTOS where cod_nfe  in (" + wholeCodes + ")");
    }

    bool ok = true;
    try {
      Transaction transaction(session);
      for (const auto& sql : statements) {
        ok = module.ExecSQL(transaction, sql, "E");
        if (!ok) break;
      }
      if (ok)
        transaction.commit();
      else
        transaction.rollback();
    } catch (const KalvixError& e) {
      module.messages().showMessage(" Erro ao executar sql = " + e.message());
      ok = false;
    }
    if (!ok) {
      outcome.ok = false;
      outcome.error = "Falha ao excluir NF-e duplicadas; as passagens anteriores foram mantidas.";
      return outcome;
    }
    // Counted only after the commit, so the totals cover finished passes even when a later one
    // fails.
    ++outcome.passes;
    outcome.documents += documents;
  }
}

}  // namespace kalvix::nfe
