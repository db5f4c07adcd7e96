#pragma once
// Which files the engine-side staging reader may open. It runs inside the
// engine with the engine's rights, so whoever may execute its procedures
// could otherwise read any file the engine can: only regular files that
// lie directly in one of the staging folders beside the database file are
// taken (symbolic links resolved, a link as the file itself refused).

#include <string>

namespace kalvix::udr {

// Opens `file` for reading when it is a staging file of the data folder of
// `database` (the database file): directly in one of
// staging::kStagingFolders. Returns the descriptor, or -1 with the
// reason in `why` (Portuguese, UTF-8).
int openStagingFile(const std::string& database, const std::string& file, std::string& why);

}  // namespace kalvix::udr
