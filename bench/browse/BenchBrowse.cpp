// Table browser benchmark on a data folder whose EFD_C170 is already loaded
// (scripts/bench-browse.sh loads one and times the database's own isql on
// the same statements). Best of ROUNDS rounds, the machine being shared:
//   - time until the first rows of "select * from EFD_C170" are in the tab
//     (the first slice the grid can show) and until its whole first packet
//     (100,000 rows) is, against the same read handed over in whole packets
//     and the same read on one attachment (not split);
//   - time until the row count of the whole table is known;
//   - a filter on an indexed column (COD_C100, "Igual á"), to its rows
//     and count, and for contrast a "Contém" filter on a text column, which
//     the engine can only answer by reading the whole table;
//   - the longest the window's thread is held by one "fetch more" (taking a
//     packet that the reader has ready);
//   - memory (resident set) against the rows fetched, packet by packet.
//
//   kalvix-bench-browse DIR [PACKETS] [ROUNDS]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "core/app/DataModule.h"
#include "core/browse/BrowseTab.h"
#include "core/browse/FilteredSql.h"
#include "core/common/Error.h"
#include "core/common/MessageSink.h"
#include "core/shell/DataFolder.h"

using namespace kalvix;

namespace {

constexpr const char* kTable = "EFD_C170";
constexpr std::size_t kPacket = 100000;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A line of /proc/self/status in megabytes ("VmRSS", "VmHWM").
double statusMegabytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) / 1024.0;
  return 0;
}

struct Timing {
  double firstRows = 1e300;    // the first rows a grid can show
  double firstPacket = 1e300;  // the whole first packet
  double count = 1e300;
  void keepBest(const Timing& other) {
    firstRows = std::min(firstRows, other.firstRows);
    firstPacket = std::min(firstPacket, other.firstPacket);
    count = std::min(count, other.count);
  }
};

// Opens a tab on `filters` (none: the table as it stands) and times its
// first packet and its row count.
Timing timeTab(Session& session, const FilterTable* filters, std::int64_t& rows, std::int64_t& count,
               std::size_t slice, unsigned readers = 0) {
  Timing timing;
  BrowseTab tab(session, kTable,
                {.packetRows = kPacket, .sliceRows = slice, .fetchAll = false, .tableReaders = readers});
  const auto start = Clock::now();
  if (filters)
    tab.refresh(*filters);
  else
    tab.open();
  tab.waitFetched({}, 1);
  timing.firstRows = secondsSince(start);
  tab.waitFetched({});
  timing.firstPacket = secondsSince(start);
  rows = tab.fetchedRows();
  count = tab.waitRowCount({}).value_or(-1);
  timing.count = secondsSince(start);
  if (const auto error = tab.status().error) throw *error;
  return timing;
}

