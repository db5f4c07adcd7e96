// EFD ICMS/IPI ("SPED Fiscal"): the import that the others follow.

#include <charconv>
#include <mutex>
#include <thread>

#include "core/common/Encoding.h"
#include "core/common/Stop.h"
#include "core/app/DataModule.h"
#include "core/import/sped/LayoutConversions.h"
#include "core/import/sped/SpedImporter.h"
#include "core/import/sped/SpedLayouts.h"
#include "core/import/sped/SpedLines.h"

namespace kalvix::sped {
namespace {

// The values index counters_ and follow the code list in counters() position by position: C0300 is
// 0 and "0300" comes first there. A new entry goes into both at the same place, or the numbers of
// the registers after it would be mixed up.
enum Counter {
  C0300, C100, C170, C190, C300, C405, C460, C500, C800, D100, D500,
  E200, E300, G125, K210, K230, K250, K260, K291, K301, C1100, C0200, H005, C1300, C1310,
  kCounters
};

// Slots of context_, sized by kContexts in the constructor. beginFile() and the hooks fill them,
// rules() names them as X(...), and a slot keeps its value until the next line that sets it.
enum Context { FileName, Cnpj, DocNum, ChvNfe, CodPart, IndEmit, TotPar, kContexts };

enum Hook { kNone = kNoHook, H0000, HC100, HC420, HE310 };

constexpr int kE310NewLayoutYear = 2017;
constexpr int kPeriodSample = 100;
constexpr int kEsperarTries = 6;
constexpr std::size_t kDateLength = 8;
constexpr const char* kPeriodLabel = " Período do SPED está divergente entre arquivos";
constexpr const char* kPeriodMessage =
    "Período do SPED está divergente entre arquivos. Somente arquivos do mesmo mês/ano pode ser "
    "importado! ";

// Matches "99" at any position, so C990 and 1990 are caught as well as 9900; the second test adds
// codes such as 9001. The empty check keeps code[0] from reading an empty view.
bool neverStaged(std::string_view code) {
  return code.find("99") != std::string_view::npos || (!code.empty() && code[0] == '9');
}

bool isDate(std::string_view text) { return text.size() == kDateLength && isDigits(text); }

// A parent register names its own counter in second place and lists it again among its values; its
// children list the same counter but have kNoCounter in second place. C170 is both: it lists
// C100's counter beside its own, and C175 and C176 then refer to C170's.
std::vector<RouteRule> rules() {
  const auto L = lineNo();
  auto C = [](int i) { return counter(i); };
  auto X = [](int i) { return context(i); };
  std::vector<RouteRule> r = {
      {"0000", kNoCounter, {X(FileName)}, H0000},
      {"0150", kNoCounter, {X(Cnpj)}},
      {"0300", C0300, {C(C0300)}},
      {"0305", kNoCounter, {C(C0300)}},
      {"C100", C100, {L, C(C100), X(Cnpj)}, HC100},
      {"C170", C170, {L, C(C100), C(C170), X(DocNum), X(CodPart), X(ChvNfe)}},
      {"C175", kNoCounter, {C(C170)}},
      {"C176", kNoCounter, {L, C(C170)}},
      {"C190", C190,
       {L, C(C100), C(C190), X(Cnpj), X(DocNum), X(CodPart), X(ChvNfe), X(IndEmit)}},
      {"C300", C300, {C(C300)}},
      {"C405", C405, {C(C405)}},
      {"C420", kNoCounter, {}, HC420},
      {"C425", kNoCounter, {C(C405), X(TotPar)}},
      {"C490", kNoCounter, {C(C405)}},
      {"C460", C460, {C(C460)}},
      {"C470", kNoCounter, {C(C460)}},
      {"C500", C500, {C(C500), X(Cnpj)}},
      {"C800", C800, {C(C800)}},
      {"C850", kNoCounter, {C(C800)}},
      {"D100", D100, {C(D100), X(Cnpj)}},
      {"D500", D500, {C(D500), X(Cnpj)}},
      {"D590", kNoCounter, {C(D500)}},
      {"E110", kNoCounter, {X(Cnpj)}},
      {"E510", kNoCounter, {X(Cnpj)}},
      {"E200", E200, {C(E200)}},
      {"E300", E300, {C(E300)}},
      {"E310", kNoCounter, {C(E300)}, HE310},
      {"G125", G125, {C(G125)}},
      {"K210", K210, {C(K210)}},
      {"K215", kNoCounter, {C(K210)}},
      {"K230", K230, {C(K230)}},
      {"K235", kNoCounter, {C(K230)}},
      {"K250", K250, {C(K250)}},
      {"K255", kNoCounter, {C(K250)}},
      {"K260", K260, {C(K260)}},
      {"K265", kNoCounter, {C(K260)}},
      {"K291", K291, {C(K291)}},
      {"K292", kNoCounter, {C(K291)}},
      {"K301", K301, {C(K301)}},
      {"K302", kNoCounter, {C(K301)}},
      {"1100", C1100, {C(C1100)}},
      {"1105", kNoCounter, {C(C1100)}},
      {"0200", C0200, {C(C0200)}},
      {"0220", kNoCounter, {C(C0200)}},
      {"H005", H005, {C(H005)}},
      {"H010", kNoCounter, {C(H005)}},
      {"1300", C1300, {C(C1300)}},
      {"1310", C1310, {C(C1300), C(C1310)}},
      {"1320", kNoCounter, {C(C1310)}},
  };
  // Shorthand for children that carry nothing but the parent's counter: C101 becomes {"C101",
  // kNoCounter, {C(C100)}}. It appends to r by reference, so the calls have to stand before the
  // return.
  auto children = [&](std::initializer_list<std::string_view> codes, int parent) {
    for (const auto code : codes) r.push_back({code, kNoCounter, {C(parent)}});
  };
  children({"C101", "C110", "C111", "C120", "C160", "C171", "C172", "C191", "C197"}, C100);
  children({"C320", "C321", "C350", "C370", "C390"}, C300);
  children({"C510", "C590"}, C500);
  children({"D101", "D190"}, D100);
  children({"E210", "E250"}, E200);
  children({"E311", "E312", "E313", "E316"}, E300);
  children({"G130", "G140"}, G125);
  return r;
}

std::vector<CounterSpec> counters() {
  std::vector<CounterSpec> specs;
  for (const char* code : {"0300", "C100", "C170", "C190", "C300", "C405", "C460", "C500", "C800",
                           "D100", "D500", "E200", "E300", "G125", "K210", "K230", "K250", "K260",
                           "K291", "K301", "1100", "0200", "H005", "1300", "1310"})
    specs.push_back({std::string("COD_") + code, std::string("EFD_") + code});
  return specs;
}

const LayoutDefinition& definition() {
  // Built once, on the first call, and alive until the program ends, so the reference handed to
  // the base class constructor stays valid for the importers.
  static const LayoutDefinition def = [] {
    LayoutDefinition d;
    d.layout = SpedLayout::Efd;
    d.name = "EFD ICMS/IPI";
    d.prefix = "EFD_";
    d.word = "EFD";
    d.folder = "EFD";
    d.extension = ".efd";
    d.capacity = 201;
    d.initialDirNumber = 1;
    d.readMode = ReadMode::Whole;
    d.removeOslash = true;
    d.showMissing = true;
    d.counterRowEvery = 1000;
    d.finalRow = "EFD importado com sucesso";
    d.hasDuplicateCheck = true;
    d.duplicates = {" select   DT_INI,CNPJ from efd_0000  group by DT_INI,CNPJ  having COUNT(*) > 1 ",
                    "Excluir EFD(s) duplicados", "Arquvios EFD duplicados foram econtrados"};
    d.initial = {
        "0000", "0001", "0002", "0005", "0015", "0100", "0175", "0200", "0205", "0206", "0220",
        "0300", "0305", "0450", "0460", "0500", "0600", "1400", "C001", "B001", "C100", "C101",
        "C110", "C111", "C113", "C114", "C115", "C116", "C120", "C130", "C140", "C141", "C160",
        "C170", "C171", "C172", "C175", "C176", "C190", "C191", "C195", "C197", "C300", "C310",
        "C320", "C321", "C350", "C370", "C390", "C400", "C425", "C405", "C410", "C420", "C460",
        "C470", "C490", "C495", "C500", "C510", "C590", "C791", "C800", "C810", "C815", "C850",
        "C855", "C860", "C870", "D001", "D100", "D101", "D162", "D190", "D410", "D500", "D590",
        "D600", "D610", "D695", "D696", "E001", "E100", "E110", "E111", "E112", "E113", "E115",
        "E116", "E200", "E210", "E220", "E250", "E300", "E310", "E311", "E312", "E313", "E316",
        "E500", "E510", "E520", "E530", "G001", "G110", "G125", "G126", "G130", "G140", "K001",
        "K100", "K200", "K210", "K215", "K230", "K235", "K250", "K255", "K260", "K265", "K291",
        "K292", "K301", "K302", "H001", "H005", "H010", "H020", "1001", "1010", "1100", "1105",
        "1110", "1200", "1210", "1600", "0150", "0190", "0400"};
    d.counters = counters();
    d.rules = rules();
    // E310 is converted by onHook(), which goes by the year of DT_INI and not by layoutVersion_.
    d.ownConversions = {"E310"};
    d.neverStaged = neverStaged;
    return d;
  }();
  return def;
}

class EfdImporter : public SpedImporter {
 public:
  EfdImporter(DataModule& module, ImportEventSink& observer, const SpedImportOptions& options)
      : SpedImporter(module, definition(), observer, options) {
    context_.resize(kContexts);
  }

