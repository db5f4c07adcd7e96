#pragma once
// Reads a SPED input file line by line as WIN1252 bytes. Lines end at CR LF,
// LF or CR; the line break is not part of the line. A file that begins with
// a byte-order mark (UTF-8, UTF-16) is decoded by it and handed out as
// WIN1252, characters outside WIN1252 becoming '?'. A file without a mark is
// taken as UTF-8 when its first line with a byte above 0x7F is valid UTF-8
// (WIN1252 text almost never is), and as WIN1252 otherwise.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace kalvix::sped {

enum class ReadMode {
  Whole,   // the whole file at once (EFD ICMS/IPI), its lines counted first
  Stream,  // a window of the file at a time
};

class SpedFileReader {
 public:
  // Opens the file. Throws KalvixError(Io) naming it when it is missing or
  // cannot be read.
  SpedFileReader(std::filesystem::path file, ReadMode mode);
  ~SpedFileReader();
  SpedFileReader(const SpedFileReader&) = delete;
  SpedFileReader& operator=(const SpedFileReader&) = delete;

  // The next line; false after the last. The view stays valid until the
  // next call. Throws KalvixError(Io) on a read error.
  bool next(std::string_view& line);

  // Number of lines (line ends of any kind) when the whole file was read at
  // once, 0 otherwise.
  std::uint64_t totalLines() const { return totalLines_; }
  std::uint64_t sizeBytes() const { return sizeBytes_; }

 private:
  void readWhole();
  void mapWhole();
  void refill();
  bool decode(std::string_view& line);
  bool nextRaw(std::string_view& line);
  const char* data() const { return mapped_ ? mapped_ : buffer_.data(); }

  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
  std::string buffer_;
  const char* mapped_ = nullptr;
  std::size_t mappedSize_ = 0;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  std::uint64_t totalLines_ = 0;
  std::uint64_t sizeBytes_ = 0;
  enum class Text { Undecided, Win1252, Utf8 } text_ = Text::Undecided;
  std::string decoded_;
};

// Line ends in `text`: every LF, and every CR not followed by LF.
std::uint64_t countLineEnds(std::string_view text);

// Bytes of a whole file with a byte-order mark turned into WIN1252; bytes
// without one are returned as they are.
std::string decodeByBom(std::string bytes);

}  // namespace kalvix::sped
