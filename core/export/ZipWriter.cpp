/*
 * Turns begin, write and end calls into jobs that one worker thread runs in order, producing the
 * bytes of a zip archive. The caller's side fills pending_ and passes it on through hand(); run()
 * on the worker owns the zlib stream, the file, position_ and entries_. mutex_ guards the queue,
 * closed_ and error_, and changed_ signals in both directions. A failure on the worker is stored
 * in error_ and thrown to the caller by a later hand() or by finish(), which must come last
 * because it writes the directory.
 */
#include "core/export/ZipWriter.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "core/common/Error.h"

namespace kalvix {
namespace {

constexpr std::uint64_t kZip32Limit = std::numeric_limits<std::uint32_t>::max();
// 1980-01-01 00:00, the earliest time a zip entry can carry; the workbook
// parts need no real time.
constexpr std::uint16_t kDosTime = 0;
// Year since 1980 from bit 9, month from bit 5, day in the low bits: 0, 1 and 1 give 33.
constexpr std::uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;

void put16(std::string& b, std::uint32_t v) {
  b.push_back(static_cast<char>(v & 0xFF));
  b.push_back(static_cast<char>((v >> 8) & 0xFF));
}
// Low byte first, and anything above 32 bits is dropped, so sizes and offsets rely on the limit
// checks in deflateBytes() and directory().
void put32(std::string& b, std::uint64_t v) {
  put16(b, static_cast<std::uint32_t>(v & 0xFFFF));
  put16(b, static_cast<std::uint32_t>((v >> 16) & 0xFFFF));
}

}  // namespace

ZipWriter::ZipWriter(std::filesystem::path path, int level)
    : path_(std::move(path)), stream_(std::make_unique<z_stream_s>()), level_(level) {
  file_ = std::fopen(path_.c_str(), "wb");
  if (!file_)
    throw KalvixError(ErrorKind::Io,
                      "Não foi possível criar a planilha " + path_.string() + ": " + std::strerror(errno),
                      {path_.string()}, "Verifique se a pasta existe e se há permissão de gravação nela.");
  pending_.reserve(kChunk + 4096);
  output_.resize(kChunk + 1024);
  // Started last, because work() uses the file and the output buffer prepared above.
  worker_ = std::thread([this] { work(); });
}

ZipWriter::~ZipWriter() {
  // The worker must be joined before the stream and the file it uses are released.
  stopWorker();
  if (zlibOpen_) deflateEnd(stream_.get());
  if (file_) std::fclose(file_);
}

void ZipWriter::stopWorker() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // closed_ ends work() only once the queue is empty, so jobs already handed over are still run.
    closed_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

void ZipWriter::hand(Job::Kind kind, std::string bytes) {
  if (kind == Job::Data) {
    // The swap moves the full buffer into the job without copying it and leaves pending_ ready for
    // the next chunk.
    bytes.swap(pending_);
    pending_.clear();
    pending_.reserve(kChunk + 4096);
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // Blocks the caller while kQueued jobs wait, which bounds memory when the disk is slower than
  // the rows. A failed worker takes no more jobs, so error_ must end the wait too.
  changed_.wait(lock, [&] { return queue_.size() < kQueued || error_; });
  if (error_) {
    // error_ stays set, so each later call fails with the same exception.
    const auto error = error_;
    lock.unlock();
    std::rethrow_exception(error);
  }
  queue_.push_back(Job{kind, std::move(bytes)});
  lock.unlock();
  changed_.notify_all();
}

void ZipWriter::work() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return !queue_.empty() || closed_; });
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
    }
    // A slot is free as soon as the job is taken, so a caller waiting in hand() can go on while
    // this job runs.
    changed_.notify_all();
    bool failed = false;
    try {
      run(job);
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      // An exception leaving the thread function would terminate the program, so it is kept for
      // the caller. Jobs still queued are dropped, since the archive can no longer be completed.
      error_ = std::current_exception();
      queue_.clear();
      failed = true;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      busy_ = false;
    }
    changed_.notify_all();
    if (failed) return;
  }
}

void ZipWriter::fail(const std::string& what) {
  throw KalvixError(ErrorKind::Io, "Não foi possível gravar a planilha " + path_.string() + ": " + what,
                    {path_.string()}, "Verifique o espaço livre no disco.");
}

void ZipWriter::out(const void* data, std::size_t size) {
  if (size == 0) return;
  if (std::fwrite(data, 1, size, file_) != size) fail(std::strerror(errno));
  // position_ counts the bytes written so far and supplies the entry and directory offsets, so all
  // output has to pass through here.
  position_ += size;
}

void ZipWriter::begin(const std::string& name) {
  if (open_) end();
  open_ = true;
  hand(Job::Begin, name);
}

void ZipWriter::end() {
  if (!open_) return;
  // Sends what is left below a full chunk; End must follow it, since that job closes the deflate
  // stream.
  hand(Job::Data);
  hand(Job::End);
  open_ = false;
}

