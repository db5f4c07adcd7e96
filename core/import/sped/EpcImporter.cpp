// EFD-Contribuições (PIS/COFINS): the EFD import with its own registers,
// the establishment CNPJ of every block and the older M210/M610 layout.
// The block openings A010, C010, D010, F010 and P010 are stored like any
// register and also pass their CNPJ to the rows of their block.

#include <charconv>

#include "core/common/Encoding.h"
#include "core/import/sped/LayoutConversions.h"
#include "core/import/sped/SpedImporter.h"
#include "core/import/sped/SpedLayouts.h"
#include "core/import/sped/SpedLines.h"

namespace kalvix::sped {
namespace {

// Same order as the code list in counters(), where the position in the list is the index: A100 is
// 0, P200 is 19. A code added in one place only would shift the counters after it.
enum Counter {
  A100, C100, C170, C180, C190, C380, C395, C400, C405, C490, C500, C600, C860,
  D100, D200, D500, M100, M500, P100, P200, kCounters
};

// Slots of context_. Blocks A, C, D, F and P each have a CNPJ of their own, so F010 does not
// overwrite what C010 set; DtIni holds until the next 0000 line and CnpjCompany until the next
// 0140.
enum Context { DtIni, CnpjCompany, CnpjA, CnpjC, IndEscri, CnpjD, CnpjF, CnpjP, DocNum, ChvNfe, kContexts };

// M210 and M610 share one hook, since their older lines lack the same three fields.
enum Hook { kNone = kNoHook, H0000, H0140, HA010, HC010, HD010, HF010, HP010, HC100, HM210 };

constexpr double kVersionWithoutM210Fields = 5;
// Lies below kVersionWithoutM210Fields, so a file whose version cannot be read takes the older
// M210 path.
constexpr double kVersionWhenUnreadable = 4;
constexpr std::size_t kDateLength = 8;
constexpr std::size_t kCnpjStart = 7;  // right after "|A010|"
constexpr std::size_t kCnpjLength = 14;

// Beyond the codes with "99" or a leading 9, any code containing "09" matches, such as 0900. The
// EFD import has no such test.
bool neverStaged(std::string_view code) {
  return code.find("99") != std::string_view::npos || code.find("09") != std::string_view::npos ||
         (!code.empty() && code[0] == '9');
}

bool isDate(std::string_view text) { return text.size() == kDateLength && isDigits(text); }

// Characters 7 to 20 of a block-opening line, cut before any '|'.
std::string_view blockCnpj(std::string_view line) {
  // A full CNPJ fills all fourteen places; find() then returns npos and substr() keeps everything.
  // With a shorter one a bar falls inside the range and the text ends before it, so no following
  // field gets into the CNPJ.
  const auto text = chars(line, kCnpjStart, kCnpjLength);
  return text.substr(0, text.find(kBar));
}

// The block openings list no values; their hooks fill slots that later rules name. A child refers
// to the counter of the register it hangs on: C481 carries C405's and not C400's, and C175 carries
// C100's, where the EFD import uses C170's. The order inside the braces differs between registers:
// C190 starts with the line number, C191 with the CNPJ.
std::vector<RouteRule> rules() {
  const auto L = lineNo();
  auto C = [](int i) { return counter(i); };
  auto X = [](int i) { return context(i); };
  std::vector<RouteRule> r = {
      {"0000", kNoCounter, {}, H0000},
      {"0140", kNoCounter, {}, H0140},
      {"A010", kNoCounter, {}, HA010},
      {"C010", kNoCounter, {}, HC010},
      {"D010", kNoCounter, {}, HD010},
      {"F010", kNoCounter, {}, HF010},
      {"P010", kNoCounter, {}, HP010},
      {"0150", kNoCounter, {L, X(CnpjCompany)}},
      {"A100", A100, {L, C(A100), X(CnpjA)}},
      {"A120", kNoCounter, {C(A100)}},
      {"A170", kNoCounter, {L, C(A100)}},
      {"C100", C100, {L, C(C100), X(IndEscri), X(CnpjC)}, HC100},
      {"C110", kNoCounter, {L, C(C100)}},
      {"C120", kNoCounter, {C(C100)}},
      {"C170", C170, {L, C(C100), C(C170), X(IndEscri), X(CnpjC), X(DocNum), X(ChvNfe)}},
      {"C175", kNoCounter, {L, C(C100), X(CnpjC), X(DocNum), X(ChvNfe)}},
      {"C180", C180, {L, C(C180), X(IndEscri), X(CnpjC)}},
      {"C181", kNoCounter, {L, C(C180)}},
      {"C185", kNoCounter, {L, C(C180)}},
      {"C190", C190, {L, C(C190), X(IndEscri), X(CnpjC)}},
      {"C191", kNoCounter, {X(CnpjC), L, C(C190)}},
      {"C195", kNoCounter, {L, C(C190)}},
      {"C199", kNoCounter, {C(C190)}},
      {"C380", C380, {C(C380), X(CnpjC)}},
      {"C381", kNoCounter, {C(C380), L}},
      {"C385", kNoCounter, {C(C380), L}},
      {"C395", C395, {C(C395), X(CnpjC)}},
      {"C396", kNoCounter, {C(C395), L}},
      {"C400", C400, {C(C400)}},
      {"C405", C405, {C(C400), C(C405)}},
      {"C481", kNoCounter, {C(C405), X(CnpjC)}},
      {"C485", kNoCounter, {C(C405), X(CnpjC)}},
      {"C490", C490, {C(C490), X(CnpjC)}},
      {"C491", kNoCounter, {C(C490), X(CnpjC)}},
      {"C495", kNoCounter, {C(C490), X(CnpjC)}},
      {"C500", C500, {C(C500), X(CnpjC)}},
      {"C501", kNoCounter, {C(C500), L}},
      {"C505", kNoCounter, {C(C500), L}},
      {"C600", C600, {C(C600), X(CnpjC)}},
      {"C601", kNoCounter, {C(C600), L}},
      {"C605", kNoCounter, {C(C600), L}},
      {"C860", C860, {C(C860)}},
      {"C870", kNoCounter, {C(C860)}},
      {"D100", D100, {L, C(D100), X(CnpjD)}},
      {"D101", kNoCounter, {L, C(D100)}},
      {"D105", kNoCounter, {L, C(D100)}},
      {"D200", D200, {C(D200), X(CnpjD)}},
      {"D201", kNoCounter, {C(D200), L}},
      {"D205", kNoCounter, {C(D200), L}},
      {"D350", kNoCounter, {X(CnpjD)}},
      {"D500", D500, {C(D500), X(CnpjD)}},
      {"D501", kNoCounter, {C(D500), L}},
      {"D505", kNoCounter, {C(D500), L}},
      {"F120", kNoCounter, {X(CnpjF), X(DtIni)}},
      {"F150", kNoCounter, {X(CnpjF), X(DtIni)}},
      {"F550", kNoCounter, {X(CnpjF), X(DtIni)}},
      {"F700", kNoCounter, {X(DtIni)}},
      {"M100", M100, {C(M100), X(DtIni)}},
      {"M105", kNoCounter, {C(M100)}},
      {"M200", kNoCounter, {X(DtIni)}},
      {"M600", kNoCounter, {X(DtIni)}},
      {"M210", kNoCounter, {X(DtIni)}, HM210},
      {"M610", kNoCounter, {X(DtIni)}, HM210},
      {"M500", M500, {C(M500), X(DtIni)}},
      {"M505", kNoCounter, {C(M500)}},
      {"P100", P100, {C(P100), X(CnpjP)}},
      {"P110", kNoCounter, {C(P100)}},
      {"P200", P200, {C(P200), X(CnpjP)}},
      {"P210", kNoCounter, {C(P200)}},
  };
  // Rows of these registers take the CNPJ of the last 0140 line read.
  for (const auto code : {"0190", "0200", "0400", "0450", "0500"})
    r.push_back({code, kNoCounter, {X(CnpjCompany)}});
  for (const auto code : {"F100", "F130", "F600"}) r.push_back({code, kNoCounter, {X(CnpjF)}});
  return r;
}

// Each code yields two names: A100 gives COD_A100 and EPC_A100.
std::vector<CounterSpec> counters() {
  std::vector<CounterSpec> specs;
  for (const char* code : {"A100", "C100", "C170", "C180", "C190", "C380", "C395", "C400", "C405",
                           "C490", "C500", "C600", "C860", "D100", "D200", "D500", "M100", "M500",
                           "P100", "P200"})
    specs.push_back({std::string("COD_") + code, std::string("EPC_") + code});
  return specs;
}

const LayoutDefinition& definition() {
  // Initialised once, on the first call, even with several threads; the importers of this layout
  // all receive the same object.
  static const LayoutDefinition def = [] {
    LayoutDefinition d;
    d.layout = SpedLayout::Epc;
    d.name = "EFD-Contribuições";
    d.prefix = "EPC_";
    d.word = "EPC";
    d.folder = "EPC";
    d.extension = ".epc";
    d.capacity = 201;
    d.initialDirNumber = 3;
    d.readMode = ReadMode::Stream;
    d.removeOslash = true;
    d.showMissing = true;
    d.counterRowEvery = 10000;
    d.finalRow = "EFD-Contribuições importado com sucesso";
    d.hasDuplicateCheck = true;
    d.duplicates = {" select   DT_INI,CNPJ from ePC_0000  group by DT_INI,CNPJ  having COUNT(*) > 1 ",
                    "Excluir E-Cont. duplicados",
                    "Arquvios E-Contribuições duplicados foram econtrados"};
    d.storedQuestion =
        "Foi detectado um E-Contribuições importado no sistema. Deseja limpar a base para continuar "
        "com a importação?";
    d.storedCaption = "SPED E-Contribuições";
    d.initial = {
        "0000", "0001", "0100", "0110", "0111", "0120", "0140", "0150", "0190", "0200", "0205",
        "0206", "0400", "0450", "0500", "0600", "1010", "A001", "A100", "A110", "A120", "A170",
        "C001", "C010", "C100", "C110", "C111", "C120", "C170", "C175", "C180", "C181", "C185",
        "C190", "C191", "C195", "C199", "C380", "C381", "C385", "C395", "C396", "C400", "C405",
        "C481", "C485", "C490", "C491", "C495", "C500", "C501", "C505", "C600", "C601", "C605",
        "C860", "C870", "D001", "D010", "D100", "D101", "D105", "D200", "D201", "D205", "D300",
        "D350", "D500", "D501", "D505", "D600", "D601", "D605", "F001", "F100", "F120", "F130",
        "F150", "F550", "F600", "F700", "I001", "M001", "M100", "M105", "M110", "M115", "M200",
        "M205", "M210", "M220", "M620", "M300", "M350", "M400", "M410", "M500", "M505", "M510",
        "M515", "M600", "M605", "M610", "M630", "M700", "M800", "M810", "P001", "P100", "P110",
        "P200", "P210", "1001", "1100", "1101", "1102", "1200", "1210", "1220", "1300", "1500",
        "1501", "1502", "1600", "1610", "1620", "1700"};
    d.counters = counters();
    d.rules = rules();
    // onHook() converts these two itself, by version_, which unlike layoutVersion_ keeps a
    // fraction.
    d.ownConversions = {"M210", "M610"};
    d.neverStaged = neverStaged;
    return d;
  }();
  return def;
}

class EpcImporter : public SpedImporter {
 public:
  EpcImporter(DataModule& module, ImportEventSink& observer, const SpedImportOptions& options)
      : SpedImporter(module, definition(), observer, options) {
    context_.resize(kContexts);
  }

