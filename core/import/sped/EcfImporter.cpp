// ECF (corporate income tax bookkeeping): five parent registers numbered,
// the period of M030 and N030 carried on. Lines of older layout versions
// are brought to today's field order by the version history.

#include <charconv>

#include "core/common/Encoding.h"
#include "core/common/Error.h"
#include "core/common/Stop.h"
#include "core/import/sped/SpedImporter.h"
#include "core/import/sped/SpedLayouts.h"
#include "core/import/sped/SpedLines.h"

namespace kalvix::sped {
namespace {

// Listed in the same order as d.counters in definition(): K355 has the value 2 and COD_K355 is the
// third entry there. Keep the two lists in step when adding a counter.
enum Counter { J050, K030, K355, L030, K155, kCounters };

// Indexes into context_, written by onHook and named by the rules that carry a period. kContexts
// comes last so that it equals the number of slots.
enum Context { PeriodM, PeriodN, kContexts };

// Numbering continues from kNoHook, so no hook of this importer can share the value that means a
// line has none.
enum Hook { kNone = kNoHook, H0000, HM030, HN030 };

// "99" counts at any place in the code, so block closings such as "J990" match as well as "9900";
// the second test adds the rest of block 9, such as "9001". "J900" matches neither. The empty
// check must come before code[0], which is undefined on an empty view.
bool neverStaged(std::string_view code) {
  return code.find("99") != std::string_view::npos || (!code.empty() && code[0] == '9');
}

// A numbered register names its own counter and also carries it as a column; its children carry
// the same counter, which ties their rows to the parent. J051 and J053 thus carry the number of
// J050, and K156 carries those of both K030 and K155. M300 and M350 carry the period instead.
std::vector<RouteRule> rules() {
  auto C = [](int i) { return counter(i); };
  auto X = [](int i) { return context(i); };
  std::vector<RouteRule> r = {
      {"0000", kNoCounter, {}, H0000},
      {"M030", kNoCounter, {}, HM030},
      {"N030", kNoCounter, {}, HN030},
      {"J050", J050, {C(J050)}},
      {"J051", kNoCounter, {C(J050)}},
      {"J053", kNoCounter, {C(J050)}},
      {"K030", K030, {C(K030)}},
      {"K155", K155, {C(K030), C(K155)}},
      {"K156", kNoCounter, {C(K030), C(K155)}},
      {"K355", K355, {C(K030), C(K355)}},
      {"K356", kNoCounter, {C(K355)}},
      {"L030", L030, {C(L030)}},
      {"L100", kNoCounter, {C(L030)}},
      {"L200", kNoCounter, {C(L030)}},
      {"L210", kNoCounter, {C(L030)}},
      {"L300", kNoCounter, {C(L030)}},
      {"M300", kNoCounter, {X(PeriodM)}},
      {"M350", kNoCounter, {X(PeriodM)}},
  };
  // These six share one rule: the period kept from N030. Another N register, such as N600, gets no
  // rule from this table.
  for (const auto code : {"N500", "N620", "N630", "N650", "N660", "N670"})
    r.push_back({code, kNoCounter, {X(PeriodN)}});
  return r;
}

const LayoutDefinition& definition() {
  static const LayoutDefinition def = [] {
    LayoutDefinition d;
    d.layout = SpedLayout::Ecf;
    d.name = "ECF";
    d.prefix = "ECF_";
    d.word = "ECF";
    d.folder = "ECF";
    d.extension = ".ecf";
    d.capacity = 201;
    d.initialDirNumber = 6;
    d.readMode = ReadMode::Stream;
    d.removeOslash = false;
    d.showMissing = false;
    d.counterRowEvery = 10000;
    d.hasDuplicateCheck = false;
    d.storedQuestion =
        "Foi detectado um SPED Contábil Fiscal importado no sistema. Deseja limpar a base para "
        "continuar com a importação?";
    d.storedCaption = "SPED Contábil Fiscal";
    // Every register that has a rule in rules() is also listed here, so numbering and periods do
    // not depend on the register list that startup() may fail to read.
    d.initial = {
        "0000", "0010", "0020", "0030", "0035", "0930", "C040", "C050", "C051", "C053", "C100",
        "C150", "C155", "C157", "C350", "C355", "E010", "E015", "E020", "E030", "E155", "E355",
        "J050", "J051", "J053", "J100", "K030", "K155", "K156", "K355", "K356", "K915", "K935",
        "L030", "L100", "L200", "L210", "L300", "M010", "M030", "M300", "M305", "M310", "M312",
        "M315", "M350", "M355", "M360", "M362", "M365", "M410", "M415", "M500", "N030", "N500",
        "N600", "N610", "N615", "N620", "N630", "N650", "N660", "N670", "P030", "P100", "P130",
        "P150", "P200", "P230", "P300", "P400", "P500", "U030", "U100", "U150", "U180", "U182",
        "X280", "X291", "X292", "X300", "X310", "X320", "X330", "X340", "X350", "X351", "X352",
        "X353", "X354", "X355", "X356", "X390", "X400", "X410", "X420", "X430", "X450", "X460",
        "X470", "X480", "X490", "X500", "X510", "Y520", "Y540", "Y550", "Y560", "Y570", "Y580",
        "Y590", "Y600", "Y611", "Y612", "Y620", "Y630", "Y640", "Y650", "Y660", "Y665", "Y671",
        "Y672", "Y680", "Y681", "Y682", "Y690", "Y720", "Y800"};
    d.counters = {{"COD_J050", "ECF_J050"}, {"COD_K030", "ECF_K030"}, {"COD_K355", "ECF_K355"},
                  {"COD_L030", "ECF_L030"}, {"COD_K155", "ECF_K155"}};
    d.rules = rules();
    d.neverStaged = neverStaged;
    return d;
  }();
  return def;
}

// Supplies what is particular to ECF, while SpedImporter does the shared work. State passes from
// line to line through context_ and layoutVersion_.
class EcfImporter : public SpedImporter {
 public:
  EcfImporter(DataModule& module, ImportEventSink& observer, const SpedImportOptions& options)
      : SpedImporter(module, definition(), observer, options) {
    // The hooks write to context_ by index, so the slots must exist before the first line is read.
    context_.resize(kContexts);
  }

