/*
 * Reads query source files into QuerySource records and prepares their SQL for running.
 * listQuerySources yields the paths, readQuerySource parses one file line by line, and
 * applyParameters fills the {|NAME|} markers that markerNames lists. exportProbe expects text
 * already in upper case, because it searches for "FIRST " and "SELECT" exactly as written.
 * Problems in a file or a value do not throw: they are collected as messages, and reading goes on
 * past a bad line.
 */
#include "tests/catalogue_sources/QuerySource.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <sstream>

namespace kalvix::test {
namespace fs = std::filesystem;

namespace {

std::string trim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// The order is part of the format: readQuerySource compares positions in this list, so a new
// section belongs at its place in the file and also needs its own branch there.
const std::vector<std::string> kSections = {"meta",   "sql1",   "sql2",  "sqlVal",
                                            "params", "case",   "expect"};

}  // namespace

QuerySource readQuerySource(const fs::path& path) {
  QuerySource q;
  q.path = path;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    q.errors.push_back("arquivo não pode ser lido");
    return q;
  }
  std::string section;
  std::string lastKey;
  std::string line;
  int lineNo = 0;
  int lastSectionIndex = -1;
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string t = trim(line);
    // A header must start in the first column, so an indented "[x]" inside SQL stays text, while
    // an unindented one is taken as a header even there.
    if (t.size() > 2 && t.front() == '[' && t.back() == ']' && line.front() == '[') {
      const std::string name = t.substr(1, t.size() - 2);
      const auto it = std::find(kSections.begin(), kSections.end(), name);
      if (it == kSections.end()) {
        q.errors.push_back("linha " + std::to_string(lineNo) + ": seção desconhecida " + t);
        section.clear();
        continue;
      }
      const int index = static_cast<int>(it - kSections.begin());
      // An equal index means a repeated section. In both cases the section still opens, so the
      // text of a second [sql1] is appended to the first.
      if (index <= lastSectionIndex)
        q.errors.push_back("linha " + std::to_string(lineNo) + ": seção fora de ordem " + t);
      lastSectionIndex = index;
      section = name;
      lastKey.clear();
      continue;
    }
    if (section.empty()) {
      if (!t.empty()) q.errors.push_back("linha " + std::to_string(lineNo) + ": texto fora de seção");
      continue;
    }
    if (section == "meta") {
      if (t.empty()) continue;
      // Tested before '=' is looked for, so a continuation line may itself contain '='.
      if (line.rfind("  ", 0) == 0 && !lastKey.empty()) {
        q.meta[lastKey] += " " + t;
        continue;
      }
      const auto eq = line.find('=');
      if (eq == std::string::npos) {
        q.errors.push_back("linha " + std::to_string(lineNo) + ": esperado Chave = valor");
        continue;
      }
      lastKey = trim(line.substr(0, eq));
      // A repeated key is reported, the later value wins, and metaOrder then holds the key twice.
      if (q.meta.count(lastKey)) q.errors.push_back("chave repetida " + lastKey);
      q.meta[lastKey] = trim(line.substr(eq + 1));
      q.metaOrder.push_back(lastKey);
    } else if (section == "sql1" || section == "sql2" || section == "sqlVal") {
      std::string& target = section == "sql1" ? q.sql1 : section == "sql2" ? q.sql2 : q.sqlVal;
      target += line;
      target += "\n";
    } else if (section == "params") {
      if (t.empty()) continue;
      const auto eq = line.find('=');
      if (eq == std::string::npos) {
        q.errors.push_back("linha " + std::to_string(lineNo) + ": esperado NOME = valor");
        continue;
      }
      q.params.emplace_back(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
    } else if (section == "case") {
      if (t.empty()) continue;
      const auto bar = line.find('|');
      if (bar == std::string::npos) {
        q.errors.push_back("linha " + std::to_string(lineNo) + ": esperado TABELA|valores");
        continue;
      }
      // Only the first bar splits the line, and neither part is trimmed: "T|1|2" gives table "T"
      // and values "1|2".
      q.caseLines.push_back({line.substr(0, bar), line.substr(bar + 1)});
    } else if (section == "expect") {
      if (t.empty()) continue;
      std::istringstream words(t);
      std::string what, op;
      long n = -1;
      words >> what >> op >> n;
      // n stays -1 when nothing follows the operator, and a filled expectOp means that an
      // expectation was already read, so a second one is rejected.
      if (what != "rows" || (op != "=" && op != ">=") || n < 0 || !q.expectOp.empty()) {
        q.errors.push_back("linha " + std::to_string(lineNo) + ": expectativa inválida " + t);
        continue;
      }
      q.expectOp = op;
      q.expectRows = n;
    }
  }
  q.sql1 = trim(q.sql1);
  q.sql2 = trim(q.sql2);
  q.sqlVal = trim(q.sqlVal);
  return q;
}

