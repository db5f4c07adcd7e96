/*
 * Turns the text of a query source into a QuerySource and finds such files in a folder.
 * parseQuerySource makes one pass that sorts the lines by section, each with its line number, and
 * then hands each group to its own parser, which fills the shared QuerySource. checkMeta runs only
 * once the fields and the SQL are in place, because it reads both. What cannot be accepted goes
 * through fail, which throws with file and line; doubtful but usable content is added to warnings.
 * querySourceFiles works on its own and does not open the files it lists.
 */
#include "core/queries/QuerySource.h"

#include <algorithm>
#include <array>

#include "core/common/Encoding.h"
#include "core/common/Error.h"
#include "core/common/TextFile.h"
#include "core/app/RecentQueries.h"
#include "core/db/SqlText.h"
#include "core/queries/CatalogueGroups.h"
#include "core/queries/QueryParameters.h"

namespace kalvix {

namespace fs = std::filesystem;

namespace {

// The order of the values is the order the file must follow: parseQuerySource compares them with
// <=. Their numbers also index its array of lines, so None has to stay first and the values
// contiguous.
enum class Section { None, Meta, Sql1, Sql2, SqlVal, Params, Case, Expect };

// None has no header here, so the array of lines in parseQuerySource needs one slot more than this
// table has.
constexpr std::array<std::pair<const char*, Section>, 7> kSections = {{
    {"[meta]", Section::Meta},
    {"[sql1]", Section::Sql1},
    {"[sql2]", Section::Sql2},
    {"[sqlVal]", Section::SqlVal},
    {"[params]", Section::Params},
    {"[case]", Section::Case},
    {"[expect]", Section::Expect},
}};

// Two spaces at the start of a [meta] line continue the field above. A single space or a tab does
// not, and such a line is read as a new field.
constexpr const char* kContinuation = "  ";

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Blanks around a header are tolerated, but other text on the line makes it ordinary content:
// "[sql1] x" is not a header. The comparison is case-sensitive.
std::optional<Section> sectionOf(const std::string& line) {
  const std::string t = trim(line);
  for (const auto& [header, section] : kSections)
    if (t == header) return section;
  return std::nullopt;
}

[[noreturn]] void fail(const fs::path& file, std::size_t line, const std::string& what,
                       const std::string& hint = {}) {
  throw KalvixError(ErrorKind::Input, what, {file.string(), static_cast<std::int64_t>(line)}, hint);
}

// Lines of a text section without the blank lines around it.
std::string joinText(std::vector<std::string> lines) {
  while (!lines.empty() && trim(lines.back()).empty()) lines.pop_back();
  // If every line was blank the loop above has emptied the vector, first equals end() and the
  // result is an empty string. Blank lines inside the text and the indentation of each line are
  // kept.
  auto first = std::find_if(lines.begin(), lines.end(), [](const auto& l) { return !trim(l).empty(); });
  std::string text;
  for (auto it = first; it != lines.end(); ++it) {
    if (it != first) text += '\n';
    text += *it;
  }
  return text;
}

// Ties a field name to the CatalogueEntry string that holds it, so that parseMeta can write and
// checkMeta can measure the fields through one table. The hint in parseMeta repeats these names
// and has to change with them.
struct MetaKey {
  const char* name;
  std::string CatalogueEntry::*member;
};
constexpr std::array<MetaKey, 8> kMetaKeys = {{
    {"Layout", &CatalogueEntry::Layout},
    {"Consulta", &CatalogueEntry::Consulta},
    {"Descricao", &CatalogueEntry::Descricao},
    {"modelo", &CatalogueEntry::modelo},
    {"funcao", &CatalogueEntry::funcao},
    {"macro", &CatalogueEntry::macro},
    {"PermitirFiltro", &CatalogueEntry::PermitirFiltro},
    {"Youtube", &CatalogueEntry::Youtube},
}};

// Returns 0 for a name that catalogueFields() does not list, which checkMeta takes as no limit.
std::size_t widthOf(const char* name) {
  for (const auto& field : catalogueFields())
    if (std::string(field.name) == name) return field.width;
  return 0;
}

// Counts characters, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx). "ação" takes 6
// bytes, two of them continuations, so it counts as 4.
std::size_t characters(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

void parseMeta(QuerySource& source, const std::vector<std::pair<std::size_t, std::string>>& lines) {
  std::vector<std::string> seen;
  // Points at the field a continuation line would extend, inside source.entry. It is null before
  // the first field and after a blank line, so a continuation there is an error.
  std::string* last = nullptr;
  for (const auto& [number, line] : lines) {
    if (trim(line).empty()) {
      last = nullptr;
      continue;
    }
    // Tested before the search for '=', so that continued text may itself contain that sign.
    // "Descricao = Notas" followed by "  de saida" gives "Notas de saida".
    if (line.rfind(kContinuation, 0) == 0) {
      if (!last) fail(source.file, number, "Linha de continuação sem um campo antes dela.");
      // A field left empty on its own line starts with the continuation text, without a leading
      // space.
      if (!last->empty()) *last += ' ';
      *last += trim(line);
      continue;
    }
    // Only the first '=' separates, so a value may contain more of them.
    const auto eq = line.find('=');
    if (eq == std::string::npos)
      fail(source.file, number, "Esperado \"Campo = valor\" na seção [meta].");
    const std::string key = trim(line.substr(0, eq));
    const auto meta = std::find_if(kMetaKeys.begin(), kMetaKeys.end(),
                                   [&](const MetaKey& k) { return key == k.name; });
    if (meta == kMetaKeys.end())
      fail(source.file, number, "Campo desconhecido na seção [meta]: " + key,
           "Campos: Layout, Consulta, Descricao, modelo, funcao, macro, PermitirFiltro, Youtube.");
    // The names are remembered apart from the values because a field that was given an empty value
    // looks the same as one never given.
    if (std::find(seen.begin(), seen.end(), key) != seen.end())
      fail(source.file, number, "Campo repetido na seção [meta]: " + key);
    seen.push_back(key);
    last = &(source.entry.*meta->member);
    *last = trim(line.substr(eq + 1));
  }
}

// Needs the entry with sql1 already filled, and rewrites PermitirFiltro in place. Its errors point
// at the [meta] header, since the line of each single field is not kept.
void checkMeta(QuerySource& source, std::size_t metaLine) {
  CatalogueEntry& e = source.entry;
  if (e.Layout.empty() || e.Layout[0] != '@')
    fail(source.file, metaLine, "O campo Layout deve trazer o código do grupo com \"@\" (ex.: @EFD).");
  if (e.Consulta.empty()) fail(source.file, metaLine, "O campo Consulta (nome da consulta) está vazio.");

  // Flags are written S/N (or as the digit itself); the catalogue keeps the
  // digit the query window reads.
  std::string& flag = e.PermitirFiltro;
  if (flag == "S" || flag == "s") flag = "1";
  else if (flag == "N" || flag == "n") flag = "0";
  else if (!(flag.empty() || (flag.size() == 1 && flag[0] >= '0' && flag[0] <= '9')))
    fail(source.file, metaLine, "PermitirFiltro deve ser S, N, um dígito ou vazio.");

  // Runs after the flag has been normalised, so the width is checked against the value that is
  // kept.
  for (const auto& key : kMetaKeys) {
    const std::size_t width = widthOf(key.name);
    if (width > 0 && characters(e.*key.member) > width)
      fail(source.file, metaLine,
           std::string("O campo ") + key.name + " passa de " + std::to_string(width) + " caracteres.");
  }
  // Converts to the Windows code page and back; a character the page lacks does not return as it
  // was, so the texts differ. Joining the three fields lets one round trip cover them.
  const std::string asStored = win1252ToUtf8(utf8ToWin1252(e.Consulta + e.Descricao + e.sql1));
  if (asStored != e.Consulta + e.Descricao + e.sql1)
    source.warnings.push_back("caracteres fora do código de página Windows viram '?'");

  // An unknown group is only a warning, unlike a Layout without "@", which stops the parse.
  bool known = false;
  for (const auto& group : catalogueGroups()) known = known || e.Layout == group.code;
  if (!known) source.warnings.push_back("grupo " + e.Layout + " desconhecido: a consulta não aparece em nenhum grupo");
  // The same 120 characters to which buildSearchList cuts a name.
  if (characters(e.Consulta) > 120)
    source.warnings.push_back("nome com mais de 120 caracteres: a lista de recentes e a pesquisa o cortam");
  if (!e.funcao.empty() &&
      std::find(builtInReports().begin(), builtInReports().end(), e.funcao) == builtInReports().end())
    source.warnings.push_back("funcao " + e.funcao + " não é um relatório conhecido: a execução não fará nada");
}

// Pairs are kept in file order, repeated names included. The value may be empty and may contain
// '=': "X = a=b" gives "X" and "a=b".
void parseParams(QuerySource& source, const std::vector<std::pair<std::size_t, std::string>>& lines) {
  for (const auto& [number, line] : lines) {
    if (trim(line).empty()) continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) fail(source.file, number, "Esperado \"NOME = valor\" na seção [params].");
    source.params.emplace_back(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
  }
}

void parseCase(QuerySource& source, const std::vector<std::pair<std::size_t, std::string>>& lines) {
  for (const auto& [number, line] : lines) {
    if (trim(line).empty()) continue;
    // Without a bar, find returns npos and substr yields the whole line, which could pass as an
    // identifier. That is why the next test also looks for the bar itself.
    const std::string table = line.substr(0, line.find('|'));
    if (!isIdentifier(table) || line.find('|') == std::string::npos)
      fail(source.file, number, "Esperado \"TABELA|valor|valor|...\" na seção [case].");
    // Stored as written, not trimmed, so blanks in the last value survive.
    source.caseLines.push_back(line);
  }
}

void parseExpect(QuerySource& source, const std::vector<std::pair<std::size_t, std::string>>& lines) {
  for (const auto& [number, line] : lines) {
    std::string t = trim(line);
    if (t.empty()) continue;
    if (source.expect) fail(source.file, number, "A seção [expect] admite uma só linha.");
    // With the inner spaces gone, "rows >= 3" and "rows>=3" both become "rows>=3" and the prefixes
    // below need only one spelling.
    t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
    RowExpectation expect;
    std::string count;
    if (t.rfind("rows>=", 0) == 0) {
      expect.kind = RowExpectation::Kind::AtLeast;
      count = t.substr(6);
    } else if (t.rfind("rows=", 0) == 0) {
      expect.kind = RowExpectation::Kind::Exactly;
      count = t.substr(5);
    }
    // count is also empty when neither prefix matched, so this one test rejects an unknown form, a
    // missing number and anything but digits, a sign included.
    if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos)
      fail(source.file, number, "Esperado \"rows >= N\" ou \"rows = N\" na seção [expect].");
    expect.rows = static_cast<std::size_t>(std::stoull(count));
    source.expect = expect;
  }
}

}  // namespace

std::string RowExpectation::describe() const {
  return std::string("rows ") + (kind == Kind::AtLeast ? ">= " : "= ") + std::to_string(rows);
}

QuerySource parseQuerySource(const std::string& bytes, const fs::path& file) {
  std::string text = bytes;
  stripUtf8Bom(text);
  QuerySource source;
  source.file = file;

  // One list for each Section value, indexed by its number. The slot of None stays empty because
  // text before the first header is refused.
  std::vector<std::pair<std::size_t, std::string>> lines[kSections.size() + 1];
  Section current = Section::None;
  std::size_t metaLine = 0;
  std::vector<Section> order;
  std::size_t number = 0;
  std::size_t start = 0;
  // With <=, the piece after the last line break is also visited: "a\n" gives the lines "a" and
  // "". An empty text gives one empty line and then fails below for want of [meta].
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++number;
    start = end + 1;
    if (const auto section = sectionOf(line)) {
      // Equal means repeated and smaller means out of order. Sections may be skipped: [meta],
      // [sql1], [params] passes because each is greater than the one before.
      if (!order.empty() && *section <= order.back())
        fail(file, number, "Seção fora de ordem ou repetida: " + trim(line),
             "Ordem: [meta], [sql1], [sql2], [sqlVal], [params], [case], [expect].");
      if (order.empty() && *section != Section::Meta)
        fail(file, number, "O arquivo deve começar pela seção [meta].");
      order.push_back(*section);
      current = *section;
      if (current == Section::Meta) metaLine = number;
      continue;
    }
    if (current == Section::None) {
      if (trim(line).empty()) continue;
      fail(file, number, "Texto antes da seção [meta].");
    }
    lines[static_cast<int>(current)].emplace_back(number, line);
  }
  if (order.empty()) fail(file, 1, "O arquivo deve começar pela seção [meta].");

