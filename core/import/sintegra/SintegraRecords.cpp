/*
 * Describes the SINTEGRA records as tables of fixed positions and uses those tables to turn one
 * line of the file into one staging line. A line is first matched by its leading type characters
 * to a record, whose field list then says which characters to cut out, how to convert them and in
 * what order to write them. The record 10 table is kept apart from the others, so the search by
 * type does not find it. The tables are built on first use and never change afterwards, so
 * references and pointers to them stay valid while the program runs.
 */
#include "core/import/sintegra/SintegraRecords.h"

#include <algorithm>

#include "core/common/Encoding.h"
#include "core/common/Error.h"
#include "core/import/sintegra/DecimalText.h"

namespace kalvix {
namespace {

using C = SintegraConversion;

// Only the space character is removed, and only at the end: leading spaces and tabs stay. The
// result is a view into the same characters, so it must not outlive them; a field of nothing but
// spaces becomes an empty view.
std::string_view rightTrimmed(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Splits the conversions into two paths of sintegraStagingLine: these four need a complete field
// that parses as a number, while Raw and Text are written as characters, even when cut short. A
// new numeric conversion has to be added here and in the switch there; left out here, its field
// would be staged as unchecked text.
bool numeric(C conversion) {
  return conversion == C::Cents || conversion == C::Thousands || conversion == C::Number2 ||
         conversion == C::Whole;
}

}  // namespace

// The first field starts at 3 because the type takes positions 1 and 2. All fields here are Raw or
// Text, so a short record 10 line gives shorter or empty columns instead of an error.
const SintegraRecord& sintegraInformantRecord() {
  static const SintegraRecord record{"10",
                                     "SINTEGRA_10",
                                     "S10.stg",
                                     false,
                                     {{3, 14, C::Raw, "CNPJ"},
                                      {17, 14, C::Text, "IE"},
                                      {31, 35, C::Text, "NOME_CONTRIB"},
                                      {66, 30, C::Text, "MUNICIPIO"},
                                      {96, 2, C::Text, "UF"},
                                      {98, 10, C::Text, "FAX"},
                                      {108, 8, C::Text, "DT_INICIAL"},
                                      {116, 8, C::Text, "DT_FINAL"},
                                      {124, 1, C::Text, "COD_CONVENIO"},
                                      {125, 1, C::Text, "COD_NATUREZA"},
                                      {126, 1, C::Text, "COD_FINALIDADE"}}};
  return record;
}

// Within each record a field starts where the one before it ends: in record 50, CNPJ covers 3 to
// 16 and IE starts at 17. The 60A, 60M and 60R fields start at 4 because their type has three
// characters. Apart from record 71, whose last field ends at 114, the fields run up to position
// 126. The order of the fields is also the order of the staging columns, so moving an entry moves
// its column.
const std::vector<SintegraRecord>& sintegraDataRecords() {
  static const std::vector<SintegraRecord> records = {
      {"50",
       "SINTEGRA_50",
       "S50.stg",
       true,
       {{3, 14, C::Raw, "CNPJ"},
        {17, 14, C::Text, "IE"},
        {31, 8, C::Text, "DT_EMISSAO"},
        {39, 2, C::Text, "UF"},
        {41, 2, C::Text, "MODELO"},
        {43, 3, C::Text, "SERIE"},
        {46, 6, C::Text, "NUMERO"},
        {52, 4, C::Text, "CFOP"},
        {56, 1, C::Text, "EMITENTE"},
        {57, 13, C::Cents, "VL_TOTAL"},
        {70, 13, C::Cents, "VL_BC_ICMS"},
        {83, 13, C::Cents, "VL_ICMS"},
        {96, 13, C::Cents, "VL_ISENTA"},
        {109, 13, C::Cents, "VL_OUTRAS"},
        {122, 4, C::Cents, "ALIQ_ICMS"},
        {126, 1, C::Text, "SITUACAO"}}},
      {"51",
       "SINTEGRA_51",
       "S51.stg",
       false,
       {{3, 14, C::Raw, "CNPJ"},
        {17, 14, C::Text, "IE"},
        {31, 8, C::Text, "DT_EMISSAO"},
        {39, 2, C::Text, "UF"},
        {41, 3, C::Text, "SERIE"},
        {44, 6, C::Text, "NUMERO"},
        {50, 4, C::Text, "CFOP"},
        {54, 13, C::Cents, "VL_TOTAL"},
        {67, 13, C::Cents, "VL_IPI"},
        {80, 13, C::Cents, "VL_ISENTA_IPI"},
        {93, 13, C::Cents, "VL_OUTRAS_IPI"},
        {106, 20, C::Text, "BRANCOS"},
        {126, 1, C::Text, "SITUACAO"}}},
      {"53",
       "SINTEGRA_53",
       "S53.stg",
       false,
       {{3, 14, C::Raw, "CNPJ"},
        {17, 14, C::Text, "IE"},
        {31, 8, C::Text, "DT_EMISSAO"},
        {39, 2, C::Text, "UF"},
        {41, 2, C::Text, "MODELO"},
        {43, 3, C::Text, "SERIE"},
        {46, 6, C::Text, "NUMERO"},
        {52, 4, C::Text, "CFOP"},
        {56, 1, C::Text, "EMITENTE"},
        {57, 13, C::Cents, "VL_BC_ST"},
        {70, 13, C::Cents, "VL_ICMS_RETIDO"},
        {83, 13, C::Cents, "VL_DESP_ACESS"},
        {96, 1, C::Text, "SITUACAO"},
        {97, 1, C::Text, "COD_ANTECIPACAO"},
        {98, 29, C::Text, "BRANCOS"}}},
      {"54",
       "SINTEGRA_54",
       "S54.stg",
       true,
       {{3, 14, C::Raw, "CNPJ"},
        {17, 2, C::Text, "MODELO"},
        {19, 3, C::Text, "SERIE"},
        {22, 6, C::Text, "NUMERO"},
        {28, 4, C::Text, "CFOP"},
        {32, 3, C::Text, "CST"},
        {35, 3, C::Number2, "NUM_ITEM"},
        {38, 14, C::Text, "COD_PRODUTO"},
        {52, 11, C::Thousands, "QUANTIDADE"},
        {63, 12, C::Cents, "VL_PRODUTO"},
        {75, 12, C::Cents, "VL_DESCONTO"},
        {87, 12, C::Cents, "VL_BC_ICMS"},
        {99, 12, C::Cents, "VL_BC_ST"},
        {111, 12, C::Cents, "VL_IPI"},
        {123, 4, C::Cents, "ALIQ_ICMS"}}},
      {"60A",
       "SINTEGRA_60A",
       "S60A.stg",
       false,
       {{4, 8, C::Raw, "DT_EMISSAO"},
        {12, 20, C::Text, "NUM_SERIE"},
        {32, 4, C::Text, "SIT_TRIB"},
        {36, 12, C::Cents, "VL_ACUMULADO"},
        {48, 79, C::Text, "BRANCOS"}}},
      {"60M",
       "SINTEGRA_60M",
       "S60M.stg",
       false,
       {{4, 8, C::Raw, "DT_EMISSAO"},
        {12, 20, C::Text, "NUM_SERIE"},
        {32, 3, C::Whole, "NUM_ORDEM"},
        {35, 2, C::Text, "MODELO"},
        {37, 6, C::Whole, "NUM_COO_INI"},
        {43, 6, C::Whole, "NUM_COO_FIN"},
        {49, 6, C::Whole, "NUM_CRZ"},
        {55, 3, C::Whole, "NUM_CRO"},
        {58, 16, C::Cents, "VL_VENDA_BRUTA"},
        {74, 16, C::Cents, "VL_GT"},
        {90, 37, C::Text, "BRANCOS"}}},
      {"60R",
       "SINTEGRA_60R",
       "S60r.stg",
       false,
       {{4, 6, C::Raw, "MES_ANO"},
        {10, 14, C::Text, "COD_PRODUTO"},
        {24, 13, C::Thousands, "QUANTIDADE"},
        {37, 16, C::Cents, "VL_PRODUTO"},
        {53, 16, C::Cents, "VL_BC_ICMS"},
        {69, 4, C::Text, "SIT_TRIB"},
        {73, 54, C::Text, "BRANCOS"}}},
      {"70",
       "SINTEGRA_70",
       "S70.stg",
       false,
       {{3, 14, C::Raw, "CNPJ"},
        {17, 14, C::Text, "IE"},
        {31, 8, C::Text, "DT_EMISSAO"},
        {39, 2, C::Text, "UF"},
        {41, 2, C::Text, "MODELO"},
        {43, 1, C::Text, "SERIE"},
        {44, 2, C::Text, "SUBSERIE"},
        {46, 6, C::Text, "NUMERO"},
        {52, 4, C::Text, "CFOP"},
        {56, 13, C::Cents, "VL_TOTAL"},
        {69, 14, C::Cents, "VL_BC_ICMS"},
        {83, 14, C::Cents, "VL_ICMS"},
        {97, 14, C::Cents, "VL_ISENTA"},
        {111, 14, C::Cents, "VL_OUTRAS"},
        {125, 1, C::Text, "MOD_FRETE"},
        {126, 1, C::Text, "SITUACAO"}}},
      {"71",
       "SINTEGRA_71",
       "S71.stg",
       false,
       {{3, 14, C::Raw, "CNPJ_TOMADOR"},
        {17, 14, C::Text, "IE_TOMADOR"},
        {31, 8, C::Text, "DT_EMISSAO"},
        {39, 2, C::Text, "UF_TOMADOR"},
        {41, 2, C::Text, "MODELO"},
        {43, 1, C::Text, "SERIE"},
        {44, 2, C::Text, "SUBSERIE"},
        {46, 6, C::Text, "NUMERO"},
        {52, 2, C::Text, "UF_NF"},
        {54, 14, C::Text, "CNPJ_NF"},
        {68, 14, C::Text, "IE_NF"},
        {82, 8, C::Text, "DT_NF"},
        {90, 2, C::Text, "MODELO_NF"},
        {92, 3, C::Text, "SERIE_NF"},
        {95, 6, C::Text, "NUMERO_NF"},
        {101, 14, C::Cents, "VL_TOTAL_NF"}}},
      {"75",
       "SINTEGRA_75",
       "S75.stg",
       false,
       {{3, 8, C::Raw, "DT_INICIAL"},
        {11, 8, C::Text, "DT_FINAL"},
        {19, 14, C::Text, "COD_PRODUTO"},
        {33, 8, C::Text, "NCM"},
        {41, 53, C::Text, "DESCRICAO"},
        {94, 6, C::Text, "UNIDADE"},
        {100, 5, C::Cents, "ALIQ_IPI"},
        {105, 4, C::Cents, "ALIQ_ICMS"},
        {109, 5, C::Cents, "RED_BC_ICMS"},
        {114, 13, C::Cents, "VL_BC_ST"}}},
  };
  return records;
}

// Compares as many characters as each type has, so "60M" is told from "60A" by the third one. No
// type in the table is the beginning of another, so at most one record can match and the table
// order does not affect the result. A line shorter than the type simply compares unequal, as
// substr from 0 is valid even on an empty line.
const SintegraRecord* sintegraRecordOf(std::string_view line) {
  for (const auto& record : sintegraDataRecords())
    if (line.substr(0, record.type.size()) == record.type) return &record;
  return nullptr;
}

// Builds the line column by column: for batch 7 a record 75 begins "7|75|", while a record 54
// begins "7|", then the informant, then "|54|". Every field adds exactly one bar, even when its
// value is empty, so the number of columns depends only on the record. An exception leaves no
// partial line with the caller.
std::string sintegraStagingLine(const SintegraRecord& record, std::string_view line,
                                std::int64_t batch, std::string_view informant,
                                const std::string& file, std::int64_t lineNumber) {
  std::string out = std::to_string(batch);
  if (record.carriesInformant) {
    out += '|';
    out += informant;
  }
  out += '|';
  out += record.type;
  for (const auto& field : record.fields) {
    // Positions count from 1 and string offsets from 0: VL_TOTAL of record 50, at 57 with length
    // 13, is cut from offset 56. The comparison with the line size is needed because substr throws
    // when the offset lies beyond the end; such a field becomes empty instead. A record 53 line of
    // 97 characters therefore passes, with BRANCOS empty.
    const std::size_t start = static_cast<std::size_t>(field.start - 1);
    const std::string_view chars = start < line.size()
                                       ? line.substr(start, static_cast<std::size_t>(field.length))
                                       : std::string_view{};
    out += '|';
    if (!numeric(field.conversion)) {
      std::string value(field.conversion == C::Raw ? chars : rightTrimmed(chars));
      // The staging format has no quoting: a bar inside a text would shift
      // every column after it.
      std::replace(value.begin(), value.end(), '|', '[');
      out += value;
      continue;
    }
    const ErrorLocation where{file, lineNumber, field.name};
    // A number cut short could still parse, but with another value: "0000000012345" in cents is
    // 123.45, while its first eleven characters would read as 1.23. Hence the length is checked
    // before the conversion. A record 50 line of 120 characters fails here at VL_OUTRAS, which
    // needs positions 109 to 121.
    if (chars.size() < static_cast<std::size_t>(field.length))
      throw KalvixError(ErrorKind::Input,
                        "Linha do registro " + record.type + " curta demais: o campo " +
                            field.name + " (posições " + std::to_string(field.start) + " a " +
                            std::to_string(field.start + field.length - 1) + ") não está completo.",
                        where, "Cada registro do arquivo Sintegra tem 126 caracteres.");
    std::optional<std::string> value;
    // The first number is how many of the last digits are decimals, the second how many decimals
    // are written. As Cents, "0000000012345" is 123.45; as Thousands, "00000001500" is 1.500; as
    // Number2, "003" is 3.00. Raw and Text have already left the loop, so only Whole reaches the
    // default.
    switch (field.conversion) {
      case C::Cents:
        value = scaledDecimal(chars, 2, 2);
        break;
      case C::Thousands:
        value = scaledDecimal(chars, 3, 3);
        break;
      case C::Number2:
        value = scaledDecimal(chars, 0, 2);
        break;
      default:
        value = scaledDecimal(chars, 0, 0);
        break;
    }
    // An empty result means the characters are not a number. They are converted to UTF-8 for the
    // message only; the staging line itself stays in WIN1252.
    if (!value)
      throw KalvixError(ErrorKind::Input,
                        "'" + win1252ToUtf8(chars) + "' não é um número válido (registro " +
                            record.type + ", campo " + field.name + ").",
                        where, "Corrija o arquivo Sintegra e importe-o novamente.");
    out += *value;
  }
  return out;
}

}  // namespace kalvix
