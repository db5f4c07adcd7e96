// routine: GeraApuracaoICMS_EFD — the ICMS apportionment written into its
// model from row 4 on, the model's rows below moving down with the data,
// and its pivot table "TABLE1" computed anew with CFOP collapsed.

#include <pugixml.hpp>

#include <cmath>
#include <map>
#include <regex>
#include <sstream>
#include <system_error>

#include "core/common/Stop.h"
#include "core/common/Error.h"
#include "core/app/DataModule.h"
#include "core/export/ExportFile.h"
#include "core/export/ModelEditing.h"
#include "core/export/ModelSources.h"
#include "core/export/PivotTable.h"
#include "core/export/ReportSupport.h"
#include "core/export/Reports.h"
#include "core/export/XlsxWriter.h"

namespace kalvix {
namespace {

constexpr std::uint32_t kFirstRow = 4;      // first data row of the model
constexpr std::uint32_t kTemplateRows = 2;  // formatted data rows the model holds

// The query must return these columns, in whatever order and letter case, since they are looked up
// by upper-case name. A missing one ends the report with a message before a file is written.
const char* const kColumns[] = {"CNPJ",     "DT_INI",        "CFOP",       "DESC_CFOP", "CST_ICMS",
                                "VL_OPR",   "VL_BC_ICMS",    "VL_ICMS",    "VL_BC_ICMS_ST",
                                "VL_ICMS_ST", "VL_BC_IPI",   "VL_IPI"};

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Null, empty and unreadable amounts count as 0, so they add nothing to the sums and do not end
// the report. std::stod throws both for text that does not begin with a number and for a value out
// of range; both are caught here.
double numberOf(const std::optional<std::string>& value) {
  if (!value || value->empty()) return 0;
  try {
    return std::stod(*value);
  } catch (...) {
    return 0;
  }
}

// One record as the sheet's columns 2 to 14 (B to N) hold it.
struct IcmsLine {
  // fillSheet writes the five texts and then the eight numbers into neighbouring columns, and the
  // pivot's field names follow the same order, so all three must change together.
  std::string texts[5];  // CNPJ, month/year, CFOP, DESC_CFOP, CST_ICMS
  double numbers[8];     // VL_OPR, VL_BC_ICMS, VL_ICMS, VL_OPR - VL_BC_ICMS, VL_BC_ICMS_ST, VL_ICMS_ST, VL_BC_IPI, VL_IPI
};

std::string monthYear(const std::string& dtIni) {
  // DT_INI as eight digits ddmmyyyy: characters 3-4 and 5-8.
  if (dtIni.size() < 8) return dtIni;
  // "05032024" gives "03" and "2024", joined as "03/2024"; the day is dropped.
  return dtIni.substr(2, 2) + "/" + dtIni.substr(4, 4);
}

std::string cellRef(std::size_t column, std::uint32_t row) { return columnLetters(column) + std::to_string(row); }

// Fifteen significant digits hide the binary rounding of sums: 0.1 + 0.2 is written as 0.3, not as
// 0.30000000000000004.
std::string numberText(double value) {
  std::ostringstream out;
  out.precision(15);
  out << value;
  return out.str();
}

// Fills the first sheet: records from row 4, the rows from row 5 on moved
// down by n - 2 (the two formatted rows hold the first and last record).
void fillSheet(ModelPackage& model, const std::string& part, const std::vector<IcmsLine>& lines) {
  pugi::xml_document doc;
  if (!doc.load_string(model.part(part).c_str()))
    throw KalvixError(ErrorKind::Input, "O modelo Apuração ICMS - EFD.xlsx está danificado: a primeira planilha é ilegível.");
  auto sheetData = doc.first_child().child("sheetData");
  // Rows and cells written without their references (they follow the one
  // before them) get them, so that they can be moved.
  std::uint32_t previous = 0;
  // previous carries the last row number, so an unnumbered row after row 7 becomes row 8; next
  // does the same for columns. This pass comes first because the later ones read these references
  // to decide what moves.
  for (auto row : sheetData.children("row")) {
    if (!row.attribute("r")) row.append_attribute("r") = previous + 1;
    previous = row.attribute("r").as_uint();
    std::size_t next = 0;
    for (auto c : row.children("c")) {
      const std::string ref = c.attribute("r").value();
      std::size_t column = 0;
      // Letters are base-26 digits with A as 1: AB gives 1 * 26 + 2 = 28, and the 1 taken off
      // below makes it the zero-based column 27.
      for (char ch : ref)
        if (std::isalpha(static_cast<unsigned char>(ch))) column = column * 26 + static_cast<std::size_t>(ch - 'A' + 1);
      if (ref.empty()) {
        column = next;
        c.prepend_attribute("r") = cellRef(column, previous).c_str();
      } else {
        column -= 1;
      }
      next = column + 1;
    }
  }
  const std::uint32_t n = static_cast<std::uint32_t>(lines.size());
  // With ten records shift is 8: the model's row 6 goes to row 14, just below the last record in
  // row 13. With two records or fewer nothing moves.
  const std::uint32_t shift = n > kTemplateRows ? n - kTemplateRows : 0;
  // Formats of the model's first data row, by column.
  std::map<std::size_t, std::string> formats;
  // Read before the rows are dropped, because the new rows, row 5 included, take their styles from
  // row 4.
  for (auto row : sheetData.children("row")) {
    if (row.attribute("r").as_uint() != kFirstRow) continue;
    // A cell without a reference follows the one before it.
    std::size_t next = 0;
    for (auto c : row.children("c")) {
      const std::string ref = c.attribute("r").value();
      std::size_t column = 0;
      for (char ch : ref)
        if (std::isalpha(static_cast<unsigned char>(ch))) column = column * 26 + static_cast<std::size_t>(ch - 'A' + 1);
      column = ref.empty() ? next : column - 1;
      formats[column] = c.attribute("s").value();
      next = column + 1;
    }
  }
  // Row 4 takes the first record and row 5 (moved to 3 + n) the last one;
  // what stands below them moves down with the data.
  std::vector<pugi::xml_node> drop;
  for (auto row : sheetData.children("row")) {
    const std::uint32_t r = row.attribute("r").as_uint();
    // With one record row 5 stays as the model has it, and with none both rows stay. Removal waits
    // in drop, since removing a row here would break the iteration.
    if ((r == kFirstRow && n >= 1) || (r == kFirstRow + 1 && n >= 2)) {
      drop.push_back(row);
      continue;
    }
    const std::uint32_t moved = r > kFirstRow + 1 ? r + shift : r;
    row.attribute("r") = moved;
    for (auto c : row.children("c")) {
      const std::string ref = c.attribute("r").value();
      const std::size_t digits = ref.find_first_of("0123456789");
      if (!ref.empty()) c.attribute("r") = (ref.substr(0, digits) + std::to_string(moved)).c_str();
      auto f = c.child("f");
      // References to row 5 and below follow the data: with ten records SUM(G4:G5) becomes
      // SUM(G4:G13), as G4 stays and G5 moves by 8.
      if (f) f.text().set(shiftedFormula(f.text().get(), kFirstRow + 1, shift).c_str());
    }
  }
  for (auto row : drop) sheetData.remove_child(row);
  // The records, in order, before the first row that follows them.
  pugi::xml_node before;
  // Rows must stand in ascending order in the sheet, so the new ones go in before the first
  // remaining row from 4 + n on; without such a row they are appended.
  for (auto row : sheetData.children("row"))
    if (row.attribute("r").as_uint() >= kFirstRow + n) {
      before = row;
      break;
    }
  std::map<std::pair<std::size_t, std::uint32_t>, double> values;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t r = kFirstRow + i;
    pugi::xml_node row = before ? sheetData.insert_child_before("row", before) : sheetData.append_child("row");
    row.append_attribute("r") = r;
    for (std::size_t k = 0; k < 13; ++k) {
      const std::size_t column = k + 1;
      auto c = row.append_child("c");
      c.append_attribute("r") = cellRef(column, r).c_str();
      if (!formats[column].empty()) c.append_attribute("s") = formats[column].c_str();
      if (k < 5) {
        c.append_attribute("t") = "inlineStr";
        auto t = c.append_child("is").append_child("t");
        std::string kept;
        // XML 1.0 allows no control characters below 0x20 except tab, line feed and carriage
        // return. The first two are kept; carriage return is dropped with the others.
        for (const char ch : lines[i].texts[k])
          if (static_cast<unsigned char>(ch) >= 0x20 || ch == '\t' || ch == '\n') kept.push_back(ch);
        t.text().set(kept.c_str());
      } else {
        const double v = lines[i].numbers[k - 5];
        c.append_child("v").text().set(numberText(v).c_str());
        values[{column, r}] = v;
      }
    }
  }
  // Sums over a column of the data get their value now; other formulas
  // are computed when the workbook opens.
  static const std::regex sum(R"(^SUM\(\$?([A-Z]{1,3})\$?(\d+):\$?([A-Z]{1,3})\$?(\d+)\)$)");
  for (auto row : sheetData.children("row"))
    for (auto c : row.children("c")) {
      auto f = c.child("f");
      if (!f) continue;
      std::smatch m;
      const std::string text = f.text().get();
      // The stored result belongs to the model's old data. A formula left without a value is
      // computed on opening, because the caller sets fullCalcOnLoad.
      c.remove_child("v");
      // A value is set here just for a formula that is a single SUM over one column; SUM(G4:H13)
      // or G14*2 is left to the program that opens the workbook.
      if (!std::regex_match(text, m, sum) || m[1] != m[3]) continue;
      std::size_t column = 0;
      for (char ch : m[1].str()) column = column * 26 + static_cast<std::size_t>(ch - 'A' + 1);
      double total = 0;
      // A cell not written as a record's number has no entry in values and adds nothing, for
      // example row 5 when there is one record.
      for (std::uint32_t r = static_cast<std::uint32_t>(std::stoul(m[2])); r <= std::stoul(m[4]); ++r) {
        const auto found = values.find({column - 1, r});
        if (found != values.end()) total += found->second;
      }
      c.append_child("v").text().set(numberText(total).c_str());
    }
  // The dimension states the range used before the rows moved. It is optional, so it is removed
  // rather than computed anew.
  doc.first_child().remove_child("dimension");
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw);
  model.setPart(part, out.str());
}

}  // namespace

