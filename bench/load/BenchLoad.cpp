// Bulk-load benchmark: generates a staging file shaped like EFD C170 rows
// and times, in one process each, the parse floor, a plain prepared INSERT
// loop on a database with the engine's default settings, and the project's
// loader on a database prepared as the program prepares it.
//
//   kalvix-bench-load generate FILE ROWS
//   kalvix-bench-load floor FILE
//   kalvix-bench-load plain DIR FILE     (DIR: a data folder to create)
//   kalvix-bench-load loader DIR FILE [on|off]   (forced writes; default: the program's)
//
// Each timing mode prints one line "mode rows seconds rows/s".

#include <firebird/Interface.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "core/common/Error.h"
#include "core/common/MessageSink.h"
#include "core/db/BulkLoader.h"
#include "core/app/DataModule.h"
#include "core/db/FbGuard.h"
#include "core/db/FirebirdClient.h"
#include "core/db/Session.h"
#include "core/shell/Installation.h"

using namespace kalvix;
namespace fs = std::filesystem;

namespace {

// Shared by plain and loader, so both timings fill the same table. It is pasted into the SQL text
// as a bare identifier.
constexpr const char* kTable = "EFD_C170";

// The steady clock only moves forward, so a change of the system time during a run cannot distort
// the figure.
double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void report(const char* mode, long long rows, double seconds) {
  std::printf("%s %lld %.3f %.0f\n", mode, rows, seconds, rows / seconds);
}

// One row of EFD_C170 in staging form: batch, line number, parent keys and
// document context, then the 37 fields of the register.
std::string c170Row(std::mt19937& rng, long long n) {
  // Accented letters are single WIN1252 bytes. The fourth literal is split in two because a hex
  // escape takes in every hex digit after it: joined, \xDA would swallow the C and the A of CAR.
  static const char* const items[] = {"PARAFUSO SEXTAVADO 10MM", "ARRUELA LISA A\xC7O",
                                      "CAF\xC9 TORRADO 500G", "A\xC7\xDA" "CAR CRISTAL 1KG",
                                      "\xD3LEO DE SOJA 900ML"};
  // Draws whole hundredths and places the point by hand, so no floating-point rounding enters:
  // with max 100, v ranges from 0 to 10000 and 1205 becomes "12.05". The "0" keeps two decimals
  // when the remainder is below ten.
  auto amount = [&](int max) {
    std::uniform_int_distribution<int> d(0, max * 100);
    const int v = d(rng);
    return std::to_string(v / 100) + "." + (v % 100 < 10 ? "0" : "") + std::to_string(v % 100);
  };
  std::string r;
  r.reserve(400);
  // Three consecutive rows share a document: n = 0, 1, 2 give doc 1 with item numbers 1, 2, 3 (n %
  // 3 + 1 below), and n = 3 opens doc 2.
  const long long doc = n / 3 + 1;
  r += "7|" + std::to_string(n + 2) + "|" + std::to_string(doc) + "|" + std::to_string(n + 1) + "|";
  r += std::to_string(100000 + doc) + "|F" + std::to_string(doc % 500) + "|";
  // The large base keeps the number at a constant width as doc grows, so the key has the same
  // length in every row.
  r += "3519" + std::to_string(10000000000000000LL + doc) + "0000000000000000000|";
  r += "C170|" + std::to_string(n % 3 + 1) + "|PROD" + std::to_string(n % 9000) + "|";
  r += std::string(items[n % 5]) + "|" + amount(100) + "|UN|" + amount(5000) + "|" + amount(50) + "|0|";
  r += "000|5102|1|" + amount(5000) + "|18.00|" + amount(900) + "||||";
  r += "0|50||0.00|0.00|0.00|01|" + amount(5000) + "|1.65|||" + amount(80) + "|01|" + amount(5000) +
       "|7.60|||" + amount(380) + "|3.01.01|0.00|";
  return r;
}

// The fixed seed makes repeated runs of the same build write the same rows. Binary mode keeps the
// explicit CR LF and the WIN1252 bytes exactly as built.
int generate(const fs::path& file, long long rows) {
  std::ofstream out(file, std::ios::binary);
  std::mt19937 rng(42);
  std::string line;
  for (long long n = 0; n < rows; ++n) {
    line = c170Row(rng, n);
    line += "\r\n";
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
  }
  return out ? 0 : 1;
}

// Scans the file in blocks and only counts bars and line feeds, with no field copied or converted.
// A last line without a line feed is not counted as a row.
int floor(const fs::path& file) {
  const auto start = std::chrono::steady_clock::now();
  std::ifstream in(file, std::ios::binary);
  std::vector<char> buffer(4 << 20);
  std::string carry;
  long long rows = 0, fields = 0;
  while (in) {
    // The last read usually comes up short and sets the fail state, but gcount still tells how
    // many bytes arrived. They are scanned before the loop condition ends the loop.
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    for (std::size_t i = 0; i < got; ++i) {
      const char c = buffer[i];
      if (c == '|') ++fields;
      if (c == '\n') ++rows;
    }
  }
  report("floor", rows, secondsSince(start));
  // The exit code depends on the field count, which gives that count a use. A file with no bar, or
  // one that could not be opened, yields 1.
  return fields > 0 ? 0 : 1;
}

// The engine's defaults: 8 KB pages, forced writes on, the ordinary
// transaction with its undo log, every parameter passed as text.
int plain(const fs::path& dir, const fs::path& file) {
  DataFolder folder(dir);
  InstallOptions options;
  options.pageSize = 8192;
  options.forcedWrites = true;
  prepareDataFolder(folder, options);
  RecordingMessages messages;
  auto module = DataModule::open(folder, messages);
  Session& session = module->session();
  using namespace Firebird;
  IMaster* master = session.client().master();
  fb::Status status(master);

  // The column count comes from the table itself and sets the number of placeholders. Fields are
  // then matched to columns purely by position, so the file must follow the table's column order.
  const std::size_t columns = session.columnNames(kTable).size();
  std::string sql = std::string("insert into ") + kTable + " values (";
  for (std::size_t i = 0; i < columns; ++i) sql += i ? ",?" : "?";
  sql += ")";

  // Starts after the database has been created and opened. The time covers preparing the
  // statement, reading, splitting, inserting and the commit.
  const auto start = std::chrono::steady_clock::now();
  long long rows = 0;
  try {
    // A snapshot transaction that waits on lock conflicts. All rows go into this one transaction,
    // committed once after the loop.
    const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_concurrency, isc_tpb_wait};
    ITransaction* tra = session.attachment()->startTransaction(&status, sizeof tpb, tpb);
    // Length 0 tells the engine that the SQL text ends at its NUL; 3 is the SQL dialect.
    IStatement* stmt = session.attachment()->prepare(&status, tra, 0, sql.c_str(), 3,
                                                     IStatement::PREPARE_PREFETCH_METADATA);
    // Every parameter as VARCHAR(200): the engine converts the text.
    IMetadataBuilder* builder = stmt->getInputMetadata(&status)->getBuilder(&status);
    for (unsigned i = 0; i < columns; ++i) {
      // The added 1 is the flag that makes the parameter nullable; without it the -1 indicators
      // set below would have no meaning.
      builder->setType(&status, i, SQL_VARYING + 1);
      builder->setLength(&status, i, 200);
      // Character set 0 is NONE, so the bytes are handed over without a declared encoding.
      builder->setCharSet(&status, i, 0);
      builder->setScale(&status, i, 0);
    }
    IMessageMetadata* meta = builder->getMetadata(&status);
    std::vector<unsigned char> buffer(meta->getMessageLength(&status));
    // The engine decides the message layout, so each column's data and null indicator are looked
    // up once here and reused for every row.
    std::vector<unsigned> offsets, nulls;
    for (unsigned i = 0; i < columns; ++i) {
      offsets.push_back(meta->getOffset(&status, i));
      nulls.push_back(meta->getNullOffset(&status, i));
    }
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Drops one closing bar so that it does not open an extra empty field: "a|b|" splits into
      // two fields, while "a||" still yields an empty second one.
      if (!line.empty() && line.back() == '|') line.pop_back();
      std::size_t column = 0, begin = 0;
      for (;;) {
        const std::size_t bar = line.find('|', begin);
        const std::size_t end = bar == std::string::npos ? line.size() : bar;
        if (column < columns) {
          // A VARCHAR parameter is a two-byte length followed by the bytes. Text beyond 200 bytes
          // is cut to the declared length, which keeps the copy inside the column's slot. An empty
          // field is sent as NULL.
          const std::size_t len = std::min<std::size_t>(end - begin, 200);
          *reinterpret_cast<short*>(&buffer[nulls[column]]) = len == 0 ? -1 : 0;
          const auto l16 = static_cast<std::uint16_t>(len);
          std::memcpy(&buffer[offsets[column]], &l16, 2);
          std::memcpy(&buffer[offsets[column] + 2], line.data() + begin, len);
        }
        // Keeps counting past the last column, so surplus fields are read over and not stored.
        ++column;
        if (bar == std::string::npos) break;
        begin = bar + 1;
      }
      // The buffer is reused between rows. Columns missing from a short line must be set to NULL
      // here, or they would repeat the previous row's values.
      for (; column < columns; ++column) *reinterpret_cast<short*>(&buffer[nulls[column]]) = -1;
      stmt->execute(&status, tra, meta, buffer.data(), nullptr, nullptr);
      ++rows;
    }
    // A successful commit also releases the transaction interface, so only the metadata, builder
    // and statement are released below.
    tra->commit(&status);
    meta->release();
    builder->release();
    stmt->release();
  } catch (const FbException& e) {
    std::cerr << session.client().formatStatus(e.getStatus()) << "\n";
    return 1;
  }
  report("plain", rows, secondsSince(start));
  return 0;
}

