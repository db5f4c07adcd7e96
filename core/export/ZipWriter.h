#pragma once
// A zip archive written front to back: each entry is deflated as it is
// written (zlib, raw deflate at a fast level) and its sizes follow it in a
// data descriptor, so nothing of an entry is held in memory and the file
// is never rewound. The central directory is written by finish().
//
// Compression and disk writes run on a thread of their own, fed with
// chunks through a short queue, so that the caller (fetching rows and
// building XML) and the deflate overlap; at most a few chunks wait.
//
// Entries and the archive are limited to 4 GiB (no zip64): past that the
// writer refuses with a clear error instead of writing a broken archive.

#include <cstdint>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct z_stream_s;

namespace kalvix {

class ZipWriter {
 public:
  // Opens `path` for writing; throws KalvixError(Io) when it cannot.
  // `level`: zlib level, 1 (fastest) to 9.
  explicit ZipWriter(std::filesystem::path path, int level = 1);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Starts an entry; the previous one, if open, is closed first.
  void begin(const std::string& name);
  void write(std::string_view bytes) {
    pending_.append(bytes);
    if (pending_.size() >= kChunk) hand(Job::Data);
  }
  void end();
  // A whole entry at once.
  void add(const std::string& name, std::string_view bytes) {
    begin(name);
    write(bytes);
    end();
  }
  // Writes the central directory and closes the file; throws KalvixError(Io).
  void finish();

  bool inEntry() const { return open_; }

 private:
  static constexpr std::size_t kChunk = 1 << 18;
  struct Entry {
    std::string name;
    std::uint32_t crc = 0;
    std::uint64_t compressed = 0, size = 0, offset = 0;
  };
  struct Job {
    enum Kind { Begin, Data, End, Finish } kind;
    std::string bytes;  // the name for Begin, the data for Data
  };
  void hand(Job::Kind kind, std::string bytes = {});
  void work();
  void run(Job& job);
  void deflateBytes(const unsigned char* data, std::size_t size, bool finish);
  void out(const void* data, std::size_t size);
  void directory();
  [[noreturn]] void fail(const std::string& what);
  void stopWorker();

  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
  std::unique_ptr<z_stream_s> stream_;
  int level_;
  bool open_ = false;
  std::uint64_t position_ = 0;
  std::vector<Entry> entries_;
  std::string pending_;
  std::vector<unsigned char> output_;
  bool zlibOpen_ = false;  // worker side

  static constexpr std::size_t kQueued = 4;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> queue_;
  bool busy_ = false;
  bool closed_ = false;
  std::exception_ptr error_;
  std::thread worker_;
};

}  // namespace kalvix
