// Reading pack sources ("*.pack") and the case of a run.

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "core/common/Error.h"
#include "core/queries/AuditPack.h"
#include "core/queries/TextFold.h"

namespace kalvix {

namespace {

// Strips blanks, tabs and line ends from both ends and keeps inner ones; text made only of these
// gives an empty string.
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Being noreturn matters to the callers: parseAuditPack has a case that ends in this call without
// a break.
[[noreturn]] void refuse(const std::filesystem::path& file, std::size_t line, const std::string& what) {
  throw KalvixError(ErrorKind::Input, what, {file.string(), static_cast<std::int64_t>(line)},
                    "Corrija o pacote conforme catalogue/README.md (seção \"Pacotes de auditoria\").");
}

// "NAME = value": false when there is no '=' or no name.
bool splitAssignment(const std::string& text, std::string& name, std::string& value) {
  // Splits at the first '=', so a value may contain more of them: "A = b=c" gives "A" and "b=c".
  // An empty value is accepted, an empty name is not.
  const auto eq = text.find('=');
  if (eq == std::string::npos) return false;
  name = trimmed(text.substr(0, eq));
  value = trimmed(text.substr(eq + 1));
  return !name.empty();
}

// The key that names a check's total column on its line.
constexpr const char* kTotalKey = "Total";

// Turns "@EFD | Notas | Total = Valor | UF = SP" into layout "@EFD", consulta "Notas", a total
// column from "Valor" and one parameter, UF. The source line is kept so that auditPackProblems can
// point to it.
AuditPackCheck parseCheckLine(const std::string& text, const std::filesystem::path& file, std::size_t line) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const auto bar = text.find('|', start);
    // Every bar separates, with no way to escape one, so names and values cannot contain it. A bar
    // at the end of the line yields an empty last part, which is refused below as a value without
    // a name when it follows the consulta.
    parts.push_back(trimmed(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start)));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  if (parts.size() < 2 || parts[0].size() < 2 || parts[0][0] != '@' || parts[1].empty())
    refuse(file, line, "Linha de consulta inválida: use \"@GRUPO | Nome da consulta\".");
  AuditPackCheck check;
  check.layout = parts[0];
  check.consulta = parts[1];
  check.line = line;
  for (std::size_t i = 2; i < parts.size(); ++i) {
    std::string name, value;
    if (!splitAssignment(parts[i], name, value))
      refuse(file, line, "Valor sem nome na linha da consulta: \"" + parts[i] + "\" (use NOME = valor).");
    // The key is compared exactly, so "total" in lower case becomes an ordinary parameter. If
    // Total is given twice, the later one wins.
    if (name == kTotalKey)
      check.totalColumn = upperText(value);
    else
      check.params.emplace_back(name, value);
  }
  return check;
}

// Both sides of a comparison in findAuditPack go through this, so surrounding blanks do not count
// either.
std::string foldedName(const std::string& text) { return upperText(trimmed(text)); }

// Empty text is not a number here. The unsigned char parameter is needed because isdigit is
// undefined for negative char values, which bytes of accented letters can be.
bool allDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Takes one or two month digits and exactly four year digits: "1/2024" and "01/2024" both give
// year 2024, month 1, while "01/24" is refused. `which` only words the message.
MonthOfYear monthFrom(const std::string& text, const char* which) {
  const std::string t = trimmed(text);
  const auto slash = t.find('/');
  const std::string mm = slash == std::string::npos ? std::string{} : t.substr(0, slash);
  const std::string yyyy = slash == std::string::npos ? std::string{} : t.substr(slash + 1);
  if (mm.empty() || mm.size() > 2 || yyyy.size() != 4 || !allDigits(mm) || !allDigits(yyyy))
    throw KalvixError(ErrorKind::Input, std::string("Mês ") + which + " inválido: \"" + text + "\".", {},
                      "Informe o mês como MM/AAAA, por exemplo 01/2024.");
  // The checks above leave at most two and four digits, so stoi can neither fail nor overflow.
  MonthOfYear month{std::stoi(yyyy), std::stoi(mm)};
  if (month.month < 1 || month.month > 12 || month.year < 1900)
    throw KalvixError(ErrorKind::Input, std::string("Mês ") + which + " inválido: \"" + text + "\".", {},
                      "Informe o mês como MM/AAAA, por exemplo 01/2024.");
  return month;
}