ReportResult GeraApuracaoICMS_EFD(DataModule& module, const std::string& sql, ExportObserver& observer,
                                  const ReportOptions& options) {
  ReportLog log(observer, options.showProcess);
  ReportResult result;
  // Ends the report without an exception: the message goes to the log and the result, and produced
  // is not set.
  auto fail = [&](const std::string& message) {
    result.message = message;
    log.line("Erro -" + message);
    result.log = log.lines();
    return result;
  };
  QueryResult rows;
  try {
    rows = module.session().query(sql);
    throwIfStopped(options.stop);
  } catch (const KalvixError& e) {
    // A stop request is passed on to the caller instead of becoming a failed result; the catch
    // around the file work does the same.
    if (isStop(e)) throw;
    return fail(e.kind() == ErrorKind::Database ? "Erro ao executar sql = " + e.message() : describe(e));
  }
  std::map<std::string, std::size_t> at;
  for (std::size_t c = 0; c < rows.columns.size(); ++c) at[upper(rows.columns[c].name)] = c;
  for (const char* name : kColumns)
    if (!at.count(name))
      return fail("A consulta não trouxe a coluna " + std::string(name) + ", de que a Apuração ICMS precisa.");

  std::vector<IcmsLine> lines;
  std::vector<std::vector<PivotValue>> pivotRows;
  for (const auto& row : rows.rows) {
    auto text = [&](const char* name) { return row[at[name]].value_or(""); };
    auto number = [&](const char* name) { return numberOf(row[at[name]]); };
    IcmsLine line{};
    line.texts[0] = text("CNPJ");
    line.texts[1] = monthYear(text("DT_INI"));
    line.texts[2] = text("CFOP");
    line.texts[3] = text("DESC_CFOP");
    line.texts[4] = text("CST_ICMS");
    line.numbers[0] = number("VL_OPR");
    line.numbers[1] = number("VL_BC_ICMS");
    line.numbers[2] = number("VL_ICMS");
    // The part of the operation outside the ICMS base: 1000 with a base of 800 gives 200.
    line.numbers[3] = number("VL_OPR") - number("VL_BC_ICMS");
    line.numbers[4] = number("VL_BC_ICMS_ST");
    line.numbers[5] = number("VL_ICMS_ST");
    line.numbers[6] = number("VL_BC_IPI");
    line.numbers[7] = number("VL_IPI");
    lines.push_back(line);
    std::vector<PivotValue> values;
    for (std::size_t k = 0; k < 5; ++k) values.push_back({PivotValue::Text, 0, line.texts[k]});
    for (std::size_t k = 0; k < 8; ++k) values.push_back({PivotValue::Number, line.numbers[k], {}});
    pivotRows.push_back(std::move(values));
  }

  const std::filesystem::path modelFile = module.folder().file("Modelos") / kApuracaoIcmsModel;
  const std::filesystem::path output = module.folder().exports() / kApuracaoIcmsModel;
  const std::filesystem::path partial = temporaryPathFor(output);
  const std::filesystem::path rendered = temporaryPathFor(module.folder().exports() / "TABLE1.xlsx");
  std::error_code ec;
  try {
    if (!std::filesystem::exists(modelFile, ec)) {
      writeProductModel(kApuracaoIcmsModel, modelFile);
      log.line("- - - - Modelo " + std::string(kApuracaoIcmsModel) + " gravado na pasta Modelos - - - -");
    }
    std::filesystem::create_directories(module.folder().exports(), ec);
    ModelPackage model(modelFile);
    const auto sheets = model.sheets();
    if (sheets.empty()) throw KalvixError(ErrorKind::Input, "O modelo Apuração ICMS - EFD.xlsx não tem planilhas.");
    fillSheet(model, sheets[0].part, lines);

    // TABLE1 computed from the records, over the rows they now fill.
    {
      // The pivot is built in a workbook of its own. The first sheet is empty and lends the data
      // sheet's name; the table goes to the second, where replacePivot looks for it. commit must
      // come before replacePivot opens the file.
      XlsxWriter xlsx(rendered);
      XlsxSheetSetup first;
      first.name = sheets[0].name;
      xlsx.beginSheet(first);
      xlsx.endSheet();
      std::vector<ColumnInfo> columns;
      std::vector<int> codes;
      const char* const names[] = {"CNPJ",   "PERIODO",         "CFOP",          "DESC_CFOP",  "CST_ICMS",
                                   "VL_OPR", "VL_BC_ICMS",      "VL_ICMS",       "VL_NAO_TRIBUTADO",
                                   "VL_BC_ICMS_ST", "VL_ICMS_ST", "VL_BC_IPI",   "VL_IPI"};
      for (std::size_t k = 0; k < 13; ++k) {
        ColumnInfo info;
        info.name = names[k];
        info.kind = k < 5 ? ColumnKind::Text : ColumnKind::Decimal;
        columns.push_back(info);
        codes.push_back(k < 5 ? 2 : 1);
      }
      PivotLayout layout = icmsTableLayout();
      PivotTable table(layout, columns, codes, rendered.string() + ".registros");
      for (const auto& values : pivotRows) table.addRow(values);
      // Row 3 holds the headings, so ten records give B3:N13. Fewer than two still give B3:N5,
      // because the sheet keeps at least two rows there.
      const std::uint32_t last = kFirstRow - 1 + std::max<std::uint32_t>(static_cast<std::uint32_t>(lines.size()), kTemplateRows);
      table.write(xlsx, sheets[0].name, static_cast<std::int64_t>(lines.size()), true, "B3:N" + std::to_string(last));
      xlsx.commit();
    }
    if (!replacePivot(model, "TABLE1", rendered))
      log.line("- - - - O modelo não tem a tabela dinâmica TABLE1; ela não foi atualizada. - - - -");
    // Formulas the report did not compute are computed on open.
    {
      pugi::xml_document workbook;
      workbook.load_string(model.part("xl/workbook.xml").c_str());
      auto root = workbook.child("workbook");
      auto calc = root.child("calcPr");
      // The schema fixes the order of the workbook's children, so a new calcPr goes after
      // definedNames, or after sheets when there are no names.
      if (!calc) calc = root.insert_child_after("calcPr", root.child("definedNames") ? root.child("definedNames") : root.child("sheets"));
      calc.remove_attribute("fullCalcOnLoad");
      calc.append_attribute("fullCalcOnLoad") = 1;
      std::ostringstream out;
      workbook.save(out, "", pugi::format_raw);
      model.setPart("xl/workbook.xml", out.str());
    }
    // The pivot sheet is streamed from the rendered file while the package is written, so that
    // file must not be removed earlier. The output name is taken over only after the partial file
    // has been written in full.
    model.write(partial);
    replaceWithFinished(partial, output);
  } catch (const KalvixError& e) {
    std::filesystem::remove(partial, ec);
    std::filesystem::remove(rendered, ec);
    if (isStop(e)) throw;
    return fail(describe(e));
  }
  std::filesystem::remove(rendered, ec);
  result.produced = true;
  result.rows = static_cast<std::int64_t>(lines.size());
  result.workbook = output;
  // Opening needs the final file name, and the log is copied afterwards so that it includes what
  // the opening adds.
  result.opened = openReport(output, options, log);
  result.log = log.lines();
  return result;
}

}  // namespace kalvix
