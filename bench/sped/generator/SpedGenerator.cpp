/*
 * Generates synthetic SPED files in four layouts from a seed; the same options and build give the
 * same content. generateFile opens the target and generate picks the class: EfdFile and EpcFile
 * extend MonthlyFile, whose constructor draws the declarant, participants and items, while
 * AnnualFile writes ECD and ECF. Lines go through one Writer per file, whose counts feed the
 * closing registers, so blocks must be opened, filled and closed in sequence and closeFile must
 * come last. The line target steers how much is written but is not met exactly. All steps of a
 * file share one random engine, so adding or moving a draw changes what follows it.
 */
#include "bench/sped/generator/SpedGenerator.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <tuple>
#include <unordered_map>

namespace kalvix::spedgen {
namespace {

// The buffer is handed to the stream once it reaches 1 MiB, which keeps the number of stream
// writes low.
constexpr std::size_t kFlushBytes = 1 << 20;

// Names and descriptions in WIN1252 (the bytes of the files as delivered).
const char* const kCompanyWords[] = {
    "COM\xC9RCIO",      "IND\xDASTRIA",     "DISTRIBUIDORA", "A\xC7OS",        "M\xC1QUINAS",
    "ALIMENTOS",        "S\xC3O JO\xC3O",   "PARAN\xC1",     "EL\xC9TRICA",    "CONSTRU\xC7\xD5" "ES",
    "TRANSPORTES",      "LOG\xCDSTICA",     "PL\xC1STICOS",  "CAL\xC7" "ADOS", "PE\xC7" "AS",
    "QU\xCDMICA",       "T\xCAXTIL",        "GR\xC1" "FICA", "AGR\xCD" "COLA", "MINERA\xC7\xC3O",
};
const char* const kCompanySuffixes[] = {"LTDA", "S.A.", "EIRELI", "ME", "LTDA EPP"};
// Some literals are split because a hex escape swallows all hex digits that follow: without the
// split, \xDA would also take the C and A of "CAR".
const char* const kItemWords[] = {
    "PARAFUSO SEXTAVADO", "ARRUELA LISA",   "CABO EL\xC9TRICO", "TINTA ACR\xCDLICA",
    "CAF\xC9 TORRADO",    "A\xC7\xDA" "CAR CRISTAL", "FEIJ\xC3O CARIOCA", "PAPEL SULFITE",
    "MANGUEIRA PVC",      "V\xC1LVULA ESFERA", "ROLAMENTO",   "\xD3LEO LUBRIFICANTE",
    "CHAPA DE A\xC7O",    "FIO DE COBRE",   "EMBALAGEM PL\xC1STICA", "SAB\xC3O EM P\xD3",
};
const char* const kSizes[] = {"10MM", "20MM", "1/2\"", "5KG", "1L", "500G", "CX 12", "2M"};
const char* const kUnits[][2] = {{"UN", "UNIDADE"}, {"KG", "QUILOGRAMA"}, {"CX", "CAIXA"},
                                 {"LT", "LITRO"},   {"MT", "METRO"},      {"PC", "PE\xC7" "A"}};
const char* const kStreets[] = {"RUA DAS AC\xC1" "CIAS", "AVENIDA BRASIL", "RUA S\xC3O BENTO",
                                "AVENIDA PAULISTA", "RUA XV DE NOVEMBRO", "RODOVIA BR 116"};
const char* const kDistricts[] = {"CENTRO", "JARDIM AM\xC9RICA", "VILA MARIANA", "DISTRITO INDUSTRIAL"};

struct City {
  const char* uf;
  const char* code;  // IBGE
  const char* ufCode;
};
// Each state appears once, so comparing City pointers is enough to tell an interstate document.
// ufCode repeats the first two digits of code, as in 35 and 3550308.
const City kCities[] = {{"SP", "3550308", "35"}, {"RJ", "3304557", "33"}, {"MG", "3106200", "31"},
                        {"PR", "4106902", "41"}, {"RS", "4314902", "43"}, {"BA", "2927408", "29"}};

template <std::size_t N>
const char* pick(const char* const (&list)[N], std::mt19937_64& rng) {
  return list[rng() % N];
}

// The calendar types handle leap years: month 2 gives 29 in 2024 and 28 in 2023.
int daysInMonth(int month, int year) {
  namespace ch = std::chrono;
  const ch::year_month_day_last last{ch::year(year) / ch::month(static_cast<unsigned>(month)) / ch::last};
  return static_cast<int>(unsigned(last.day()));
}

// Pads with zeros on the left and drops digits that don't fit: 7 with width 5 gives "00007", 12345
// with width 3 gives "345".
std::string digits(std::uint64_t value, int width) {
  std::string text(width, '0');
  for (int i = width - 1; i >= 0 && value > 0; --i, value /= 10) text[i] = char('0' + value % 10);
  return text;
}

std::string date(int day, int month, int year) {
  return digits(day, 2) + digits(month, 2) + digits(year, 4);
}

// Weights run from the right, starting at 2 and going back to 2 after maxWeight. For "12" the sum
// is 2*2 + 1*3 = 7, so the digit is 11 - 7 = 4. Remainders 0 and 1 give 0, which keeps the result
// to one digit.
int mod11Digit(const std::string& text, int maxWeight) {
  int sum = 0, weight = 2;
  for (auto it = text.rbegin(); it != text.rend(); ++it) {
    sum += (*it - '0') * weight;
    weight = weight == maxWeight ? 2 : weight + 1;
  }
  const int rest = sum % 11;
  return rest < 2 ? 0 : 11 - rest;
}

// Appends a fixed-point value with a decimal comma: 12345 with 2 -> "123,45".
void appendDecimal(std::string& out, std::int64_t value, int decimals) {
  // The sign is written separately because the division would lose it: -5 with two decimals has
  // the integer part 0 and must come out as "-0,05".
  if (value < 0) {
    out += '-';
    value = -value;
  }
  std::int64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  out += std::to_string(value / scale);
  if (decimals == 0) return;
  out += ',';
  // The fraction needs its leading zeros: 1205 with two decimals is "12,05", not "12,5".
  out += digits(static_cast<std::uint64_t>(value % scale), decimals);
}

// The lines of one file, with the counts that the closing registers need.
class Writer {
 public:
  // The stream is held by reference and must outlive the Writer. The spare 4096 bytes let the line
  // that crosses the flush limit fit without growing the buffer, as long as it is shorter than
  // that.
  explicit Writer(std::ostream& out) : out_(out) { buffer_.reserve(kFlushBytes + 4096); }
  // Does nothing after closeFile, which has emptied the buffer; it matters when an exception
  // leaves a write method early.
  ~Writer() { flush(); }

