#pragma once
// Replacing the database of a data folder ("kalvix db init --force") only
// while nobody uses it: the old file is held by this process from the check
// until the new file has taken its place, so no one opens it in between.

#include <memory>

#include "core/db/Session.h"

namespace kalvix {

inline constexpr const char* kDatabaseHeldMessage =
    "O banco de dados está em uso por outro processo ou tarefa: ele não foi recriado.";

// Attaches to the database `settings` names (the file about to be
// replaced) and returns the attachment: while it lives, no other process
// can open the file. Throws KalvixError(Database) with kDatabaseHeldMessage
// when another process holds the file, or another attachment (a job of this
// process) is open on it. A file the engine cannot open as a database
// (damaged, not a database at all) gives nullptr: nobody can be using it.
std::unique_ptr<Session> holdForReplacement(FirebirdClient& client, const ConnectionSettings& settings);

}  // namespace kalvix
