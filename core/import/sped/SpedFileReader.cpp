/*
 * Turns a file into WIN1252 lines whichever way its bytes are held: mapped, read whole or passing
 * through a sliding window. The constructor picks the source by mode and byte-order mark; after
 * that data(), pos_, end_ and eof_ describe the unread bytes alike for all three. next() cuts a
 * line with nextRaw(), which calls refill() while the line's end is out of sight, and decode()
 * then settles the encoding. Returned views point into the buffer, the mapping or decoded_, so the
 * next call may overwrite them.
 */
#include "core/import/sped/SpedFileReader.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

#include "core/common/Encoding.h"
#include "core/common/Error.h"

namespace kalvix::sped {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kWindow = 4 << 20;
constexpr const char* kReadHint = "Verifique se o arquivo existe e se há permissão de leitura.";

bool startsWith(const std::string& bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && std::string_view(bytes).substr(0, prefix.size()) == prefix;
}

// Joins two bytes to a unit in the given order and pairs surrogates: D83D DE00 gives 0x10000 +
// (0x3D << 10) + 0x200 = 0x1F600. A surrogate without its partner becomes '?', and an odd byte at
// the end is dropped.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size() / 2);
  auto unit = [&](std::size_t i) -> char16_t {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
  };
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char16_t u = unit(i);
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
      const char16_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        appendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    appendUtf8(out, (u >= 0xD800 && u < 0xE000) ? U'?' : static_cast<char32_t>(u));
  }
  return out;
}

}  // namespace

// Goes from LF to LF and counts the lone CRs in between: "a\r\nb\rc\n" has 3 ends, one for the
// pair, one for the CR after b and one for the last LF. With no LF left, lf is null and each
// remaining CR counts.
std::uint64_t countLineEnds(std::string_view text) {
  std::uint64_t ends = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* stop = lf ? lf : end;
    // CRs of CR LF pairs are not ends of their own.
    for (const char* q = p; q < stop; ++q)
      if (*q == '\r' && q + 1 != lf) ++ends;
    if (!lf) break;
    ++ends;
    p = lf + 1;
  }
  return ends;
}

std::string decodeByBom(std::string bytes) {
  if (stripUtf8Bom(bytes)) return utf8ToWin1252(bytes);
  if (startsWith(bytes, "\xFF\xFE"))
    return utf8ToWin1252(utf16ToUtf8(std::string_view(bytes).substr(2), false));
  if (startsWith(bytes, "\xFE\xFF"))
    return utf8ToWin1252(utf16ToUtf8(std::string_view(bytes).substr(2), true));
  return bytes;
}

SpedFileReader::SpedFileReader(fs::path file, ReadMode mode) : path_(std::move(file)) {
  std::error_code ec;
  if (!fs::exists(path_, ec))
    throw KalvixError(ErrorKind::Io, "Arquivo não encontrado.", {path_.string()}, kReadHint);
  if (!fs::is_regular_file(path_, ec))
    throw KalvixError(ErrorKind::Io, "Não foi possível ler o arquivo.", {path_.string()}, kReadHint);
  file_ = std::fopen(path_.c_str(), "rb");
  if (!file_)
    throw KalvixError(ErrorKind::Io, "Não foi possível ler o arquivo.", {path_.string()}, kReadHint);
  sizeBytes_ = fs::file_size(path_, ec);

  // A byte-order mark needs the whole text to decode; such files are rare.
  unsigned char head[3] = {0, 0, 0};
  const std::size_t got = std::fread(head, 1, sizeof head, file_);
  // The probe moved the file position, and readWhole and refill read on from wherever it stands;
  // without this the first bytes would be lost.
  std::rewind(file_);
  const bool bom = (got >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) ||
                   (got >= 2 && ((head[0] == 0xFF && head[1] == 0xFE) ||
                                 (head[0] == 0xFE && head[1] == 0xFF)));
  if (bom) text_ = Text::Win1252;  // already decoded to WIN1252
  // An empty file goes to readWhole, because mmap refuses a length of 0. A file with a mark is
  // read whole even in Stream mode, since decoding replaces the buffer and with it end_.
  if (mode == ReadMode::Whole && !bom && sizeBytes_ > 0) {
    mapWhole();
  } else if (mode == ReadMode::Whole || bom) {
    readWhole();
    if (bom) {
      buffer_ = decodeByBom(std::move(buffer_));
      end_ = buffer_.size();
    }
  } else {
    buffer_.resize(kWindow);
  }
  if (mode == ReadMode::Whole) {
    const char* text = data();
    totalLines_ = countLineEnds(std::string_view(text, end_));
    // Text after the last line end is a line too: "a\nb" has one end but two lines.
    if (end_ > 0 && text[end_ - 1] != '\n' && text[end_ - 1] != '\r') ++totalLines_;
  }
}

