#include "core/import/sintegra/SintegraTotals.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "core/import/sintegra/DecimalText.h"

namespace kalvix {
namespace {

// Record types of the SINTEGRA layout (Convênio ICMS 57/95); subtypes such
// as 60M or 61R are counted under their first two characters, as record 90
// counts them.
constexpr std::string_view kRecordTypes[] = {"10", "11", "50", "51", "53", "54", "55", "56", "57", "60", "61",
                                            "70", "71", "74", "75", "76", "77", "85", "86", "88", "90"};

bool knownType(std::string_view line) {
  const std::string_view type = line.substr(0, 2);
  return std::find(std::begin(kRecordTypes), std::end(kRecordTypes), type) != std::end(kRecordTypes);
}

// A line without any content: blanks only, or the end-of-file mark (Ctrl-Z)
// older DOS programs leave at the end.
bool blank(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\x1A'; });
}

bool binary(std::string_view line) {
  return std::any_of(line.begin(), line.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 && c != '\t' && c != '\x1A';
  });
}

// Record 90: "90", CNPJ (14), state tax number (14), then pairs of a record
// type (2) and its total (8) from position 31 up to position 125, blank
// when unused; position 126 gives the number of records 90.
constexpr std::size_t kFirstPair = 30, kPairsEnd = 125, kPairLength = 10, kCountOf90 = 125;

}  // namespace

SintegraCheck checkSintegraFile(const std::vector<std::string>& lines) {
  SintegraCheck check;
  std::map<std::string, long long, std::less<>> counted;
  long long records = 0;  // of the known types
  long long lines99 = 0;  // every line with content: what total 99 counts
  std::vector<const std::string*> closing;
  const std::string* last = nullptr;
  for (const std::string& line : lines) {
    if (blank(line)) continue;
    if (binary(line)) {
      check.refusal =
          "O arquivo não é um arquivo Sintegra: contém caracteres de controle (arquivo binário?). "
          "Escolha o arquivo texto gerado para o Sintegra.";
      return check;
    }
    last = &line;
    ++lines99;
    ++counted[line.substr(0, 2)];
    if (!knownType(line)) continue;
    ++records;
    if (line.compare(0, 2, "90") == 0) closing.push_back(&line);
  }
  if (records == 0) {
    check.refusal =
        "O arquivo não contém nenhum registro Sintegra válido. Escolha o arquivo texto gerado para o Sintegra.";
    return check;
  }
  if (closing.empty() || last->compare(0, 2, "90") != 0) {
    check.refusal =
        "Arquivo Sintegra incompleto: falta o registro 90 (totalização) no fim do arquivo. "
        "Verifique se o arquivo foi copiado por inteiro ou gere-o novamente.";
    return check;
  }

  auto disagree = [&](const std::string& what, std::string_view given, long long found) {
    check.mismatches.push_back("Registro 90: " + what + " informado " + std::string(given) + ", no arquivo " +
                               std::to_string(found) + ".");
  };
  for (const std::string* line : closing) {
    for (std::size_t at = kFirstPair; at + kPairLength <= kPairsEnd && at + kPairLength <= line->size();
         at += kPairLength) {
      const std::string type = line->substr(at, 2);
      if (blank(type)) break;
      const std::string_view given = std::string_view(*line).substr(at + 2, kPairLength - 2);
      const auto total = wholeNumber(given);
      const auto it = counted.find(type);
      const long long found = type == "99" ? lines99 : (it == counted.end() ? 0 : it->second);
      if (!total || *total != found)
        disagree(type == "99" ? "total geral (99)" : "total do tipo " + type, given, found);
    }
  }
  const std::string& first = *closing.front();
  if (first.size() > kCountOf90) {
    const auto count90 = wholeNumber(std::string_view(first).substr(kCountOf90, 1));
    if (!count90 || *count90 != static_cast<long long>(closing.size()))
      disagree("número de registros 90", std::string_view(first).substr(kCountOf90, 1),
               static_cast<long long>(closing.size()));
  }
  return check;
}

}  // namespace kalvix
