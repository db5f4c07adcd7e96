#pragma once
// What every read of a row source shares, on whichever attachment it runs:
// the read transaction, a prepare that refuses anything but a SELECT, the
// columns of a prepared statement and the copy of one fetched row into a
// chunk. For the row source's own files only.

#include <string>
#include <vector>

#include "core/db/RowChunk.h"
#include "core/db/Transaction.h"

namespace Firebird {
class IMessageMetadata;
class IStatement;
class ITransaction;
}  // namespace Firebird

namespace kalvix::rowsource {

// Read only, read committed on the newest committed versions, never waiting
// for a lock: a reader neither blocks a writer nor waits for one. Ended on
// every path: committed when the read completes, rolled back otherwise (an
// attachment with a transaction left open cannot detach).
inline constexpr TransactionOptions kRead{.readOnly = true, .isolation = Isolation::ReadCommitted, .wait = false};

// Prepares `sql` and refuses anything but a SELECT (a procedure call, a
// change or a definition never runs through a reader). The caller owns the
// statement.
Firebird::IStatement* prepareSelect(Session& session, Firebird::ITransaction* transaction, const std::string& sql);

// Where one column sits in the engine's message.
struct Field {
  unsigned type, offset, nullOffset, length;
};

struct MessageColumns {
  std::vector<Field> fields;
  RowChunk::Columns columns;
};

// The first `count` columns of a statement's output.
MessageColumns describeColumns(Firebird::IMessageMetadata* meta, Session& session, unsigned count);

// Copies the fetched message into the chunk's next row (blobs are read on
// `session` in `transaction`).
void storeRow(RowChunk& chunk, const std::vector<Field>& fields, const unsigned char* message, Session& session,
              Firebird::ITransaction* transaction);

}  // namespace kalvix::rowsource
