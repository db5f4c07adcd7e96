#include "core/queries/AuditPackSql.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "core/db/SqlText.h"

namespace kalvix {

namespace {

enum class TokenKind { Word, QuotedName, Literal, Number, Punctuation };

struct Token {
  TokenKind kind;
  std::size_t begin, end;  // span in the statement
  std::string word;        // upper case for words, the name for quoted names
};

bool isWordStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

char closingOf(char open) {
  switch (open) {
    case '(': return ')';
    case '[': return ']';
    case '{': return '}';
    case '<': return '>';
    default: return open;
  }
}

// The significant tokens of a statement: comments and blanks dropped,
// literals (also Q'...') and quoted names kept whole.
std::vector<Token> tokens(const std::string& sql) {
  std::vector<Token> out;
  const std::size_t n = sql.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = sql[i];
    const char next = i + 1 < n ? sql[i + 1] : '\0';
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '-' && next == '-') {
      while (i < n && sql[i] != '\n' && sql[i] != '\r') ++i;
    } else if (c == '/' && next == '*') {
      const auto close = sql.find("*/", i + 2);
      i = close == std::string::npos ? n : close + 2;
    } else if ((c == 'q' || c == 'Q') && next == '\'' && i + 2 < n) {
      const char closing = closingOf(sql[i + 2]);
      std::size_t j = i + 3;
      while (j + 1 < n && !(sql[j] == closing && sql[j + 1] == '\'')) ++j;
      j = std::min(n, j + 2);
      out.push_back({TokenKind::Literal, i, j, {}});
      i = j;
    } else if (c == '\'') {
      std::size_t j = i + 1;
      while (j < n) {
        if (sql[j] == '\'') {
          if (j + 1 < n && sql[j + 1] == '\'') {
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        ++j;
      }
      out.push_back({TokenKind::Literal, i, j, {}});
      i = j;
    } else if (c == '"') {
      std::string name;
      std::size_t j = i + 1;
      while (j < n) {
        if (sql[j] == '"') {
          if (j + 1 < n && sql[j + 1] == '"') {
            name.push_back('"');
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        name.push_back(sql[j++]);
      }
      out.push_back({TokenKind::QuotedName, i, j, name});
      i = j;
    } else if (isWordStart(c)) {
      std::size_t j = i;
      while (j < n && isWordChar(sql[j])) ++j;
      out.push_back({TokenKind::Word, i, j, toUpperAscii(std::string_view(sql).substr(i, j - i))});
      i = j;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      std::size_t j = i;
      while (j < n && (std::isalnum(static_cast<unsigned char>(sql[j])) || sql[j] == '.')) ++j;
      out.push_back({TokenKind::Number, i, j, {}});
      i = j;
    } else {
      out.push_back({TokenKind::Punctuation, i, i + 1, std::string(1, c)});
      ++i;
    }
  }
  return out;
}

bool isPunctuation(const Token& t, char c) { return t.kind == TokenKind::Punctuation && t.word[0] == c; }
bool isWord(const Token& t, std::string_view w) { return t.kind == TokenKind::Word && t.word == w; }

// Words that end a FROM list at its own depth.
bool endsFromList(const std::string& w) {
  static const std::set<std::string> words = {"WHERE", "GROUP",  "HAVING", "ORDER",     "UNION", "PLAN",
                                              "ROWS",  "WINDOW", "FETCH",  "OFFSET",    "FOR",   "RETURNING",
                                              "INTO",  "SELECT", "EXCEPT", "INTERSECT"};
  return words.count(w) > 0;
}

// Words that can follow a table reference that has no alias.
bool followsWithoutAlias(const std::string& w) {
  static const std::set<std::string> words = {
      "WHERE", "JOIN",  "LEFT", "RIGHT", "FULL",  "INNER",  "OUTER",  "CROSS", "NATURAL", "ON",
      "GROUP", "ORDER", "HAVING", "UNION", "PLAN", "ROWS",  "FOR",    "WINDOW", "FETCH",  "OFFSET",
      "USING", "WITH",  "RETURNING", "INTO", "LATERAL", "EXCEPT", "INTERSECT"};
  return words.count(w) > 0;
}

std::string prefixOf(const std::string& table, const BatchFilter& filter) {
  for (const auto& [prefix, batches] : filter.batches)
    if (table.rfind(prefix, 0) == 0) return prefix;
  return {};
}

}  // namespace

std::string batchCondition(const std::vector<std::int64_t>& given) {
  std::vector<std::int64_t> batches = given;
  std::sort(batches.begin(), batches.end());
  batches.erase(std::unique(batches.begin(), batches.end()), batches.end());
  if (batches.empty()) return "1 = 0";
  // "LOTE_IMPORT + 0": the batch index must not be used. Where the table is
  // the inner side of a join on its parent key the engine would AND the
  // whole batch's index range into every lookup, once per outer row; a
  // plain read of the table costs once.
  constexpr const char* kColumn = "LOTE_IMPORT + 0";
  // The engine takes at most 1,500 values in one IN list: runs of three or
  // more batches go as BETWEEN, the rest in lists of at most 1,000.
  constexpr std::size_t kListLimit = 1000;
  std::vector<std::string> parts;
  std::vector<std::int64_t> singles;
  for (std::size_t i = 0; i < batches.size();) {
    std::size_t j = i;
    while (j + 1 < batches.size() && batches[j + 1] == batches[j] + 1) ++j;
    if (j - i >= 2) {
      parts.push_back(std::string(kColumn) + " BETWEEN " + std::to_string(batches[i]) + " AND " +
                      std::to_string(batches[j]));
    } else {
      for (std::size_t k = i; k <= j; ++k) singles.push_back(batches[k]);
    }
    i = j + 1;
  }
  for (std::size_t i = 0; i < singles.size(); i += kListLimit) {
    std::string list;
    for (std::size_t k = i; k < singles.size() && k < i + kListLimit; ++k)
      list += (k == i ? "" : ", ") + std::to_string(singles[k]);
    parts.push_back(std::string(kColumn) + " IN (" + list + ")");
  }
  if (parts.size() == 1) return parts.front();
  std::string joined = "(";
  for (std::size_t i = 0; i < parts.size(); ++i) joined += (i ? " OR " : "") + parts[i];
  return joined + ")";
}

RestrictedStatement restrictToBatches(const std::string& sql, const BatchFilter& filter) {
  RestrictedStatement result;
  const std::vector<Token> list = tokens(sql);
  auto filtered = [&](const Token& t) {
    return (t.kind == TokenKind::Word || t.kind == TokenKind::QuotedName) && filter.tables.count(t.word) > 0;
  };
  if (list.empty() || !(isWord(list[0], "SELECT") || isWord(list[0], "WITH"))) {
    result.sql = sql;
    result.unsure = std::any_of(list.begin(), list.end(), filtered);
    return result;
  }

  struct Replacement {
    std::size_t begin, end;
    std::string text;
  };
  std::vector<Replacement> replacements;
  std::vector<bool> inFrom{false};  // per parenthesis depth
  bool tablePosition = false;       // the next token stands where a FROM or JOIN list names a table
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Token& t = list[i];
    const bool atTable = tablePosition;
    tablePosition = false;
    if (isPunctuation(t, '(')) {
      inFrom.push_back(false);
      continue;
    }
    if (isPunctuation(t, ')')) {
      if (inFrom.size() > 1) inFrom.pop_back();
      continue;
    }
    if (isPunctuation(t, ',')) {
      tablePosition = inFrom.back();
      continue;
    }
    if (t.kind == TokenKind::Word) {
      if (t.word == "FROM") {
        inFrom.back() = true;
        tablePosition = true;
        continue;
      }
      if (t.word == "JOIN") {
        tablePosition = true;
        continue;
      }
      if (endsFromList(t.word)) inFrom.back() = false;
    }
    if (t.kind != TokenKind::Word && t.kind != TokenKind::QuotedName) continue;
    const bool qualifier = i + 1 < list.size() && isPunctuation(list[i + 1], '.');
    if (atTable && !qualifier) {
      result.read.insert(t.word);
      if (!filtered(t)) continue;
      const std::string prefix = prefixOf(t.word, filter);
      if (prefix.empty()) continue;
      bool aliased = false;
      if (i + 1 < list.size()) {
        const Token& after = list[i + 1];
        aliased = after.kind == TokenKind::QuotedName ||
                  (after.kind == TokenKind::Word && (after.word == "AS" || !followsWithoutAlias(after.word)));
      }
      std::string text = "(SELECT * FROM " + t.word + " WHERE " + batchCondition(filter.batches.at(prefix)) + ")";
      if (!aliased) text += " " + t.word;
      replacements.push_back({t.begin, t.end, std::move(text)});
      result.restricted.insert(t.word);
      continue;
    }
    // A filtered name elsewhere is fine as a qualifier ("EFD_C100.CNPJ")
    // or as an alias of its own; anywhere else it may read the table whole.
    const bool alias = i > 0 && isWord(list[i - 1], "AS");
    if (filtered(t) && !qualifier && !alias) result.unsure = true;
  }

  std::string out;
  out.reserve(sql.size() + replacements.size() * 64);
  std::size_t at = 0;
  for (const auto& r : replacements) {
    out.append(sql, at, r.begin - at);
    out += r.text;
    at = r.end;
  }
  out.append(sql, at, std::string::npos);
  result.sql = std::move(out);
  return result;
}

}  // namespace kalvix
