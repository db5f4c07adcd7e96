/*
 * Turns stored filters into SQL conditions and builds the browser's select, distinct-values and
 * sum statements around them. filterCondition() picks containsCondition() or equalCondition() for
 * each filtered column, and the select and the sums share its result, so both cover the same rows.
 * Number columns compare by value through numberLiteral(); the others compare in capitals on both
 * sides, with upper() in the statement and upperCaseLikeEngine() on the typed text. A value that
 * no row could hold becomes a condition that is false instead of an error from the database.
 */
#include "core/browse/FilteredSql.h"

#include "core/common/Encoding.h"
#include "core/common/Error.h"
#include "core/common/Stop.h"
#include "core/db/SqlText.h"

namespace kalvix {
namespace {

// A condition no row meets: for a value no row can hold (characters the
// database cannot store, or longer than anything the column holds).
constexpr const char* kNoRow = "1 = 0";
// Characters of the text form of a number, date or time: a longer value
// is in none of them.
constexpr std::size_t kShortFormLimit = 64;
// Bytes of a literal for columns of unbounded text; the engine refuses
// longer literals.
constexpr std::size_t kLiteralLimit = 32000;
// Digits an exact number of the database holds.
constexpr std::size_t kExactDigits = 18;
// Characters the distinct-values list shows of each value.
constexpr unsigned kDistinctWidth = 254;

// The lines of a value, as the filter dialog's list takes them: a final
// line break adds no empty line.
std::vector<std::string_view> lines(std::string_view value) {
  // The items are views into `value`, which must outlive them. "a\r\nb\n" gives "a" and "b",
  // "a\n\nb" keeps its empty middle line, and an empty value gives no items at all.
  std::vector<std::string_view> items;
  while (!value.empty()) {
    const auto end = value.find('\n');
    std::string_view line = value.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    items.push_back(line);
    if (end == std::string_view::npos) break;
    value.remove_prefix(end + 1);
  }
  return items;
}

// Whether a row of the column could hold `text` (UTF-8): every character
// must exist in WIN1252, and the text must fit the column's text form.
bool storable(const ColumnInfo& column, std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return false;
  // Converting there and back exposes characters that WIN1252 lacks, since the result then differs
  // from the input. The byte count below equals the character count, WIN1252 using one byte for
  // each.
  const std::string bytes = utf8ToWin1252(text);
  if (win1252ToUtf8(bytes) != text) return false;
  switch (column.kind) {
    case ColumnKind::Text:
      return column.length == 0 || bytes.size() <= column.length;
    case ColumnKind::Blob:
    case ColumnKind::Other:
      return bytes.size() <= kLiteralLimit;
    default:
      return bytes.size() <= kShortFormLimit;
  }
}

// The left side of a condition. Text goes through upper(), so the value it is compared with must
// have passed through upperCaseLikeEngine().
std::string expression(const ColumnInfo& column) {
  const std::string& name = checkedIdentifier(column.name);
  return comparedAsNumber(column.kind) ? name : "upper(" + name + ")";
}

std::string containsCondition(const ColumnInfo& column, const std::string& value) {
  const std::string upper = upperCaseLikeEngine(value);
  // The test comes before the wildcards and escapes are added, so only the typed characters count
  // towards the column's length.
  if (!storable(column, upper)) return kNoRow;
  std::string pattern = "%";
  bool escaped = false;
  for (const char c : upper) {
    // Typed wildcards must match themselves: "5%_a" becomes the pattern %5\%\_A% and needs the
    // escape clause. The backslash is escaped too, because it is the escape character itself.
    if (c == '%' || c == '_' || c == '\\') {
      pattern += '\\';
      escaped = true;
    }
    pattern += c;
  }
  pattern += '%';
  std::string condition = expression(column) + " like " + quoteLiteral(pattern);
  if (escaped) condition += " escape '\\'";
  return condition;
}

// Digits of a literal numberLiteral() gave ("-0.07" has 2, "120" 3).
std::size_t significantDigits(const std::string& literal) {
  std::size_t digits = 0;
  for (const char c : literal) digits += c >= '0' && c <= '9';
  // A lone zero before the point is not significant: "-0.07" has three digits and counts 2. This
  // relies on numberLiteral() having removed other leading zeros.
  const bool zeroWhole = literal.rfind("0", 0) == 0 || literal.rfind("-0", 0) == 0;
  return zeroWhole ? digits - 1 : digits;
}

std::string equalCondition(const ColumnInfo& column, const std::string& value) {
  std::vector<std::string> items;
  for (const std::string_view line : lines(value)) {
    // Number lines become bare literals and a line that is no number rejects the whole filter.
    // Text lines are quoted, and those the column could not hold are left out.
    if (comparedAsNumber(column.kind)) {
      const auto number = numberLiteral(line);
      if (!number)
        throw KalvixError(ErrorKind::Input,
                          "O valor \"" + std::string(line) + "\" não é um número; a coluna " + column.name +
                              " é numérica.",
                          {"", 0, column.name}, "Digite somente o número, com vírgula ou ponto antes dos decimais.");
      // A number with more than 18 digits equals nothing an exact column holds, so it is dropped
      // and the remaining items still apply.
      if (significantDigits(*number) <= kExactDigits) items.push_back(*number);
      continue;
    }
    const std::string upper = upperCaseLikeEngine(line);
    if (storable(column, upper)) items.push_back(quoteLiteral(upper));
  }
  // Reached with an empty value or when every line was dropped. An empty "in ()" would not be
  // valid SQL, so the condition that matches no row stands in.
  if (items.empty()) return kNoRow;
  std::string list;
  for (const auto& item : items) list += (list.empty() ? "" : ", ") + item;
  return expression(column) + " in (" + list + ")";
}

// Appends the UTF-8 form of a code point.
void append(std::string& out, char32_t cp) { appendUtf8(out, cp); }

}  // namespace

bool comparedAsNumber(const ColumnKind kind) { return kind == ColumnKind::Integer || kind == ColumnKind::Decimal; }

// Rewrites the typed number in one plain form: "-007,50" becomes "-7.5". The result goes into the
// statement unquoted, so nothing may reach it without passing isNumber().
std::optional<std::string> numberLiteral(std::string_view typed) {
  while (!typed.empty() && (typed.front() == ' ' || typed.front() == '\t')) typed.remove_prefix(1);
  while (!typed.empty() && (typed.back() == ' ' || typed.back() == '\t')) typed.remove_suffix(1);
  std::string text(typed);
  const auto comma = text.find(',');
  if (comma != std::string::npos) {
    // A comma together with a point is refused rather than read as thousands grouping, so
    // "1.234,56" is no number, while "1.234" is taken with a decimal point.
    if (text.find('.') != std::string::npos) return std::nullopt;
    text[comma] = '.';
  }
  if (!isNumber(text)) return std::nullopt;
  const bool negative = text[0] == '-';
  if (text[0] == '-' || text[0] == '+') text.erase(0, 1);
  std::string whole = text, fraction;
  if (const auto point = text.find('.'); point != std::string::npos) {
    whole = text.substr(0, point);
    fraction = text.substr(point + 1);
  }
  // For a whole part of zeros only, the search finds nothing and the erase empties the string; the
  // next line puts a single zero back.
  whole.erase(0, whole.find_first_not_of('0'));
  if (whole.empty()) whole.push_back('0');
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  std::string literal = whole;
  if (!fraction.empty()) {
    literal += '.';
    literal += fraction;
  }
  // Negative zero loses its sign: "-0,00" has already shrunk to "0" here.
  if (!negative || literal == "0") return literal;
  std::string signed_ = "-";
  signed_ += literal;
  return signed_;
}

void checkFilter(const ColumnInfo& column, const Filter& filter) {
  // The condition is built only for the exception it may throw, and its text is discarded. Using
  // the same function keeps this check in step with what the statement will later do.
  if (filter.kind == FilterKind::EqualTo) equalCondition(column, filter.value);
}

std::string filterCondition(const std::string& table, const std::vector<ColumnInfo>& columns,
                            const FilterTable& filters) {
  std::string condition;
  // Walking the columns rather than the slots fixes the order of the conditions. A filter whose
  // column is not in `columns` is passed over.
  for (const auto& column : columns) {
    const Filter* filter = filters.find(table, column.name);
    if (!filter) continue;
    if (!condition.empty()) condition += " and ";
    condition += filter->kind == FilterKind::Contains ? containsCondition(column, filter->value)
                                                      : equalCondition(column, filter->value);
  }
  return condition;
}

std::string filterConditions(const std::string& table, const std::vector<ColumnInfo>& columns,
                             const FilterTable& filters) {
  const std::string condition = filterCondition(table, columns, filters);
  return condition.empty() ? condition : " where " + condition;
}

// routine: BuildFilteredSQL
std::string BuildFilteredSQL(const std::string& table, const std::vector<ColumnInfo>& columns,
                             const FilterTable& filters) {
  return "select * from " + checkedIdentifier(table) + filterConditions(table, columns, filters);
}

// routine: UpdateCombo
std::string distinctValuesSql(const std::string& table, const ColumnInfo& column) {
  const std::string& name = checkedIdentifier(column.name);
  const std::string width = std::to_string(kDistinctWidth);
  // Text of 254 characters or fewer is cast whole. Blobs and longer columns are cut first, so
  // values that share their first 254 characters fall into one group.
  const bool longText = column.kind == ColumnKind::Blob ||
                        (column.kind == ColumnKind::Text && column.length > kDistinctWidth);
  if (longText)
    return "select cast(substring(" + name + " from 1 for " + width + ") as varchar(" + width +
           ")) as Grupo from " + checkedIdentifier(table) + " group by 1 order by 1";
  // Grouping is by the column itself but sorting by its text form, so in a number column 10 comes
  // before 9.
  return "select cast(" + name + " as varchar(" + width + ")) as Grupo from " + checkedIdentifier(table) +
         " group by " + name + " order by 1";
}

std::vector<std::string> distinctValues(Session& session, const std::string& table, const ColumnInfo& column,
                                        std::stop_token stop) {
  throwIfStopped(stop);
  // The callback runs on the thread that requests the stop and breaks off the statement. It is
  // removed when the function returns, so a later stop cannot interrupt other work on the session.
  std::stop_callback interrupt(stop, [&session] { session.interrupt(); });
  std::vector<std::string> values;
  auto cursor = session.openCursor(distinctValuesSql(table, column));
  while (cursor->next()) values.push_back(cursor->text(0));
  // A stop that arrives as the last rows are read still ends in the exception, not in a list.
  throwIfStopped(stop);
  return values;
}

// `summed` needs at least one column, or the select list is empty. `columns` must be the table's
// full list, because a filter on a column that is not summed still has to narrow the rows.
std::string sumSql(const std::string& table, const std::vector<ColumnInfo>& summed,
                   const std::vector<ColumnInfo>& columns, const FilterTable& filters) {
  std::string list;
  for (const auto& column : summed) {
    const std::string& name = checkedIdentifier(column.name);
    list += (list.empty() ? "" : ", ") + ("sum(" + name + ") as " + name);
  }
  return "select " + list + " from " + checkedIdentifier(table) + filterConditions(table, columns, filters);
}

std::string upperCaseLikeEngine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // char may be signed, so the byte is made unsigned before it is compared with 0x80.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      ++i;
      continue;
    }
    // Two-byte sequences cover every letter WIN1252 has a capital for.
    if ((c & 0xE0) == 0xC0 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
      // Joins five bits of the first byte with six of the second: C3 A9 gives E9 (é), which less
      // 20 hex is C9 (É). F7, the division sign, lies inside the range but is no letter, so it is
      // left out.
      char32_t cp = (static_cast<char32_t>(c & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F);
      if ((cp >= 0xE0 && cp <= 0xFE && cp != 0xF7)) cp -= 0x20;
      else if (cp == 0xFF) cp = 0x178;            // ÿ
      else if (cp == 0x161 || cp == 0x153 || cp == 0x17E) cp -= 1;  // š œ ž
      append(out, cp);
      i += 2;
      continue;
    }
    // Longer sequences, such as the euro sign, and broken ones are copied byte by byte unchanged;
    // storable() judges them afterwards.
    out += text[i];
    ++i;
  }
  return out;
}

}  // namespace kalvix