std::vector<fs::path> listQuerySources(const fs::path& root) {
  std::vector<fs::path> files;
  if (!fs::is_directory(root)) return files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && !name.empty() && name.front() == '_') {
      // Must come before the loop's ++it, which would otherwise enter the folder.
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && it->path().extension() == ".query") files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> markerNames(const std::string& sql) {
  std::vector<std::string> names;
  std::size_t pos = 0;
  while ((pos = sql.find("{|", pos)) != std::string::npos) {
    const auto end = sql.find("|}", pos + 2);
    if (end == std::string::npos) break;
    const std::string name = sql.substr(pos + 2, end - pos - 2);
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
      names.push_back(name);
    pos = end + 2;
  }
  return names;
}

// Together with the marker's own apostrophes the result is a list of literals: '{|X|}' given a,b
// becomes 'A ','B'. The blank before the comma ends up inside the first literal.
static std::string quotedValue(const std::string& raw) {
  std::string value;
  for (char c : raw) {
    if (c == '\'')
      value += "''";
    else if (c == ',')
      value += " ','";
    else
      value += c;
  }
  return upperAscii(value);
}

// Returns the number as SQL text, or nullopt when the value is not one. "1,5" becomes "1.5";
// "1.234,5" and "1,2,3" keep their commas and are refused. A blank value is accepted as empty
// text, so its marker vanishes without an error.
static std::optional<std::string> bareValue(const std::string& raw) {
  std::string number = trim(raw);
  if (number.empty()) return number;
  const auto comma = number.find(',');
  if (comma != std::string::npos && number.find('.') == std::string::npos &&
      number.find(',', comma + 1) == std::string::npos)
    number[comma] = '.';
  std::size_t i = 0;
  if (number[i] == '-' || number[i] == '+') ++i;
  bool digits = false, dot = false;
  for (; i < number.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(number[i])))
      digits = true;
    else if (number[i] == '.' && !dot)
      dot = true;
    else
      return std::nullopt;
  }
  if (!digits) return std::nullopt;
  return number;
}

std::string upperAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string applyParameters(const std::string& sql,
                            const std::vector<std::pair<std::string, std::string>>& params,
                            std::vector<std::string>* errors) {
  std::string out;
  bool inString = false;
  std::size_t i = 0;
  while (i < sql.size()) {
    if (sql.compare(i, 2, "{|") == 0) {
      const auto end = sql.find("|}", i + 2);
      if (end != std::string::npos) {
        const std::string name = sql.substr(i + 2, end - i - 2);
        const auto it = std::find_if(params.begin(), params.end(),
                                     [&](const auto& p) { return p.first == name; });
        // An unknown or empty name falls through, and the marker is copied to the output as it
        // stands.
        if (!name.empty() && it != params.end()) {
          if (inString) {
            out += quotedValue(it->second);
          } else if (const auto number = bareValue(it->second)) {
            out += *number;
          } else if (errors) {
            errors->push_back("parâmetro " + name + " fora de apóstrofos aceita só números");
          }
          i = end + 2;
          continue;
        }
      }
    }
    // A doubled apostrophe flips the flag twice and leaves the state as it was. Inserted values do
    // not pass through here, so their apostrophes do not count.
    if (sql[i] == '\'') inString = !inString;
    out += sql[i++];
  }
  return out;
}

std::string exportProbe(const std::string& upperSql) {
  const auto first = upperSql.find("FIRST ");
  // The position counted from 1 must lie within 1 to 99. For "SELECT FIRST 10 A FROM T", first is
  // 7, the two loops stop just after "10", and " A FROM T" is appended to the new start. Whatever
  // preceded FIRST is dropped.
  if (first != std::string::npos && first + 1 >= 1 && first + 1 <= 99) {
    std::size_t pos = first + 6;
    while (pos < upperSql.size() && upperSql[pos] == ' ') ++pos;
    while (pos < upperSql.size() && upperSql[pos] != ' ') ++pos;
    return "select FIRST 1   " + upperSql.substr(pos);
  }
  const auto select = upperSql.find("SELECT");
  if (select != std::string::npos) {
    std::string probe = upperSql;
    // insert throws for a position beyond the end, so min covers a text that ends right after
    // SELECT.
    probe.insert(std::min(select + 7, probe.size()), " FIRST 1 ");
    return probe;
  }
  return upperSql;
}

}  // namespace kalvix::test
