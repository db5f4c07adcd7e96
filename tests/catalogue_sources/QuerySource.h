#pragma once
// Reader of the catalogue source files (catalogue/<grupo>/<nome>.query) for
// the tests of this folder, independent of the catalogue build tool.
//
// A file is a run of sections, each opened by its header alone on a line:
// [meta] (Chave = valor, continuation lines indented by two blanks),
// [sql1], [sql2], [sqlVal] (free text), [params] (NOME = valor de exemplo),
// [case] (staging lines TABELA|v1|v2|...) and [expect] ("rows = N" or
// "rows >= N").

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kalvix::test {

struct CaseLine {
  std::string table;
  std::string values;  // the line after "TABLE|"
};

struct QuerySource {
  std::filesystem::path path;
  std::map<std::string, std::string> meta;
  std::vector<std::string> metaOrder;
  std::string sql1, sql2, sqlVal;
  std::vector<std::pair<std::string, std::string>> params;
  std::vector<CaseLine> caseLines;
  std::string expectOp;  // "=", ">=" or empty when there is no [expect]
  long expectRows = 0;
  std::vector<std::string> errors;  // problems found while reading

  std::string metaValue(const std::string& key) const {
    const auto it = meta.find(key);
    return it == meta.end() ? std::string() : it->second;
  }
};

QuerySource readQuerySource(const std::filesystem::path& path);

// Every *.query file under `root`, sorted, skipping folders whose name starts
// with "_" (worked examples of the file format, not catalogue entries).
std::vector<std::filesystem::path> listQuerySources(const std::filesystem::path& root);

// The distinct marker names of a text, in order of appearance.
std::vector<std::string> markerNames(const std::string& sql);

// Replaces the markers as the parameter dialog does when "Continuar" is
// pressed. Inside apostrophes the value is taken as text: apostrophes
// doubled, each comma turned into " ','", upper case. Outside apostrophes
// only a number is accepted (one decimal comma is read as a point); other
// values are reported in `errors` and leave nothing in the text.
std::string applyParameters(const std::string& sql,
                            const std::vector<std::pair<std::string, std::string>>& params,
                            std::vector<std::string>* errors = nullptr);

std::string upperAscii(std::string text);

// The one-row probe that the export runs before the statement itself.
std::string exportProbe(const std::string& upperSql);

}  // namespace kalvix::test