  // Starts a line and remembers its code for end(). The pointer is kept, not the text, so the
  // string must live until end() runs; openBlock and closeBlock meet this by finishing the chain
  // while their local string exists.
  Writer& reg(const char* code) {
    buffer_ += '|';
    buffer_ += code;
    buffer_ += '|';
    current_ = code;
    return *this;
  }
  // Values go in without escaping, so they must not contain a pipe, which would shift the fields
  // after it.
  Writer& f(std::string_view value) {
    buffer_ += value;
    buffer_ += '|';
    return *this;
  }
  Writer& n(std::int64_t value) {
    buffer_ += std::to_string(value);
    buffer_ += '|';
    return *this;
  }
  Writer& dec(std::int64_t value, int decimals) {
    appendDecimal(buffer_, value, decimals);
    buffer_ += '|';
    return *this;
  }
  Writer& money(std::int64_t cents) { return dec(cents, 2); }
  // An empty field is just its closing separator, so count fields are count pipes.
  Writer& empty(int count = 1) {
    buffer_.append(count, '|');
    return *this;
  }
  // Completes the line and counts it for the file, the block and the register. A chain without
  // end() would run into the next register and stay uncounted. Flushing here means a write never
  // begins or ends inside a line.
  void end() {
    buffer_ += "\r\n";
    ++lines_;
    ++blockLines_;
    count(current_);
    if (buffer_.size() >= kFlushBytes) flush();
  }

  // X001 opens a block; X990 closes it with the block's line count.
  void openBlock(char block, bool withData) {
    // Reset before X001 is written, because that line belongs to the block's count.
    blockLines_ = 0;
    const std::string code = std::string(1, block) + "001";
    // The indicator is 0 for a block with data and 1 for an empty one.
    reg(code.c_str()).n(withData ? 0 : 1).end();
  }
  void closeBlock(char block) {
    const std::string code = std::string(1, block) + "990";
    // The number is written before end() counts this line, hence the + 1: an empty block has one
    // line so far and reports 2.
    reg(code.c_str()).n(blockLines_ + 1).end();
  }

  // Block 9: one 9900 line per register (itself, 9990 and 9999 included),
  // then 9990 and 9999 with the totals.
  void closeFile() {
    blockLines_ = 0;
    reg("9001").n(0).end();
    // The size is fixed before the loop because the first 9900 line adds "9900" itself to order_.
    // Reading the size again would give that code an additional line with a partial count.
    const std::size_t registers = order_.size();  // 9001 counted already
    for (std::size_t i = 0; i < registers; ++i)
      reg("9900").f(order_[i].first).n(static_cast<std::int64_t>(order_[i].second)).empty(extra9900_).end();
    // One 9900 line per earlier register plus the three for 9900, 9990 and 9999: with 20 registers
    // the count is 23.
    reg("9900").f("9900").n(static_cast<std::int64_t>(registers + 3)).empty(extra9900_).end();
    reg("9900").f("9990").n(1).empty(extra9900_).end();
    reg("9900").f("9999").n(1).empty(extra9900_).end();
    // Adds the 9990 line itself and the 9999 line that follows it.
    reg("9990").n(blockLines_ + 2).end();
    // 9999 counts itself, and lines_ doesn't include it yet.
    reg("9999").n(static_cast<std::int64_t>(lines_ + 1)).end();
    flush();
  }