// The whole file mapped at once: far cheaper than copying it into fresh
// memory, and the page cache keeps it no matter how large it is.
void SpedFileReader::mapWhole() {
  void* mapped = mmap(nullptr, static_cast<std::size_t>(sizeBytes_), PROT_READ, MAP_PRIVATE | MAP_POPULATE,
                      fileno(file_), 0);
  if (mapped == MAP_FAILED) {
    readWhole();
    return;
  }
  mapped_ = static_cast<const char*>(mapped);
  mappedSize_ = static_cast<std::size_t>(sizeBytes_);
  end_ = mappedSize_;
  // Nothing is left to read, so nextRaw never gets to refill, which would work on the empty
  // buffer_ instead of the mapping.
  eof_ = true;
}

SpedFileReader::~SpedFileReader() {
  if (mapped_) munmap(const_cast<char*>(mapped_), mappedSize_);
  if (file_) std::fclose(file_);
}

void SpedFileReader::readWhole() {
  // One byte more than the size on disk shows whether the file grew since.
  buffer_.resize(static_cast<std::size_t>(sizeBytes_) + 1);
  std::size_t have = 0;
  for (;;) {
    const std::size_t got = std::fread(buffer_.data() + have, 1, buffer_.size() - have, file_);
    have += got;
    // A read that leaves room met the end or an error, and ferror tells which. A file of 100 bytes
    // gets a buffer of 101, so reading 100 ends the loop at once.
    if (got == 0 || have < buffer_.size()) break;
    buffer_.resize(buffer_.size() * 2);
  }
  if (std::ferror(file_))
    throw KalvixError(ErrorKind::Io, "Erro de leitura do arquivo.", {path_.string()}, kReadHint);
  buffer_.resize(have);
  end_ = have;
  eof_ = true;
}

// Moves the unread tail to the front and reads on behind it. The buffer doubles only when that
// tail fills it, which means one line is longer than the window. Both steps move bytes, so no view
// from an earlier nextRaw survives them.
void SpedFileReader::refill() {
  if (pos_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
  const std::size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_);
  end_ += got;
  if (got == 0) {
    if (std::ferror(file_))
      throw KalvixError(ErrorKind::Io, "Erro de leitura do arquivo.", {path_.string()}, kReadHint);
    eof_ = true;
  }
}

// Lines of a UTF-8 file are handed out in WIN1252 like every other file.
bool SpedFileReader::decode(std::string_view& line) {
  if (text_ == Text::Win1252) return true;
  // ASCII is the same in both encodings, so such lines pass untouched and decide nothing; the
  // first line with a higher byte fixes text_ for the rest of the file.
  const bool ascii = std::none_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  if (ascii) return true;
  if (text_ == Text::Undecided) text_ = looksLikeUtf8(line) ? Text::Utf8 : Text::Win1252;
  if (text_ == Text::Utf8) {
    decoded_ = utf8ToWin1252(line);
    line = decoded_;
  }
  return true;
}

bool SpedFileReader::next(std::string_view& line) {
  if (!nextRaw(line)) return false;
  return decode(line);
}

bool SpedFileReader::nextRaw(std::string_view& line) {
  for (;;) {
    const char* base = data();
    const char* start = base + pos_;
    const std::size_t avail = end_ - pos_;
    const auto* lf = static_cast<const char*>(std::memchr(start, '\n', avail));
    const std::size_t span = lf ? static_cast<std::size_t>(lf - start) : avail;
    const auto* cr = static_cast<const char*>(std::memchr(start, '\r', span));
    // A CR in the last byte of the window may be half of a CR LF. It ends the line only when a
    // byte behind it is visible or the file is over; otherwise the LF would come out later as an
    // empty line.
    if (cr && (cr + 1 < start + avail || eof_)) {
      line = std::string_view(start, static_cast<std::size_t>(cr - start));
      pos_ = static_cast<std::size_t>(cr + 1 - base);
      if (pos_ < end_ && base[pos_] == '\n') ++pos_;
      return true;
    }
    if (lf && !cr) {
      line = std::string_view(start, span);
      pos_ = static_cast<std::size_t>(lf + 1 - base);
      return true;
    }
    if (eof_) {
      // A last line without a line end is still handed out, while a file that ends in a line break
      // yields no extra empty line.
      if (avail == 0) return false;
      line = std::string_view(start, avail);
      pos_ = end_;
      return true;
    }
    refill();
  }
}

}  // namespace kalvix::sped