// Expects a month from 1 to 12, since it indexes the table without a check. February has 29 days
// in 2024 and 2000 but 28 in 1900, a century year not divisible by 400.
int daysIn(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

std::string twoDigits(int n) {
  std::string text = std::to_string(n);
  if (text.size() < 2) text.insert(text.begin(), '0');
  return text;
}

std::string dayText(int day, int month, int year) {
  return twoDigits(day) + "/" + twoDigits(month) + "/" + std::to_string(year);
}

}  // namespace

// Reads line by line, with `section` deciding how each line is understood. Sections may come in
// any order and may be repeated, as their contents add up. The first wrong line ends the parse
// with an exception, so no half-read pack is returned.
AuditPack parseAuditPack(const std::string& text, const std::filesystem::path& file) {
  AuditPack pack;
  pack.file = file;
  enum class Section { None, Pack, Params, Checks } section = Section::None;
  std::istringstream in(text);
  std::string raw;
  std::size_t line = 0;
  std::string* continued = nullptr;  // the value an indented line adds to
  while (std::getline(in, raw)) {
    // Counted before blank lines and comments are skipped, so messages give the line number an
    // editor shows.
    ++line;
    // A UTF-8 byte order mark would otherwise stay glued to the first line and keep "[pack]" from
    // being recognised.
    if (line == 1 && raw.rfind("\xEF\xBB\xBF", 0) == 0) raw.erase(0, 3);
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    // `raw` is kept beside the trimmed text because the indentation that marks a continuation is
    // lost in `t`.
    const std::string t = trimmed(raw);
    if (t.empty() || t[0] == '#') continue;
    if (t == "[pack]" || t == "[params]" || t == "[checks]") {
      section = t == "[pack]" ? Section::Pack : t == "[params]" ? Section::Params : Section::Checks;
      continued = nullptr;
      continue;
    }
    if (t.front() == '[') refuse(file, line, "Seção desconhecida: " + t);
    std::string name, value;
    switch (section) {
      case Section::None:
        refuse(file, line, "O pacote começa pela seção [pack].");
      case Section::Pack:
        // Tested before the split at '=', so an indented line is joined to the previous value even
        // if it looks like an assignment. "Descricao = Notas" followed by "  sem registro" gives
        // "Notas sem registro". Blank lines and comments in between do not end the value, but a
        // section heading does.
        if (raw.rfind("  ", 0) == 0 && continued) {
          *continued += " " + t;
          continue;
        }
        if (!splitAssignment(t, name, value)) refuse(file, line, "Esperado \"Chave = valor\".");
        if (name == "Nome") {
          pack.name = value;
          continued = &pack.name;
        } else if (name == "Descricao") {
          pack.description = value;
          continued = &pack.description;
        } else {
          refuse(file, line, "Chave desconhecida em [pack]: " + name);
        }
        break;
      case Section::Params:
        if (!splitAssignment(t, name, value)) refuse(file, line, "Esperado \"NOME = valor\".");
        // Repeated names are all kept in order; the lookup in filledSql uses the first one.
        pack.params.emplace_back(name, value);
        break;
      case Section::Checks:
        pack.checks.push_back(parseCheckLine(t, file, line));
        break;
    }
  }
  // Checked after the whole text is read, so the line reported is the last one.
  if (pack.name.empty()) refuse(file, line, "O pacote não tem nome (Nome = ... em [pack]).");
  if (pack.checks.empty()) refuse(file, line, "O pacote não tem consultas ([checks]).");
  return pack;
}

AuditPack readAuditPack(const std::filesystem::path& file) {
  // Binary mode passes the bytes through unchanged; parseAuditPack itself drops the byte order
  // mark and the carriage returns.
  std::ifstream in(file, std::ios::binary);
  if (!in)
    throw KalvixError(ErrorKind::Io, "Não foi possível ler o pacote " + file.string() + ".", {file.string()});
  std::ostringstream text;
  text << in.rdbuf();
  return parseAuditPack(text.str(), file);
}

std::vector<AuditPack> readAuditPacks(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  // With the error code, a folder that is missing or cannot be opened gives an empty list instead
  // of an exception. Subfolders are not entered.
  for (const auto& item : std::filesystem::directory_iterator(folder, ec))
    if (item.is_regular_file() && item.path().extension() == ".pack") files.push_back(item.path());
  // The order of a directory iteration is unspecified; sorting makes the list, and the pack
  // findAuditPack picks when two match, the same each time.
  std::sort(files.begin(), files.end());
  std::vector<AuditPack> packs;
  for (const auto& file : files) packs.push_back(readAuditPack(file));
  return packs;
}

