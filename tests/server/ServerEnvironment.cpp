/*
 * Runs one Firebird server for the whole test program and gives tests new databases on it. An
 * environment registered with gtest calls setUp, which has a script start the server and reads
 * back its port, data folder and login, and tearDown, which stops it. ServerDataFolder builds its
 * database path from that shared state, so it can only be created after setUp has run.
 */
#include "tests/server/ServerEnvironment.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "core/common/TextFile.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix::test {
namespace fs = std::filesystem;

namespace {

// Keeps spaces in a path from splitting the shell argument; the text must hold no single quote
// itself.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

class GtestServer : public ::testing::Environment {
 public:
  void SetUp() override { ServerEnvironment::get().setUp(); }
  void TearDown() override { ServerEnvironment::get().tearDown(); }
};

// Registered during static initialization, before the tests run; gtest owns the object and deletes
// it.
[[maybe_unused]] ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new GtestServer);

}  // namespace

ServerEnvironment& ServerEnvironment::get() {
  static ServerEnvironment environment;
  return environment;
}

// Output goes through a log file because std::system returns only a status; if the log can't be
// read, `said` keeps what it held.
bool ServerEnvironment::script(const std::string& command, std::string& said) {
  const fs::path log = dir_ / "script.out";
  const std::string line = std::string(KALVIX_SERVER_SCRIPT) + " " + command + " --dir " + quoted(dir_.string()) +
                           " >" + quoted(log.string()) + " 2>&1";
  const int rc = std::system(line.c_str());
  try {
    said = readFileBytes(log);
  } catch (const std::exception&) {
  }
  return rc == 0;
}

void ServerEnvironment::run(const std::string& command) {
  std::string said;
  ASSERT_TRUE(script(command, said)) << "scripts/firebird-server.sh " << command << " failed:\n" << said;
}

// A server that cannot start ends the program with a failure, never with
// tests marked skipped (which is what a failed gtest environment gives, and
// ctest counts a skipped test as no failure).
[[noreturn]] static void failLoudly(const std::string& why) {
  std::fprintf(stderr, "\nO servidor Firebird dos testes não pôde ser iniciado: %s\n", why.c_str());
  std::fflush(stderr);
  // _Exit runs no static destructors or atexit handlers, so nothing can replace the exit code 1.
  std::_Exit(1);
}

void ServerEnvironment::setUp() {
  // The engine reads its root lazily: the template's outlives every folder.
  setenv("FIREBIRD", (fs::path(KALVIX_TEST_TEMPLATE) / "FB").c_str(), 0);
  dir_ = makeTempDir("kalvix-server");
  std::string said;
  if (!script("start --while " + std::to_string(::getpid()), said))
    failLoudly("scripts/firebird-server.sh start falhou:\n" + said);
  std::ifstream env(dir_ / "server.env");
  for (std::string line; std::getline(env, line);) {
    // Splits at the first '=', so a value such as a password may contain more of them.
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = line.substr(0, eq), value = line.substr(eq + 1);
    if (name == "KALVIX_SERVER_PORT") port_ = value;
    if (name == "KALVIX_SERVER_DATA") data_ = value;
    if (name == "KALVIX_DB_USER") user_ = value;
    if (name == "KALVIX_DB_PASSWORD") password_ = value;
  }
  if (port_.empty() || data_.empty() || user_.empty() || password_.empty())
    failLoudly("server.env não tem a porta, a pasta de dados, o usuário ou a senha do servidor");
  setenv("KALVIX_DB_USER", user_.c_str(), 1);
  setenv("KALVIX_DB_PASSWORD", password_.c_str(), 1);
}

void ServerEnvironment::tearDown() {
  // An empty dir_ means setUp never made a folder, so there is no server to stop.
  if (dir_.empty()) return;
  run("stop");
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::string ServerEnvironment::databasePath(const std::string& name) const {
  return "127.0.0.1/" + port_ + ":" + data_ + "/" + name + ".FDB";
}

void ServerEnvironment::stop() { run("stop"); }
// A program that dies without its teardown leaves no server behind.
void ServerEnvironment::start() { run("start --while " + std::to_string(::getpid())); }

void ServerEnvironment::kill() {
  std::ifstream in(dir_ / "server.pid");
  long pid = 0;
  in >> pid;
  // A missing or unreadable file leaves 0 here, and kill with 0 would signal this program's own
  // process group.
  ASSERT_GT(pid, 0) << "no server.pid";
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
  // The signal returns before the process is gone, so this waits for its /proc entry to vanish, at
  // most 200 times 10 ms, or about 2 seconds.
  for (int i = 0; i < 200 && fs::exists("/proc/" + std::to_string(pid)); ++i) ::usleep(10000);
}

namespace {
// Tells apart the databases of one process; the pid in the name tells apart those of several.
int folderCounter = 0;
}

ServerDataFolder::ServerDataFolder(const std::string& forcedWrites) : root_(makeTempDir("kalvix-client")) {
  dir_ = (root_ / "DB").string();
  database_ = ServerEnvironment::get().databasePath("T" + std::to_string(::getpid()) + "_" +
                                                    std::to_string(folderCounter++));
  const auto pointed = kalvix({"db", "server", database_});
  EXPECT_EQ(pointed.code, 0) << pointed.out << pointed.err;
  std::vector<std::string> init = {"db", "init"};
  if (!forcedWrites.empty()) init.insert(init.end(), {"--forced-writes", forcedWrites});
  init_ = kalvix(init);
  EXPECT_EQ(init_.code, 0) << init_.out << init_.err;
}

ServerDataFolder::~ServerDataFolder() {
  // The server's file goes with the folder (the server removes it).
  std::error_code ec;
  fs::remove_all(root_, ec);
  fs::remove(database_.substr(database_.find(':') + 1), ec);
}

CliRun ServerDataFolder::kalvix(std::vector<std::string> args, const std::string& input) const {
  args.insert(args.begin(), {"--data-dir", dir_});
  return runKalvix(args, input);
}

std::string ServerDataFolder::scalar(const std::string& sql) const {
  const auto run = kalvix({"sql", sql});
  EXPECT_EQ(run.code, 0) << sql << "\n" << run.err;
  const auto header = run.out.find('\n');
  if (header == std::string::npos) return "<none>";
  const auto end = run.out.find('\n', header + 1);
  // For "COUNT\n5\n" the header ends at 5 and the row at 7, so one character from 6 is taken: "5".
  return run.out.substr(header + 1, end == std::string::npos ? std::string::npos : end - header - 1);
}

}  // namespace kalvix::test
