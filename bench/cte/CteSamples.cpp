/*
 * Builds CT-e and NF-e XML and SINTEGRA text by plain string concatenation, without parsing or
 * validating anything. The CT-e path runs from accessKey, whose fixed digit positions cteXml and
 * the event builder later slice, through cteXml to writeCteFolder, which puts documents,
 * cancellations and truncated copies on disk and counts them. The SINTEGRA path has one builder
 * per record type, padding its fields with zeros and spaces, and sintegraFile strings the records
 * together and closes them with the total. There is no shared state, so equal parameters give
 * equal text; only the folder writer draws random amounts, from a seed.
 */
#include "bench/cte/CteSamples.h"

#include <fstream>
#include <random>

namespace kalvix::samples {
namespace fs = std::filesystem;

namespace {

// Nothing is escaped: a value holding & or < goes into the document as it is, so callers pass text
// that is already valid XML.
std::string tag(const std::string& name, const std::string& value) {
  return "<" + name + ">" + value + "</" + name + ">";
}

// Binary mode keeps the bytes and line ends exactly as built on every platform, and truncation
// replaces a file left by an earlier run.
void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Formats with integers only, so no rounding creeps in: 150035 gives "1500.35", and 5005 gives
// "50.05" because a rest below 10 needs its own leading zero. The amount must not be negative.
std::string centsText(std::int64_t cents) {
  std::string text = std::to_string(cents / 100) + ".";
  const std::int64_t rest = cents % 100;
  if (rest < 10) text += "0";
  return text + std::to_string(rest);
}

// The issuer's CNPJ is cut out of the access key, where it follows two digits of UF and four of
// year and month, so the key must be a full one. The "01" ending the Id is the two-digit form of
// the nSeqEvento 1 below; changing one means changing the other.
std::string event(const std::string& key, const std::string& type, const std::string& detail) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<procEventoCTe versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/cte\">\n"
         "  <eventoCTe versao=\"4.00\">\n"
         "    <infEvento Id=\"ID" +
         type + key +
         "01\">\n"
         "      <cOrgao>35</cOrgao><tpAmb>1</tpAmb><CNPJ>" +
         key.substr(6, 14) +
         "</CNPJ>\n"
         "      <chCTe>" +
         key +
         "</chCTe><dhEvento>2023-05-12T09:30:00-03:00</dhEvento>\n"
         "      <tpEvento>" +
         type +
         "</tpEvento><nSeqEvento>1</nSeqEvento>\n"
         "      <detEvento versaoEvento=\"4.00\">" +
         detail +
         "</detEvento>\n"
         "    </infEvento>\n"
         "  </eventoCTe>\n"
         "  <retEventoCTe versao=\"4.00\"><infEvento><tpAmb>1</tpAmb><cOrgao>35</cOrgao>"
         "<cStat>135</cStat><xMotivo>Evento registrado e vinculado a CT-e</xMotivo>"
         "<chCTe>" +
         key +
         "</chCTe></infEvento></retEventoCTe>\n"
         "</procEventoCTe>\n";
}

}  // namespace

// The parts add up to 43 digits (2+4+14+2+3+9+1+8) and the check digit makes 44. Only the numeric
// parts are padded here; uf, yymm, cnpj and model must arrive as digits of exactly those lengths,
// or every later position shifts.
std::string accessKey(const std::string& uf, const std::string& yymm, const std::string& cnpj,
                      const std::string& model, int series, std::int64_t number,
                      std::int64_t code) {
  std::string key =
      uf + yymm + cnpj + model + zeros(series, 3) + zeros(number, 9) + "1" + zeros(code, 8);
  int sum = 0, weight = 2;
  // Modulo 11 from the rightmost digit leftwards, with weights running 2 to 9 and then starting
  // again at 2.
  for (auto it = key.rbegin(); it != key.rend(); ++it) {
    sum += (*it - '0') * weight;
    weight = weight == 9 ? 2 : weight + 1;
  }
  // A sum of 35 leaves 2 and gives the digit 9. Rests 0 and 1 would give 11 and 10, which are not
  // single digits, so both become 0.
  const int rest = sum % 11;
  return key + std::to_string(rest < 2 ? 0 : 11 - rest);
}

