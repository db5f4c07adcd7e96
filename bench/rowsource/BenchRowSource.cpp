// Row source benchmark on a data folder whose EFD_C170 is already loaded
// (scripts/bench-rowsource.sh loads one). In one run, interleaved over
// ROUNDS rounds (best of each kept, the machine being shared):
//   - the time until the first chunk is available through a row source;
//   - full fetch throughput of the row source reading the table
//     (open(TableRead), split over the machine's readers or READERS), the
//     reader looking at every text value and handing chunks back for reuse
//     as a streaming writer does, with and without the parallel count;
//   - the same read on one attachment (open(sql), as any SELECT is read);
//   - today's way: one Cursor with every value through Cursor::text;
//   - the engine's floor: Cursor::next alone, no value looked at.
//
//   kalvix-bench-rowsource DIR [CHUNK_ROWS] [ROUNDS] [READERS]

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "core/common/Error.h"
#include "core/common/MessageSink.h"
#include "core/app/DataModule.h"
#include "core/db/RowSource.h"
#include "core/db/Session.h"
#include "core/shell/DataFolder.h"

using namespace kalvix;
using namespace std::chrono_literals;

namespace {

constexpr const char* kStatement = "select * from EFD_C170";

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor time of the whole process (every thread), less disturbed than
// the clock by other work on a shared machine.
double processorSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

struct Run {
  long long rows = 0;
  double seconds = 1e300;
  double processor = 1e300;
  double firstChunk = 1e300;
  std::size_t firstChunkRows = 0;
  double rate() const { return rows / seconds; }
  void keepBest(const Run& other) {
    if (other.seconds < seconds) {
      rows = other.rows;
      seconds = other.seconds;
    }
    processor = std::min(processor, other.processor);
    if (other.firstChunk < firstChunk) {
      firstChunk = other.firstChunk;
      firstChunkRows = other.firstChunkRows;
    }
  }
};

std::size_t textBytes = 0;  // read values, so that nothing is optimised away

unsigned readersSeen = 0;

// `readers` 0: the table read as the browser reads it; else one SELECT.
Run readWithSource(Session& session, std::size_t chunkRows, bool countRows, bool asTable, unsigned readers) {
  Run run;
  const double processorStart = processorSeconds();
  RowSource source(session, {.chunkRows = chunkRows, .countRows = countRows, .tableReaders = readers});
  const auto start = std::chrono::steady_clock::now();
  if (asTable)
    source.open(TableRead{"EFD_C170", {}});
  else
    source.open(kStatement);
  for (;;) {
    auto chunk = source.waitChunk(1000ms);
    if (!chunk) {
      const auto status = source.status();
      if (status.state == RowSourceState::Running) continue;
      if (status.error) throw *status.error;
      break;
    }
    if (run.rows == 0) {
      run.firstChunk = secondsSince(start);
      run.firstChunkRows = chunk->rowCount();
      if (asTable) readersSeen = source.status().readers;
    }
    for (std::size_t r = 0; r < chunk->rowCount(); ++r)
      for (std::size_t c = 0; c < chunk->columns().size(); ++c) textBytes += chunk->text(r, c).size();
    run.rows += static_cast<long long>(chunk->rowCount());
    source.recycle(std::move(*chunk));
  }
  run.seconds = secondsSince(start);
  run.processor = processorSeconds() - processorStart;
  return run;
}

Run readWithCursor(Session& session, bool values) {
  Run run;
  const double processorStart = processorSeconds();
  const auto start = std::chrono::steady_clock::now();
  auto cursor = session.openCursor(kStatement);
  const std::size_t width = cursor->columns().size();
  while (cursor->next()) {
    if (values)
      for (std::size_t c = 0; c < width; ++c) textBytes += cursor->text(c).size();
    ++run.rows;
  }
  run.seconds = secondsSince(start);
  run.processor = processorSeconds() - processorStart;
  return run;
}

void report(const char* mode, const Run& run) {
  std::printf("%-26s %10lld %9.3f %12.0f %14.2f\n", mode, run.rows, run.seconds, run.rate(),
              run.processor / run.rows * 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 5) {
    std::cerr << "uso: kalvix-bench-rowsource DIR [LINHAS_POR_BLOCO] [RODADAS] [LEITORES]\n";
    return 2;
  }
  const std::size_t chunkRows = argc >= 3 ? std::stoul(argv[2]) : RowSourceOptions{}.chunkRows;
  const int rounds = argc >= 4 ? std::stoi(argv[3]) : 2;
  const unsigned readers = argc >= 5 ? static_cast<unsigned>(std::stoul(argv[4])) : 0;
  try {
    DataFolder folder(argv[1]);
    RecordingMessages messages;
    auto module = DataModule::open(folder, messages);
    Session& session = module->session();
    // Reads the table once so every contender starts from the same cache.
    std::printf("tabela: %s linhas, blocos de %zu linhas, melhor de %d rodadas\n",
                session.scalar("select count(*) from EFD_C170")->c_str(), chunkRows, rounds);

    Run source, quiet, single, cursor, floor;
    for (int round = 0; round < rounds; ++round) {
      source.keepBest(readWithSource(session, chunkRows, true, true, readers));
      cursor.keepBest(readWithCursor(session, true));
      quiet.keepBest(readWithSource(session, chunkRows, false, true, readers));
      single.keepBest(readWithSource(session, chunkRows, true, false, 1));
      floor.keepBest(readWithCursor(session, false));
    }
    std::printf("\nleitura da tabela em %u conexões (processadores: %u)\n", readersSeen,
                std::thread::hardware_concurrency());
    std::printf("\n%-26s %10s %9s %12s %14s\n", "modo", "linhas", "segundos", "linhas/s", "CPU µs/linha");
    report("fonte de linhas (tabela)", source);
    report("  sem contagem", quiet);
    report("fonte, uma conexão", single);
    report("laço Cursor::text", cursor);
    report("piso: só Cursor::next", floor);
    std::printf("\nprimeiras %zu linhas disponíveis em %.3f s (sem contagem: %.3f s; uma conexão: %.3f s)\n",
                source.firstChunkRows, source.firstChunk, quiet.firstChunk, single.firstChunk);
    std::printf("fonte de linhas / laço Cursor::text: %.2fx (sem contagem: %.2fx; uma conexão: %.2fx; piso: %.2fx)\n",
                source.rate() / cursor.rate(), quiet.rate() / cursor.rate(), single.rate() / cursor.rate(),
                floor.rate() / cursor.rate());
    if (textBytes == 0) std::cerr << "nenhum texto lido\n";
    return source.rows == cursor.rows && single.rows == cursor.rows ? 0 : 1;
  } catch (const KalvixError& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}