  // ECF's 9900 carries two more fields (layout version, dynamic table).
  void setExtra9900(int fields) { extra9900_ = fields; }
  std::uint64_t lines() const { return lines_; }
  // bytes_ covers flushed data, so the figures are complete after closeFile. The registers keep
  // the order in which they first appeared.
  GeneratorStats stats() const {
    GeneratorStats stats;
    stats.lines = lines_;
    stats.bytes = bytes_;
    for (const auto& [code, count] : order_) stats.registers.emplace_back(code, count);
    return stats;
  }
  // Stream errors are not raised here; the stream keeps its failed state, which generateFile tests
  // after closing.
  void flush() {
    if (buffer_.empty()) return;
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    bytes_ += buffer_.size();
    buffer_.clear();
  }

 private:
  // index_ maps a code to its position in order_. Positions stay valid when the vector grows,
  // where pointers to its elements would not.
  void count(const char* code) {
    const auto found = index_.find(code);
    if (found != index_.end()) {
      ++order_[found->second].second;
      return;
    }
    index_.emplace(code, order_.size());
    order_.emplace_back(code, 1);
  }

  std::ostream& out_;
  std::string buffer_;
  const char* current_ = "";
  std::uint64_t lines_ = 0;
  std::uint64_t bytes_ = 0;
  // Starts at zero so that block 0, which has no openBlock call, counts its 0000 line before 0001.
  std::int64_t blockLines_ = 0;
  int extra9900_ = 0;
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<std::pair<std::string, std::uint64_t>> order_;
};

struct Participant {
  std::string code, name, cnpj;
  const City* city;
};

struct Item {
  std::string code, description, unit;
  std::int64_t price;  // cents
  int icmsRate;        // percent
};

// What the monthly layouts share: the declarant, participants and items.
class MonthlyFile {
 public:
  // Options and stream are kept by reference and must outlive the object.
  MonthlyFile(const GeneratorOptions& options, std::ostream& out)
      : options_(options), rng_(options.seed), out_(out) {
    // Eight drawn digits plus "0001" form the twelve-digit base. With a given CNPJ this draw is
    // skipped, so the same seed then leads to a different city, name and lists.
    cnpj_ = options.cnpj.empty() ? withCnpjCheckDigits(digits(rng_() % 100000000, 8) + "0001")
                                 : options.cnpj;
    city_ = &kCities[rng_() % std::size(kCities)];
    name_ = company();
    last_ = daysInMonth(options.month, options.year);
    dtIni_ = date(1, options.month, options.year);
    dtFin_ = date(last_, options.month, options.year);
    const std::uint64_t target = options.lines;
    // The lists grow with the target within limits: 100000 lines give 250 participants and 666
    // items, and a tiny target still gets 5 of both so that documents have something to pick from.
    participants_.resize(std::clamp<std::uint64_t>(target / 400, 5, 5000));
    items_.resize(std::clamp<std::uint64_t>(target / 150, 5, 20000));
    for (std::size_t i = 0; i < participants_.size(); ++i) {
      auto& p = participants_[i];
      p.code = "P" + digits(i + 1, 5);
      p.name = company();
      p.cnpj = withCnpjCheckDigits(digits(rng_() % 100000000, 8) + "0001");
      p.city = &kCities[rng_() % std::size(kCities)];
    }
    for (std::size_t i = 0; i < items_.size(); ++i) {
      auto& item = items_[i];
      item.code = "IT" + digits(i + 1, 6);
      item.description = std::string(pick(kItemWords, rng_)) + " " + pick(kSizes, rng_);
      item.unit = kUnits[rng_() % std::size(kUnits)][0];
      // Prices run from 0,50 to 2500,49.
      item.price = 50 + static_cast<std::int64_t>(rng_() % 250000);
      // 18 is listed twice to make it twice as likely as any other rate.
      static const int rates[] = {18, 18, 12, 7, 0};
      item.icmsRate = rates[rng_() % std::size(rates)];
    }
  }