 protected:
  void startup() override {
    emptyStagingFolder();
    // Waits only if asked to and if a callback was given. Each of the at most six rounds asks
    // again whether the other import runs, and the work goes on after the last one whatever the
    // answer. The stop check before each sleep means that a cancellation need not wait out all the
    // rounds.
    if (options_.esperar && options_.otherImportRunning)
      for (int i = 0; i < kEsperarTries && options_.otherImportRunning(); ++i) {
        throwIfStopped(stop_);
        std::this_thread::sleep_for(options_.esperarInterval);
      }
    createStagingSet();
    readRegisterList();
    setLabel(ImportLabel::Processamento, "Processando.");
    readCounters();
    // With more than one batch stored, the data already there fixes the
    // month; otherwise the first file's 0000 line does.
    if (batch_ > 1) {
      // Characters are counted from 1: "01032020" gives "032020". When the query yields no value,
      // referencePeriod_ stays empty and header() sets it from the first file.
      const auto stored = session_.scalar("select MAX(DT_INI) AS DT_INI from EFD_0000");
      if (stored) referencePeriod_ = std::string(chars(*stored, 3, 6));
    }
  }

  void beginFile(std::size_t k, std::size_t count) override {
    setLabel(ImportLabel::Arquivos, std::to_string(k + 1) + " de " + std::to_string(count) + " Arquivos");
    rebuildCorrection();
    nextBatch();
    context_[FileName] = utf8ToWin1252(currentFile_.filename().string());
  }

