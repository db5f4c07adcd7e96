#include "core/import/xml/common/BlockSize.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace kalvix::xml {
namespace {
bool readInt(const std::string& text, int& value) {
  if (text.empty()) return false;
  const char* begin = text.data();
  if (*begin == '+') ++begin;
  const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}
}  // namespace

BlockSize resolveBlockSize(const std::string& typed) {
  BlockSize out;
  out.text = typed;
  // Leaving the field: a number below the minimum is raised to it; a text
  // that is not a number counts as the minimum there and is left alone.
  int value = 0;
  const bool number = readInt(typed, value);
  if ((number ? value : kMinimumBlockSize) < kMinimumBlockSize) {
    out.message = kBlockSizeTooSmall;
    out.text = std::to_string(kMinimumBlockSize);
    value = kMinimumBlockSize;
  }
  out.files = readInt(out.text, value) ? value : kBlockSizeWhenNotNumber;
  return out;
}

std::string blockSizeProblem(const std::string& typed) {
  int value = 0;
  if (!readInt(typed, value)) {
    bool digits = !typed.empty();
    for (char c : typed) digits = digits && c >= '0' && c <= '9';
    // A row of digits too long for a number is far above the minimum,
    // but still no size a block can have.
    return "Quantidade por bloco inválida: '" + typed + "'. Informe um número inteiro, no mínimo " +
           std::to_string(kMinimumBlockSize) + (digits ? " e no máximo " + std::to_string(std::numeric_limits<int>::max()) : std::string()) + ".";
  }
  if (value < kMinimumBlockSize) return kBlockSizeTooSmall;
  return {};
}

}  // namespace kalvix::xml
