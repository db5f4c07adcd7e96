#pragma once
// What every command of the command line shares: the streams it writes to,
// the data folder it works on and the data module, opened on first use.

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "core/common/MessageSink.h"
#include "core/db/DataModule.h"
#include "core/shell/DataFolder.h"

namespace kalvix::cli {

// Exit codes of the program.
enum Exit : int { kOk = 0, kFailed = 1, kUsage = 2 };

class TerminalMessages : public MessageSink {
 public:
  explicit TerminalMessages(std::ostream& err) : err_(err) {}
  void showMessage(const std::string& text, const std::string& caption) override;

 private:
  std::ostream& err_;
};

class CliContext {
 public:
  CliContext(std::ostream& out, std::ostream& err, std::istream& in);

  std::ostream& out;
  std::ostream& err;
  std::istream& in;
  std::string dataDir;  // --data-dir; empty: the current directory's DB folder

  DataFolder folder() const;
  // Opens the data module; throws KalvixError with the start-up messages.
  DataModule& module();
  MessageSink& messages() { return messages_; }

 private:
  TerminalMessages messages_;
  std::unique_ptr<DataModule> module_;
};

// Runs the program with its arguments; returns the exit code. Errors are
// printed to `err`, never thrown.
int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err, std::istream& in);

}  // namespace kalvix::cli
