/*
 * Collects lines in a memory buffer and writes them out in blocks, remembering the first failure
 * from then on. append() fills the buffer and calls flush() when the next line does not fit;
 * close() flushes the rest and also runs from the destructor. Once follow() has set a follower,
 * flush() and close() report the line count to it.
 */
#include "core/db/StagingFile.h"

#include <cstdio>
#include <cerrno>
#include <cstring>

#include "core/common/DiskSpace.h"
#include "core/db/StagingGrowth.h"

namespace kalvix {
namespace {
constexpr std::size_t kBufferSize = 1 << 20;
}

StagingFile::StagingFile(std::filesystem::path path)
    : path_(std::move(path)), buffer_(new char[kBufferSize]) {
  file_ = std::fopen(path_.c_str(), "wb");
  failed_ = file_ == nullptr;
  if (failed_) error_ = errno;
}

std::string StagingFile::failureText() const {
  if (error_ == ENOSPC || error_ == EDQUOT) return diskFullError(path_, "os arquivos de carga").what();
  return "Não foi possível gravar o arquivo " + path_.string() + (error_ ? std::string(": ") + std::strerror(error_) : "") + ".";
}

StagingFile::~StagingFile() { close(); }

bool StagingFile::flush() {
  if (!file_) return !failed_;
  if (used_ > 0 && std::fwrite(buffer_.get(), 1, used_, file_) != used_) {
    if (!failed_) error_ = errno;
    failed_ = true;
  }
  used_ = 0;
  // The buffer holds whole lines only, so once it reaches the disk every
  // line appended so far is there for a follower to read.
  if (growth_ && !failed_) {
    if (std::fflush(file_) != 0) {
      error_ = errno;
      failed_ = true;
    } else {
      growth_->publish(static_cast<std::int64_t>(lines_));
    }
  }
  return !failed_;
}

void StagingFile::follow(std::shared_ptr<StagingGrowth> growth) {
  growth_ = std::move(growth);
  // A file that never opened, or is already closed, will not flush again: the follower gets its
  // final state here instead of waiting for lines that never come.
  if (file_)
    flush();
  else
    growth_->finish(static_cast<std::int64_t>(lines_), !failed_);
}

bool StagingFile::append(std::string_view line) {
  if (!file_) return false;
  const std::size_t need = line.size() + 2;
  // A line and its CR LF enter the buffer together: with 1,048,570 bytes used, a 10-byte line
  // needs 12, which passes 1,048,576 and forces a flush first.
  if (used_ + need > kBufferSize && !flush()) return false;
  // The flush above has emptied the buffer, so writing an oversized line straight to the file
  // keeps the order.
  if (need > kBufferSize) {
    const bool bad = std::fwrite(line.data(), 1, line.size(), file_) != line.size() ||
                     std::fwrite("\r\n", 1, 2, file_) != 2;
    if (bad && !failed_) error_ = errno;
    failed_ = bad || failed_;
  } else {
    std::memcpy(buffer_.get() + used_, line.data(), line.size());
    used_ += line.size();
    buffer_[used_++] = '\r';
    buffer_[used_++] = '\n';
  }
  ++lines_;
  return !failed_;
}

bool StagingFile::close() {
  if (!file_) return !failed_;
  flush();
  if (!failed_ && std::fflush(file_) != 0) {
    error_ = errno;
    failed_ = true;
  }
  if (std::fclose(file_) != 0) {
    if (!failed_) error_ = errno;
    failed_ = true;
  }
  file_ = nullptr;
  if (growth_) growth_->finish(static_cast<std::int64_t>(lines_), !failed_);
  return !failed_;
}

}  // namespace kalvix
