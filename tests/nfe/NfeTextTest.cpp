// Conversion pieces that need no database: numbers, block sizes, the
// sorting of input files and the header and item lines of one document.

#include <gtest/gtest.h>

#include "core/common/Encoding.h"
#include "core/common/Error.h"
#include "core/common/TextFile.h"
#include "core/import/xml/common/BlockSize.h"
#include "core/import/xml/common/StagingLine.h"
#include "core/import/xml/common/XmlText.h"
#include "core/import/xml/nfe/NfeClassifier.h"
#include "core/import/xml/nfe/NfeConverter.h"
#include "tests/nfe/NfeTestDocs.h"

namespace kalvix {
namespace {

using namespace kalvix::test;

// Keeps empty fields: a line with n bars gives n + 1 fields, so "7|" gives "7" and "", and an
// empty line gives one empty field. The tests can therefore count columns by the size of the
// result.
std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = line.find('|', start);
    out.push_back(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) return out;
    start = bar + 1;
  }
}

TEST(NfeText, FormatDecimal2AndNumberReading) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // Halves are rounded away from zero on the decimal digits: 1.005 gives 1.01, though the nearest
  // binary double lies just below 1.005 and would give 1.00. A result of zero loses its minus
  // sign, and a text that is no number, with a decimal comma for instance, gives 0.00.
  const std::vector<Case> cases = {
      {"10.0000", "10.00"}, {"50", "50.00"},       {"1.005", "1.01"},   {"0.125", "0.13"},
      {"-2.345", "-2.35"},  {"19466.30", "19466.30"}, {"0.004", "0.00"}, {"-0.001", "0.00"},
      {"9.995", "10.00"},   {"1e3", "1000.00"},   {" 7.5 ", "7.50"},    {"", "0.00"},
      {"12,50", "0.00"},    {"abc", "0.00"},      {"99999999999.999", "100000000000.00"},
      {"055.0000000000", "55.00"}, {"+3", "3.00"}, {".5", "0.50"}, {"1.", "1.00"}, {"0.995", "1.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(xml::decimal2OrZero(c.text), c.expected) << c.text;
  // Quantities (4 decimals) and unit values (10) keep the document's digits.
  EXPECT_EQ(xml::decimalOrZero("11.002", 4), "11.0020");
  EXPECT_EQ(xml::decimalOrZero("9.9011111", 10), "9.9011111000");
  // Eleven decimals into ten: the final 5 rounds the 0 before it up to 1.
  EXPECT_EQ(xml::decimalOrZero("0.12345678905", 10), "0.1234567891");
  // Fifteen digits pass unchanged, with none lost to rounding.
  EXPECT_EQ(xml::decimalOrZero("12345678901.1234", 4), "12345678901.1234");
  EXPECT_EQ(xml::decimalOrZero("abc", 4), "0.0000");
  EXPECT_EQ(xml::decimalOrZero("1e-3", 4), "0.0010");
  // Leading zeros do not make the number octal.
  EXPECT_EQ(xml::parseWholeNumber("0026"), 26);
  // The whole text must be a number; reading the leading 12 and ignoring the rest would store a
  // wrong document number.
  EXPECT_FALSE(xml::parseWholeNumber("12A"));
  EXPECT_FALSE(xml::parseWholeNumber("1.5"));
  EXPECT_FALSE(xml::parseWholeNumber(""));
}

TEST(NfeText, BlockSizeRules) {
  struct Case {
    const char* typed;
    int files;
    bool raised;
  };
  // Two different outcomes: a number below 100 is raised to 100 with a message, while a text that
  // is no number, or one too large such as 99999999999, gives 3000 without a message.
  const std::vector<Case> cases = {
      {"10000", 10000, false}, {"100", 100, false}, {"50", 100, true}, {"0", 100, true},
      {"-5", 100, true},       {"abc", 3000, false}, {"", 3000, false}, {"99999999999", 3000, false},
  };
  for (const auto& c : cases) {
    const auto size = xml::resolveBlockSize(c.typed);
    EXPECT_EQ(size.files, c.files) << c.typed;
    // The message is filled just when the size was raised, so a caller can use it as the sign of
    // that.
    EXPECT_EQ(size.message.empty(), !c.raised) << c.typed;
    if (c.raised) {
      EXPECT_EQ(size.message, "Valor não pode ser menor que 100.");
    }
  }
  // On the command line nothing is raised or replaced: the value is refused.
  EXPECT_EQ(xml::blockSizeProblem("100"), "");
  // A leading plus sign is accepted; an empty result means there is no problem.
  EXPECT_EQ(xml::blockSizeProblem("+250"), "");
  for (const char* tooSmall : {"0", "-5", "99"}) EXPECT_EQ(xml::blockSizeProblem(tooSmall), "Valor não pode ser menor que 100.");
  // Here a value too large counts as invalid, where the typed field above falls back to 3000. Only
  // the start of the message is compared.
  for (const char* notNumber : {"abc", "", "1.5", "99999999999"})
    EXPECT_EQ(xml::blockSizeProblem(notNumber).rfind("Quantidade por bloco inválida", 0), 0u) << notNumber;
}

TEST(NfeText, StagingLineNeverShiftsColumns) {
  xml::StagingLine line;
  // The bar becomes "[" and line breaks are dropped without a space in their place, so neither can
  // start a new column or row. The empty text still takes up its column, hence the bar at the end
  // of the result.
  line.add("A|B").add("x\r\ny").add(std::int64_t{7}).add("");
  EXPECT_EQ(line.text(), "A[B|xy|7|");
}

std::string fileText(const std::string& name) { return readFileBytes(testData(name)); }

// A document written with the namespace prefix some generators use.
std::string prefixed(const TestDoc& d) {
  std::string x = nfeDocument(d);
  std::string out;
  // Puts the prefix after each "<" except that of the declaration. For a closing tag the slash is
  // skipped in the source and written again before the prefix: "</ide>" becomes "</nfe:ide>".
  for (std::size_t i = 0; i < x.size(); ++i) {
    out += x[i];
    if (x[i] == '<' && i + 1 < x.size() && x[i + 1] != '?') out += x[i + 1] == '/' ? (++i, "/nfe:") : "nfe:";
  }
  const std::string ns = "xmlns=\"http://www.portalfiscal.inf.br/nfe\"";
  // Both nfeProc and NFe declare the namespace, so each occurrence is rebound to the prefix. The
  // replacement does not contain the text sought, so searching on from the same place comes to an
  // end.
  for (std::size_t at = out.find(ns); at != std::string::npos; at = out.find(ns, at))
    out.replace(at, ns.size(), "xmlns:nfe=\"http://www.portalfiscal.inf.br/nfe\"");
  return out;
}

// An authorised document that carries the registered return of its own
// cancellation (status `eventStatus`).
std::string withCancellation(const TestDoc& d, const std::string& eventStatus) {
  // Needs a document with a status: without one there is no "</nfeProc>" to find, and insert would
  // throw.
  std::string x = nfeDocument(d);
  x.insert(x.rfind("</nfeProc>"),
           "<procEventoNFe versao=\"1.00\"><retEvento versao=\"1.00\"><infEvento><tpAmb>1</tpAmb><cStat>" +
               eventStatus + "</cStat><chNFe>" + d.key +
               "</chNFe><tpEvento>110111</tpEvento><nSeqEvento>1</nSeqEvento></infEvento></retEvento>"
               "</procEventoNFe>\n");
  return x;
}

TEST(NfeClassify, SortsEveryKindOfFile) {
  // What one file must yield: block lines for NF-e, keys for cancellations, and counters for the
  // rest. untreated and errorRows differ on purpose: an accepted cancellation or correction is an
  // untreated file but gives no error row.
  struct Case {
    const char* name;
    std::string text;
    std::size_t lines, keys;
    int voided, corrections, untreated, errorRows;
    std::string notice;
    // True where the text cannot be read as XML; such a file yields nothing else.
    bool problem = false;
  };
  TestDoc a, b, c;
  b.key = keyNumber(2);
  c.key = keyNumber(3);
  std::string truncated = nfeDocument(a);
  truncated.resize(truncated.find("</infNFe>"));
  const std::string voidRequest =
      "<inutNFe versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infInut Id=\"ID35\"><xServ>INUTILIZAR"
      "</xServ></infInut></inutNFe>";
  // The nesting is balanced and so well formed; it must end as an ordinary file without NF-e. Code
  // that walks the tree by recursion could run out of stack at 100000 levels.
  std::string deep = "<nfe:a xmlns:nfe=\"http://www.portalfiscal.inf.br/nfe\">";
  for (int i = 0; i < 100000; ++i) deep += "<nfe:b>";
  for (int i = 0; i < 100000; ++i) deep += "</nfe:b>";
  deep += "</nfe:a>";
  // The numbers stand in the order lines, keys, voided, corrections, untreated, errorRows. Of the
  // two documents with a cancellation inside, status 135 gives a key and 573 gives none, while the
  // NF-e itself is kept in both.
  const std::vector<Case> cases = {
      {"authorised NF-e", fileText("nfe_layout4_com_prot.xml"), 1, 0, 0, 0, 0, 0, ""},
      {"100000 levels deep", deep, 0, 0, 0, 0, 1, 1, ""},
      {"prefixed NF-e", prefixed(a), 1, 0, 0, 0, 0, 0, ""},
      {"cancelled within its envelope", withCancellation(a, "135"), 1, 1, 0, 0, 0, 0, ""},
      {"refused cancellation within", withCancellation(a, "573"), 1, 0, 0, 0, 0, 0, ""},
      {"cancellation event", fileText("evento_cancelamento.xml"), 0, 1, 0, 0, 1, 0, "CC-e ou Cancelamento"},
      {"correction letter", fileText("evento_cce.xml"), 0, 0, 0, 1, 1, 0, "CC-e ou Cancelamento"},
      {"other event", fileText("evento_confirmacao.xml"), 0, 0, 0, 0, 1, 1, "CC-e ou Cancelamento"},
      {"cancellation request (envEvento)", fileText("exemplo_xml_sefazCancela.xml"), 0, 1, 0, 0, 1, 0,
       "CC-e ou Cancelamento"},
      {"voided range", fileText("inutilizacao.xml"), 0, 0, 1, 0, 0, 0, "Inutlização"},
      {"voided range request (inutNFe)", voidRequest, 0, 0, 1, 0, 0, 0, "Inutlização"},
      {"CT-e", fileText("cte_v104.xml"), 0, 0, 0, 0, 0, 0, "CTE"},
      {"cut MDF-e", fileText("mdfe.xml"), 0, 0, 0, 0, 0, 0, "MDF-e"},
      {"older cancellation", fileText("cancelamento_antigo.xml"), 0, 1, 0, 0, 0, 0, ""},
      {"lot of three", lotDocument({a, b, c}), 3, 0, 0, 0, 0, 0, ""},
      {"XML without NF-e", "<?xml version=\"1.0\"?><pedido><numero>1</numero></pedido>", 0, 0, 0, 0, 1, 1, ""},
      {"cut NF-e", truncated, 0, 0, 0, 0, 0, 0, "", true},
      {"unreadable lot", "<enviNFe><idLote>1</idLote><NFe><infNFe>", 0, 0, 0, 0, 0, 0, "", true},
      {"binary junk", fileText("lixo_binario.xml"), 0, 0, 0, 0, 0, 0, "", true},
      {"empty text", "", 0, 0, 0, 0, 0, 0, "", true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The code 7 has no bearing on these checks; the next test looks at where it goes.
    const auto out = nfe::classifyNfeText(k.text, 7);
    EXPECT_EQ(out.blockLines.size(), k.lines);
    EXPECT_EQ(out.cancelledKeys.size(), k.keys);
    EXPECT_EQ(out.voided, k.voided);
    EXPECT_EQ(out.corrections, k.corrections);
    EXPECT_EQ(out.untreated, k.untreated);
    EXPECT_EQ(out.errorRows, k.errorRows);
    EXPECT_EQ(out.problem.empty(), !k.problem) << out.problem;
    if (k.problem) {
      EXPECT_EQ(out.problem.rfind("XML inválido: ", 0), 0u) << out.problem;
    }
    if (k.notice.empty()) {
      EXPECT_TRUE(out.notices.empty());
    } else {
      // Asserted because front() on an empty list is undefined.
      ASSERT_FALSE(out.notices.empty());
      EXPECT_EQ(out.notices.front().shortText, k.notice);
    }
  }
  EXPECT_EQ(nfe::classifyNfeText(fileText("evento_cancelamento.xml"), 1).cancelledKeys[0],
            "43180906929383000163550010000000261000010301");
  EXPECT_EQ(nfe::classifyNfeText(fileText("cancelamento_antigo.xml"), 1).cancelledKeys[0],
            "35170358716523000119550010000000301000000300");
  EXPECT_EQ(nfe::classifyNfeText(fileText("exemplo_xml_sefazCancela.xml"), 1).cancelledKeys[0],
            "35150300822602000124550010009923461099234656");
  // Status 155 cancels just as 135 does, and the key is the document's own.
  EXPECT_EQ(nfe::classifyNfeText(withCancellation(a, "155"), 1).cancelledKeys, std::vector<std::string>{a.key});
  // A prefix bound to another namespace is reported, never stored empty.
  std::string foreign = prefixed(a);
  // The prefix stays bound, only to another namespace, so the text is still well-formed XML. The
  // 11 characters include the closing quote, and the new text no longer matches, which ends the
  // loop.
  for (std::size_t at; (at = foreign.find("inf.br/nfe\"")) != std::string::npos;)
    foreign.replace(at, 11, "inf.br/outro\"");
  EXPECT_NE(nfe::classifyNfeText(foreign, 1).problem.find("não está no namespace da NF-e"), std::string::npos);
  // The parser's reason names where the file breaks.
  EXPECT_NE(nfe::classifyNfeText(truncated, 1).problem.find("(linha "), std::string::npos);
}

// A block holds one line per document: the infNFe element without its envelope, with the status
// and the document code added as its last children. The converter later reads both from there.
TEST(NfeClassify, BlockLineCarriesStatusAndCode) {
  TestDoc shape;
  shape.xNomeDest = "A|B\tC";
  shape.infCpl = "Pedido &amp; nota";
  const auto authorised = nfe::classifyNfeText(nfeDocument(shape), 42);
  ASSERT_EQ(authorised.blockLines.size(), 1u);
  const std::string& line = authorised.blockLines[0];
  // Nothing may come before infNFe: the declaration, nfeProc and NFe are gone.
  EXPECT_EQ(line.rfind("<infNFe Id=\"NFe" + shape.key, 0), 0u);
  EXPECT_NE(line.find("<cStat>100</cStat><codNFe>42</codNFe></infNFe>"), std::string::npos);
  // A line break inside the text would split the document over two lines of the block.
  EXPECT_EQ(line.find('\n'), std::string::npos);
  // The tab is a space already, but the bar is still a bar: it is harmless in XML and is replaced
  // only when the staging line is written.
  EXPECT_NE(line.find("A|B C"), std::string::npos);
  // The line is still XML and will be parsed again, so the ampersand must remain escaped.
  EXPECT_NE(line.find("Pedido &amp; nota"), std::string::npos);

  shape.cStat.clear();
  const auto bare = nfe::classifyNfeText(nfeDocument(shape), 43);
  ASSERT_EQ(bare.blockLines.size(), 1u);
  // A document without protocol gets status 0.
  EXPECT_NE(bare.blockLines[0].find("<cStat>0</cStat><codNFe>43</codNFe>"), std::string::npos);

  std::vector<TestDoc> many(60);
  for (int i = 0; i < 60; ++i) many[i].key = keyNumber(i + 1);
  const auto lot = nfe::classifyNfeText(lotDocument(many), 5);
  ASSERT_EQ(lot.blockLines.size(), 60u);
  // The code belongs to the file, so the 60 documents of one lot share it.
  for (const auto& l : lot.blockLines) EXPECT_NE(l.find("<codNFe>5</codNFe>"), std::string::npos);
}

// Converts a document the way the block holds it.
nfe::DocumentLines convert(const std::string& text, std::int64_t code = 9, std::int64_t lote = 3) {
  // Takes the same two steps as an import: classify the text into its block line, then parse that
  // line again and convert it. Exactly one document is expected; with no line at(0) throws and the
  // test fails. The default code 9 and lot 3 can be seen in the results.
  const auto c = nfe::classifyNfeText(text, code);
  EXPECT_EQ(c.blockLines.size(), 1u);
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(c.blockLines.at(0).c_str()));
  nfe::DocumentLines lines;
  nfe::convertNfeDocument(doc.child("infNFe"), lote, lines);
  return lines;
}

TEST(NfeConvert, LinesOfTheLayout4Document) {
  const auto lines = convert(fileText("nfe_layout4_com_prot.xml"));
  const auto h = split(lines.header);
  // Asserted first, because every position below is read without a further check. Positions count
  // from 0, so h[70] is column 71 of the header line.
  ASSERT_EQ(h.size(), 76u);
  EXPECT_EQ(h[0], "9");
  EXPECT_EQ(h[1], "3");
  EXPECT_EQ(h[2], "100");
  EXPECT_EQ(h[3], "55");
  EXPECT_EQ(h[6], "26");
  EXPECT_EQ(h[15], "");  // no payment indicator in ide nor in detPag
  EXPECT_EQ(h[31], "2018-09-25");
  EXPECT_EQ(h[32], "2018-09-25");
  EXPECT_EQ(h[45], "500.00");
  EXPECT_EQ(h[58], "9");
  EXPECT_EQ(h[63], "0");
  EXPECT_EQ(h[70], "43180906929383000163550010000000261000010301");
  EXPECT_EQ(h[72], "2");  // tpAmb: homologation
  EXPECT_EQ(h[73], "2");  // idDest: interstate
  EXPECT_EQ(h[74], "0");  // indFinal
  EXPECT_EQ(h[75], "1");  // indIEDest: contributor
  ASSERT_EQ(lines.items.size(), 1u);
  const auto i = split(lines.items[0]);
  ASSERT_EQ(i.size(), 78u);
  // An item line starts with the lot and then the code, the reverse of the header line, where the
  // code 9 comes first.
  EXPECT_EQ(i[0], "3");
  EXPECT_EQ(i[1], "9");
  EXPECT_EQ(i[2], "1");
  EXPECT_EQ(i[5], "11007");
  EXPECT_EQ(i[12], "10.0000");  // qCom with the layout's four decimals
  EXPECT_EQ(i[25], "0");     // orig of ICMSSN202
  EXPECT_EQ(i[41], "202");   // CSOSN
  EXPECT_EQ(i[38], "4");     // modBCST
  EXPECT_EQ(i[51], "49");    // PIS CST
  EXPECT_EQ(i[55], "49");    // COFINS CST
  // The item has no additional information, but its column is there and closes the line.
  EXPECT_EQ(i[77], "");
}

TEST(NfeConvert, OlderLayoutsAndGroupRules) {
  TestDoc old;
  // The built document also has indPag 0 in detPag, so the 1 expected below shows that the value
  // in ide goes first.
  old.extraIde = "<indPag>1</indPag><dSaiEnt>2024-01-20</dSaiEnt>";
  auto h = split(convert(nfeDocument(old)).header);
  EXPECT_EQ(h[15], "1");
  EXPECT_EQ(h[32], "2024-01-20");

  TestDoc newer;
  newer.extraIde = "<dhSaiEnt>2024-01-16T08:00:00-03:00</dhSaiEnt>";
  h = split(convert(nfeDocument(newer)).header);
  EXPECT_EQ(h[15], "0");  // pag/detPag/indPag
  // Only the date part is kept of a value with time and offset.
  EXPECT_EQ(h[32], "2024-01-16");

  TestDoc noExit;
  noExit.dest = false;
  const auto lines = convert(nfeDocument(noExit));
  h = split(lines.header);
  // With no exit date in either form, the emission date takes its place.
  EXPECT_EQ(h[32], "2024-01-15");
  // Without a recipient its columns stay empty, and the ones after them keep their positions.
  EXPECT_EQ(h[16], "");
  EXPECT_EQ(h[18], "");
  EXPECT_EQ(h[63], "3");
  EXPECT_EQ(h[65], "11.000");
  const auto i = split(lines.items[0]);
  EXPECT_EQ(i[26], "00");      // ICMS CST
  EXPECT_EQ(i[34], "19.80");   // vICMS
  EXPECT_EQ(i[46], "5.0000");  // pIPI
  EXPECT_EQ(i[49], "50");      // IPI CST
  EXPECT_EQ(i[50], "999");     // cEnq
  EXPECT_EQ(i[54], "1.82");    // vPIS
  EXPECT_EQ(i[58], "8.36");    // vCOFINS
  EXPECT_EQ(i[68], "");        // no DI

  // IPINT gives the IPI CST; an empty PIS group stops the conversion.
  std::string text = nfeDocument(TestDoc{});
  // The CST moves from IPITrib, which stays without one, to an IPINT put before it. The 22 is the
  // length of the text replaced.
  text.replace(text.find("<IPITrib><CST>50</CST>"), 22, "<IPINT><CST>53</CST></IPINT><IPITrib>");
  EXPECT_EQ(split(convert(text).items[0])[49], "53");
  std::string emptyPis = nfeDocument(TestDoc{});
  const auto from = emptyPis.find("<PIS>"), to = emptyPis.find("</PIS>");
  // Drops the content and leaves an empty PIS element, so it is the converter that refuses the
  // document and not the parser.
  emptyPis.replace(from, to - from, "<PIS>");
  EXPECT_THROW(convert(emptyPis), KalvixError);
}

TEST(NfeConvert, TextAsTheXmlMeansIt) {
  struct Case {
    const char* written;  // as the file holds it
    const char* stored;
  };
  // References and CDATA are resolved, and a line break or tab becomes one space; the pair "\r\n"
  // also gives one and not two. The bar becomes "[" because the result is a staged column.
  const std::vector<Case> cases = {
      {"M&amp;M", "M&M"},
      {"caf&#233; &#x2013; ch&#xE1;", "café – chá"},
      {"&lt;b&gt; &quot;x&quot; &apos;y&apos;", "<b> \"x\" 'y'"},
      {"<![CDATA[A & B <C>]]> e D", "A & B <C> e D"},
      {"linha1\nlinha2\tfim", "linha1 linha2 fim"},
      {"A\r\nB", "A B"},
      {"A|B", "A[B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    TestDoc d;
    d.xNomeDest = c.written;
    // The same text goes into two fields, the recipient's name in column 18 and the additional
    // information in column 71, since both must follow the same rules.
    d.infCpl = c.written;
    const auto h = split(convert(nfeDocument(d)).header);
    EXPECT_EQ(h[18], c.stored);
    EXPECT_EQ(h[71], c.stored);
  }
}

TEST(NfeConvert, EveryEncodingAFileMayHave) {
  TestDoc d;
  d.xNomeDest = "AÇÚCAR &amp; CAFÉ";
  const std::string utf8 = nfeDocument(d);
  // The two bytes FF FE mark the text as UTF-16 with the low byte first.
  std::string latin1 = utf8, utf16 = "\xFF\xFE";
  latin1.replace(latin1.find("UTF-8"), 5, "ISO-8859-1");
  // For the letters used here Windows-1252 and ISO-8859-1 have the same bytes, so the declared
  // name holds true.
  latin1 = utf8ToWin1252(latin1);
  std::string declared16 = utf8;
  declared16.replace(declared16.find("UTF-8"), 5, "UTF-16");
  for (std::size_t i = 0; i < declared16.size();) {  // UTF-8 to UTF-16LE, Latin letters only
    const auto c = static_cast<unsigned char>(declared16[i]);
    // Joins the two bytes of a letter into its code: C3 87 gives (3 << 6) | 7 = C7, the "Ç".
    // Letters of three bytes or more would come out wrong, so the test text must not have them.
    const unsigned code = c < 0x80 ? c : ((c & 0x1F) << 6) | (static_cast<unsigned char>(declared16[i + 1]) & 0x3F);
    i += c < 0x80 ? 1 : 2;
    utf16 += static_cast<char>(code & 0xFF);
    utf16 += static_cast<char>(code >> 8);
  }
  for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
           {"UTF-8", utf8}, {"UTF-8 with mark", "\xEF\xBB\xBF" + utf8}, {"ISO-8859-1", latin1}, {"UTF-16", utf16}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(split(convert(text).header)[18], "AÇÚCAR & CAFÉ");
  }
}

TEST(NfeConvert, QuantitiesUnitValuesAndItemInformation) {
  std::string text = nfeDocument(TestDoc{});
  // Changes the first occurrence only. The text sought must be there, or replace throws.
  auto replace = [&](const std::string& from, const std::string& to) { text.replace(text.find(from), from.size(), to); };
  replace("<qCom>2.0000</qCom>", "<qCom>11.002</qCom>");
  replace("<vUnCom>55.0000000000</vUnCom>", "<vUnCom>9.9011111</vUnCom>");
  replace("<qTrib>2.0000</qTrib>", "<qTrib>1.5</qTrib>");
  replace("<vUnTrib>55.0000000000</vUnTrib>", "<vUnTrib>0.0000000001</vUnTrib>");
  replace("</imposto></det>", "</imposto><infAdProd>Lote 12 &amp; validade\n03/2025</infAdProd></det>");
  replace("<pPIS>1.6500</pPIS>", "<pPIS>0.6512</pPIS>");
  replace("<pesoB>11.000</pesoB>", "<pesoB>10.555</pesoB>");
  const auto lines = convert(text);
  const auto i = split(lines.items.at(0));
  EXPECT_EQ(i[12], "11.0020");       // qCom
  EXPECT_EQ(i[13], "9.9011111000");  // vUnCom
  EXPECT_EQ(i[17], "1.5000");        // qTrib
  EXPECT_EQ(i[18], "0.0000000001");  // vUnTrib
  // Not recomputed from the new quantity and price: the amount in the document is what counts.
  EXPECT_EQ(i[14], "110.00");        // vProd keeps two decimals
  // The reference is resolved and the line break becomes a space, which keeps the item on one
  // staged line.
  EXPECT_EQ(i[77], "Lote 12 & validade 03/2025");
  EXPECT_EQ(i[53], "0.6512");        // rates keep four decimals (pPIS)
  EXPECT_EQ(split(lines.header)[65], "10.555");  // weights three (pesoB)

  // A unit value the ten-decimal column cannot hold refuses its document.
  std::string huge = nfeDocument(TestDoc{});
  // Eleven digits before the point are one too many with ten decimals; the value must be refused
  // and not cut. With four decimals a number of that size is still accepted, as the first test
  // shows.
  huge.replace(huge.find("<vUnCom>55.0000000000</vUnCom>"), 30, "<vUnCom>12345678901.5</vUnCom>");
  EXPECT_THROW(convert(huge), KalvixError);
}

TEST(NfeConvert, PrefixedDocumentReadsLikeAPlainOne) {
  TestDoc d;
  d.infCpl = "Obs";
  const auto plain = convert(nfeDocument(d));
  const auto withPrefix = convert(prefixed(d));
  // Comparing whole lines covers every column at once.
  EXPECT_EQ(withPrefix.header, plain.header);
  EXPECT_EQ(withPrefix.items, plain.items);
  // Guards against both lines being equally empty: the status must really have been read.
  EXPECT_EQ(split(withPrefix.header)[2], "100");
}

TEST(NfeConvert, NumbersThatMustBeNumbers) {
  TestDoc badNnf;
  badNnf.nNF = "12A";
  EXPECT_THROW(convert(nfeDocument(badNnf)), KalvixError);
  TestDoc badVnf;
  badVnf.vNF = "abc";
  try {
    convert(nfeDocument(badVnf));
    // Reached only when nothing was thrown; without it a conversion that passes would let the test
    // pass too.
    ADD_FAILURE() << "no error";
  } catch (const KalvixError& e) {
    EXPECT_NE(e.message().find("vNF"), std::string::npos);
    // The key in the message tells which document is meant, which the file name alone cannot do
    // for a lot.
    EXPECT_NE(e.message().find(TestDoc{}.key), std::string::npos);
  }
  TestDoc many;
  // An NF-e may have at most 990 items.
  many.items = 990;
  EXPECT_EQ(convert(nfeDocument(many)).items.size(), 990u);
}

}  // namespace
}  // namespace kalvix
