/*
 * Turns a SQL text into a prepared SELECT, works out where each output column sits in the engine's
 * message buffer, and unpacks fetched messages into chunk rows. A caller prepares first, describes
 * the columns from the statement's metadata, then stores each fetched message using those fields.
 * The message must be laid out by the same metadata the offsets came from. Blob columns carry just
 * an id in the message, so their contents are read while the row is being stored, which needs the
 * transaction still open.
 */
#include "core/db/RowSourceFetch.h"

#include <firebird/Interface.h>

#include <bit>
#include <cstring>

#include "core/common/Encoding.h"
#include "core/common/Error.h"
#include "core/db/FbGuard.h"
#include "core/db/FirebirdClient.h"
#include "core/db/Session.h"

namespace kalvix::rowsource {
using namespace Firebird;

IStatement* prepareSelect(Session& session, ITransaction* transaction, const std::string& sql) {
  fb::Status status(session.client().master());
  const std::string text = utf8ToWin1252(sql);
  fb::Ref<IStatement> statement(session.attachment()->prepare(
      &status, transaction, 0, text.c_str(), fb::kDialect,
      IStatement::PREPARE_PREFETCH_METADATA | IStatement::PREPARE_PREFETCH_TYPE));
  // The engine reports the type once the statement is prepared, so other commands are refused
  // before anything executes; the Ref frees the statement when this throws.
  if (statement->getType(&status) != isc_info_sql_stmt_select)
    throw KalvixError(ErrorKind::Input, "O comando não é uma consulta: aqui só se abre um SELECT.", {},
                      "Escreva um único comando SELECT, sem alterar dados.");
  return statement.release();
}

MessageColumns describeColumns(IMessageMetadata* meta, Session& session, unsigned count) {
  fb::Status status(session.client().master());
  MessageColumns described;
  auto columns = std::make_shared<std::vector<ColumnInfo>>();
  for (unsigned i = 0; i < count; ++i) {
    // The low bit of the type marks a nullable column. Clearing it lets one case serve both forms:
    // 449 becomes 448, SQL_VARYING.
    const Field f{meta->getType(&status, i) & ~1u, meta->getOffset(&status, i), meta->getNullOffset(&status, i),
                  meta->getLength(&status, i)};
    ColumnInfo info;
    info.name = win1252ToUtf8(meta->getAlias(&status, i));
    const int scale = meta->getScale(&status, i);
    info.kind = columnKind(f.type, scale);
    // The engine gives decimal places as a negative exponent: a NUMERIC(15,2) has scale -2, kept
    // here as 2.
    info.scale = -scale;
    info.length = f.length;
    described.fields.push_back(f);
    columns->push_back(std::move(info));
  }
  described.columns = std::move(columns);
  return described;
}

namespace {

std::string readBlob(Session& session, ITransaction* transaction, const unsigned char* id) {
  fb::Status status(session.client().master());
  ISC_QUAD quad;
  std::memcpy(&quad, id, sizeof quad);
  fb::Ref<IBlob> blob(session.attachment()->openBlob(&status, transaction, &quad, 0, nullptr));
  std::string bytes;
  char segment[16384];
  for (;;) {
    unsigned got = 0;
    // A segment longer than the buffer arrives in pieces, so the loop goes on until no data is
    // left: 40,000 bytes come as 16,384, 16,384 and 7,232.
    if (blob->getSegment(&status, sizeof segment, segment, &got) == IStatus::RESULT_NO_DATA) break;
    bytes.append(segment, got);
  }
  blob->close(&status);
  // A successful close has already released the interface, so the Ref must let go of it; if close
  // throws, the Ref still frees it.
  blob.release();
  return bytes;
}

}  // namespace

// Copies the fetched message into the chunk's next row.
void storeRow(RowChunk& chunk, const std::vector<Field>& fields, const unsigned char* message, Session& session,
              ITransaction* transaction) {
  // Every branch below sets its column exactly once, keeping the columns of the row in step.
  chunk.beginRow();
  for (std::size_t c = 0; c < fields.size(); ++c) {
    const Field& f = fields[c];
    std::int16_t null;
    // Values are copied out with memcpy rather than read through a cast pointer, which would break
    // aliasing rules.
    std::memcpy(&null, message + f.nullOffset, sizeof null);
    if (null) {
      chunk.setNull(c);
      continue;
    }
    const unsigned char* p = message + f.offset;
    switch (f.type) {
      case SQL_VARYING: {
        std::uint16_t length;
        std::memcpy(&length, p, sizeof length);
        chunk.setText(c, {reinterpret_cast<const char*>(p + 2), length});
        break;
      }
      case SQL_TEXT: {
        // The engine pads CHAR values with blanks to the full length; a value of blanks alone ends
        // up empty, not null.
        std::string_view raw(reinterpret_cast<const char*>(p), f.length);
        while (!raw.empty() && raw.back() == ' ') raw.remove_suffix(1);
        chunk.setText(c, raw);
        break;
      }
      case SQL_SHORT: {
        std::int16_t v;
        std::memcpy(&v, p, sizeof v);
        // Widening through int64 keeps the sign: -5 is stored as 0xFFFFFFFFFFFFFFFB and casts back
        // to -5.
        chunk.setCell(c, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
        break;
      }
      case SQL_LONG:
      case SQL_TYPE_DATE: {
        std::int32_t v;
        std::memcpy(&v, p, sizeof v);
        chunk.setCell(c, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
        break;
      }
      case SQL_INT64: {
        std::int64_t v;
        std::memcpy(&v, p, sizeof v);
        chunk.setCell(c, static_cast<std::uint64_t>(v));
        break;
      }
      case SQL_TYPE_TIME: {
        std::uint32_t v;
        std::memcpy(&v, p, sizeof v);
        chunk.setCell(c, v);
        break;
      }
      case SQL_TIMESTAMP: {
        ISC_TIMESTAMP v;
        std::memcpy(&v, p, sizeof v);
        // Day number in the high half, time of day in the low: day 1 at 01:00 (36,000,000
        // ten-thousandths of a second) gives 4,330,967,296.
        chunk.setCell(c, (static_cast<std::uint64_t>(static_cast<std::uint32_t>(v.timestamp_date)) << 32) |
                             static_cast<std::uint32_t>(v.timestamp_time));
        break;
      }
      case SQL_FLOAT: {
        float v;
        std::memcpy(&v, p, sizeof v);
        // Widened to double first, so cells of both floating kinds hold the same bit layout.
        chunk.setCell(c, std::bit_cast<std::uint64_t>(static_cast<double>(v)));
        break;
      }
      case SQL_DOUBLE:
      case SQL_D_FLOAT: {
        double v;
        std::memcpy(&v, p, sizeof v);
        chunk.setCell(c, std::bit_cast<std::uint64_t>(v));
        break;
      }
      case SQL_BOOLEAN:
        chunk.setCell(c, *p ? 1 : 0);
        break;
      case SQL_BLOB:
        chunk.setText(c, readBlob(session, transaction, p));
        break;
      default:
        chunk.setCell(c, 0);  // a kind a grid cannot show: an empty cell
    }
  }
}

}  // namespace kalvix::rowsource
