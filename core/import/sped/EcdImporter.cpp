// ECD (the digital accounting books): accounts and their mappings numbered,
// journal entries, balances and the date of the balances before closing
// (I350) carried to their items. Lines of older layouts are brought to
// today's order by the version history; the version is that of the I010
// line, which comes after 0000, so it is read ahead.

#include <charconv>

#include "core/common/Encoding.h"
#include "core/common/Error.h"
#include "core/import/sped/SpedFileReader.h"
#include "core/import/sped/SpedImporter.h"
#include "core/import/sped/SpedLayouts.h"
#include "core/import/sped/SpedLines.h"

namespace kalvix::sped {
namespace {

enum Counter { Account, Mapping, kCounters };

enum Context {
  HeaderField, BalanceStart, BalanceEnd, EntryNumber, EntryDate, EntryKind, ResultDate, kContexts
};

enum Hook { kNone = kNoHook, H0000, HI010, HI150, HI200, HI350 };

constexpr int kVersionLookAhead = 1000;  // lines searched for I010 before the import reads them

bool neverStaged(std::string_view code) {
  return code.find("99") != std::string_view::npos || (!code.empty() && code[0] == '9') ||
         code == "J800";
}

std::vector<RouteRule> rules() {
  auto C = [](int i) { return counter(i); };
  auto X = [](int i) { return context(i); };
  return {
      {"0000", kNoCounter, {}, H0000},
      {"I010", kNoCounter, {}, HI010},
      {"I150", kNoCounter, {}, HI150},
      {"I200", kNoCounter, {}, HI200},
      {"I350", kNoCounter, {}, HI350},
      {"I050", Account, {C(Account)}},
      {"I051", Mapping, {C(Account), C(Mapping), X(HeaderField)}},
      {"I052", kNoCounter, {C(Mapping)}},
      {"I155", kNoCounter, {X(BalanceStart), X(BalanceEnd)}},
      {"I250", kNoCounter, {X(EntryNumber), X(EntryDate), X(EntryKind)}},
      {"I355", kNoCounter, {X(ResultDate)}},
  };
}

const LayoutDefinition& definition() {
  static const LayoutDefinition def = [] {
    LayoutDefinition d;
    d.layout = SpedLayout::Ecd;
    d.name = "ECD";
    d.prefix = "ECD_";
    d.word = "ECD";
    d.folder = "ECD";
    d.extension = ".ecd";
    d.capacity = 101;
    d.initialDirNumber = 2;
    d.readMode = ReadMode::Stream;
    d.removeOslash = false;
    d.showMissing = false;
    d.counterRowEvery = 10000;
    d.hasDuplicateCheck = false;
    d.storedQuestion =
        "Foi detectado um ECD importado no sistema. Deseja limpar a base para continuar com a "
        "importação?";
    d.storedCaption = "SPED Contábil";
    d.initial = {"0000", "0001", "C001", "C040", "C050", "C051", "C052", "C150", "C155",
                 "C600", "C650", "0007", "I001", "I010", "I012", "I015", "I030", "I050",
                 "I051", "I052", "I075", "I100", "I150", "I155", "I200", "I250", "I310",
                 "I350", "I355", "I510", "I550", "I555", "J001", "J005", "J100", "J150",
                 "J210", "J215", "J900", "J930", "J935"};
    d.counters = {{"COD_I051", "ECD_I050"}, {"COD_I052", "ECD_I051"}};
    d.rules = rules();
    d.neverStaged = neverStaged;
    return d;
  }();
  return def;
}

class EcdImporter : public SpedImporter {
 public:
  EcdImporter(DataModule& module, ImportEventSink& observer, const SpedImportOptions& options)
      : SpedImporter(module, definition(), observer, options) {
    context_.resize(kContexts);
  }

 protected:
  void startup() override {
    emptyStagingFolder();
    readRegisterList();
    createStagingSet();
    readCounters();
  }

  void beginFile(std::size_t, std::size_t) override {
    setLabel(ImportLabel::Processamento, "Processando.");
    nextBatch();
    rebuildCorrection();
    layoutVersion_ = peekVersion();
    // An I355 before any I350 of its file must not take another file's date.
    context_[ResultDate].clear();
  }

  bool acceptsHeader(std::string_view line) const override { return field(line, 2) == "LECD"; }

  bool onHook(int hook, std::string_view& line) override {
    switch (hook) {
      case H0000: context_[HeaderField].assign(field(line, 13)); return true;
      case HI010: readVersion(line); return true;
      case HI150:
        context_[BalanceStart].assign(field(line, 2));
        context_[BalanceEnd].assign(field(line, 3));
        return true;
      case HI200:
        context_[EntryNumber].assign(field(line, 2));
        context_[EntryDate].assign(field(line, 3));
        context_[EntryKind].assign(field(line, 5));
        return true;
      case HI350: context_[ResultDate].assign(field(line, 2)); return true;
      default: return true;
    }
  }

 private:
  // The file writes the version with a full stop ("9.00"); a comma is taken too.
  void readVersion(std::string_view line) {
    std::string text(field(line, 3));
    for (auto& c : text)
      if (c == ',') c = '.';
    double version = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), version);
    if (text.empty() || parsed.ec != std::errc() || parsed.ptr != text.data() + text.size())
      failAtLine("Versão do leiaute inválida no registro I010: '" + win1252ToUtf8(text) + "'.",
                 "O campo 3 do registro I010 deve ser um número, como 9.00.");
    layoutVersion_ = static_cast<int>(version);
  }

  // The version of the file's I010 line, 0 when none is found near the top
  // (the line itself is checked when the import reaches it).
  int peekVersion() const {
    try {
      SpedFileReader reader(currentFile_, ReadMode::Stream);
      std::string_view line;
      for (int i = 0; i < kVersionLookAhead && reader.next(line); ++i) {
        if (!isRegisterLine(line) || upperCodeKey(registerCode(line)) != codeKey("I010")) continue;
        std::string text(field(line, 3));
        for (auto& c : text)
          if (c == ',') c = '.';
        double version = 0;
        const auto parsed = std::from_chars(text.data(), text.data() + text.size(), version);
        return parsed.ec == std::errc() ? static_cast<int>(version) : 0;
      }
    } catch (const KalvixError&) {
    }
    return 0;
  }
};

}  // namespace

std::unique_ptr<SpedImporter> makeEcdImporter(DataModule& module, ImportEventSink& observer,
                                              const SpedImportOptions& options) {
  return std::make_unique<EcdImporter>(module, observer, options);
}

}  // namespace kalvix::sped