 protected:
  // No reference month is looked up here, and this class compares no document dates; the EFD
  // import does both.
  void startup() override {
    createStagingSet();
    readRegisterList();
    emptyStagingFolder();
    readCounters();
  }

  void beginFile(std::size_t k, std::size_t count) override {
    setLabel(ImportLabel::Arquivos, std::to_string(k + 1) + " de " + std::to_string(count) + " Arquivos");
    nextBatch();
    setLabel(ImportLabel::Processamento, "Processando.");
    rebuildCorrection();
  }

  // The period stands in fields 6 and 7 here, but in 4 and 5 of an EFD ICMS/IPI file, so the
  // positions tell the two apart; LECD and LECF mark ECD and ECF files.
  bool acceptsHeader(std::string_view line) const override {
    const auto version = field(line, 2);
    return version != "LECD" && version != "LECF" && isDate(field(line, 6)) &&
           isDate(field(line, 7));
  }

  // Most cases store what later rows of the file need, so a hook has to see its line before the
  // children arrive. Only HM210 changes the line itself, which then views the member scratch_ and
  // stays readable after the return.
  bool onHook(int hook, std::string_view& line) override {
    switch (hook) {
      case H0000: header(line); return true;
      case H0140: context_[CnpjCompany].assign(field(line, 4)); return true;
      case HA010: context_[CnpjA].assign(blockCnpj(line)); return true;
      case HC010:
        context_[CnpjC].assign(blockCnpj(line));
        context_[IndEscri].assign(field(line, 3));
        // An empty field 3 counts as "2", so C100, C170, C180 and C190 rows do not carry an empty
        // indicator once a C010 was read.
        if (context_[IndEscri].empty()) context_[IndEscri] = "2";
        return true;
      case HD010: context_[CnpjD].assign(blockCnpj(line)); return true;
      case HF010: context_[CnpjF].assign(blockCnpj(line)); return true;
      // Taken by field and not by position, so its length is not limited to fourteen characters.
      case HP010: context_[CnpjP].assign(field(line, 2)); return true;
      // For the C170 and C175 rows, which repeat the number and key of their document.
      case HC100:
        context_[DocNum].assign(field(line, 8));
        context_[ChvNfe].assign(field(line, 9));
        return true;
      case HM210:
        // Version 4 gets the three zeros, version 5 leaves the line alone. The 0000 line has to
        // come first, as it sets version_.
        if (version_ < kVersionWithoutM210Fields) {
          scratch_ = convertOldM210(line);
          line = scratch_;
        }
        return true;
      default: return true;
    }
  }

