#include "core/import/sped/LayoutCorrection.h"

#include "core/db/Session.h"

namespace kalvix::sped {

void LayoutCorrection::rebuild(Session& session, std::string_view word) {
  records_.clear();
  byName_.clear();
  ++generation_;
  for (const auto& name : session.tableNames()) {
    if (name.find(word) == std::string::npos) continue;
    // Tables past the last record get no padding, as if they had no record.
    if (records_.size() >= kRecords) break;
    CorrectionRecord record;
    record.tbl = name;
    record.columns = static_cast<int>(session.columnNames(name).size());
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

}  // namespace kalvix::sped
