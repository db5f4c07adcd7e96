#pragma once
// A plain read of one table split over several attachments, for a row
// source. Most of the time of a full fetch is the engine's own work per row
// handed out (describing it into the message), and one attachment does
// that on one thread. So each of n attachments scans the table and keeps
// the rows of every n-th stretch of its storage (65,536 record numbers, a
// few dozen data pages), with the filter, if any, applied only to those; the
// rows are put back in the order one scan gives (record-number order)
// before they are handed over, so readers see exactly the rows and the
// order of "select * from TABLE where ..." read on one attachment. It pays
// for wide tables (twice as fast at 45 columns on four attachments) and not
// for narrow ones, whose rows cost the engine little (tableReaders()).
//
// Consistency is that of the one scan: every reader is read committed, so
// each row is read as last committed when its reader reaches it, once, by
// the one reader whose stretch holds it. For the row source's files only.

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

#include "core/db/RowChunk.h"

namespace kalvix::rowsource {

// Attachments a table read is split over on this machine: half its
// processors, at most four (more only compete for the engine's page cache
// and leave the machine nothing for the window and the count).
unsigned defaultTableReaders();

// Attachments to read `table` on: `wanted` when more than one, and with
// 0 one per ten of its columns, at most defaultTableReaders() (a narrow
// table is read as fast by one scan). Always 1 but for a table whose one
// scan is a scan of its own storage: a persistent table of the user (a
// view, a temporary or an external table is read on one attachment).
unsigned tableReaders(Session& session, const std::string& table, unsigned wanted);

// Where a read hands its chunks.
struct ChunkOutlet {
  // Once, with the columns of the rows, before any chunk.
  std::function<void(RowChunk::Columns)> columns;
  // An empty chunk for the rows from `firstRow` on.
  std::function<RowChunk(std::int64_t firstRow, const RowChunk::Columns&)> newChunk;
  // Hands a chunk over; false when the read is no longer wanted.
  std::function<bool(RowChunk&&)> publish;
};

// Reads "select * from TABLE [where CONDITION]" over `readers` attachments:
// `first` and readers - 1 more opened like it, each on a thread of its own,
// in chunks of `chunkRows` rows. True when every row was handed over, false
// when stopped or a chunk was refused; a reader's failure is thrown
// (KalvixError) once every reader has ended. `table` is a plain
// identifier; `condition` one built for it by FilteredSql.h.
bool readTableSplit(Session& first, std::stop_token stop, const std::string& table, const std::string& condition,
                    unsigned readers, std::size_t chunkRows, ChunkOutlet& outlet);

}  // namespace kalvix::rowsource