 protected:
  void startup() override {
    createStagingSet();
    // Without the list the import still loads the registers it stages from
    // the start; every other register counts as having no table.
    try {
      readRegisterList();
    } catch (const KalvixError& e) {
      // A stop arrives as a KalvixError too. Rethrowing it ends the startup; otherwise it would be
      // shown as an error message and the import would carry on.
      if (isStop(e)) throw;
      observer_.showMessage("Erro: " + e.message(), "Error");
    }
    emptyStagingFolder();
    readCounters();
  }

  void beginFile(std::size_t, std::size_t) override {
    nextBatch();
    setLabel(ImportLabel::Processamento, "Processando.");
    rebuildCorrection();
  }

  bool acceptsHeader(std::string_view line) const override { return field(line, 2) == "LECF"; }

  // M030 and N030 store their field 4 as it stands, and it remains in force for the registers
  // after it until the next line of the same kind replaces it. Order in the file therefore
  // matters: an M300 takes the period of the latest M030 above it.
  bool onHook(int hook, std::string_view& line) override {
    switch (hook) {
      case H0000: readVersion(line); return true;
      case HM030: context_[PeriodM].assign(field(line, 4)); return true;
      case HN030: context_[PeriodN].assign(field(line, 4)); return true;
      default: return true;
    }
  }

 private:
  void readVersion(std::string_view line) {
    const auto text = field(line, 3);
    long version = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), version);
    // from_chars stops at the first character that is not a digit, so "9A" would pass as 9 without
    // the isDigits test. The error code catches what digits alone do not: a number too large for
    // long. "0009" gives version 9, as leading zeros do not change the base.
    if (!isDigits(text) || parsed.ec != std::errc())
      failAtLine("Versão do leiaute inválida no registro 0000: '" + win1252ToUtf8(text) + "'.",
                 "O campo 3 do registro 0000 da ECF deve ser um número inteiro, como 0009.");
    layoutVersion_ = static_cast<int>(version);
  }
};

}  // namespace

// The class is local to its source file, so callers create it here and use it through the base
// type. The caller owns the result.
std::unique_ptr<SpedImporter> makeEcfImporter(DataModule& module, ImportEventSink& observer,
                                              const SpedImportOptions& options) {
  return std::make_unique<EcfImporter>(module, observer, options);
}

}  // namespace kalvix::sped
