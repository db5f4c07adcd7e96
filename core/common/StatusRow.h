#pragma once
// One row of the four-column status grid of an import, and its kind.

#include <string>

namespace kalvix {

// What a row says; the grid shows it as a letter (and the icon of that
// letter), which is also how the terminal prints it.
enum class StatusKind { Done, Error, Duplicates, Processing, Information };

constexpr char statusLetter(StatusKind kind) {
  switch (kind) {
    case StatusKind::Done: return 'O';
    case StatusKind::Error: return 'E';
    case StatusKind::Duplicates: return 'D';
    case StatusKind::Processing: return 'P';
    case StatusKind::Information: return 'I';
  }
  return '?';
}

struct StatusRow {
  StatusKind kind = StatusKind::Done;
  std::string acao;      // what happened
  std::string status;    // "Sucesso", "Error", "Finalizado", ...
  std::string mensagem;  // the database's or system's message, empty if none

  std::string letter() const { return std::string(1, statusLetter(kind)); }
};

}  // namespace kalvix
