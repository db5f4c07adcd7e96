// The engine-side staging reader: a selectable procedure that reads one
// staging file and returns its lines as rows typed like the procedure's
// outputs, so that a whole file loads in one statement that never leaves
// the engine:
//
//   insert into T select * from LOAD$T(FILE, START, LINE, LINES, SOURCE_LAST)
//
// One procedure per table shape is declared by the program
// (core/db/StagingProcedure.cpp), all naming this routine; the routine
// reads the shape from the outputs the engine hands it. Inputs:
//   FILE         the staging file (OCTETS: the path's bytes as they are)
//   START        byte where this chunk of the file starts
//   LINE         lines of the file before START
//   LINES        lines to read at most
//   SOURCE_LAST  flags: 1 when the last field of each line is the user's
//                line number (not loaded); 2 when the rows may be read and
//                converted on a thread ahead of the engine (ConvertedRows.h),
//                for a load allowed more than one core
// At the end of its chunk the routine leaves in the transaction's context
// variable KALVIX_STAGING "next-byte next-line rows surplus-lines done",
// where the caller picks up the next chunk and the counts.
//
// A field that does not convert ends the statement with an error whose
// text names the line, its byte and the field:
//   "... linha 12 (byte 3456, campo 8) do arquivo de carga: ..."
// The routine converts with the bulk loader's own code (core/db/StagingRow),
// so both store the same values and refuse the same fields.

#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/db/StagingRow.h"
#include "udr/ConvertedRows.h"
#include "udr/StagingPath.h"

namespace kalvix::udr {
using namespace Firebird;
namespace st = kalvix::staging;

namespace {

// The inputs, in declaration order.
enum Input { kFile, kStart, kLine, kLines, kSourceLast, kInputs };
// What the SOURCE_LAST input carries, bit by bit.
constexpr int kSourceLastFlag = 1;    // the last field is the user's line number
constexpr int kConvertAheadFlag = 2;  // rows may be converted on a thread ahead of the fetches

// Status texts travel as WIN1252, the engine's own convention for the
// attachment's texts; ours are written in UTF-8.
std::string toWin1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      const unsigned code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3Fu);
      out += code >= 0xA0 && code <= 0xFF ? static_cast<char>(code) : '?';
    } else {
      while (i + 1 < utf8.size() && (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) ++i;
      out += '?';
    }
  }
  return out;
}

// `text` is UTF-8, but for `raw` (bytes of the staging file, WIN1252
// already), which goes in where `text` holds "@VALUE@".
[[noreturn]] void fail(IMaster* master, const std::string& utf8Text, const char* sqlState, std::string_view raw = {}) {
  std::string text = toWin1252(utf8Text);
  if (const auto at = text.find("@VALUE@"); at != std::string::npos) text.replace(at, 7, raw);
  const ISC_STATUS vector[] = {isc_arg_gds,       isc_random,
                               isc_arg_string,    reinterpret_cast<ISC_STATUS>(text.c_str()),
                               isc_arg_sql_state, reinterpret_cast<ISC_STATUS>(sqlState),
                               isc_arg_end};
  IStatus* status = master->getStatus();
  FbException error(status, vector);
  status->dispose();
  throw error;
}

// The field as the message shows it: cut to a length a message can carry.
std::string shown(std::string_view field) {
  constexpr std::size_t kShown = 60;
  return std::string(field.substr(0, kShown));
}

std::string sizeNote(std::string_view field) {
  constexpr std::size_t kShown = 60;
  return field.size() > kShown ? "... (" + std::to_string(field.size()) + " caracteres)" : "";
}

template <typename T>
T read(const void* message, const st::Slot& slot) {
  T value;
  std::memcpy(&value, static_cast<const unsigned char*>(message) + slot.offset, sizeof value);
  return value;
}

bool isNull(const void* message, const st::Slot& slot) {
  return *reinterpret_cast<const short*>(static_cast<const unsigned char*>(message) + slot.nullOffset) != 0;
}

class Procedure;

// The rows of one chunk (ConvertedRows), handed to the engine one per fetch.
class Rows : public IExternalResultSetImpl<Rows, ThrowStatusWrapper> {
 public:
  Rows(const Procedure& procedure, IExternalContext* context, int fd, std::string file, std::uint64_t start,
       std::int64_t line, std::int64_t lines, int options, void* out);
  ~Rows() override {
    converted_.reset();  // its thread reads the file
    ::close(fd_);
  }
  void dispose() override { delete this; }
  FB_BOOLEAN fetch(ThrowStatusWrapper* status) override;