// The key must be set first, as the sample has no default for it: cCT is read at position 35 and
// cDV at 43, and substr throws std::out_of_range on an empty key.
std::string cteXml(const CteSample& s) {
  std::string ide =
      tag("cUF", s.key.substr(0, 2)) + tag("cCT", s.key.substr(35, 8)) + tag("CFOP", "6352") +
      tag("natOp", s.natOp) + tag("mod", "57") + tag("serie", "1") +
      tag("nCT", std::to_string(s.number)) + tag("dhEmi", "2023-05-10T10:15:00-03:00") +
      tag("tpImp", "1") + tag("tpEmis", "1") + tag("cDV", s.key.substr(43, 1)) + tag("tpAmb", "1") +
      tag("tpCTe", s.complement ? "1" : "0") + tag("modal", "01") + tag("tpServ", "0") +
      tag("cMunIni", "3550308") + tag("xMunIni", "São Paulo") + tag("UFIni", "SP") +
      tag("cMunFim", "3304557") + tag("xMunFim", "Rio de Janeiro") + tag("UFFim", "RJ");
  // An empty toma leaves out both payer groups, even when tomaInToma4 is set.
  if (!s.toma.empty()) {
    if (s.tomaInToma4)
      ide += "<toma4>" + tag("toma", s.toma) + tag("CNPJ", s.toma4Cnpj) +
             tag("xNome", "TOMADOR TERCEIRO LTDA") + "</toma4>";
    else
      ide += "<toma3>" + tag("toma", s.toma) + "</toma3>";
  }
  std::string doc = "<infCte Id=\"CTe" + s.key + "\" versao=\"4.00\">\n<ide>" + ide + "</ide>\n";
  doc += "<compl><xObs>Carga com seguro | apólice 123</xObs></compl>\n";
  doc += "<emit>" + tag("CNPJ", s.issuerCnpj) + tag("IE", "110042490114") +
         tag("xNome", s.issuerName) + "<enderEmit>" + tag("xLgr", "AV PAULISTA") +
         tag("nro", "1000") + tag("xBairro", "BELA VISTA") + tag("cMun", "3550308") +
         tag("xMun", "São Paulo") + tag("CEP", "01310100") + tag("UF", "SP") +
         "</enderEmit></emit>\n";
  // Independent of the payer code in ide, so a sample can carry both. The CNPJ wins when both
  // numbers are filled in; the CPF is used only when the CNPJ is empty.
  if (s.directToma) {
    doc +=
        "<toma>" +
        (s.directTomaCnpj.empty() ? tag("CPF", s.directTomaCpf) : tag("CNPJ", s.directTomaCnpj)) +
        tag("xNome", s.directTomaName) + "</toma>\n";
  }
  doc += "<rem>" + tag("CNPJ", s.senderCnpj) + tag("IE", "123456789110") +
         tag("xNome", "INDÚSTRIA DE PEÇAS AÇÃO LTDA") + "<enderReme>" + tag("xLgr", "RUA A") +
         tag("nro", "10") + tag("xBairro", "CENTRO") + tag("cMun", "3509502") +
         tag("xMun", "Campinas") + tag("UF", "SP") + "</enderReme></rem>\n";
  doc += "<exped>" + tag("CNPJ", "22333444000190") + tag("xNome", "EXPEDIDOR LTDA") + "</exped>\n";
  doc += "<receb>" + tag("CNPJ", "33444555000109") + tag("xNome", "RECEBEDOR LTDA") + "</receb>\n";
  doc += "<dest>" + tag("CNPJ", s.recipientCnpj) + tag("xNome", s.recipientName) + "<enderDest>" +
         tag("xLgr", "RUA B") + tag("nro", "20") + tag("xBairro", "CENTRO") +
         tag("cMun", "3304557") + tag("xMun", "Rio de Janeiro") + tag("UF", "RJ") +
         "</enderDest></dest>\n";
  doc += "<vPrest>" + tag("vTPrest", s.vTPrest) + tag("vRec", s.vTPrest) + "</vPrest>\n";
  doc += "<imp><ICMS>";
  // The vICMS constant is 12% of the default vTPrest: 1500.35 gives 180.042, written as 180.04. An
  // empty group name leaves the ICMS element present but without children.
  if (!s.icmsGroup.empty())
    doc += "<" + s.icmsGroup + ">" + tag("CST", "00") + tag("vBC", s.vTPrest) +
           tag("pICMS", "12.00") + tag("vICMS", "180.04") + "</" + s.icmsGroup + ">";
  doc += "</ICMS></imp>\n";
  // The two branches exclude each other: a complement names only the key it completes, and the
  // sample's nfeKeys, notes and cargoQuantity are then not written.
  if (s.complement) {
    doc += "<infCteComp>" + tag("chCTe", s.complementedKey) + "</infCteComp>\n";
  } else {
    doc += "<infCTeNorm><infCarga>" + tag("vCarga", "48250.90") + tag("proPred", "AUTOPEÇAS") +
           "<infQ>" + tag("cUnid", "01") + tag("tpMed", "PESO BRUTO") +
           tag("qCarga", s.cargoQuantity) + "</infQ><infQ>" + tag("cUnid", "03") +
           tag("tpMed", "UNIDADE") + tag("qCarga", "12.0000") + "</infQ></infCarga>\n<infDoc>";
    for (const auto& key : s.nfeKeys) doc += "<infNFe>" + tag("chave", key) + "</infNFe>";
    for (const auto& n : s.notes)
      doc += "<infNF>" + tag("mod", "01") + tag("serie", n.serie) + tag("nDoc", n.nDoc) +
             tag("dEmi", n.dEmi) + tag("vBC", "0.00") + tag("vICMS", "0.00") +
             tag("vBCST", "0.00") + tag("vST", "0.00") + tag("vProd", n.vNF) + tag("vNF", n.vNF) +
             tag("nCFOP", "5102") + "</infNF>";
    doc +=
        "</infDoc>\n<infModal versaoModal=\"4.00\"><rodo><RNTRC>12345678</RNTRC></rodo>"
        "</infModal></infCTeNorm>\n";
  }
  doc += "</infCte>\n";
  const std::string cte = "<CTe xmlns=\"http://www.portalfiscal.inf.br/cte\">\n" + doc + "</CTe>\n";
  // Without a status there is no protocol to wrap, so the bare CTe becomes the root element.
  // Otherwise the same text is nested in cteProc beside protCTe, which repeats the key in chCTe.
  if (s.status.empty()) return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + cte;
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<cteProc xmlns=\"http://www.portalfiscal.inf.br/cte\" versao=\"4.00\">\n" +
         cte + "<protCTe versao=\"4.00\"><infProt Id=\"CTe135230000000001\">" + tag("tpAmb", "1") +
         tag("verAplic", "SP-CTe-2023") + tag("chCTe", s.key) +
         tag("dhRecbto", "2023-05-10T10:16:02-03:00") + tag("nProt", "135230000000001") +
         tag("digVal", "X0DJkAZ1Dq8pGoQOlf7A5vxkBYk=") + tag("cStat", s.status) +
         tag("xMotivo", "Autorizado o uso do CT-e") + "</infProt></protCTe>\n</cteProc>\n";
}

