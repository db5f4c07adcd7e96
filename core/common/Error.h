#pragma once
// One error type for everything that ends an operation on bad input or a
// failing database: what happened (Portuguese, shown to the user as it
// stands), and where, when there is a file behind it.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kalvix {

enum class ErrorKind {
  Input,     // a file or value that cannot be used as it is
  Database,  // the engine refused a statement or a value
  Io,        // a file or folder that cannot be read or written
  Setup,     // the data folder or client library is not in place
  Stopped,   // the user stopped the job (its own outcome, never a failure)
};

inline constexpr const char* kStoppedMessage = "Interrompido pelo usuário.";

struct ErrorLocation {
  std::string file;      // path of the input or staging file, empty if none
  std::int64_t line = 0; // 1-based line number, 0 if unknown
  std::string column;    // column or field name, empty if unknown
};

class KalvixError : public std::runtime_error {
 public:
  KalvixError(ErrorKind kind, std::string message, ErrorLocation where = {},
              std::string hint = {});

  ErrorKind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  const ErrorLocation& where() const { return where_; }
  const std::string& hint() const { return hint_; }

 private:
  ErrorKind kind_;
  std::string message_;
  ErrorLocation where_;
  std::string hint_;
};

// The full text shown to the user: message, then "Arquivo ..., linha ...,
// coluna ..." when known, then the hint.
std::string describe(const KalvixError& e);

}  // namespace kalvix
