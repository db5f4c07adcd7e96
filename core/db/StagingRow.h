#pragma once
// How one staging line becomes one row of an engine message: reading the
// file line by line, the line's fields and the user's line number it may
// carry, and each field converted into the slot the engine laid out for
// its column (BulkLoader.h gives the format).
//
// Two loaders share this code, so that they store the same values and
// refuse the same fields: the bulk loader, which fills the parameters of a
// prepared INSERT, and the engine-side staging reader (udr/), which fills
// the output of its procedure. It therefore depends on nothing of the
// program but the standard library and the Firebird headers, and its
// messages are UTF-8 texts for the loaders to place in their own errors.

#include <firebird/Interface.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kalvix::staging {

// The folders of a data folder that hold staging files, beside the
// database file.
inline constexpr const char* kStagingFolders[] = {"EFD", "EPC", "ECD", "ECF", "NFe", "CTe", "Sintegra"};

// Why a field does not convert ("não é um número").
struct ConversionError {
  std::string message;
};

// One column of a message, as the engine lays it out.
struct Slot {
  unsigned type = 0;  // SQL_*, nullable bit cleared
  unsigned offset = 0;
  unsigned nullOffset = 0;
  unsigned length = 0;  // bytes of a text column
  int scale = 0;        // negative for decimals
  unsigned charSet = 0;
};

std::vector<Slot> slotsOf(Firebird::IMessageMetadata* meta, Firebird::ThrowStatusWrapper* status);

// Writes blob fields; the staging reader has none (a table with a blob
// column is loaded row by row).
class BlobWriter {
 public:
  virtual ~BlobWriter() = default;
  virtual void write(unsigned char* id, std::string_view value) = 0;
};

// Every type writeField converts, blobs aside.
bool convertible(unsigned type);

// Converts `field` into `slot` of `buffer`: an empty field is NULL, and so
// is a blank one in a number or date column. Throws ConversionError.
void writeField(const Slot& slot, unsigned char* buffer, std::string_view field, Firebird::IUtil* util,
                BlobWriter* blobs = nullptr);
void writeNull(const Slot& slot, unsigned char* buffer);

// A line without its line end, split off what is not a field: the user's
// line number (the last field, when the importer wrote one; 0 when the line
// has none) or the one trailing '|'.
struct LineFields {
  std::string_view fields;
  std::int64_t sourceLine = 0;
};
LineFields splitLine(std::string_view line, bool lastFieldIsSourceLine);

// The batch number a staging line starts with.
inline std::string_view batchOf(std::string_view line) { return line.substr(0, line.find('|')); }

// A field that did not convert: its column (0-based) and text.
struct FieldError {
  std::size_t column = 0;
  std::string_view field;
  std::string message;
};

// Writes the fields of a line into `slots`, by position; columns past the
// last field are NULL. Returns true when the line has more fields than
// there are columns (the surplus is dropped). Throws FieldError.
bool writeRow(const std::vector<Slot>& slots, unsigned char* buffer, std::string_view fields, Firebird::IUtil* util,
              BlobWriter* blobs = nullptr);

// Reads a file descriptor line by line in large chunks. Lines come without
// their '\n' and a final '\r', as views valid until the next call.
class LineReader {
 public:
  // Reads `fd` (kept open by the caller) from byte `start`.
  explicit LineReader(int fd, std::uint64_t start = 0);
  // False at the end of the file or after a read error (see error()).
  bool next(std::string_view& line);
  // Where the line next() returned last starts, and where the one after it.
  std::uint64_t lineOffset() const { return lineOffset_; }
  std::uint64_t nextOffset() const { return base_ + pos_; }
  // errno of a failed read, 0 if none.
  int error() const { return error_; }

 private:
  void refill();

  int fd_;
  std::vector<char> data_;
  std::uint64_t base_;  // file offset of data_[0]
  std::uint64_t lineOffset_ = 0;
  std::size_t pos_ = 0, end_ = 0;
  bool eof_ = false;
  int error_ = 0;
};

}  // namespace kalvix::staging