std::string cancellationEventXml(const std::string& key) {
  return event(key, "110111",
               "<evCancCTe><descEvento>Cancelamento</descEvento><nProt>135230000000001</nProt>"
               "<xJust>Erro na emissao do documento</xJust></evCancCTe>");
}

std::string correctionEventXml(const std::string& key) {
  return event(key, "110110",
               "<evCCeCTe><descEvento>Carta de Correcao</descEvento><infCorrecao>"
               "<grupoAlterado>ide</grupoAlterado><campoAlterado>natOp</campoAlterado>"
               "<valorAlterado>TRANSPORTE</valorAlterado></infCorrecao></evCCeCTe>");
}

// Only the Id depends on the key; nNF stays 1 whatever number the key encodes.
std::string nfeXml(const std::string& key) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<nfeProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
         "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe" +
         key +
         "\" versao=\"4.00\"><ide><mod>55</mod><nNF>1</nNF></ide></infNFe></NFe>"
         "<protNFe versao=\"4.00\"><infProt><cStat>100</cStat></infProt></protNFe></nfeProc>\n";
}

// Files already in the folder stay unless a name coincides, so the returned counts describe the
// whole folder only if it started empty. With the default options the result is 100 documents, 10
// cancellations and 4 truncated files: files is 114 and keys holds 100.
CteFolderContents writeCteFolder(const fs::path& folder, const CteFolderOptions& options) {
  fs::create_directories(folder);
  // A fixed seed repeats the same amounts from run to run with the same standard library. The
  // range is in cents, 50.00 to 9000.00.
  std::mt19937 random(options.seed);
  std::uniform_int_distribution<std::int64_t> cents(5000, 900000);
  CteFolderContents contents;
  for (int i = 1; i <= options.documents; ++i) {
    CteSample sample;
    sample.number = i;
    sample.key = accessKey("35", "2305", sample.issuerCnpj, "57", 1, i, 10000000 + i);
    // Cycles the payer code through 1, 2, 3, 0, so a folder of four or more documents has each of
    // them.
    sample.toma = std::to_string(i % 4);
    const std::int64_t value = cents(random);
    sample.vTPrest = centsText(value);
    // The NF-e number is the document's times ten plus n: document 3 refers to 30 and 31. Numbers
    // are therefore unique across documents while nfePerCte is at most 10.
    for (int n = 0; n < options.nfePerCte; ++n)
      sample.nfeKeys.push_back(
          accessKey("35", "2305", sample.senderCnpj, "55", 1, i * 10 + n, 20000000 + i * 10 + n));
    char name[64];
    std::snprintf(name, sizeof name, "cte_%06d.xml", i);
    writeFile(folder / name, cteXml(sample));
    contents.keys.push_back(sample.key);
    ++contents.files;
    // The zero test must come first, since it also guards the modulo against division by zero.
    if (options.cancelEvery > 0 && i % options.cancelEvery == 0) {
      std::snprintf(name, sizeof name, "evento_canc_%06d.xml", i);
      writeFile(folder / name, cancellationEventXml(sample.key));
      contents.cancelledKeys.push_back(sample.key);
      ++contents.files;
    }
    // The cut copy comes on top of the intact file of the same document, so its key is not added
    // to keys again. Half the length ends the text before the closing root tag, which makes it
    // ill-formed XML.
    if (options.malformedEvery > 0 && i % options.malformedEvery == 0) {
      const std::string xml = cteXml(sample);
      std::snprintf(name, sizeof name, "truncado_%06d.xml", i);
      writeFile(folder / name, xml.substr(0, xml.size() / 2));
      ++contents.malformed;
      ++contents.files;
    }
  }
  return contents;
}

