/*
 * Finds the markers of a SQL text, keeps one value per name and writes the values into the text.
 * The order is show(), which rebuilds the rows from sql_consulta, then the values through setValue
 * or rows(), then finish(). ApplyParameters walks the text once with a ContextTracker, which tells
 * whether a marker stands inside an ordinary literal; that decides between quotedParameterValue
 * and bareParameterValue.
 */
#include "core/queries/QueryParameters.h"

#include <algorithm>
#include <cctype>

#include "core/common/Error.h"
#include "core/db/SqlText.h"
#include "core/queries/TextFold.h"

namespace kalvix {

namespace {

constexpr std::size_t kPairLength = 2;

// Where a position of the SQL text stands, as far as a value put there is
// concerned. Only an ordinary literal is a safe home for free text.
enum class Context { Code, Literal, QuotedName, LineComment, BlockComment, AlternativeLiteral };

// The cast matters: std::isalnum is undefined for negative values, which a plain char of an
// accented letter can have.
bool isNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

// Moves the scanner over one character of the template, outside markers.
class ContextTracker {
 public:
  // Keeps only a reference, so the text must outlive the tracker and stay unchanged while it is in
  // use. Calls to step must go forward from the start, since the context depends on what came
  // before.
  explicit ContextTracker(const std::string& text) : text_(text) {}

  Context context() const { return context_; }

  // Consumes the character at i (and any character it pairs with) and
  // returns the position after it.
  std::size_t step(std::size_t i) {
    const char c = text_[i];
    // The NUL stands in for the character past the end, so no two-character test matches there and
    // step never returns a position beyond the text.
    const char next = i + 1 < text_.size() ? text_[i + 1] : '\0';
    switch (context_) {
      case Context::Code:
        if (c == '\'') {
          context_ = Context::Literal;
        } else if (c == '"') {
          context_ = Context::QuotedName;
        } else if (c == '-' && next == '-') {
          context_ = Context::LineComment;
          return i + 2;
        } else if (c == '/' && next == '*') {
          context_ = Context::BlockComment;
          // An alternative literal such as q'[it's]' ends only at its closing delimiter plus
          // apostrophe, so the apostrophe in "it's" must not end it. A q that ends a longer name
          // does not open one.
          return i + 2;
        } else if ((c == 'q' || c == 'Q') && next == '\'' && (i == 0 || !isNameChar(text_[i - 1])) &&
                   i + 2 < text_.size()) {
          context_ = Context::AlternativeLiteral;
          closing_ = closingDelimiter(text_[i + 2]);
          return i + 3;
        }
        return i + 1;
      case Context::Literal:
        if (c == '\'') {
          if (next == '\'') return i + 2;  // a doubled apostrophe stays inside
          context_ = Context::Code;
        }
        return i + 1;
      case Context::QuotedName:
        if (c == '"') {
          if (next == '"') return i + 2;
          context_ = Context::Code;
        }
        return i + 1;
      case Context::LineComment:
        // Until the line ends, apostrophes and quotes are plain comment text; taking one for an
        // opening would shift the context of all later markers.
        if (c == '\n' || c == '\r') context_ = Context::Code;
        return i + 1;
      case Context::BlockComment:
        if (c == '*' && next == '/') {
          context_ = Context::Code;
          return i + 2;
        }
        return i + 1;
      case Context::AlternativeLiteral:
        if (c == closing_ && next == '\'') {
          context_ = Context::Code;
          return i + 2;
        }
        return i + 1;
    }
    return i + 1;
  }

 private:
  static char closingDelimiter(char open) {
    switch (open) {
      case '(': return ')';
      case '[': return ']';
      case '{': return '}';
      case '<': return '>';
      default: return open;
    }
  }

