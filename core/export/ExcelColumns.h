#pragma once
// Spreadsheet column letters, for ranges built as text ("Dados!$A$1:$AZ$10").

#include <string>

namespace kalvix {

// 1 gives "A", 26 "Z", 27 "AA", 703 "AAA"; 0 or less gives "".
std::string RetornoColunaExcel(int n);

}  // namespace kalvix
