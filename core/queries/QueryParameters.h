#pragma once
// The parameter dialog of a catalogue query, without its window: the
// distinct markers "{|NAME|}" of the text, one value for each, and the text
// with every marker replaced.
//
// Values become part of the SQL text (there is no binding). A marker that
// the text encloses in apostrophes receives the value with its apostrophes
// doubled, so the value never ends that literal; its commas turn into
// "','" and so give a list of quoted values, nothing else. A marker outside
// apostrophes accepts only a number.

#include <string>
#include <vector>

namespace kalvix {

inline constexpr const char* kParameterDialogCaption = "Parâmetros da Consulta.";
inline constexpr const char* kMarkerOpen = "{|";
inline constexpr const char* kMarkerClose = "|}";

struct ParameterRow {
  std::string name;   // column 0: the name between the marker's pairs
  std::string value;  // column 1: what the user typed
};

// How the dialog was left.
enum class ParameterDialogResult {
  Continue,  // "Continuar": the values replace the markers
  Cancel,    // "Cancelar": the text becomes empty
  Close,     // the close box: the text stays as it was, markers included
};

class ParametroConsulta {
 public:
  std::string sql_consulta;

  // What showing the dialog does: forget earlier rows, then scan.
  void show();
  // Lists every distinct, non-empty marker name of sql_consulta, in order of
  // first appearance.
  void ScanParameters();
  // Lists a name unless it is listed already; the empty name never is.
  // Returns true when it added a row.
  bool AddParameter(const std::string& name);
  // Replaces the markers of every listed name by its prepared value. Throws
  // KalvixError(Input) when a marker outside apostrophes gets a value that
  // is not a number; sql_consulta is then unchanged.
  void ApplyParameters();
  // "Cancelar".
  void Cancelar() { sql_consulta.clear(); }
  // Applies the way the dialog was left.
  void finish(ParameterDialogResult result);

  std::vector<ParameterRow>& rows() { return rows_; }
  const std::vector<ParameterRow>& rows() const { return rows_; }
  // Sets the value of a listed name; false when the name is not listed.
  bool setValue(const std::string& name, const std::string& value);

 private:
  std::vector<ParameterRow> rows_;
};

// The value as it goes inside a quoted marker: apostrophes doubled, each
// comma made " ','" with the blanks around it dropped, upper case.
std::string quotedParameterValue(const std::string& value);

// The value for a marker outside apostrophes: a number (a decimal comma is
// taken as the point). Throws KalvixError(Input) for anything else, an
// empty value included (it would leave the statement without its operand).
std::string bareParameterValue(const std::string& name, const std::string& value);

// True when the text holds a marker opening.
inline bool hasParameters(const std::string& sql) {
  return sql.find(kMarkerOpen) != std::string::npos;
}

}  // namespace kalvix