 private:
  [[noreturn]] void failField(const ConvertedRows::FieldFailure& e);
  void finish(ThrowStatusWrapper* status, const ConvertedRows::End& end);

  const Procedure& procedure_;
  IExternalContext* context_;
  int fd_;
  std::string file_;
  unsigned char* out_;
  std::int64_t rows_ = 0;
  std::unique_ptr<ConvertedRows> converted_;
};

class Procedure : public IExternalProcedureImpl<Procedure, ThrowStatusWrapper> {
 public:
  Procedure(ThrowStatusWrapper* status, IMaster* master, IRoutineMetadata* metadata) : master_(master) {
    IMessageMetadata* in = metadata->getInputMetadata(status);
    inputs_ = st::slotsOf(in, status);
    in->release();
    IMessageMetadata* out = metadata->getOutputMetadata(status);
    outputs_ = st::slotsOf(out, status);
    for (unsigned i = 0; i < outputs_.size(); ++i) names_.emplace_back(out->getField(status, i));
    length_ = out->getMessageLength(status);
    out->release();
    bool usable = inputs_.size() == kInputs && inputs_[kFile].type == SQL_VARYING &&
                  inputs_[kStart].type == SQL_INT64 && inputs_[kLine].type == SQL_INT64 &&
                  inputs_[kLines].type == SQL_INT64 && inputs_[kSourceLast].type == SQL_SHORT;
    for (const auto& slot : outputs_) usable = usable && st::convertible(slot.type);
    if (!usable)
      fail(master_,
           "O procedimento de carga " + std::string(metadata->getName(status)) +
               " não tem as entradas e saídas do leitor de arquivos de carga.",
           "42000");
  }

  void dispose() override { delete this; }
  void getCharSet(ThrowStatusWrapper*, IExternalContext*, char*, unsigned) override {}

  IExternalResultSet* open(ThrowStatusWrapper* status, IExternalContext* context, void* in, void* out) override {
    for (int i = 0; i < kInputs; ++i)
      if (isNull(in, inputs_[i])) fail(master_, "O leitor de arquivos de carga recebeu uma entrada nula.", "22004");
    const auto* varying = static_cast<const unsigned char*>(in) + inputs_[kFile].offset;
    std::uint16_t length;
    std::memcpy(&length, varying, sizeof length);
    const std::string file(reinterpret_cast<const char*>(varying + 2), length);
    const auto start = read<std::int64_t>(in, inputs_[kStart]);
    const auto line = read<std::int64_t>(in, inputs_[kLine]);
    const auto lines = read<std::int64_t>(in, inputs_[kLines]);
    if (start < 0 || line < 0 || lines <= 0)
      fail(master_, "O leitor de arquivos de carga recebeu um trecho inválido do arquivo.", "22003");
    std::string why;
    const int fd = openStagingFile(context->getDatabaseName(), file, why);
    if (fd < 0) fail(master_, "Leitura do arquivo de carga recusada: " + why + ". Arquivo: " + file, "42000");
    try {
      return new Rows(*this, context, fd, file, static_cast<std::uint64_t>(start), line, lines,
                      read<std::int16_t>(in, inputs_[kSourceLast]), out);
    } catch (const std::exception& e) {
      // No memory or no thread to be had: said in words, the file closed.
      ::close(fd);
      fail(master_, "O leitor de arquivos de carga não pôde começar (" + std::string(e.what()) + "). Arquivo: " + file,
           "58000");
    }
  }

  IMaster* master() const { return master_; }
  const std::vector<st::Slot>& outputs() const { return outputs_; }
  const std::string& name(std::size_t column) const { return names_[column]; }
  unsigned length() const { return length_; }

 private:
  IMaster* master_;
  unsigned length_ = 0;  // of the output message
  std::vector<st::Slot> inputs_, outputs_;
  std::vector<std::string> names_;
};