void ZipWriter::finish() {
  end();
  hand(Job::Finish);
  stopWorker();
  // Errors of the last jobs surface only here, as no hand() follows them. The worker has been
  // joined, so error_ is read without the lock.
  if (error_) std::rethrow_exception(error_);
}

void ZipWriter::run(Job& job) {
  switch (job.kind) {
    case Job::Begin: {
      Entry entry;
      entry.name = job.bytes;
      entry.offset = position_;
      entry.crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
      std::string header;
      put32(header, 0x04034b50);
      put16(header, 20);      // version needed
      put16(header, 0x0808);  // sizes in the data descriptor; UTF-8 names
      put16(header, 8);       // deflate
      put16(header, kDosTime);
      put16(header, kDosDate);
      put32(header, 0);  // crc, sizes: in the descriptor
      put32(header, 0);
      put32(header, 0);
      put16(header, static_cast<std::uint32_t>(entry.name.size()));
      put16(header, 0);
      header.append(entry.name);
      out(header.data(), header.size());
      *stream_ = z_stream_s{};
      // Negative window bits select raw deflate, without the zlib header and trailer, which is
      // what a zip entry holds.
      if (deflateInit2(stream_.get(), level_, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        fail("falha ao iniciar a compressão");
      zlibOpen_ = true;
      entries_.push_back(std::move(entry));
      break;
    }
    case Job::Data:
      deflateBytes(reinterpret_cast<const unsigned char*>(job.bytes.data()), job.bytes.size(), false);
      break;
    case Job::End: {
      // Flushes what zlib still buffers; the compressed size is final only after this, so the
      // descriptor comes next.
      deflateBytes(nullptr, 0, true);
      deflateEnd(stream_.get());
      zlibOpen_ = false;
      const Entry& entry = entries_.back();
      std::string descriptor;
      put32(descriptor, 0x08074b50);
      put32(descriptor, entry.crc);
      put32(descriptor, entry.compressed);
      put32(descriptor, entry.size);
      out(descriptor.data(), descriptor.size());
      break;
    }
    case Job::Finish:
      directory();
      break;
  }
}

void ZipWriter::deflateBytes(const unsigned char* data, std::size_t size, bool finish) {
  Entry& entry = entries_.back();
  if (size > 0) entry.crc = static_cast<std::uint32_t>(crc32_z(entry.crc, data, size));
  entry.size += size;
  z_stream_s& z = *stream_;
  z.next_in = const_cast<unsigned char*>(data);
  z.avail_in = static_cast<uInt>(size);
  for (;;) {
    z.next_out = output_.data();
    z.avail_out = static_cast<uInt>(output_.size());
    const int rc = deflate(&z, finish ? Z_FINISH : Z_NO_FLUSH);
    if (rc == Z_STREAM_ERROR) fail("falha na compressão");
    const std::size_t produced = output_.size() - z.avail_out;
    out(output_.data(), produced);
    entry.compressed += produced;
    // Without finish, a full output buffer may hide more pending output, so the loop ends only
    // when the input is used up and room remains. With finish, only Z_STREAM_END means that
    // everything is out.
    if (finish ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) break;
  }
  // Checked after each chunk, so an oversized entry stops early instead of getting truncated sizes
  // in its descriptor.
  if (entry.size > kZip32Limit || entry.compressed > kZip32Limit)
    fail("a parte " + entry.name + " passa de 4 GiB");
}

void ZipWriter::directory() {
  const std::uint64_t start = position_;
  std::string directory;
  for (const Entry& entry : entries_) {
    put32(directory, 0x02014b50);
    put16(directory, 20);  // made by
    put16(directory, 20);  // needed
    put16(directory, 0x0808);
    put16(directory, 8);
    put16(directory, kDosTime);
    put16(directory, kDosDate);
    put32(directory, entry.crc);
    put32(directory, entry.compressed);
    put32(directory, entry.size);
    put16(directory, static_cast<std::uint32_t>(entry.name.size()));
    put16(directory, 0);  // extra
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, 0);  // external attributes
    put32(directory, entry.offset);
    directory.append(entry.name);
  }
  // Entry offsets and the directory start lie below this sum, so one check covers them all; the
  // entry count has only 16 bits in the tail.
  if (position_ + directory.size() > kZip32Limit || entries_.size() > 0xFFFF)
    fail("a planilha passa de 4 GiB");
  out(directory.data(), directory.size());
  std::string tail;
  put32(tail, 0x06054b50);
  put16(tail, 0);
  put16(tail, 0);
  put16(tail, static_cast<std::uint32_t>(entries_.size()));
  put16(tail, static_cast<std::uint32_t>(entries_.size()));
  put32(tail, directory.size());
  put32(tail, start);
  put16(tail, 0);
  out(tail.data(), tail.size());
  std::FILE* file = file_;
  // Cleared before closing so that the destructor does not close the file again if fail() throws.
  // fclose() writes out buffered data, so a full disk may show only here.
  file_ = nullptr;
  if (std::fclose(file) != 0) fail(std::strerror(errno));
}

}  // namespace kalvix
