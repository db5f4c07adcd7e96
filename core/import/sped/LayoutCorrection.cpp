#include "core/import/sped/LayoutCorrection.h"

#include <cstring>
#include <unordered_map>

#include "core/db/Session.h"
#include "core/db/SqlText.h"

namespace kalvix::sped {
namespace {

// rdb$fields.rdb$field_type of SMALLINT, INTEGER, FLOAT, BIGINT (and
// NUMERIC(18, d)) and DOUBLE PRECISION.
bool isNumericType(const std::string& type) {
  return type == "7" || type == "8" || type == "10" || type == "16" || type == "27";
}

}  // namespace

void LayoutCorrection::rebuild(Session& session, std::string_view word) {
  records_.clear();
  byName_.clear();
  ++generation_;
  // One statement for the columns of every table of the layout instead of
  // one per table.
  std::unordered_map<std::string, std::vector<bool>> columns;
  const auto result = session.query(
      "select trim(rf.rdb$relation_name), f.rdb$field_type from rdb$relation_fields rf "
      "join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
      "where rf.rdb$relation_name containing " + quoteLiteral(std::string(word)) +
      " order by rf.rdb$relation_name, rf.rdb$field_position");
  for (const auto& row : result.rows) {
    if (row.size() < 2 || !row[0]) continue;
    columns[*row[0]].push_back(row[1] && isNumericType(*row[1]));
  }
  for (const auto& name : session.tableNames()) {
    if (name.find(word) == std::string::npos) continue;
    // Tables past the last record get no padding, as if they had no record.
    if (records_.size() >= kRecords) break;
    CorrectionRecord record;
    record.tbl = name;
    if (const auto it = columns.find(name); it != columns.end()) record.numeric = it->second;
    record.columns = static_cast<int>(record.numeric.size());
    byName_.emplace(name, records_.size());
    records_.push_back(std::move(record));
  }
}

CorrectionRecord* LayoutCorrection::find(std::string_view table) {
  const auto it = byName_.find(std::string(table));
  return it == byName_.end() ? nullptr : &records_[it->second];
}

Correction LayoutCorrection::correct(CorrectionRecord* record, std::size_t bars) {
  if (!record) return {};
  if (record->ok) return {record->filler, false};
  record->ok = true;
  const auto columns = static_cast<std::size_t>(record->columns);
  record->filler = bars < columns ? std::string(columns - bars, '|') : std::string();
  return {record->filler, bars > columns};
}

void LayoutCorrection::convertDecimalCommas(const CorrectionRecord& record, std::string& row) {
  char* p = row.data();
  const std::size_t size = row.size();
  // Most rows carry no comma at all.
  if (!std::memchr(p, ',', size)) return;
  std::size_t column = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (p[i] == '|') {
      ++column;
    } else if (p[i] == ',' && column < record.numeric.size() && record.numeric[column]) {
      p[i] = '.';
    }
  }
}

}  // namespace kalvix::sped