std::optional<AuditPack> findAuditPack(const std::filesystem::path& folder, const std::string& wanted) {
  const std::string key = foldedName(wanted);
  // Each pack in the folder is read and parsed before the search starts, so an invalid one throws
  // even if another was wanted.
  for (auto& pack : readAuditPacks(folder))
    if (foldedName(pack.name) == key || foldedName(pack.file.stem().string()) == key) return pack;
  return std::nullopt;
}

std::vector<std::string> auditPackProblems(const AuditPack& pack, const Catalogue& catalogue) {
  std::vector<std::string> problems;
  for (const auto& check : pack.checks) {
    const std::string where = pack.file.filename().string() + ":" + std::to_string(check.line) + ": ";
    const auto& entries = catalogue.entries();
    // The same match and the same report test as in runAuditPack, so each problem listed here is a
    // check that would end there as failed.
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const CatalogueEntry& e) {
      return e.Layout == check.layout && e.Consulta == check.consulta;
    });
    if (found == entries.end())
      problems.push_back(where + "consulta fora do catálogo: " + check.layout + " | " + check.consulta);
    else if (!found->modelo.empty() || !found->funcao.empty())
      problems.push_back(where + "relatório (modelo/função) não entra em pacote: " + check.consulta);
  }
  return problems;
}

AuditCase auditCaseFrom(const std::string& cnpj, const std::string& from, const std::string& to) {
  AuditCase result;
  bool foreign = false;  // a character that is neither digit nor punctuation
  // Digits are collected and punctuation is dropped wherever it stands; any other character
  // refuses the whole text, even if 14 digits remain.
  for (char c : cnpj)
    if (std::isdigit(static_cast<unsigned char>(c)))
      result.cnpj.push_back(c);
    else if (c != '.' && c != '/' && c != '-' && c != ' ')
      foreign = true;
  if (foreign || result.cnpj.size() != 14)
    throw KalvixError(ErrorKind::Input, "CNPJ inválido: \"" + cnpj + "\".", {},
                      "Informe os 14 dígitos do CNPJ, com ou sem pontuação.");
  result.first = monthFrom(from, "inicial");
  result.last = monthFrom(to, "final");
  // Equal months pass, giving a period of one month.
  if (!(result.first <= result.last))
    throw KalvixError(ErrorKind::Input, "O mês inicial (" + from + ") é posterior ao mês final (" + to + ").", {},
                      "Informe o período em ordem: --from MM/AAAA --to MM/AAAA.");
  return result;
}

// The key names are what "$NAME" and unfilled markers are looked up by in filledSql, so renaming
// one affects existing packs. Months and days are padded to two digits, which auditWorkbookPath
// relies on.
std::map<std::string, std::string> caseValues(const AuditCase& c) {
  std::map<std::string, std::string> values;
  values["CNPJ"] = c.cnpj;
  values["MES_INICIAL"] = twoDigits(c.first.month) + "/" + std::to_string(c.first.year);
  values["MES_FINAL"] = twoDigits(c.last.month) + "/" + std::to_string(c.last.year);
  values["DATA_INICIAL"] = dayText(1, c.first.month, c.first.year);
  values["DATA_FINAL"] = dayText(daysIn(c.last.year, c.last.month), c.last.month, c.last.year);
  // January steps back to December of the year before: a period from 01/2024 gives 31/12/2023, and
  // one from 03/2024 gives 29/02/2024.
  const int month = c.first.month == 1 ? 12 : c.first.month - 1;
  const int year = c.first.month == 1 ? c.first.year - 1 : c.first.year;
  values["DATA_ANTERIOR"] = dayText(daysIn(year, month), month, year);
  return values;
}

const char* auditStatusText(AuditStatus status) {
  switch (status) {
    case AuditStatus::Run: return "Executada";
    case AuditStatus::Skipped: return "Ignorada";
    case AuditStatus::Failed: return "Falhou";
  }
  // Reached only by a value outside the enumeration. Without a default case, compilers can warn
  // when a new status has no word here.
  return "";
}

}  // namespace kalvix
