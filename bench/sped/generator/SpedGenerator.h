#pragma once
// Generator of large SPED text files for benchmarks: a valid structure
// (header, opening and closing registers of every block, 9900 counts and
// 9999) and plausible values (decimal commas, valid CNPJ and access-key
// check digits, accented names in WIN1252), deterministic for one seed.

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace kalvix::spedgen {

enum class Layout { Efd, Epc, Ecd, Ecf };

struct GeneratorOptions {
  Layout layout = Layout::Efd;
  std::uint64_t lines = 10000;  // about this many lines in all
  std::string cnpj;             // declarant, 14 digits; empty: made from the seed
  int month = 1;                // EFD and EFD-Contribuições are monthly
  int year = 2024;              // ECD and ECF cover the whole year
  std::uint64_t seed = 1;
};

struct GeneratorStats {
  std::uint64_t lines = 0;
  std::uint64_t bytes = 0;
  // Lines per register, in the order the registers first appear.
  std::vector<std::pair<std::string, std::uint64_t>> registers;
  std::uint64_t count(const std::string& code) const;
};

GeneratorStats generate(const GeneratorOptions& options, std::ostream& out);
// Throws std::runtime_error when the file cannot be written.
GeneratorStats generateFile(const GeneratorOptions& options, const std::filesystem::path& file);

// "efd", "epc", "ecd", "ecf" (any case).
bool parseLayout(const std::string& text, Layout& layout);
const char* layoutName(Layout layout);

// Twelve digits plus the two check digits of a CNPJ.
std::string withCnpjCheckDigits(const std::string& base12);

}  // namespace kalvix::spedgen