// Only forced writes are set here; the other install options keep their defaults. The clock starts
// once the database is open, so creating it is not part of the result.
int loader(const fs::path& dir, const fs::path& file, bool forcedWrites) {
  DataFolder folder(dir);
  InstallOptions options;
  options.forcedWrites = forcedWrites;
  prepareDataFolder(folder, options);
  RecordingMessages messages;
  auto module = DataModule::open(folder, messages);
  const auto start = std::chrono::steady_clock::now();
  const LoadResult result = BulkLoader(module->session()).loadFile(file, kTable);
  report("loader", result.rows, secondsSince(start));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 3 && args[0] == "generate") return generate(args[1], std::stoll(args[2]));
    if (args.size() == 2 && args[0] == "floor") return floor(args[1]);
    if (args.size() == 3 && args[0] == "plain") return plain(args[1], args[2]);
    // Reads the default from a fresh InstallOptions, so this mode follows the program if that
    // default changes.
    if (args.size() == 3 && args[0] == "loader") return loader(args[1], args[2], InstallOptions{}.forcedWrites);
    // Only the exact word "on" turns forced writes on; any other fourth argument turns them off.
    if (args.size() == 4 && args[0] == "loader") return loader(args[1], args[2], args[3] == "on");
  } catch (const KalvixError& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  std::cerr << "uso: kalvix-bench-load generate FILE ROWS | floor FILE | plain DIR FILE | loader DIR FILE\n";
  return 2;
}