// ---- SINTEGRA ----------------------------------------------------------

std::string zeros(std::int64_t value, int width) {
  // The sign is dropped and a number that is too long keeps its last digits: zeros(7, 3) is "007"
  // and zeros(1000123, 6) is "000123". The padding above the return guarantees at least width
  // characters, so the substr start cannot wrap below zero.
  std::string text = std::to_string(value < 0 ? -value : value);
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), '0');
  return text.substr(text.size() - width);
}

// Widths count bytes, not characters, so accented text has to be in a one-byte encoding or the
// columns after it shift. A text that is too long keeps its beginning, the opposite of zeros.
std::string spaces(const std::string& text, int width) {
  std::string out = text.substr(0, width);
  out.append(width - out.size(), ' ');
  return out;
}

// This and the other record builders return 126 characters without a line end. The CNPJ and the
// dates are inserted unpadded, so they must come at full width: 14 digits and YYYYMMDD.
std::string record10(const std::string& cnpj, const std::string& name, const std::string& from,
                     const std::string& to) {
  return "10" + cnpj + spaces("110042490114", 14) + spaces(name, 35) + spaces("SAO PAULO", 30) +
         "SP" + zeros(1132345678, 10) + from + to + "3" + "3" + "1";
}

std::string record11() {
  return "11" + spaces("RUA DAS FLORES", 34) + zeros(123, 5) + spaces("SALA 4", 22) +
         spaces("CENTRO", 15) + "01001000" + spaces("MARIA DA SILVA", 28) + zeros(1132345678, 12);
}