void memoryRun(Session& session, int packets) {
  std::printf("\n%-16s %12s %14s %16s\n", "linhas buscadas", "RSS (MB)", "pico (MB)", "espera (s)");
  const double base = statusMegabytes("VmRSS");
  BrowseTab tab(session, kTable, {.packetRows = kPacket, .fetchAll = false, .packetsAhead = 1});
  tab.open();
  double longestTake = 0;
  for (int packet = 1; packet <= packets; ++packet) {
    const auto waitStart = Clock::now();
    // Waits for the reader (off the window's thread), then times what the
    // window's thread itself does: take the packet.
    if (packet > 1) {
      const auto asked = Clock::now();
      tab.fetchMore();
      longestTake = std::max(longestTake, secondsSince(asked));
    }
    tab.waitFetched({});
    const double waited = secondsSince(waitStart);
    std::printf("%-16lld %12.1f %14.1f %16.3f\n", static_cast<long long>(tab.fetchedRows()),
                statusMegabytes("VmRSS"), statusMegabytes("VmHWM"), waited);
    if (!tab.canFetchMore()) break;
  }
  const double grown = statusMegabytes("VmRSS") - base;
  std::printf("crescimento: %.1f MB para %lld linhas (%.0f bytes por linha buscada)\n", grown,
              static_cast<long long>(tab.fetchedRows()), grown * 1024 * 1024 / std::max<std::int64_t>(1, tab.fetchedRows()));
  // A grid paints a screen of rows after each packet: the values it asks for.
  const auto paint = Clock::now();
  std::size_t bytes = 0;
  for (std::int64_t r = tab.fetchedRows() - 40; r < tab.fetchedRows(); ++r)
    for (std::size_t c = 0; c < tab.columns().size(); ++c) bytes += tab.display(std::max<std::int64_t>(r, 0), c).size();
  std::printf("maior pausa da janela ao pedir um pacote: %.3f ms; pintar 40 linhas no fim: %.3f ms (%zu bytes)\n",
              longestTake * 1000, secondsSince(paint) * 1000, bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::cerr << "uso: kalvix-bench-browse DIR [PACOTES] [RODADAS]\n";
    return 2;
  }
  const int packets = argc >= 3 ? std::stoi(argv[2]) : 10;
  const int rounds = argc >= 4 ? std::stoi(argv[3]) : 2;
  try {
    DataFolder folder(argv[1]);
    RecordingMessages messages;
    auto module = DataModule::open(folder, messages);
    Session& session = module->session();
    const std::int64_t total = std::stoll(*session.scalar("select count(*) from EFD_C170"));
    // A document in the middle of the table: three items of one C100.
    const std::string middle = std::to_string(total / 6 + 1);
    std::printf("tabela: %lld linhas; melhor de %d rodadas\n", static_cast<long long>(total), rounds);

    FilterTable indexed;
    indexed.set({kTable, "COD_C100", middle, FilterKind::EqualTo});
    FilterTable scan;
    scan.set({kTable, "DESCR_COMPL", "caf\xC3\xA9", FilterKind::Contains});

    const std::size_t slice = BrowseTabOptions{}.sliceRows;
    Timing all, whole, single, byIndex, byScan;
    std::int64_t allRows = 0, allCount = 0, wholeRows = 0, wholeCount = 0, singleRows = 0, singleCount = 0,
                 indexRows = 0, indexCount = 0, scanRows = 0, scanCount = 0;
    for (int round = 0; round < rounds; ++round) {
      all.keepBest(timeTab(session, nullptr, allRows, allCount, slice));
      byIndex.keepBest(timeTab(session, &indexed, indexRows, indexCount, slice));
      // Handed over in whole packets only (no slices), for comparison.
      whole.keepBest(timeTab(session, nullptr, wholeRows, wholeCount, 0));
      single.keepBest(timeTab(session, nullptr, singleRows, singleCount, slice, 1));
    }
    byScan.keepBest(timeTab(session, &scan, scanRows, scanCount, slice));

    std::printf("\n%-46s %8s %12s %11s %10s\n", "leitura", "linhas", "1as linhas s", "1º pacote s",
                "contagem s");
    auto line = [](const std::string& what, std::int64_t rows, const Timing& t) {
      std::printf("%-46s %8lld %12.3f %11.3f %10.3f\n", what.c_str(), static_cast<long long>(rows), t.firstRows,
                  t.firstPacket, t.count);
    };
    line("select * from EFD_C170", allRows, all);
    line("  o mesmo, sem fatias (pacote inteiro)", wholeRows, whole);
    line("  o mesmo, numa só conexão", singleRows, single);
    line("filtro COD_C100 = " + middle + " (índice)", indexRows, byIndex);
    line("filtro DESCR_COMPL contém 'café' (sem índice)", scanRows, byScan);
    std::printf("(fatias de %zu linhas; pacote de %zu)\n", slice, kPacket);
    std::printf("contagem: %lld linhas (count(*) direto: %lld)\n", static_cast<long long>(allCount),
                static_cast<long long>(total));
    std::printf("comando do filtro por índice: %s\n",
                BuildFilteredSQL(kTable, BrowseTab(session, kTable).columns(), indexed).c_str());

    memoryRun(session, packets);
    return allCount == total ? 0 : 1;
  } catch (const KalvixError& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}