  // LECD and LECF in field 2 mark ECD and ECF files. A file with its dates in fields 6 and 7, as
  // EpcImporter expects, is refused here unless fields 4 and 5 hold dates too.
  bool acceptsHeader(std::string_view line) const override {
    const auto version = field(line, 2);
    return version != "LECD" && version != "LECF" && isDate(field(line, 4)) &&
           isDate(field(line, 5));
  }

  // The line is passed by reference because a hook may swap the text: after a conversion it views
  // scratch_, a member, so the new line outlives this call. It holds until scratch_ is written
  // again.
  bool onHook(int hook, std::string_view& line) override {
    switch (hook) {
      case H0000: header(line); return true;
      case HC100: document(line); return true;
      case HC420: context_[TotPar].assign(field(line, 2)); return true;
      case HE310:
        // year_ comes from the 0000 line, which therefore has to precede E310: DT_INI 01122016
        // leads to the conversion, 01012017 leaves the line as read.
        if (year_ < kE310NewLayoutYear) {
          if (!convertOldE310(line, scratch_))
            failAtLine("Registro E310 com menos campos do que o leiaute anterior a 2017 exige; não é possível convertê-lo.",
                       "O E310 de períodos anteriores a 2017 deve ter ao menos 12 campos após o código do registro.");
          line = scratch_;
        }
        return true;
      default: return true;
    }
  }