  auto sectionLines = [&](Section s) {
    std::vector<std::string> out;
    for (const auto& [n, l] : lines[static_cast<int>(s)]) out.push_back(l);
    return out;
  };
  parseMeta(source, lines[static_cast<int>(Section::Meta)]);
  source.entry.sql1 = joinText(sectionLines(Section::Sql1));
  source.entry.sql2 = joinText(sectionLines(Section::Sql2));
  source.entry.sqlVal = joinText(sectionLines(Section::SqlVal));
  if (trim(source.entry.sql1).empty())
    fail(file, metaLine, "A consulta não tem SQL: a seção [sql1] está ausente ou vazia.");
  // Must follow the assignment of sql1, which it tests against the code page.
  checkMeta(source, metaLine);
  parseParams(source, lines[static_cast<int>(Section::Params)]);
  parseCase(source, lines[static_cast<int>(Section::Case)]);
  parseExpect(source, lines[static_cast<int>(Section::Expect)]);

  // Looks up each sample name among the parameters of sql1 alone; sql2 and sqlVal are not scanned.
  // A name setValue refuses gives a warning, and the value remains in params.
  ParametroConsulta scan;
  scan.sql_consulta = source.entry.sql1;
  scan.show();
  for (const auto& [name, value] : source.params)
    if (!scan.setValue(name, value))
      source.warnings.push_back("parâmetro " + name + " de [params] não aparece em [sql1]");
  return source;
}

QuerySource readQuerySource(const fs::path& file) {
  return parseQuerySource(readFileBytes(file), file);
}

// A folder that does not exist gives an empty list, not an error. The name of `folder` itself is
// not tested, so a private folder can be listed by passing it directly.
std::vector<fs::path> querySourceFiles(const fs::path& folder, bool withPrivate) {
  std::vector<fs::path> files;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return files;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    // Folders starting with a dot are skipped even with withPrivate. The test applies to folders
    // only: a file named "_x.query" is listed.
    if (it->is_directory() && (name.rfind('.', 0) == 0 || (!withPrivate && name.rfind('_', 0) == 0))) {
      // Keeps the iterator from entering this folder; the loop then moves on to its next sibling.
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && it->path().extension() == ".query") files.push_back(it->path());
  }
  // Directory iteration has no defined order, so sorting makes the result repeatable. Relative
  // paths keep the location of the folder out of the comparison.
  std::sort(files.begin(), files.end(), [&](const fs::path& a, const fs::path& b) {
    return a.lexically_relative(folder).generic_string() < b.lexically_relative(folder).generic_string();
  });
  return files;
}

}  // namespace kalvix
