#pragma once
// What every command of the command line shares: the streams it writes to,
// the data folder it works on and the data module, opened on first use.

#include <iosfwd>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "core/common/MessageSink.h"
#include "core/app/DataModule.h"
#include "core/shell/DataFolder.h"

namespace kalvix::cli {

// Exit codes of the program.
// kStopped: the user stopped the job (Ctrl+C), as shells report SIGINT.
enum Exit : int { kOk = 0, kFailed = 1, kUsage = 2, kStopped = 130 };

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
  std::stop_token stop;  // the user's stop (Ctrl+C); long jobs check it

  DataFolder folder() const;
  // Opens the data module; throws KalvixError with the start-up messages.
  DataModule& module();
  MessageSink& messages() { return messages_; }
  // Brings the data folder's catalogue up to date with the one that comes
  // with the program (ShippedCatalogue.h) and says what happened.
  void updateCatalogue();

 private:
  TerminalMessages messages_;
  std::unique_ptr<DataModule> module_;
};

// Runs the program with its arguments; returns the exit code. Errors are
// printed to `err`, never thrown. A job stopped through `stop` ends with
// kStopped.
int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err, std::istream& in,
        std::stop_token stop = {});

}  // namespace kalvix::cli