std::string record50(const std::string& cnpj, std::int64_t number, std::int64_t totalCents,
                     std::int64_t rateCents) {
  // The rate is in hundredths of a percent, hence the 10000: 11234 cents at 1800 (18.00%) give
  // 2022, the fraction being cut off. Multiplying before dividing keeps the precision.
  const std::int64_t icms = totalCents * rateCents / 10000;
  return "50" + cnpj + spaces("ISENTO", 14) + "20230115" + "SP" + "55" + spaces("1", 3) +
         zeros(number, 6) + "5102" + "P" + zeros(totalCents, 13) + zeros(totalCents, 13) +
         zeros(icms, 13) + zeros(0, 13) + zeros(0, 13) + zeros(rateCents, 4) + "N";
}

std::string record51(const std::string& cnpj, std::int64_t number, std::int64_t totalCents,
                     std::int64_t otherCents) {
  return "51" + cnpj + spaces("110042490114", 14) + "20230115" + "SP" + spaces("1", 3) +
         zeros(number, 6) + "5102" + zeros(totalCents, 13) + zeros(totalCents / 10, 13) +
         zeros(0, 13) + zeros(otherCents, 13) + spaces("", 20) + "N";
}

std::string record53(const std::string& cnpj, std::int64_t number, std::int64_t baseCents) {
  return "53" + cnpj + spaces("110042490114", 14) + "20230115" + "SP" + "55" + spaces("1", 3) +
         zeros(number, 6) + "5403" + "P" + zeros(baseCents, 13) + zeros(baseCents * 18 / 100, 13) +
         zeros(0, 13) + "N" + " " + spaces("", 29);
}

// Quantities carry three implied decimals and values two, so 2500 means 2.500 units and 5617 means
// 56.17.
std::string record54(const std::string& cnpj, std::int64_t number, int item,
                     const std::string& product, std::int64_t quantityThousandths,
                     std::int64_t valueCents) {
  return "54" + cnpj + "55" + spaces("1", 3) + zeros(number, 6) + "5102" + "000" + zeros(item, 3) +
         spaces(product, 14) + zeros(quantityThousandths, 11) + zeros(valueCents, 12) +
         zeros(0, 12) + zeros(valueCents, 12) + zeros(0, 12) + zeros(0, 12) + zeros(1800, 4);
}

std::string record60M(const std::string& date, const std::string& serial, std::int64_t grossCents) {
  return "60M" + date + spaces(serial, 20) + zeros(1, 3) + "2D" + zeros(1001, 6) + zeros(1042, 6) +
         zeros(215, 6) + zeros(3, 3) + zeros(grossCents, 16) + zeros(grossCents * 40, 16) +
         spaces("", 37);
}

// The situation is padded to four places, so it takes a four-digit rate such as "1800" as well as
// a single letter such as "F".
std::string record60A(const std::string& date, const std::string& serial,
                      const std::string& situation, std::int64_t valueCents) {
  return "60A" + date + spaces(serial, 20) + spaces(situation, 4) + zeros(valueCents, 12) +
         spaces("", 79);
}

// The period has six digits, month before year ("012023"), unlike the eight-digit dates in the
// other records.
std::string record60R(const std::string& monthYear, const std::string& product,
                      std::int64_t quantityThousandths, std::int64_t valueCents) {
  return "60R" + monthYear + spaces(product, 14) + zeros(quantityThousandths, 13) +
         zeros(valueCents, 16) + zeros(valueCents, 16) + "1800" + spaces("", 54);
}

// The first amount is 13 wide and the four after it 14; evening them out would break the
// 126-character line.
std::string record70(const std::string& cnpj, std::int64_t number, std::int64_t totalCents) {
  return "70" + cnpj + spaces("110042490114", 14) + "20230120" + "SP" + "57" + "1" + "  " +
         zeros(number, 6) + "1352" + zeros(totalCents, 13) + zeros(totalCents, 14) +
         zeros(totalCents * 12 / 100, 14) + zeros(0, 14) + zeros(0, 14) + "1" + "N";
}