 protected:
  std::string company() {
    return std::string(pick(kCompanyWords, rng_)) + " " + pick(kCompanyWords, rng_) + " " +
           pick(kCompanySuffixes, rng_);
  }
  // Builds 43 digits, from state, year and month, issuer, model, series and number to the drawn
  // code, then adds the check digit over them for a total of 44. The issuer must already have its
  // 14 digits.
  std::string accessKey(const std::string& issuer, std::int64_t number) {
    const std::string key = std::string(city_->ufCode) + digits(options_.year % 100, 2) +
                            digits(options_.month, 2) + issuer + "55" + "001" +
                            digits(number, 9) + "1" + digits(rng_() % 100000000, 8);
    return key + char('0' + mod11Digit(key, 9));
  }
  // Writes the tables that the documents refer to by code. Both monthly layouts make the same
  // draws here; efd changes just the field count of 0200.
  void participantLines(Writer& w, bool efd) {
    for (const auto& p : participants_) {
      w.reg("0150").f(p.code).f(p.name).f("01058").f(p.cnpj).empty().f(digits(rng_() % 1000000000000ULL, 12))
          .f(p.city->code).empty().f(pick(kStreets, rng_)).n(1 + rng_() % 3000).empty().f(pick(kDistricts, rng_))
          .end();
    }
    // The full unit list is written, whether or not an item uses the unit.
    for (const auto& unit : kUnits) w.reg("0190").f(unit[0]).f(unit[1]).end();
    for (const auto& item : items_) {
      // The rate is in whole percent, so times 100 with two decimals turns 18 into "18,00".
      w.reg("0200").f(item.code).f(item.description).empty(2).f(item.unit).f("00")
          .f(digits(84000000 + rng_() % 9999999, 8)).empty(3).dec(item.icmsRate * 100, 2);
      if (efd) w.empty();  // CEST
      w.end();
    }
  }

  // Amounts are in cents. The C190 groups reuse this type and leave pis and cofins at zero.
  struct DocumentTotals {
    std::int64_t value = 0, base = 0, icms = 0, pis = 0, cofins = 0;
  };
  // item points into items_, so that vector must not be resized once documents are being built.
  struct ItemLine {
    const Item* item;
    std::int64_t quantity;  // thousandths
    std::int64_t value, base, icms, pis, cofins;
    int rate;  // ICMS percent
    std::string cst, cfop;
  };

  // One invoice: its header values, its items and their C190 groups.
  std::vector<ItemLine> documentItems(bool exit, bool interstate) {
    // A document has one to eight items.
    const int count = 1 + static_cast<int>(rng_() % 8);
    std::vector<ItemLine> lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i) {
      ItemLine line;
      line.item = &items_[rng_() % items_.size()];
      // Quantities are whole units from 1 to 120, held in thousandths.
      line.quantity = 1000 * (1 + static_cast<std::int64_t>(rng_() % 120));
      // Multiplying before dividing keeps the value exact: 1250 cents times 3000 thousandths gives
      // 3750 cents.
      line.value = line.item->price * line.quantity / 1000;
      // Interstate documents cap the rate at 12: 18 becomes 12, while 7 and 0 stay.
      const int rate = interstate && line.item->icmsRate > 12 ? 12 : line.item->icmsRate;
      line.rate = rate;
      // A zero rate goes with code 040 and a zero base, so the tax computed below is zero too.
      line.cst = rate == 0 ? "040" : "000";
      line.base = rate == 0 ? 0 : line.value;
      line.icms = line.base * rate / 100;
      // 165 and 760 over 10000 are 1,65% and 7,60%. Fractions of a cent are cut off: 1999 cents
      // give 32 for pis, from 32,98.
      line.pis = line.value * 165 / 10000;
      line.cofins = line.value * 760 / 10000;
      // The first digit follows direction and state: 5 and 6 for exits, 1 and 2 for entries, with
      // the higher one of each pair for interstate.
      line.cfop = exit ? (interstate ? "6102" : "5102") : (interstate ? "2102" : "1102");
      lines.push_back(line);
    }
    return lines;
  }

  // C170 lines of a document; EFD ICMS/IPI adds VL_ABAT_NT.
  void itemLines(Writer& w, const std::vector<ItemLine>& lines, bool efd) {
    int number = 0;
    for (const auto& line : lines) {
      // The quantity goes from thousandths to five decimals, so 3000 is written "3,00000". Further
      // down the chain, 16500 and 76000 with four decimals print the same rates that documentItems
      // applied.
      w.reg("C170").n(++number).f(line.item->code).f(line.item->description).dec(line.quantity * 100, 5)
          .f(line.item->unit).money(line.value).money(0).n(0).f(line.cst).f(line.cfop).empty()
          .money(line.base).dec(line.rate * 100, 2).money(line.icms).money(0).dec(0, 2).money(0).n(0)
          .f("50").empty().money(0).dec(0, 2).money(0)
          .f("01").money(line.value).dec(16500, 4).empty(2).money(line.pis)
          .f("01").money(line.value).dec(76000, 4).empty(2).money(line.cofins)
          .f("3.01.01.001");
      if (efd) w.money(0);
      w.end();
    }
  }

  // Adds up amounts already cut to cents, so a header always equals the sum of its C170 lines.
  DocumentTotals totals(const std::vector<ItemLine>& lines) const {
    DocumentTotals t;
    for (const auto& line : lines) {
      t.value += line.value;
      t.base += line.base;
      t.icms += line.icms;
      t.pis += line.pis;
      t.cofins += line.cofins;
    }
    return t;
  }