 private:
  // Reads DT_INI from field 6 as ddmmaaaa: "01032020" is shown as "03/2020" and kept whole for the
  // F and M rows that list it.
  void header(std::string_view line) {
    const auto dtIni = field(line, 6);
    setLabel(ImportLabel::Periodo,
             win1252ToUtf8(std::string(chars(dtIni, 3, 2)) + "/" + std::string(chars(dtIni, 5, 4))));
    context_[DtIni].assign(dtIni);
    const auto text = field(line, 2);
    double version = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), version);
    // The whole text has to be a number: "006" gives 6, while "6a" stops before the end and, like
    // an empty field, gives kVersionWhenUnreadable.
    const bool number = !text.empty() && parsed.ec == std::errc() && parsed.ptr == text.data() + text.size();
    version_ = number ? version : kVersionWhenUnreadable;
    // The fraction is dropped: 3.1 becomes 3.
    layoutVersion_ = static_cast<int>(version_);
  }

  double version_ = kVersionWhenUnreadable;
};

}  // namespace

std::unique_ptr<SpedImporter> makeEpcImporter(DataModule& module, ImportEventSink& observer,
                                              const SpedImportOptions& options) {
  return std::make_unique<EpcImporter>(module, observer, options);
}

}  // namespace kalvix::sped
