#pragma once
// The fixed-width SINTEGRA records (Convênio ICMS 57/95) that are loaded,
// and the conversion of one record line into its staging line.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kalvix {

// How the characters of a field become its staging value.
enum class SintegraConversion {
  Raw,        // as they are
  Text,       // without trailing spaces
  Cents,      // a number divided by 100, two decimals
  Thousands,  // a number divided by 1000, three decimals
  Number2,    // a number as it is, two decimals
  Whole,      // a number as it is, no decimals
};

struct SintegraField {
  int start;  // 1-based position in the line
  int length;
  SintegraConversion conversion;
  const char* name;  // the column it feeds, for error messages
};

struct SintegraRecord {
  std::string type;         // "50", "60M", ...: what the line begins with
  std::string table;        // SINTEGRA_50, ...
  std::string stagingName;  // "S50.stg", ...
  bool carriesInformant;    // the CNPJ of the last record 10 follows the batch
  std::vector<SintegraField> fields;
};

// Record 10 (the informant): loaded into SINTEGRA_10 as well.
const SintegraRecord& sintegraInformantRecord();
// Records 50 ... 75 in load order.
const std::vector<SintegraRecord>& sintegraDataRecords();

// The record whose type begins `line`, or nullptr for a line that is not
// loaded (11, 55, 60D, 61, 90, ...). Record 10 is not among them.
const SintegraRecord* sintegraRecordOf(std::string_view line);

// The staging line of a record: batch, the informant CNPJ (records 50 and
// 54), the type, then the fields. `line` is WIN1252, the result too. Throws
// KalvixError(Input) naming `file`, `lineNumber` and the column when a
// numeric field does not hold a number or the line ends before it.
std::string sintegraStagingLine(const SintegraRecord& record, std::string_view line,
                                std::int64_t batch, std::string_view informant,
                                const std::string& file, std::int64_t lineNumber);

}  // namespace kalvix
