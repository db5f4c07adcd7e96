/*
 * Checks how one CT-e turns into the bar-separated lines that are loaded into the database: one
 * header line, and one item line for each referenced invoice. The tests change fields of a sample,
 * send it through convert and compare single values after split. convert goes through classifyCte
 * first, so both steps must agree on the form of the block line.
 */
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "bench/cte/CteSamples.h"
#include "core/common/Error.h"
#include "core/import/xml/cte/CteDocument.h"
#include "core/import/xml/cte/CteScan.h"

namespace kalvix {
namespace {

using namespace samples;

const std::string kKey = accessKey("35", "2305", "12345678000195", "57", 1, 77, 10000077);

// Cuts a line at its bars and keeps empty values, so positions stay true to the columns: "a||b"
// gives "a", "" and "b". At the last value bar is npos, and substr cuts the oversized length down
// to the end of the line.
std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> values;
  std::size_t start = 0;
  for (;;) {
    const auto bar = line.find('|', start);
    values.push_back(line.substr(start, bar - start));
    if (bar == std::string::npos) return values;
    start = bar + 1;
  }
}

// Takes a sample the way of a real import: scan it to a block line, wrap that line in a root
// element, parse it and convert the infCte inside. The fixed 3 is the import batch and comes back
// as the first value of each line; code comes back as the second.
CteLines convert(const CteSample& sample, std::int64_t code = 9) {
  const auto scanned = classifyCte(cteXml(sample), code);
  pugi::xml_document document;
  const std::string block = "<root>\r\n" + scanned.blockLines.at(0) + "</root>";
  EXPECT_TRUE(document.load_string(block.c_str()));
  CteLines lines;
  convertCte(document.document_element().child("infCte"), 3, lines);
  return lines;
}

TEST(CteDocument, HeaderValuesInColumnOrder) {
  CteSample sample{kKey};
  sample.number = 77;
  sample.toma = "3";
  const auto lines = convert(sample);
  ASSERT_EQ(lines.headers.size(), 1u);
  const auto v = split(lines.headers[0]);
  ASSERT_EQ(v.size(), static_cast<std::size_t>(kCteHeaderValues));
  // Positions are counted from 1 here, hence v[n - 1] below; the other tests index the split
  // values directly from 0, so value 33 is v[32] there.
  const std::vector<std::pair<int, std::string>> expected = {
      {1, "3"},
      {2, "9"},
      {3, kKey},
      {4, "PRESTACAO DE SERVICO DE TRANSPORTE"},
      {5, "2023-05-10T10:15:00-03:00"},
      {6, "3"},
      {7, "Destinatário"},
      {8, "44555666000172"},
      {9, "12345678000195"},
      {10, "TRANSPORTADORA MODELO LTDA"},
      {11, "3550308"},
      {12, "SP"},
      {13, "11222333000181"},
      {14, "INDÚSTRIA DE PEÇAS AÇÃO LTDA"},
      {15, "3509502"},
      {16, "22333444000190"},
      {17, "33444555000109"},
      {18, "44555666000172"},
      {19, "DISTRIBUIDORA EXEMPLO S.A."},
      {20, "3304557"},
      {21, "RJ"},
      {22, "6352"},
      {23, "00"},
      {24, "1500.35"},
      {25, "12.00"},
      {26, "180.04"},
      {27, "1500.35"},
      {28, "48250.90"},
      {29, "AUTOPEÇAS"},
      {30, "01"},
      {31, "PESO BRUTO"},
      {32, "1250.5000"},
      {33, ""},
      {34, "100"}};
  for (const auto& [n, value] : expected) EXPECT_EQ(v[n - 1], value) << "value " << n;
}

struct PayerCase {
  const char* name;
  CteSample sample;
  std::string code, role, cnpj, issuerName;
};

// The payer is found in one of two ways. A numeric code picks one of the parties, or the separate
// payer in toma4 for code 4; a direct toma element names the payer itself and leaves code and role
// empty. In that case the issuer name column carries the payer's name. An unknown number such as 7
// is kept, with an empty role and CNPJ.
TEST(CteDocument, PayerByCodeOrTomaElement) {
  auto with = [](auto change) {
    CteSample s{kKey};
    change(s);
    return s;
  };
  const std::vector<PayerCase> cases = {
      {"sender", with([](CteSample& s) { s.toma = "0"; }), "0", "Remetente", "11222333000181",
       "TRANSPORTADORA MODELO LTDA"},
      {"dispatcher", with([](CteSample& s) { s.toma = "1"; }), "1", "Expedidor", "22333444000190",
       "TRANSPORTADORA MODELO LTDA"},
      {"receiver", with([](CteSample& s) { s.toma = "2"; }), "2", "Recebedor", "33444555000109",
       "TRANSPORTADORA MODELO LTDA"},
      {"other, toma4", with([](CteSample& s) {
         s.toma = "4";
         s.tomaInToma4 = true;
         s.toma4Cnpj = "99888777000166";
       }),
       "4", "Outros", "99888777000166", "TRANSPORTADORA MODELO LTDA"},
      {"direct toma with CNPJ", with([](CteSample& s) {
         s.toma.clear();
         s.directToma = true;
         s.directTomaCnpj = "55666777000188";
         s.directTomaName = "TOMADOR OS LTDA";
       }),
       "", "", "55666777000188", "TOMADOR OS LTDA"},
      {"direct toma with CPF", with([](CteSample& s) {
         s.toma.clear();
         s.directToma = true;
         s.directTomaCpf = "12345678909";
         s.directTomaName = "JOSE DA SILVA";
       }),
       "", "", "12345678909", "JOSE DA SILVA"},
      {"unknown code", with([](CteSample& s) { s.toma = "7"; }), "7", "", "",
       "TRANSPORTADORA MODELO LTDA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto v = split(convert(c.sample).headers.at(0));
    EXPECT_EQ(v[5], c.code);
    EXPECT_EQ(v[6], c.role);
    EXPECT_EQ(v[7], c.cnpj);
    EXPECT_EQ(v[9], c.issuerName);
  }
}

TEST(CteDocument, ReferencedInvoicesGiveOneLineEach) {
  CteSample sample{kKey};
  sample.nfeKeys = {"35190512345678000195550010000012341000012345", std::string(44, '2'),
                    std::string(44, '3')};
  sample.notes = {{"4321", "2", "2023-05-01", "999.90"}};
  const auto lines = convert(sample, 15);
  ASSERT_EQ(lines.items.size(), 4u);
  const auto first = split(lines.items[0]);
  // The issuer and number come out of the access key itself: characters 7 to 20 are 12345678000195
  // and characters 26 to 34 are 000001234. The key has no series column filled, no date and no
  // amount, so these stay empty or 0.00.
  EXPECT_EQ(first, (std::vector<std::string>{"3", "15", sample.nfeKeys[0], "12345678000195",
                                             "000001234", "", "", "0.00"}));
  EXPECT_EQ(split(lines.items[2])[2], sample.nfeKeys[2]);
  // A note without a key is the reverse: key and issuer are empty, and its own number, series,
  // date and amount are used. Such notes follow the lines made from keys.
  EXPECT_EQ(split(lines.items[3]),
            (std::vector<std::string>{"3", "15", "", "", "4321", "2", "2023-05-01", "999.90"}));
}

TEST(CteDocument, ManyInvoicesInOneCte) {
  CteSample sample{kKey};
  // The 600 keys repeat ten different values, so this also shows that equal keys within one
  // document are not merged.
  for (int i = 0; i < 600; ++i) sample.nfeKeys.push_back(std::string(44, '0' + i % 10));
  EXPECT_EQ(convert(sample).items.size(), 600u);
}

TEST(CteDocument, ComplementHasNoInvoiceLines) {
  CteSample sample{kKey};
  sample.complement = true;
  sample.complementedKey = std::string(44, '8');
  const auto lines = convert(sample);
  EXPECT_TRUE(lines.items.empty());
  const auto v = split(lines.headers.at(0));
  EXPECT_EQ(v[32], sample.complementedKey);
  // A complement has no cargo, yet its amount and quantity must be written as zeros with their
  // decimals, not as empty values.
  EXPECT_EQ(v[27], "0.00");
  EXPECT_EQ(v[31], "0.0000");
}

TEST(CteDocument, BadPayerCodeOrEmptyIcmsFailTheDocument) {
  CteSample badCode{kKey};
  // Unlike the unknown number 7 above, a code that is not a number throws and fails the document.
  badCode.toma = "X";
  EXPECT_THROW(convert(badCode), KalvixError);
  CteSample emptyIcms{kKey};
  emptyIcms.icmsGroup.clear();
  EXPECT_THROW(convert(emptyIcms), KalvixError);
}

}  // namespace
}  // namespace kalvix
