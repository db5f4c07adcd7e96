#pragma once
// The engine-side staging reader (the UDR module of udr/) as the program
// declares it: one selectable procedure per table, LOAD$<table>, whose
// outputs are the table's columns, so that
//
//   insert into T select * from LOAD$T(file, start, line, lines, sourceLast)
//
// loads a staging file inside the engine (udr/ReadStaging.cpp gives the
// inputs). A procedure is declared for every table when a data folder is
// prepared or first opened by a version that has the reader, and again by
// the bulk loader whenever its table no longer matches it; its entry
// point records what it was declared from.
//
// Only the user who declares them may execute them: nothing is granted,
// since the routine reads files with the engine's rights. It also reads
// only files of the staging folders beside the database file.

#include <filesystem>
#include <string>
#include <vector>

#include "core/db/StagingRow.h"

namespace kalvix {

class Session;
class Transaction;

// A table as the reader sees it, from the columns a SELECT * describes.
struct StagingShape {
  std::string table;
  std::string procedure;    // LOAD$<table> (or a shortened name with a hash)
  std::string declaration;  // CREATE OR ALTER PROCEDURE ...
  std::string signature;    // the procedure's entry point when it matches
  std::vector<staging::Slot> slots;
  std::vector<std::string> columns;
  // False when some column cannot come through the reader (a blob, a
  // character set of several bytes): the table loads row by row.
  bool loadable = false;
};

std::string stagingProcedureName(const std::string& table);

// Describes `table` inside `transaction`. Throws KalvixError(Database).
StagingShape stagingShape(Session& session, Transaction& transaction, const std::string& table);

// True when the procedure exists and was declared from this shape.
bool stagingProcedureCurrent(Session& session, Transaction& transaction, const StagingShape& shape);

// Declares (or declares again) the procedure of a loadable shape and
// commits at once. Throws KalvixError(Database) with the engine's words
// (the module missing: "UDR module not loaded").
void declareStagingProcedure(Session& session, const StagingShape& shape);

// The procedures of every table of a data folder that has none yet (made
// before the reader existed, or just built). Does nothing for a database
// on a server, whose engine reads no files of ours. Returns how many were
// declared; throws KalvixError(Database).
std::size_t ensureStagingProcedures(Session& session);

// The same at the opening or preparation of a data folder, which a reader
// that cannot load must not stop: a failure is noted in the data folder's
// kalvix.log (its loads then go row by row).
void prepareStagingReader(Session& session);

// True when the reader of `session`'s engine may read `file`: the database
// is a local file and `file` lies directly in one of the staging folders
// beside it (links resolved). The reader checks the same again itself.
bool readableByStagingReader(const Session& session, const std::filesystem::path& file);

// Engine texts that say the reader is not installed in this engine root
// (module missing, no UDR engine configured): it will not load this run.
bool mentionsMissingReader(const std::string& engineText);

}  // namespace kalvix
