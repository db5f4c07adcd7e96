#pragma once
// Which register tables a database file was built with. Values are bound to
// columns by position, so loading into tables of another build would put
// values in the wrong columns; every import checks the fingerprint first.

#include <string>

namespace kalvix {

class Session;

inline constexpr const char* kSchemaVersionTable = "KALVIX_SCHEMA";

// A fingerprint of the CREATE TABLE statements this program was built with.
std::string schemaFingerprint();

// Writes this program's fingerprint into a database it has just built.
void recordSchemaFingerprint(Session& session);

// Throws KalvixError(Setup) when the database was built by another version
// of the tables (or before the fingerprint existed), saying what to do.
void requireCurrentSchema(Session& session);

}  // namespace kalvix