  void documentHeader(Writer& w, bool exit, const Participant& p, std::int64_t number,
                      const std::vector<ItemLine>& lines) {
    const DocumentTotals t = totals(lines);
    // last_ keeps the day inside the file's month.
    const int day = 1 + static_cast<int>(rng_() % last_);
    const std::string when = date(day, options_.month, options_.year);
    // The declarant issues exits and the participant issues entries; the access key carries the
    // issuer's CNPJ.
    const std::string issuer = exit ? cnpj_ : p.cnpj;
    w.reg("C100").n(exit ? 1 : 0).n(exit ? 0 : 1).f(p.code).f("55").f("00").f("1").n(number)
        .f(accessKey(issuer, number)).f(when).f(when).money(t.value).n(rng_() % 2).money(0).money(0)
        .money(t.value).n(exit ? 0 : 1).money(0).money(0).money(0).money(t.base).money(t.icms)
        .money(0).money(0).money(0).money(t.pis).money(t.cofins).money(0).money(0).end();
  }

  const GeneratorOptions& options_;
  std::mt19937_64 rng_;
  std::ostream& out_;
  std::string cnpj_, name_, dtIni_, dtFin_;
  const City* city_;
  int last_ = 31;
  std::vector<Participant> participants_;
  std::vector<Item> items_;
};

// Lines written after the documents, kept as a reserve when filling.
constexpr std::uint64_t kClosingReserve = 80;

// Writes the EFD blocks in file order. The documents in block C supply the debits and credits that
// block E reports afterwards.
class EfdFile : public MonthlyFile {
 public:
  using MonthlyFile::MonthlyFile;

  GeneratorStats write() {
    Writer w(out_);
    const std::string ie = digits(rng_() % 1000000000000ULL, 12);
    w.reg("0000").f("017").f("0").f(dtIni_).f(dtFin_).f(name_).f(cnpj_).empty().f(city_->uf).f(ie)
        .f(city_->code).empty(2).f("A").f("0").end();
    w.reg("0001").n(0).end();
    w.reg("0005").f("MATRIZ").f("01310100").f(pick(kStreets, rng_)).n(100).empty().f("CENTRO")
        .f("1133334444").empty().f("fiscal@empresa.com.br").end();
    w.reg("0100").f("JOS\xC9 DA CONCEI\xC7\xC3O").f("12345678909").f("1SP123456").empty().f("01310100")
        .f(pick(kStreets, rng_)).n(10).empty().f("CENTRO").f("1133335555").empty()
        .f("contador@escritorio.com.br").f(city_->code).end();
    participantLines(w, true);
    w.closeBlock('0');
    w.openBlock('B', false);
    w.closeBlock('B');

    // At most one item in twenty lines, and no more than there are items. It is settled before the
    // documents because the loop below must leave room for as many H010 lines.
    const std::uint64_t inventory = std::min<std::uint64_t>(items_.size(), options_.lines / 20);
    w.openBlock('C', true);
    std::int64_t number = 1000;
    std::int64_t debits = 0, credits = 0;
    // Tested before each document, so the last one may run past this point by up to a header,
    // eight items and four groups; the reserve absorbs that. Adding on the left avoids an unsigned
    // wrap with small targets. If the opening lines alone exceed the limit, no document is written
    // and the file is longer than asked.
    while (w.lines() + kClosingReserve + inventory + participants_.size() / 100 < options_.lines) {
      // About two thirds of the documents are exits.
      const bool exit = rng_() % 3 != 0;
      const Participant& p = participants_[rng_() % participants_.size()];
      const bool interstate = p.city != city_;
      const auto lines = documentItems(exit, interstate);
      documentHeader(w, exit, p, ++number, lines);
      itemLines(w, lines, true);
      groupLines(w, lines);
      (exit ? debits : credits) += totals(lines).icms;
    }
    w.closeBlock('C');
    w.openBlock('D', false);
    w.closeBlock('D');

    w.openBlock('E', true);
    w.reg("E100").f(dtIni_).f(dtFin_).end();
    // At most one side is non-zero: debits of 500 and credits of 800 report 0 due and 300 carried
    // as credit.
    const std::int64_t balance = debits - credits;
    w.reg("E110").money(debits).money(0).money(0).money(0).money(credits).money(0).money(0).money(0)
        .money(0).money(std::max<std::int64_t>(balance, 0)).money(0)
        .money(std::max<std::int64_t>(balance, 0)).money(std::max<std::int64_t>(-balance, 0)).money(0)
        .end();
    w.closeBlock('E');
    w.openBlock('G', false);
    w.closeBlock('G');

    w.openBlock('H', true);
    // H005 carries the total and precedes the H010 lines, so the quantities are drawn and kept
    // first, then written.
    std::int64_t stock = 0;
    std::vector<std::pair<const Item*, std::int64_t>> counted;
    for (std::uint64_t i = 0; i < inventory; ++i) {
      const Item& item = items_[i];
      const std::int64_t quantity = 1000 * (1 + static_cast<std::int64_t>(rng_() % 500));
      counted.emplace_back(&item, quantity);
      stock += item.price * quantity / 1000;
    }
    // The stock is dated at the end of the year before the file's period.
    w.reg("H005").f(date(31, 12, options_.year - 1)).money(stock).f("01").end();
    for (const auto& [item, quantity] : counted) {
      // The unit price goes from cents to six decimals: 1250 is written "12,500000". The line
      // value uses the same formula as stock, so the lines add up to H005.
      w.reg("H010").f(item->code).f(item->unit).dec(quantity, 3).dec(item->price * 10000, 6)
          .money(item->price * quantity / 1000).n(0).empty(2).f("1.01.03.001").money(0).end();
    }
    w.closeBlock('H');
    w.openBlock('K', false);
    w.closeBlock('K');
    w.openBlock('1', true);
    w.reg("1010").f("N").f("N").f("N").f("N").f("N").f("N").f("N").f("N").f("N").f("N").f("N").f("N")
        .f("N").end();
    w.closeBlock('1');
    w.closeFile();
    return w.stats();
  }