 private:
  // Sets what later lines depend on: the year for E310, the layout version, the CNPJ and, if still
  // unknown, the reference month. DT_INI is ddmmaaaa, so "01032020" shows as "03/2020".
  void header(std::string_view line) {
    const auto dtIni = field(line, 4);
    const std::string period = std::string(chars(dtIni, 3, 2)) + "/" + std::string(chars(dtIni, 5, 4));
    setLabel(ImportLabel::Periodo, win1252ToUtf8(period));
    const auto year = chars(dtIni, 5, 4);
    int parsed = 0;
    const auto result = std::from_chars(year.data(), year.data() + year.size(), parsed);
    // from_chars stops at the first character that is no digit, so "20x0" would pass as 20;
    // isDigits() rules that out.
    if (!isDigits(year) || result.ec != std::errc())
      failAtLine("Data inicial (DT_INI) inválida no registro 0000.",
                 "O campo 4 do registro 0000 deve ser uma data no formato ddmmaaaa.");
    year_ = parsed;
    // COD_VER ("017"); a code that is not a number selects no older layout.
    const auto version = field(line, 2);
    int code = 0;
    // "017" gives 17. Text with other characters, or a number too large for int, gives 0.
    layoutVersion_ = isDigits(version) &&
                             std::from_chars(version.data(), version.data() + version.size(), code).ec == std::errc()
                         ? code
                         : 0;
    context_[Cnpj].assign(field(line, 7));
    // Later files leave the month alone, so document() measures them all against the same one.
    if (referencePeriod_.empty()) referencePeriod_ = std::string(chars(dtIni, 3, 6));
  }

  // Keeps the fields of the C100 line that the C170 and C190 rows below it carry, then compares
  // the month of some documents with referencePeriod_. With the C100 counter at 200 an own-issued
  // document is compared, at 201 it is not; if number 200 has another IndEmit than "0", the check
  // is skipped and not moved to the next document.
  void document(std::string_view line) {
    context_[DocNum].assign(field(line, 8));
    context_[ChvNfe].assign(field(line, 9));
    context_[CodPart].assign(field(line, 4));
    context_[IndEmit].assign(field(line, 3));
    // One own-issued document in about a hundred is sampled for its month.
    if (context_[IndEmit] != "0" || counters_[C100] % kPeriodSample != 0) return;
    // The day is left out: "15032020" gives "032020". A missing date does not count as a mismatch.
    const auto period = chars(field(line, 10), 3, 6);
    if (period.empty() || period == referencePeriod_) return;
    setLabel(ImportLabel::Processamento, kPeriodLabel);
    observer_.showMessage(kPeriodMessage, "A importação cancelada");
    throw ImportCancelled{kPeriodLabel, kPeriodMessage};
  }

  // Month and year as mmaaaa, kept from file to file; empty means not yet known.
  std::string referencePeriod_;
  int year_ = 0;
};

}  // namespace

std::unique_ptr<SpedImporter> makeEfdImporter(DataModule& module, ImportEventSink& observer,
                                              const SpedImportOptions& options) {
  return std::make_unique<EfdImporter>(module, observer, options);
}

}  // namespace kalvix::sped
