/*
 * Writes a column number in zero-less base 26: 28 yields B, then A in front.
 */
#include "core/export/ExcelColumns.h"

namespace kalvix {

std::string RetornoColunaExcel(int n) {
  std::string letters;
  while (n > 0) {
    const int r = (n - 1) % 26;
    letters.insert(letters.begin(), static_cast<char>('A' + r));
    n = (n - r) / 26;
  }
  return letters;
}

}  // namespace kalvix
