/*
 * Builds the error's full text once, at construction, so what() and describe return the same
 * words.
 */
#include "core/common/Error.h"

namespace kalvix {
namespace {

std::string compose(const std::string& message, const ErrorLocation& where,
                    const std::string& hint) {
  std::string text = message;
  if (!where.file.empty()) text += "\nArquivo: " + where.file;
  // Line and column are added even without a file: a column alone gives "message, coluna X".
  if (where.line > 0) text += ", linha " + std::to_string(where.line);
  if (!where.column.empty()) text += ", coluna " + where.column;
  if (!hint.empty()) text += "\n" + hint;
  return text;
}

}  // namespace

// The base class is initialised first, so compose reads the arguments before they are moved into
// the members.
KalvixError::KalvixError(ErrorKind kind, std::string message, ErrorLocation where,
                         std::string hint)
    : std::runtime_error(compose(message, where, hint)),
      kind_(kind),
      message_(std::move(message)),
      where_(std::move(where)),
      hint_(std::move(hint)) {}

std::string describe(const KalvixError& e) { return e.what(); }

}  // namespace kalvix
