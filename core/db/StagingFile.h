#pragma once
// Writing staging files: one "|"-separated line per table row, CR LF,
// WIN1252 bytes as given. Buffered; the file is created (emptied) on open.
// A load may follow the file while it is written (follow()): every flush
// then reaches the disk at once and says how many whole lines it holds.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace kalvix {

class StagingGrowth;

class StagingFile {
 public:
  explicit StagingFile(std::filesystem::path path);
  ~StagingFile();
  StagingFile(const StagingFile&) = delete;
  StagingFile& operator=(const StagingFile&) = delete;

  // Appends the line (without line end) and CR LF. Returns false when the
  // file could not be written.
  bool append(std::string_view line);
  // Flushes and closes; returns false when a write failed at any point.
  // A follower learns the final count, and whether it is complete.
  bool close();

  // From now on `growth` learns the whole lines on disk after every flush
  // (what is buffered now is flushed first) and the final count at close.
  void follow(std::shared_ptr<StagingGrowth> growth);

  const std::filesystem::path& path() const { return path_; }
  std::uint64_t lines() const { return lines_; }
  bool ok() const { return file_ != nullptr && !failed_; }
  // Why the file could not be written, in words for the user: a full disk
  // names the disk.
  std::string failureText() const;

 private:
  bool flush();

  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  std::uint64_t lines_ = 0;
  bool failed_ = false;
  int error_ = 0;  // errno of the first failure
  std::shared_ptr<StagingGrowth> growth_;
};

}  // namespace kalvix
