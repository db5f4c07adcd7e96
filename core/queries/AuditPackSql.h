#pragma once
// A catalogue statement restricted to the batches of a case: every
// reference to a register table of a filtered layout (in a FROM or JOIN
// list) becomes a derived table of that table's rows of the given batches,
// under the alias the statement gave it (or the table's own name), so the
// rest of the statement reads as before:
//
//   FROM EFD_C100 C JOIN EFD_C170 I ON ...
//   FROM (SELECT * FROM EFD_C100 WHERE LOTE_IMPORT + 0 IN (3, 4)) C
//        JOIN (SELECT * FROM EFD_C170 WHERE LOTE_IMPORT + 0 IN (3, 4)) I ON ...
//
// Every row of a register table carries the batch of the file it came
// from, so this keeps exactly the case's files. The engine merges such
// derived tables into the query (their indexes on the parent keys stay
// usable; the batch index is left out on purpose, see batchCondition). Literals,
// comments and quoted names are left alone; the batch numbers are the only
// text added, and they are integers the database gave.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kalvix {

struct BatchFilter {
  // Register tables that carry LOTE_IMPORT, upper case; only these are
  // restricted.
  std::set<std::string> tables;
  // Table-name prefix ("EFD_", "SINTEGRA_") -> the batches its tables may
  // show; an empty list shows none. Prefixes not listed are not filtered.
  std::map<std::string, std::vector<std::int64_t>> batches;
};

struct RestrictedStatement {
  std::string sql;
  std::set<std::string> restricted;  // tables whose references were replaced
  std::set<std::string> read;        // every table the statement names in a FROM or JOIN list
  // A filtered table named where no table reference can stand (the
  // statement is not a plain query): the result may read it whole.
  bool unsure = false;
};

// The statement with the filter applied. A statement that is not a query
// (does not begin with SELECT or WITH) is returned as it is, unsure.
RestrictedStatement restrictToBatches(const std::string& sql, const BatchFilter& filter);

// "LOTE_IMPORT + 0 IN (1, 2)", runs of consecutive batches as BETWEEN;
// "1 = 0" for none.
std::string batchCondition(const std::vector<std::int64_t>& batches);

}  // namespace kalvix
