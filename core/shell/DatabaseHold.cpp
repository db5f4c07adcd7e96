#include "core/shell/DatabaseHold.h"

#include <string>

#include "core/common/Error.h"

namespace kalvix {
namespace {

constexpr const char* kHeldHint =
    "Feche o que usa o banco (o Kalvix desktop, uma importação, o isql) e repita 'kalvix db init --force'.";

// The embedded engine owns the file it opened: another process's attach
// fails while it locks the file ('I/O error during "lock" operation').
bool lockedByAnotherProcess(const std::string& engineText) {
  return engineText.find("\"lock\"") != std::string::npos || engineText.find("already opened") != std::string::npos;
}

}  // namespace

std::unique_ptr<Session> holdForReplacement(FirebirdClient& client, const ConnectionSettings& settings) {
  std::unique_ptr<Session> held;
  try {
    held = Session::open(client, settings);
  } catch (const KalvixError& e) {
    if (lockedByAnotherProcess(e.message()))
      throw KalvixError(ErrorKind::Database, kDatabaseHeldMessage, {settings.database}, kHeldHint);
    return nullptr;
  }
  const auto others = held->scalar(
      "select count(*) from mon$attachments where mon$attachment_id <> current_connection and "
      "coalesce(mon$system_flag, 0) = 0");
  if (others && *others != "0")
    throw KalvixError(ErrorKind::Database, kDatabaseHeldMessage, {settings.database}, kHeldHint);
  return held;
}

}  // namespace kalvix
