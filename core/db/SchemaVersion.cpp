/*
 * Hashes the program's CREATE TABLE texts into 16 hex digits and keeps the result in a table of
 * its own inside the database. The check hashes again and compares: a different value, a missing
 * table or an empty one all end in the same Setup error. Recording must follow a fresh build,
 * since it creates that table.
 */
#include "core/db/SchemaVersion.h"

#include <cstdint>
#include <cstdio>

#include "core/common/Error.h"
#include "core/db/SchemaStatements.h"
#include "core/db/Session.h"

namespace kalvix {

std::string schemaFingerprint() {
  // FNV-1a over the table statements only: a new index needs no new database.
  std::uint64_t hash = 1469598103934665603ull;
  for (const auto& statement : schema::statements()) {
    if (statement.rfind("CREATE TABLE", 0) != 0) continue;
    for (unsigned char c : statement) {
      hash ^= c;
      hash *= 1099511628211ull;
    }
    // Marks the end of a statement, so moving text from one statement to the next changes the
    // hash.
    hash ^= '\n';
    hash *= 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

void recordSchemaFingerprint(Session& session) {
  // Each execute() commits, so the table exists before the insert is prepared.
  session.execute(std::string("create table ") + kSchemaVersionTable + " (FINGERPRINT varchar(16) not null)");
  session.execute(std::string("insert into ") + kSchemaVersionTable + " (FINGERPRINT) values ('" +
                  schemaFingerprint() + "')");
}

void requireCurrentSchema(Session& session) {
  // Selecting from a missing table would raise an engine error instead.
  const auto table = session.scalar(std::string("select count(*) from rdb$relations where rdb$relation_name = '") +
                                    kSchemaVersionTable + "'");
  std::optional<std::string> stored;
  if (table && *table != "0")
    stored = session.scalar(std::string("select first 1 FINGERPRINT from ") + kSchemaVersionTable);
  if (stored && *stored == schemaFingerprint()) return;
  throw KalvixError(ErrorKind::Setup,
                    "O banco de dados foi criado por outra versão do programa: suas tabelas não têm as colunas "
                    "que esta versão grava. Nada foi importado.",
                    {session.databaseFile().string()},
                    "Crie o banco de novo com \"kalvix db init --force\" (os dados importados são apagados) "
                    "e importe os arquivos outra vez.");
}

}  // namespace kalvix