 private:
  // Sums the items per tax code, operation code and rate, one C190 each: two items at 18 and one
  // at 0 give two lines. The map sorts by that key, so the order doesn't depend on the items. New
  // groups start at zero through the member initializers.
  void groupLines(Writer& w, const std::vector<ItemLine>& lines) {
    std::map<std::tuple<std::string, std::string, int>, DocumentTotals> groups;
    for (const auto& line : lines) {
      auto& g = groups[{line.cst, line.cfop, line.rate}];
      g.value += line.value;
      g.base += line.base;
      g.icms += line.icms;
    }
    for (const auto& [key, g] : groups) {
      const auto& [cst, cfop, rate] = key;
      w.reg("C190").f(cst).f(cfop).dec(rate * 100, 2).money(g.value).money(g.base)
          .money(g.icms).money(0).money(0).money(0).money(0).empty().end();
    }
  }
};

// Writes the EPC blocks in file order, with sums from block C feeding the contribution registers
// in block M.
class EpcFile : public MonthlyFile {
 public:
  using MonthlyFile::MonthlyFile;

  GeneratorStats write() {
    Writer w(out_);
    w.reg("0000").f("006").f("0").empty(2).f(dtIni_).f(dtFin_).f(name_).f(cnpj_).f(city_->uf)
        .f(city_->code).empty().f("00").f("0").end();
    w.reg("0001").n(0).end();
    w.reg("0100").f("JOS\xC9 DA CONCEI\xC7\xC3O").f("12345678909").f("1SP123456").empty().f("01310100")
        .f(pick(kStreets, rng_)).n(10).empty().f("CENTRO").f("1133335555").empty()
        .f("contador@escritorio.com.br").f(city_->code).end();
    w.reg("0110").f("1").f("1").f("1").empty().end();
    w.reg("0140").f("001").f(name_).f(cnpj_).f(city_->uf).f(digits(rng_() % 1000000000000ULL, 12))
        .f(city_->code).empty(2).end();
    participantLines(w, false);
    w.closeBlock('0');
    w.openBlock('A', false);
    w.closeBlock('A');

    w.openBlock('C', true);
    w.reg("C010").f(cnpj_).f("2").end();
    std::int64_t number = 5000;
    std::int64_t revenue = 0, pis = 0, cofins = 0;
    // There is no inventory to leave room for, so the fixed reserve is enough here.
    while (w.lines() + kClosingReserve < options_.lines) {
      const bool exit = rng_() % 3 != 0;
      const Participant& p = participants_[rng_() % participants_.size()];
      const auto lines = documentItems(exit, p.city != city_);
      documentHeader(w, exit, p, ++number, lines);
      itemLines(w, lines, false);
      // Entries are written as documents but add nothing to the revenue or the contributions due.
      if (!exit) continue;
      const DocumentTotals t = totals(lines);
      revenue += t.value;
      pis += t.pis;
      cofins += t.cofins;
    }
    w.closeBlock('C');
    for (char block : {'D', 'F'}) {
      w.openBlock(block, false);
      w.closeBlock(block);
    }

    w.openBlock('M', true);
    contribution(w, "M200", "M210", revenue, pis, 16500);
    contribution(w, "M600", "M610", revenue, cofins, 76000);
    w.closeBlock('M');
    for (char block : {'P', '1'}) {
      w.openBlock(block, false);
      w.closeBlock(block);
    }
    w.closeFile();
    return w.stats();
  }

 private:
  // Writes the total register and its detail for one contribution. due is the sum of item amounts
  // cut to cents, so it agrees with the documents but can be below revenue times rate: two items
  // of 1999 cents give 64, not 65. rate has four decimals.
  void contribution(Writer& w, const char* total, const char* detail, std::int64_t revenue,
                    std::int64_t due, std::int64_t rate) {
    w.reg(total).money(due).money(0).money(0).money(due).money(0).money(0).money(due).money(0)
        .money(0).money(0).money(0).money(due).end();
    w.reg(detail).f("01").money(revenue).money(revenue).money(0).money(0).money(revenue)
        .dec(rate, 4).empty(2).money(due).money(0).money(0).money(0).money(0).money(due).end();
  }
};

// The annual layouts: a chart of accounts and its balances (ECD also
// journal entries), enough to exercise their importers.
class AnnualFile {
 public:
  // Keeps references like MonthlyFile does. The period is the whole year, so the month option has
  // no effect on the annual layouts.
  AnnualFile(const GeneratorOptions& options, std::ostream& out)
      : options_(options), rng_(options.seed), out_(out) {
    cnpj_ = options.cnpj.empty() ? withCnpjCheckDigits(digits(rng_() % 100000000, 8) + "0001")
                                 : options.cnpj;
    name_ = std::string(pick(kCompanyWords, rng_)) + " " + pick(kCompanyWords, rng_) + " LTDA";
    dtIni_ = date(1, 1, options.year);
    dtFin_ = date(31, 12, options.year);
  }