  const std::string& text_;
  Context context_ = Context::Code;
  char closing_ = '\0';
};

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::string withoutNul(std::string text) {
  // A NUL would cut the statement short where the engine reads it.
  std::erase(text, '\0');
  return text;
}

}  // namespace

std::string quotedParameterValue(const std::string& value) {
  const std::string text = withoutNul(value);
  // A comma anywhere makes the value a list; there is no way to type a literal comma. Without one,
  // the loop below runs once and keeps outer blanks.
  const bool list = text.find(',') != std::string::npos;
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t start = 0;
  for (;;) {
    const auto comma = text.find(',', start);
    // Items of a typed list lose the blanks around their commas ("5102,
    // 5405" is two codes); a single value is kept as typed.
    std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (list) item = trimmed(item);
    for (char c : item) {
      if (c == '\'')
        out += "''";
      else
        out += c;
    }
    if (comma == std::string::npos) break;
    // Closes the current literal and opens the next, relying on the template's own apostrophes for
    // the outer ends: "a'b,c" becomes "A''B ','C". Apostrophes typed by the user were doubled
    // above, so only these separators end a literal.
    out += " ','";
    start = comma + 1;
  }
  return upperText(out);
}

std::string bareParameterValue(const std::string& name, const std::string& value) {
  std::string number = trimmed(withoutNul(value));
  if (number.empty())
    throw KalvixError(ErrorKind::Input, "O parâmetro \"" + name + "\" está vazio e precisa de um número.", {},
                      "Informe um número como 10 ou 0,01.");
  // A single comma without a point is the decimal sign: "0,01" becomes "0.01", and "1,234" becomes
  // "1.234", not a thousand. With a point or a second comma the text goes to isNumber as typed.
  const auto comma = number.find(',');
  if (comma != std::string::npos && number.find('.') == std::string::npos &&
      number.find(',', comma + 1) == std::string::npos)
    number[comma] = '.';
  if (!isNumber(number))
    throw KalvixError(ErrorKind::Input,
                      "O parâmetro \"" + name + "\" aceita somente números.", {}, 
                      "Nesta consulta o valor não fica entre apóstrofos; informe um número como 10 "
                      "ou 0,01.");
  return number;
}

void ParametroConsulta::show() {
  rows_.clear();
  ScanParameters();
}

void ParametroConsulta::ScanParameters() {
  std::string copy = sql_consulta;
  while (copy.find(kMarkerOpen) != std::string::npos) {
    const auto a = copy.find(kMarkerOpen);
    const auto b = copy.find(kMarkerClose);
    // An opening without any closing after it is no marker. Dropping one character at a time
    // breaks up the opening and lets the loop end.
    if (b == std::string::npos) {
      copy.erase(0, 1);
      continue;
    }
    // A closing that stands before the opening gives the empty name, which AddParameter refuses,
    // and the erase below removes it. In "x|}{|N|}" the first pass drops "x|}" and the second
    // lists N.
    const std::string name = b > a ? copy.substr(a + kPairLength, b - a - kPairLength) : std::string{};
    AddParameter(name);
    copy.erase(0, b + kPairLength);
  }
}

bool ParametroConsulta::AddParameter(const std::string& name) {
  // The blank title row counts as listed, so the empty name never is.
  if (name.empty()) return false;
  // Names compare exactly, so a marker repeated in the text shares one row and one value, while a
  // different case makes a second row.
  if (std::any_of(rows_.begin(), rows_.end(), [&](const ParameterRow& r) { return r.name == name; }))
    return false;
  rows_.push_back({name, {}});
  return true;
}

bool ParametroConsulta::setValue(const std::string& name, const std::string& value) {
  for (auto& row : rows_)
    if (row.name == name) {
      row.value = value;
      return true;
    }
  return false;
}

void ParametroConsulta::ApplyParameters() {
  const std::string& text = sql_consulta;
  // Follows the template only. Inserted values bypass it, which holds because a quoted value
  // leaves the scanner where it was: its doubled apostrophes stay inside, and each list separator
  // closes one literal and opens another.
  ContextTracker tracker(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, kPairLength, kMarkerOpen) == 0) {
      const auto close = text.find(kMarkerClose, i + kPairLength);
      if (close != std::string::npos) {
        const std::string name = text.substr(i + kPairLength, close - i - kPairLength);
        const auto row = std::find_if(rows_.begin(), rows_.end(),
                                      [&](const ParameterRow& r) { return r.name == name; });
        // A marker whose name is not listed is copied as ordinary text, character by character,
        // and still moves the tracker. Quoted names, comments and alternative literals count as
        // outside a literal, so a marker there takes only a number.
        if (row != rows_.end() && !name.empty()) {
          // Values are put in one pass over the template, so a value that
          // looks like a marker is never filled in turn.
          out += tracker.context() == Context::Literal ? quotedParameterValue(row->value)
                                                        : bareParameterValue(name, row->value);
          i = close + kPairLength;
          continue;
        }
      }
    }
    const std::size_t next = tracker.step(i);
    out.append(text, i, next - i);
    i = next;
  }
  // Assigned only after the whole walk, because text refers to sql_consulta and because a value
  // refused midway must leave the template intact.
  sql_consulta = std::move(out);
}

void ParametroConsulta::finish(ParameterDialogResult result) {
  switch (result) {
    case ParameterDialogResult::Continue: ApplyParameters(); break;
    // The emptied text is what runEntry reports as missing parameters, unless the entry names a
    // model or function report, which is handed the empty text.
    case ParameterDialogResult::Cancel: Cancelar(); break;
    case ParameterDialogResult::Close: break;
  }
}

}  // namespace kalvix
