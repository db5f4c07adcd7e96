#pragma once
// The number of files per block typed by the user ("Quantidade Notas por
// bloco:"): never below 100; a text that is not a number gives 3000.

#include <string>

namespace kalvix::xml {

inline constexpr const char* kBlockSizeTooSmall = "Valor não pode ser menor que 100.";
inline constexpr int kMinimumBlockSize = 100;
inline constexpr int kBlockSizeWhenNotNumber = 3000;

struct BlockSize {
  int files = kBlockSizeWhenNotNumber;
  std::string text;     // the field's text after the check (may be raised to "100")
  std::string message;  // kBlockSizeTooSmall when the text was raised, else empty
};

BlockSize resolveBlockSize(const std::string& typed);

// For a value given on the command line, where nothing can be corrected as
// it is typed: empty when `typed` is a whole number of at least 100, else
// what is wrong with it (kBlockSizeTooSmall for a number below 100).
std::string blockSizeProblem(const std::string& typed);

}  // namespace kalvix::xml