  GeneratorStats writeEcd() {
    Writer w(out_);
    // Between 10 and 2000 accounts, one per 200 lines of target. Each takes an I050 and an I155
    // line, and the rest is filled with entries.
    const std::size_t accounts = std::clamp<std::uint64_t>(options_.lines / 200, 10, 2000);
    w.reg("0000").f("LECD").f(dtIni_).f(dtFin_).f(name_).f(cnpj_).f("SP").f(digits(rng_() % 1000000000000ULL, 12))
        .f("3550308").empty().n(0).n(0).n(0).n(0).empty().n(0).n(0).empty().f("N").f("N").n(0).n(0).n(1).end();
    w.reg("0001").n(0).end();
    w.closeBlock('0');
    w.openBlock('I', true);
    w.reg("I010").f("G").f("9.00").end();
    w.reg("I030").f("TERMO DE ABERTURA").n(1).f("DI\xC1RIO GERAL").n(0).f(name_).f("35200000001").f(cnpj_)
        .f(dtIni_).empty().f("S\xC3O PAULO").f(dtFin_).end();
    std::vector<std::string> codes;
    for (std::size_t i = 0; i < accounts; ++i) {
      const std::string code = "1.1." + digits(i + 1, 4);
      codes.push_back(code);
      w.reg("I050").f(dtIni_).f("01").f("A").n(3).f(code).f("1.1").f(std::string("CONTA ") + pick(kItemWords, rng_)).end();
    }
    w.reg("I150").f(dtIni_).f(dtFin_).end();
    for (const auto& code : codes) {
      const std::int64_t start = rng_() % 10000000, debit = rng_() % 5000000, credit = rng_() % 5000000;
      // A balance below zero is written as its absolute value with C: start 100, debit 50 and
      // credit 400 give -250, written as 2,50 C.
      const std::int64_t end = start + debit - credit;
      w.reg("I155").f(code).empty().money(start).f("D").money(debit).money(credit)
          .money(end < 0 ? -end : end).f(end < 0 ? "C" : "D").empty(6).end();
    }
    std::int64_t entry = 0;
    // An entry takes three lines, so the limit is passed by two at most. The closing lines need
    // less than the reserve, which leaves the file slightly short of the target.
    while (w.lines() + kClosingReserve < options_.lines) {
      const std::int64_t value = 100 + static_cast<std::int64_t>(rng_() % 10000000);
      // Stopping at day 28 gives a valid date in all twelve months.
      const int day = 1 + static_cast<int>(rng_() % 28), month = 1 + static_cast<int>(rng_() % 12);
      w.reg("I200").n(++entry).f(date(day, month, options_.year)).money(value).f("N").empty(2).end();
      // The two I250 lines carry the entry's full value, one as D and one as C, so each entry
      // balances.
      w.reg("I250").f(codes[rng_() % codes.size()]).empty().money(value).f("D").empty(2)
          .f("VENDA CONFORME NF " + std::to_string(entry)).empty(3).end();
      w.reg("I250").f(codes[rng_() % codes.size()]).empty().money(value).f("C").empty(2)
          .f("RECEBIMENTO DE CLIENTE").empty(3).end();
    }
    w.closeBlock('I');
    w.openBlock('J', false);
    w.closeBlock('J');
    w.closeFile();
    return w.stats();
  }