Rows::Rows(const Procedure& procedure, IExternalContext* context, int fd, std::string file, std::uint64_t start,
           std::int64_t line, std::int64_t lines, int options, void* out)
    : procedure_(procedure),
      context_(context),
      fd_(fd),
      file_(std::move(file)),
      out_(static_cast<unsigned char*>(out)),
      converted_(std::make_unique<ConvertedRows>(fd, start, line, lines, (options & kSourceLastFlag) != 0,
                                                 procedure.outputs(), procedure.length(),
                                                 procedure.master()->getUtilInterface(),
                                                 (options & kConvertAheadFlag) != 0)) {}

FB_BOOLEAN Rows::fetch(ThrowStatusWrapper* status) {
  if (const unsigned char* row = converted_->next()) {
    std::memcpy(out_, row, procedure_.length());
    ++rows_;
    return true;
  }
  const ConvertedRows::End& end = converted_->end();
  if (end.failure) failField(*end.failure);
  if (end.readError != 0)
    fail(procedure_.master(),
         "Não foi possível ler o arquivo de carga (" + std::string(std::strerror(end.readError)) +
             "). Arquivo: " + file_,
         "58030");
  if (!end.unexpected.empty())
    fail(procedure_.master(), "O leitor de arquivos de carga falhou (" + end.unexpected + "). Arquivo: " + file_,
         "58000");
  finish(status, end);
  return false;
}

void Rows::failField(const ConvertedRows::FieldFailure& e) {
  fail(procedure_.master(),
       "Valor inválido na coluna " + procedure_.name(e.column) + ", linha " + std::to_string(e.line) + " (byte " +
           std::to_string(e.lineOffset) + ", campo " + std::to_string(e.column + 1) + ") do arquivo de carga: '@VALUE@'" +
           sizeNote(e.field) + " " + e.message + ". Arquivo: " + file_,
       "22018", shown(e.field));
}

void Rows::finish(ThrowStatusWrapper* status, const ConvertedRows::End& end) {
  const std::string state = std::to_string(end.nextOffset) + " " + std::to_string(end.nextLine) + " " +
                            std::to_string(rows_) + " " + std::to_string(end.surplus) + (end.endOfFile ? " 1" : " 0");
  const std::string sql =
      "execute block as declare r integer; begin r = rdb$set_context('USER_TRANSACTION', 'KALVIX_STAGING', '" + state +
      "'); end";
  // Both come with a reference of their own, given back when done.
  struct Released {
    void operator()(IReferenceCounted* handle) const { handle->release(); }
  };
  const std::unique_ptr<IAttachment, Released> attachment(context_->getAttachment(status));
  const std::unique_ptr<ITransaction, Released> transaction(context_->getTransaction(status));
  attachment->execute(status, transaction.get(), 0, sql.c_str(), 3, nullptr, nullptr, nullptr, nullptr);
}

class Factory : public IUdrProcedureFactoryImpl<Factory, ThrowStatusWrapper> {
 public:
  void dispose() override {}  // static
  void setup(ThrowStatusWrapper*, IExternalContext*, IRoutineMetadata*, IMetadataBuilder*, IMetadataBuilder*) override {
  }
  IExternalProcedure* newItem(ThrowStatusWrapper* status, IExternalContext* context,
                              IRoutineMetadata* metadata) override {
    return new Procedure(status, context->getMaster(), metadata);
  }
};

Factory factory;

}  // namespace
}  // namespace kalvix::udr

// The engine calls this when it loads the module: the routines are
// registered, and the flag returned tells the engine, as the module goes,
// that it was unloaded by the system rather than by the engine.
extern "C" __attribute__((visibility("default"))) FB_BOOLEAN* firebird_udr_plugin(Firebird::IStatus* status,
                                                                                  FB_BOOLEAN* theirUnloadFlag,
                                                                                  Firebird::IUdrPlugin* plugin) {
  Firebird::CheckStatusWrapper wrapper(status);
  plugin->registerProcedure(&wrapper, "readStaging", &kalvix::udr::factory);

  struct UnloadDetector {
    FB_BOOLEAN mine = FB_FALSE;
    FB_BOOLEAN* theirs;
    explicit UnloadDetector(FB_BOOLEAN* flag) : theirs(flag) {}
    ~UnloadDetector() {
      if (!mine) *theirs = FB_TRUE;
    }
  };
  static UnloadDetector detector(theirUnloadFlag);
  return &detector.mine;
}
