#pragma once
// The Firebird server of one test program: started by
// scripts/firebird-server.sh in a temporary folder before the first test,
// stopped (and the folder removed) after the last. Its user and password
// reach the program the way a team member's do, through KALVIX_DB_USER and
// KALVIX_DB_PASSWORD; children started by the tests inherit them.

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/CliRun.h"

namespace kalvix::test {

class ServerEnvironment {
 public:
  static ServerEnvironment& get();

  // A database path on the server for `name` (a file in its data folder).
  std::string databasePath(const std::string& name) const;
  const std::string& password() const { return password_; }
  const std::string& user() const { return user_; }
  const std::string& port() const { return port_; }
  // Stops the server (what a shut down or lost server does to its clients)
  // and starts it again on the same port with the same users.
  void stop();
  void start();
  // Kills the server process at once, as a crash would.
  void kill();

  // Used by the gtest environment only.
  void setUp();
  void tearDown();

 private:
  bool script(const std::string& command, std::string& said);
  void run(const std::string& command);
  std::filesystem::path dir_;
  std::string port_, data_, user_, password_;
};

// A data folder of its own pointed at a new database on the server, built
// with `kalvix db init` through the server. Removed with its database.
class ServerDataFolder {
 public:
  // `forcedWrites` as "true"/"false"; empty: the default for a server.
  explicit ServerDataFolder(const std::string& forcedWrites = "false");
  ~ServerDataFolder();
  ServerDataFolder(const ServerDataFolder&) = delete;
  ServerDataFolder& operator=(const ServerDataFolder&) = delete;

  const std::string& dir() const { return dir_; }
  const std::string& database() const { return database_; }
  const CliRun& init() const { return init_; }
  // Runs the command line in this process on the folder.
  CliRun kalvix(std::vector<std::string> args, const std::string& input = {}) const;
  // The first column of the first row of `sql`, read with `kalvix sql`.
  std::string scalar(const std::string& sql) const;

 private:
  std::filesystem::path root_;
  std::string dir_, database_;
  CliRun init_;
};

}  // namespace kalvix::test
