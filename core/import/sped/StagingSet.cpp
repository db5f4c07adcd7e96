/*
 * Keeps one staging file per register code and hands out slot numbers that stand for those files.
 * A code gets its slot from the initial set or by admission against the register list, so that
 * list has to be set before codes are admitted. Rows then go to a slot, whose file opens on its
 * first row. Closing reports the files that failed and deletes those that are empty or incomplete,
 * leaving only whole files in the folder.
 */
#include "core/import/sped/StagingSet.h"

#include "core/db/SqlText.h"
#include "core/db/StagingGrowth.h"

namespace kalvix::sped {
namespace fs = std::filesystem;

StagingSet::StagingSet(fs::path folder, std::string prefix, std::string extension,
                       std::size_t capacity, NeverStaged neverStaged)
    : folder_(std::move(folder)),
      prefix_(std::move(prefix)),
      extension_(std::move(extension)),
      capacity_(capacity),
      neverStaged_(neverStaged) {}

StagingSet::~StagingSet() { close(); }

void StagingSet::setRegisterList(const std::vector<std::string>& codes) {
  registerList_.clear();
  for (const auto& code : codes) registerList_.insert(toUpperAscii(code));
}

void StagingSet::create(const std::vector<std::string_view>& initial) {
  for (const auto code : initial)
    if (slotOf(code) < 0) addSlot(code);
}

int StagingSet::slotOf(std::string_view code) const {
  const std::string upper = toUpperAscii(code);
  for (std::size_t i = 0; i < codes_.size(); ++i)
    if (codes_[i] == upper) return static_cast<int>(i);
  return -1;
}

// The new slot's number is its index in both codes_ and slots_, so the two must grow together.
// Entries are never removed, which keeps numbers held by callers valid.
int StagingSet::addSlot(std::string_view code) {
  if (codes_.size() >= capacity_) return -1;
  codes_.push_back(toUpperAscii(code));
  slots_.emplace_back();
  return static_cast<int>(codes_.size()) - 1;
}

int StagingSet::admit(std::string_view code) {
  const int existing = slotOf(code);
  if (existing >= 0) return existing;
  const std::string upper = toUpperAscii(code);
  // A register whose table exists but finds the set full is treated like one
  // without a table: writing past the set is never an option.
  if (registerList_.count(upper)) {
    const int slot = addSlot(upper);
    if (slot >= 0) return slot;
  }
  // Codes the layout never stages are refused without being listed as missing; a repeated code is
  // listed once, in the spelling first seen.
  if (missingSet_.count(upper) || neverStaged_(upper)) return -1;
  missingSet_.insert(upper);
  missing_.push_back(std::string(code));
  return -1;
}

fs::path StagingSet::pathOf(std::string_view code) const {
  return folder_ / (prefix_ + std::string(code) + extension_);
}

bool StagingSet::append(int slot, std::string_view row) {
  if (slot < 0 || static_cast<std::size_t>(slot) >= slots_.size()) return false;
  Slot& s = slots_[static_cast<std::size_t>(slot)];
  // A failure sticks: later rows for the slot are dropped, and close() reports it even if the
  // caller ignores this result.
  if (s.failed) return false;
  // Opened only now, so a register that never occurs leaves no file.
  if (!s.file) {
    s.file = std::make_unique<StagingFile>(pathOf(codes_[static_cast<std::size_t>(slot)]));
    if (!s.file->ok()) {
      s.failed = true;
      return false;
    }
  }
  if (!s.file->append(row)) s.failed = true;
  return !s.failed;
}

bool StagingSet::append(int slot, std::string_view row, std::int64_t sourceLine) {
  scratch_.assign(row);
  // The row's own closing '|' (or one added) separates the line number.
  if (scratch_.empty() || scratch_.back() != '|') scratch_ += '|';
  scratch_ += std::to_string(sourceLine);
  return append(slot, scratch_);
}

std::uint64_t StagingSet::lines(int slot) const {
  if (slot < 0 || static_cast<std::size_t>(slot) >= slots_.size()) return 0;
  const Slot& s = slots_[static_cast<std::size_t>(slot)];
  return s.file ? s.file->lines() : 0;
}

fs::path StagingSet::path(int slot) const { return pathOf(codes_.at(static_cast<std::size_t>(slot))); }

void StagingSet::follow(int slot, std::shared_ptr<StagingGrowth> growth) {
  Slot& s = slots_.at(static_cast<std::size_t>(slot));
  if (s.file)
    s.file->follow(std::move(growth));
  else
    growth->finish(0, false);  // nothing written: there is nothing to load
}

std::vector<StagingFailure> StagingSet::close() {
  std::vector<StagingFailure> failures;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    Slot& s = slots_[i];
    if (!s.file) continue;
    const bool closed = s.file->close();
    // Path, failure text and line count are taken before reset() destroys the file object. The
    // reset also makes a second close(), such as the destructor's, skip this slot.
    const fs::path path = s.file->path();
    const std::string failureText = s.file->failureText();
    const bool empty = s.file->lines() == 0;
    s.file.reset();
    if (!closed || s.failed) {
      failures.push_back({prefix_ + codes_[i], failureText});
    }
    if (empty || !closed || s.failed) {
      std::error_code ec;
      fs::remove(path, ec);
    }
    s.failed = false;
  }
  return failures;
}

}  // namespace kalvix::sped
