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

}  // namespace kalvix::xml