// The invoice carried is numbered 500 above the transport document: 5001 refers to 5501.
std::string record71(const std::string& cnpj, std::int64_t number, std::int64_t invoiceCents) {
  return "71" + cnpj + spaces("110042490114", 14) + "20230120" + "SP" + "57" + "1" + "  " +
         zeros(number, 6) + "RJ" + "44555666000172" + spaces("ISENTO", 14) + "20230118" + "55" +
         spaces("1", 3) + zeros(number + 500, 6) + zeros(invoiceCents, 14) + spaces("", 12);
}

std::string record75(const std::string& product, const std::string& description,
                     std::int64_t stBaseCents) {
  // The explicit std::string is needed because two string literals cannot be joined with +.
  return "75" + std::string("20230101") + "20230131" + spaces(product, 14) + "84713012" +
         spaces(description, 53) + spaces("UN", 6) + zeros(500, 5) + zeros(1800, 4) + zeros(0, 5) +
         zeros(stBaseCents, 13);
}

// The caller supplies the count, which has to include this line itself. The filler runs up to
// column 125 so that the closing "1" lands in column 126.
std::string record90(const std::string& cnpj, std::int64_t records) {
  std::string line = "90" + cnpj + spaces("110042490114", 14) + "99" + zeros(records, 8);
  line.append(125 - line.size(), ' ');
  return line + "1";
}

std::string sintegraFile(const SintegraFileOptions& o) {
  const std::string informant = "61585865000151";
  std::vector<std::string> lines{record10(informant), record11()};
  for (int i = 1; i <= o.invoices; ++i) {
    const std::string partner = i % 2 ? "11222333000181" : "44555666000172";
    // Always an even number of cents, so the two items of total / 2 add up to the invoice exactly:
    // invoice 1 is 11234, with two items of 5617.
    const std::int64_t total = 10000 + i * 1234;
    lines.push_back(record50(partner, 1000 + i, total));
    lines.push_back(record51(partner, 1000 + i, total, 0));
    lines.push_back(record53(partner, 1000 + i, total / 2));
    lines.push_back(record54(partner, 1000 + i, 1, "PROD" + zeros(i, 4), 2500, total / 2));
    // The second item uses the next product code, so neighbouring invoices share a product.
    lines.push_back(record54(partner, 1000 + i, 2, "PROD" + zeros(i + 1, 4), 12345, total / 2));
  }
  for (int d = 1; d <= o.days; ++d) {
    const std::string date = "202301" + zeros(d, 2);
    lines.push_back(record60M(date, "BE091010100011200123", 150000 + d * 100));
    // The two 60A values add up to the day's 60M gross: on day 1, 100100 + 50000 = 150100.
    lines.push_back(record60A(date, "BE091010100011200123", "1800", 100000 + d * 100));
    lines.push_back(record60A(date, "BE091010100011200123", "F", 50000));
  }
  for (int p = 1; p <= o.products; ++p) {
    lines.push_back(record60R("012023", "PROD" + zeros(p, 4), 3000 * p, 4500 * p));
    // The bytes are WIN1252, one per character, as the fixed widths require. The literal is split
    // before "CAR" because a hex escape takes in all hex digits that follow, and C and A are hex
    // digits.
    lines.push_back(record75("PROD" + zeros(p, 4), "PRODUTO DE EXEMPLO N\xBA " + std::to_string(p) +
                                                       " A\xC7\xDA"
                                                       "CAR"));
  }
  for (int t = 1; t <= o.transports; ++t) {
    lines.push_back(record70("12345678000195", 5000 + t, 35000 + t));
    lines.push_back(record71("12345678000195", 5000 + t, 900000 + t));
  }
  // The size is read before this record is added, hence the + 1. The default options give 2 + 100
  // + 9 + 10 + 8 lines before it, so it says 130.
  lines.push_back(record90(informant, static_cast<std::int64_t>(lines.size()) + 1));
  std::string file;
  for (const auto& line : lines) file += line + "\r\n";
  return file;
}

}  // namespace kalvix::samples
