#pragma once
// The staging files of one import: one slot per register in the order the
// registers were admitted, never more than the layout's capacity. A slot's
// file is created on its first row, so registers that never appear leave no
// file behind.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/db/StagingFile.h"

namespace kalvix {
class StagingGrowth;
}

namespace kalvix::sped {

struct StagingFailure {
  std::string table;    // "EFD_C100"
  std::string message;  // what went wrong, with the file's path
};

class StagingSet {
 public:
  using NeverStaged = bool (*)(std::string_view code);

  StagingSet(std::filesystem::path folder, std::string prefix, std::string extension,
             std::size_t capacity, NeverStaged neverStaged);
  ~StagingSet();

  // The codes of the register tables the database holds (case does not matter).
  void setRegisterList(const std::vector<std::string>& codes);
  // The initial registers take the first slots.
  void create(const std::vector<std::string_view>& initial);

  // Slot of an upper-case code already admitted, or -1.
  int slotOf(std::string_view code) const;

  // Admits a register met in a file that is not staged yet: a slot when it
  // has a table and there is room; otherwise -1, and a code that is not a
  // block or file closing is listed once among the missing registers.
  int admit(std::string_view code);

  // Appends one row to the slot's file. Returns false when it could not be
  // written (the failure is kept and reported by close()).
  bool append(int slot, std::string_view row);
  // The same, with the line of the user's file the row comes from as one
  // more, last field (the loader reports errors at that line and does not
  // load it; see LoadOptions::lastFieldIsSourceLine).
  bool append(int slot, std::string_view row, std::int64_t sourceLine);

  // Lines appended to the slot's file so far, and where the file is.
  std::uint64_t lines(int slot) const;
  std::filesystem::path path(int slot) const;
  // A load follows the slot's file (created by its first row) while it is
  // written: `growth` learns its whole lines after every flush and its end.
  void follow(int slot, std::shared_ptr<StagingGrowth> growth);

  // Closes every file and deletes those left empty; a file that could not be
  // written in full is deleted too, so no partial table is ever loaded, and
  // is returned as a failure.
  std::vector<StagingFailure> close();

  const std::vector<std::string>& missing() const { return missing_; }
  const std::vector<std::string>& codes() const { return codes_; }
  std::size_t size() const { return codes_.size(); }

 private:
  struct Slot {
    std::unique_ptr<StagingFile> file;
    bool failed = false;
  };
  int addSlot(std::string_view code);
  std::filesystem::path pathOf(std::string_view code) const;

  std::filesystem::path folder_;
  std::string prefix_;
  std::string extension_;
  std::size_t capacity_;
  NeverStaged neverStaged_;
  std::unordered_set<std::string> registerList_;
  std::vector<std::string> codes_;
  std::vector<Slot> slots_;
  std::vector<std::string> missing_;
  std::unordered_set<std::string> missingSet_;
  std::string scratch_;
};

}  // namespace kalvix::sped
