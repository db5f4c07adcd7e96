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
constexpr std::uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;

void put16(std::string& b, std::uint32_t v) {
  b.push_back(static_cast<char>(v & 0xFF));
  b.push_back(static_cast<char>((v >> 8) & 0xFF));
}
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
  pending_.reserve(kChunk);
  output_.resize(kChunk + 1024);
}

ZipWriter::~ZipWriter() {
  if (open_) deflateEnd(stream_.get());
  if (file_) std::fclose(file_);
}

void ZipWriter::fail(const std::string& what) {
  if (open_) {
    deflateEnd(stream_.get());
    open_ = false;
  }
  throw KalvixError(ErrorKind::Io, "Não foi possível gravar a planilha " + path_.string() + ": " + what,
                    {path_.string()}, "Verifique o espaço livre no disco.");
}

void ZipWriter::out(const void* data, std::size_t size) {
  if (size == 0) return;
  if (std::fwrite(data, 1, size, file_) != size) fail(std::strerror(errno));
  position_ += size;
}

void ZipWriter::begin(const std::string& name) {
  if (open_) end();
  Entry entry;
  entry.name = name;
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
  put16(header, static_cast<std::uint32_t>(name.size()));
  put16(header, 0);
  header.append(name);
  out(header.data(), header.size());
  *stream_ = z_stream_s{};
  if (deflateInit2(stream_.get(), level_, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    fail("falha ao iniciar a compressão");
  entries_.push_back(std::move(entry));
  open_ = true;
}

void ZipWriter::deflateBytes(const unsigned char* data, std::size_t size, bool finish) {
  Entry& entry = entries_.back();
  entry.crc = static_cast<std::uint32_t>(crc32_z(entry.crc, data, size));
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
    if (finish ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) break;
  }
  if (entry.size > kZip32Limit || entry.compressed > kZip32Limit)
    fail("a parte " + entry.name + " passa de 4 GiB");
}

void ZipWriter::drain(std::string_view more) {
  if (!pending_.empty()) {
    deflateBytes(reinterpret_cast<const unsigned char*>(pending_.data()), pending_.size(), false);
    pending_.clear();
  }
  if (more.size() >= kChunk)
    deflateBytes(reinterpret_cast<const unsigned char*>(more.data()), more.size(), false);
  else
    pending_.append(more);
}

void ZipWriter::end() {
  if (!open_) return;
  deflateBytes(reinterpret_cast<const unsigned char*>(pending_.data()), pending_.size(), true);
  pending_.clear();
  deflateEnd(stream_.get());
  open_ = false;
  const Entry& entry = entries_.back();
  std::string descriptor;
  put32(descriptor, 0x08074b50);
  put32(descriptor, entry.crc);
  put32(descriptor, entry.compressed);
  put32(descriptor, entry.size);
  out(descriptor.data(), descriptor.size());
}

void ZipWriter::finish() {
  end();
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
  file_ = nullptr;
  if (std::fclose(file) != 0) fail(std::strerror(errno));
}

}  // namespace kalvix
