// kalvix-spedgen: writes large, valid-looking SPED files for benchmarks.
//
//   kalvix-spedgen --layout efd|epc|ecd|ecf --lines N [--cnpj X] [--month MM/YYYY]
//                  [--seed S] OUT
//   kalvix-spedgen ... --cnpjs K --months M OUTDIR
//       K declarants times M months from --month on, one file each.

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "bench/sped/generator/SpedGenerator.h"

namespace {

using kalvix::spedgen::GeneratorOptions;

constexpr const char* kUsage =
    "uso: kalvix-spedgen --layout efd|epc|ecd|ecf --lines N [--cnpj X] [--month MM/AAAA]\n"
    "                    [--seed S] [--cnpjs K --months M] SAIDA\n";

// Fixed seven-character form: "03/2024" gives month 3 and year 2024. The outputs are written
// before the range check, so after a false return they may already hold new values; main stops at
// once in that case.
bool parseMonth(const std::string& text, int& month, int& year) {
  if (text.size() != 7 || text[2] != '/') return false;
  try {
    month = std::stoi(text.substr(0, 2));
    year = std::stoi(text.substr(3));
  } catch (const std::exception&) {
    return false;
  }
  return month >= 1 && month <= 12 && year > 1900;
}

// Recomputes both check digits from the first twelve digits and compares. The digit test has to
// come first, because the check digit sum subtracts '0' from each character without testing it.
bool validCnpj(const std::string& cnpj) {
  if (cnpj.size() != 14 || cnpj.find_first_not_of("0123456789") != std::string::npos) return false;
  return kalvix::spedgen::withCnpjCheckDigits(cnpj.substr(0, 12)) == cnpj;
}

// Exit code 2 stands for a bad command line; errors raised while generating give 1.
int fail(const std::string& message) {
  std::cerr << message << "\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  GeneratorOptions options;
  std::string out;
  int cnpjs = 0, months = 0;
  bool haveLayout = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option given last without its value matches no branch that needs one and ends up as an
    // unexpected argument.
    const bool hasValue = i + 1 < argc;
    try {
      if (arg == "--layout" && hasValue) {
        if (!kalvix::spedgen::parseLayout(argv[++i], options.layout))
          return fail("layout desconhecido: " + std::string(argv[i]));
        haveLayout = true;
      } else if (arg == "--lines" && hasValue) {
        options.lines = std::stoull(argv[++i]);
      } else if (arg == "--cnpj" && hasValue) {
        options.cnpj = argv[++i];
        // A twelve-digit base is completed here, so the user need not know the check digits. The
        // error message prints argv, the text as typed.
        if (options.cnpj.size() == 12) options.cnpj = kalvix::spedgen::withCnpjCheckDigits(options.cnpj);
        if (!validCnpj(options.cnpj)) return fail("CNPJ inválido: " + std::string(argv[i]));
      } else if (arg == "--month" && hasValue) {
        if (!parseMonth(argv[++i], options.month, options.year))
          return fail("mês inválido: " + std::string(argv[i]));
      } else if (arg == "--seed" && hasValue) {
        options.seed = std::stoull(argv[++i]);
      } else if (arg == "--cnpjs" && hasValue) {
        cnpjs = std::stoi(argv[++i]);
      } else if (arg == "--months" && hasValue) {
        months = std::stoi(argv[++i]);
      } else if (arg == "-h" || arg == "--help") {
        std::cout << kUsage;
        return 0;
      } else if (!arg.empty() && arg[0] != '-' && out.empty()) {
        out = arg;
      } else {
        return fail("argumento inesperado: " + arg);
      }
    } catch (const std::exception&) {
      return fail("valor inválido para " + arg);
    }
  }
  if (!haveLayout || out.empty()) return fail("informe --layout e SAIDA");

  try {
    // Either count alone selects the set mode; the missing one is then taken as 1 by std::max
    // below.
    if (cnpjs <= 0 && months <= 0) {
      const auto stats = kalvix::spedgen::generateFile(options, out);
      std::cout << out << ": " << stats.lines << " linhas, " << stats.bytes << " bytes\n";
      return 0;
    }
    // A set of files: several declarants and consecutive months.
    std::filesystem::create_directories(out);
    const GeneratorOptions base = options;
    for (int c = 0; c < std::max(cnpjs, 1); ++c) {
      for (int m = 0; m < std::max(months, 1); ++m) {
        GeneratorOptions one = base;
        // The first declarant keeps the CNPJ from --cnpj, and the others drop it so that they
        // don't repeat it.
        if (c > 0 || base.cnpj.empty()) one.cnpj.clear();  // derived from the seed
        // Counting months from zero lets the set run over the year end: start 11/2024 with m = 3
        // gives index 13, hence month 2 of 2025.
        const int index = base.month - 1 + m;
        one.month = index % 12 + 1;
        one.year = base.year + index / 12;
        // The generator's opening draws don't depend on the month, so one seed also repeats the
        // participants and items of the monthly layouts.
        one.seed = base.seed + 1000 * c;  // same declarant across months
        // The second declarant's EPC file for March 2024 becomes epc_2_202403.txt.
        const std::string name = std::string(kalvix::spedgen::layoutName(one.layout)) + "_" +
                                 std::to_string(c + 1) + "_" + std::to_string(one.year) +
                                 (one.month < 10 ? "0" : "") + std::to_string(one.month) + ".txt";
        const auto stats = kalvix::spedgen::generateFile(one, std::filesystem::path(out) / name);
        std::cout << name << ": " << stats.lines << " linhas, " << stats.bytes << " bytes\n";
      }
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