  GeneratorStats writeEcf() {
    Writer w(out_);
    // Must be set before closeFile, which writes the 9900 lines.
    w.setExtra9900(2);
    constexpr int kPeriods = 4;
    // An account costs one J050 line and one K155 per period, five in all: 100000 lines give 99920
    // / 5 = 19984 accounts. The comparison keeps the unsigned subtraction from wrapping when the
    // target is below the reserve; ten accounts are the minimum.
    const std::size_t accounts =
        std::max<std::uint64_t>(10, (options_.lines > kClosingReserve ? options_.lines - kClosingReserve : 0) /
                                        (1 + kPeriods));
    w.reg("0000").f("LECF").f("0010").f(cnpj_).f(name_).n(0).n(0).empty(2).f(dtIni_).f(dtFin_).f("N")
        .empty().n(0).empty().end();
    w.reg("0001").n(0).end();
    // Layout 0010: OPT_PAES left the record in 0007, so 13 fields.
    w.reg("0010").empty().f("N").n(1).f("T").f("01").f("TTTT").empty().f("C").n(1).empty(2).n(1).end();
    w.reg("0020").f("0").n(0).f("N").f("N").f("N").f("N").f("N").f("N").f("N").f("N").f("N").f("N")
        .f("N").f("N").f("N").f("N").f("N").f("N").f("N").f("N").f("N").f("N").f("N").f("N").f("N")
        .f("N").f("N").f("N").f("N").f("N").end();
    w.reg("0030").f("2062").f("4751201").f(pick(kStreets, rng_)).n(100).empty().f("CENTRO").f("SP")
        .f("3550308").f("01310100").f("1133334444").f("fiscal@empresa.com.br").end();
    w.closeBlock('0');
    w.openBlock('J', true);
    std::vector<std::string> codes;
    for (std::size_t i = 0; i < accounts; ++i) {
      const std::string code = "1.1." + digits(i + 1, 6);
      codes.push_back(code);
      w.reg("J050").f(dtIni_).f("01").f("A").n(3).f(code).f("1.1").f(std::string("CONTA ") + pick(kItemWords, rng_)).end();
    }
    w.closeBlock('J');
    w.openBlock('K', true);
    for (int period = 1; period <= kPeriods; ++period) {
      // Periods are quarters: period 2 runs from month 3*2-2 = 4 to month 6 and ends on day 30.
      w.reg("K030").f(date(1, 3 * period - 2, options_.year)).f(date(daysInMonth(3 * period, options_.year), 3 * period, options_.year))
          .f("T0" + std::to_string(period)).end();
      for (const auto& code : codes) {
        const std::int64_t start = rng_() % 10000000, debit = rng_() % 5000000, credit = rng_() % 5000000;
        // Same sign rule as in writeEcd: the absolute value, with C when negative.
        const std::int64_t end = start + debit - credit;
        w.reg("K155").f(code).empty().money(start).f("D").money(debit).money(credit)
            .money(end < 0 ? -end : end).f(end < 0 ? "C" : "D").end();
      }
    }
    w.closeBlock('K');
    w.openBlock('M', false);
    w.closeBlock('M');
    w.closeFile();
    return w.stats();
  }

 private:
  const GeneratorOptions& options_;
  std::mt19937_64 rng_;
  std::ostream& out_;
  std::string cnpj_, name_, dtIni_, dtFin_;
};

}  // namespace

// Returns 0 for a register that was not written.
std::uint64_t GeneratorStats::count(const std::string& code) const {
  for (const auto& [name, lines] : registers)
    if (name == code) return lines;
  return 0;
}

// The second digit is computed over thirteen digits, including the first one, so the order
// matters: 123456780001 gets 9 and then 5. The base must be twelve digits; nothing is checked
// here.
std::string withCnpjCheckDigits(const std::string& base12) {
  std::string cnpj = base12;
  cnpj += char('0' + mod11Digit(cnpj, 9));
  cnpj += char('0' + mod11Digit(cnpj, 9));
  return cnpj;
}

// Ignores case and leaves layout untouched when the name is unknown.
bool parseLayout(const std::string& text, Layout& layout) {
  std::string lower = text;
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which accented bytes can have.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::pair<const char*, Layout> names[] = {
      {"efd", Layout::Efd}, {"epc", Layout::Epc}, {"ecd", Layout::Ecd}, {"ecf", Layout::Ecf}};
  for (const auto& [name, value] : names) {
    if (lower != name) continue;
    layout = value;
    return true;
  }
  return false;
}

const char* layoutName(Layout layout) {
  switch (layout) {
    case Layout::Efd: return "efd";
    case Layout::Epc: return "epc";
    case Layout::Ecd: return "ecd";
    case Layout::Ecf: return "ecf";
  }
  return "";
}

GeneratorStats generate(const GeneratorOptions& options, std::ostream& out) {
  // Checked for all layouts before anything is written, since the date helpers rely on a month
  // from 1 to 12.
  if (options.month < 1 || options.month > 12) throw std::invalid_argument("month out of range");
  switch (options.layout) {
    case Layout::Efd: return EfdFile(options, out).write();
    case Layout::Epc: return EpcFile(options, out).write();
    case Layout::Ecd: return AnnualFile(options, out).writeEcd();
    case Layout::Ecf: return AnnualFile(options, out).writeEcf();
  }
  return {};
}

GeneratorStats generateFile(const GeneratorOptions& options, const std::filesystem::path& file) {
  // Binary mode keeps the bytes as built; text mode on Windows would turn the "\r\n" endings into
  // "\r\r\n".
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + file.string());
  GeneratorStats stats = generate(options, out);
  out.close();
  // Closing writes out what the stream still holds, so a full disk may show up only now. This test
  // also catches earlier write errors that Writer passed over.
  if (!out) throw std::runtime_error("cannot write " + file.string());
  return stats;
}

}  // namespace kalvix::spedgen
