#pragma once
// Padding of lines written under an older, shorter layout: per table, the
// column count the database reports and the run of '|' that the first line
// of the register in the current file turned out to need.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kalvix {
class Session;
}

namespace kalvix::sped {

struct CorrectionRecord {
  std::string tbl;    // table name as the database gives it
  int columns = 0;    // qtdDelimeter
  bool ok = false;    // filler worked out for the current file
  std::string filler; // addDelimeter
  // Per column, in order: whether it holds a number. Only there does the
  // file's decimal comma become the loader's full stop.
  std::vector<bool> numeric;
};

struct Correction {
  std::string_view filler;
  bool tooLong = false;  // the deciding line had more fields than the table
};

class LayoutCorrection {
 public:
  static constexpr std::size_t kRecords = 501;

  // Reads every table whose name contains `word`, its column count and which
  // columns are numeric. The caller holds the session's import lock. Each call starts a new
  // generation: records found before it must be looked up again.
  void rebuild(Session& session, std::string_view word);

  // The record of the table named exactly so, or nullptr.
  CorrectionRecord* find(std::string_view table);
  unsigned generation() const { return generation_; }

  // The filler for a line of `record` (nullptr: no padding). `bars` is the
  // number of '|' of the line with its key values but without the batch
  // number; only the first line after a rebuild decides.
  static Correction correct(CorrectionRecord* record, std::size_t bars);

  // Turns the decimal comma into a full stop in the numeric columns of a
  // staging row ("7|345|C101|..."; column 0 is the batch number) and leaves
  // every other comma as written.
  static void convertDecimalCommas(const CorrectionRecord& record, std::string& row);

 private:
  std::vector<CorrectionRecord> records_;
  std::unordered_map<std::string, std::size_t> byName_;
  unsigned generation_ = 0;
};

}  // namespace kalvix::sped
