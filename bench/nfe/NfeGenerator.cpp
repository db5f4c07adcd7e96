/*
 * Fills a folder with synthetic NF-e XML: single authorised invoices, lots, cancellation and
 * correction events, voided number ranges and deliberately broken files. generateNfeFolder decides
 * what comes next; makeNfe builds a bare invoice element and its key, which is then wrapped by
 * procFor or joined into a lot, and writeFile stores the result and counts it. One Writer supplies
 * every random choice, so adding or removing a draw changes everything generated after it. Keys of
 * finished invoices are kept because later events must refer to one of them.
 */
#include "bench/nfe/NfeGenerator.h"

#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace kalvix::bench {
namespace fs = std::filesystem;

namespace {

// Runs parallel to kNcm: one index picks both the name and its code, so the two lists must keep
// the same length and order. Names go into the XML unescaped and must not contain & or <.
const char* const kProducts[] = {"PARAFUSO SEXTAVADO ACO 8MM", "OLEO LUBRIFICANTE 20W50 1L", "CAFE TORRADO MOIDO 500G",
                                 "CABO FLEXIVEL 2,5MM AZUL", "DETERGENTE LIQUIDO NEUTRO 500ML", "PNEU 175/70 R13",
                                 "CIMENTO CP II 50KG", "NOTEBOOK 15,6 POL 8GB", "CAMISETA ALGODAO M", "ARROZ TIPO 1 5KG"};
const char* const kNcm[] = {"73181500", "27101932", "09012100", "85444200", "34022000",
                            "40111000", "25232910", "84713012", "61091000", "10063021"};
// Code, name and state of the customer's city. makeNfe draws the index from 0 to 5, so a row added
// here is not used until that bound grows.
const char* const kCities[][3] = {{"3550308", "SAO PAULO", "SP"},   {"3304557", "RIO DE JANEIRO", "RJ"},
                                  {"4106902", "CURITIBA", "PR"},    {"4314902", "PORTO ALEGRE", "RS"},
                                  {"3106200", "BELO HORIZONTE", "MG"}, {"2927408", "SALVADOR", "BA"}};
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Holds the random state that all builders advance. The same seed repeats a folder only within the
// same build: the standard leaves open both how the distribution maps its numbers and the order in
// which draws inside one chain of + are made.
class Writer {
 public:
  explicit Writer(std::uint32_t seed) : rng_(seed) {}
  // Both ends are included, and lo must not exceed hi.
  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  // With p = 30 the draws 0 to 29 succeed; 0 never succeeds and 100 always does.
  bool percent(int p) { return uniform(0, 99) < p; }
  // Returns text, not a number, so leading zeros survive and the length is exactly n.
  std::string digits(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + uniform(0, 9));
    return s;
  }
  // Random letters of the base64 alphabet, not the encoding of anything. Callers choose the length
  // and append the padding themselves.
  std::string base64(int n) {
    std::string s;
    s.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) s += kBase64[uniform(0, 63)];
    return s;
  }
  std::mt19937& rng() { return rng_; }

 private:
  std::mt19937 rng_;
};

// Amounts stay in whole cents until this point: 12305 gives "123.05" and 5 gives "0.05". The value
// must not be negative, because the remainder would then carry its own minus sign.
std::string money(std::int64_t cents) {
  char b[32];
  std::snprintf(b, sizeof b, "%lld.%02lld", static_cast<long long>(cents / 100), static_cast<long long>(cents % 100));
  return b;
}

// The text is the bare NFe element without an XML declaration, so that it can be nested in either
// an nfeProc or a lot. The item count travels along for the statistics.
struct Doc {
  std::string key, text;
  int items = 0;
};

// Has the structure and size of a real signature but random contents: 27 characters plus "=" are
// as long as an encoded 20-byte SHA-1 digest. The Reference must name the same "NFe" + key that
// makeNfe writes as the infNFe Id.
std::string signature(Writer& w, const std::string& key) {
  return "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo><CanonicalizationMethod "
         "Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/><SignatureMethod "
         "Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/><Reference URI=\"#NFe" + key +
         "\"><Transforms><Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
         "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></Transforms><DigestMethod "
         "Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/><DigestValue>" + w.base64(27) +
         "=</DigestValue></Reference></SignedInfo><SignatureValue>" + w.base64(342) +
         "==</SignatureValue><KeyInfo><X509Data><X509Certificate>" + w.base64(2400) +
         "</X509Certificate></X509Data></KeyInfo></Signature>";
}

// One NF-e element (with its signature) of model 55 or 65.
Doc makeNfe(Writer& w, long long number, bool nfce, int averageItems) {
  Doc d;
  const auto& city = kCities[w.uniform(0, 5)];
  const std::string cnpj = "1" + w.digits(7) + "0001" + w.digits(2);
  const std::string model = nfce ? "65" : "55";
  char nnf[16];
  std::snprintf(nnf, sizeof nnf, "%09lld", number);
  // Builds 44 digits: state 2, year 2, month 2, CNPJ 14, model 2, series 3, number 9, emission
  // type 1, code 8, last digit 1. eventFor cuts the CNPJ out at offset 6 and the cDV element takes
  // offset 43, so these positions must not move. The number must fit nine digits or the key grows.
  d.key = std::string("35") + "24" + (w.uniform(0, 1) ? "01" : "02") + cnpj + model + "001" + nnf + "1" + w.digits(8) + w.digits(1);
  // The range is symmetric around the average: averageItems 3 draws 1 to 5. The average must be at
  // least 1, or the upper end falls below the lower one.
  d.items = std::max(1, w.uniform(1, 2 * averageItems - 1));
  std::string& x = d.text;
  x.reserve(2000 + static_cast<std::size_t>(d.items) * 900);
  x += "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe" + d.key + "\" versao=\"4.00\">";
  x += "<ide><cUF>35</cUF><cNF>" + w.digits(8) + "</cNF><natOp>VENDA DE MERCADORIA</natOp><mod>" + model +
       "</mod><serie>1</serie><nNF>" + std::to_string(number) + "</nNF><dhEmi>2024-0" +
       std::to_string(w.uniform(1, 9)) + "-1" + std::to_string(w.uniform(0, 9)) + "T10:" +
       std::to_string(w.uniform(10, 59)) + ":00-03:00</dhEmi>";
  if (!nfce) x += "<dhSaiEnt>2024-01-20T08:00:00-03:00</dhSaiEnt>";
  x += "<tpNF>1</tpNF><idDest>1</idDest><cMunFG>3550308</cMunFG><tpImp>1</tpImp><tpEmis>1</tpEmis><cDV>" +
       d.key.substr(43) + "</cDV><tpAmb>1</tpAmb><finNFe>1</finNFe><indFinal>" + (nfce ? "1" : "0") +
       "</indFinal><indPres>1</indPres><procEmi>0</procEmi><verProc>ERP 5.2.1</verProc></ide>";
  x += "<emit><CNPJ>" + cnpj + "</CNPJ><xNome>COMERCIAL EXEMPLO " + w.digits(3) +
       " LTDA</xNome><xFant>EXEMPLO</xFant><enderEmit><xLgr>RUA DAS FLORES</xLgr><nro>" + std::to_string(w.uniform(1, 3000)) +
       "</nro><xCpl>SALA " + std::to_string(w.uniform(1, 99)) +
       "</xCpl><xBairro>CENTRO</xBairro><cMun>3550308</cMun><xMun>SAO PAULO</xMun><UF>SP</UF><CEP>01001000</CEP>"
       "<cPais>1058</cPais><xPais>BRASIL</xPais><fone>1133334444</fone></enderEmit><IE>" + w.digits(12) +
       "</IE><CRT>3</CRT></emit>";
  // Model 55 gets a recipient every time, model 65 in about 30 of 100 cases. The percentage is
  // drawn only for model 65, because the test stops early otherwise.
  if (!nfce || w.percent(30)) {
    x += "<dest>";
    x += nfce ? "<CPF>" + w.digits(11) + "</CPF><xNome>CONSUMIDOR</xNome>"
              : "<CNPJ>" + w.digits(14) + "</CNPJ><xNome>CLIENTE INDUSTRIAL " + w.digits(4) +
                    " S.A.</xNome><enderDest><xLgr>AVENIDA BRASIL</xLgr><nro>" + std::to_string(w.uniform(1, 9000)) +
                    "</nro><xBairro>DISTRITO INDUSTRIAL</xBairro><cMun>" + city[0] + "</cMun><xMun>" + city[1] +
                    "</xMun><UF>" + city[2] + "</UF><CEP>" + w.digits(8) +
                    "</CEP><cPais>1058</cPais><xPais>BRASIL</xPais></enderDest><indIEDest>1</indIEDest><IE>" +
                    w.digits(12) + "</IE>";
    x += "</dest>";
  }
  // Running totals in cents, fed with the same figures the items print, so that the total block
  // agrees with the sum of its items.
  std::int64_t vProd = 0, vBC = 0, vICMS = 0, vIPI = 0, vPIS = 0, vCOFINS = 0;
  for (int i = 1; i <= d.items; ++i) {
    const int p = w.uniform(0, 9);
    const int qty = w.uniform(1, 50);
    const std::int64_t unitCents = w.uniform(50, 250000);
    // The 64-bit type matters for the products below: a total reaches 50 * 250,000 = 12,500,000
    // cents, and multiplying that by 760 for COFINS gives 9.5 billion, beyond 32 bits.
    const std::int64_t total = qty * unitCents;
    vProd += total;
    // Has two decimals; the eight zeros appended below make ten, so 1234 cents print as
    // 12.3400000000.
    const std::string vUn = money(unitCents);
    x += "<det nItem=\"" + std::to_string(i) + "\"><prod><cProd>" + std::to_string(1000 + p) +
         "</cProd><cEAN>SEM GTIN</cEAN><xProd>" + kProducts[p] + "</xProd><NCM>" + kNcm[p] +
         "</NCM><CEST>0100100</CEST><CFOP>" + (nfce ? "5102" : "6102") + "</CFOP><uCom>UN</uCom><qCom>" +
         std::to_string(qty) + ".0000</qCom><vUnCom>" + vUn + "00000000</vUnCom><vProd>" + money(total) +
         "</vProd><cEANTrib>SEM GTIN</cEANTrib><uTrib>UN</uTrib><qTrib>" + std::to_string(qty) +
         ".0000</qTrib><vUnTrib>" + vUn + "00000000</vUnTrib><indTot>1</indTot></prod><imposto><vTotTrib>" +
         money(total * 3 / 10) + "</vTotTrib><ICMS>";
    // Six equal chances: 0 to 2 give full taxation (ICMS00), 3 gives ICMS60, 4 a reduced base
    // (ICMS20) and 5 ICMSSN102.
    const int kind = w.uniform(0, 5);
    // Integer division drops the fraction of a cent: 1,999 cents give 359, not 359.82. The total
    // adds up these truncated values.
    const std::int64_t icms = total * 18 / 100;
    if (kind <= 2) {
      x += "<ICMS00><orig>0</orig><CST>00</CST><modBC>3</modBC><vBC>" + money(total) +
           "</vBC><pICMS>18.0000</pICMS><vICMS>" + money(icms) + "</vICMS></ICMS00>";
      vBC += total;
      vICMS += icms;
    } else if (kind == 3) {
      // These amounts describe tax withheld earlier, so they stay out of vBC and vICMS.
      x += "<ICMS60><orig>0</orig><CST>60</CST><vBCSTRet>" + money(total) + "</vBCSTRet><pST>18.0000</pST><vICMSSTRet>" +
           money(icms) + "</vICMSSTRet></ICMS60>";
    } else if (kind == 4) {
      // The base is two thirds of the total, and 12% of two thirds is 8% of the whole. A total of
      // 10,000 cents gives a base of 6,666 and a tax of 800.
      x += "<ICMS20><orig>1</orig><CST>20</CST><modBC>3</modBC><pRedBC>33.3300</pRedBC><vBC>" + money(total * 2 / 3) +
           "</vBC><pICMS>12.0000</pICMS><vICMS>" + money(total * 8 / 100) + "</vICMS></ICMS20>";
      vBC += total * 2 / 3;
      vICMS += total * 8 / 100;
    } else {
      x += "<ICMSSN102><orig>0</orig><CSOSN>102</CSOSN></ICMSSN102>";
    }
    x += "</ICMS>";
    if (!nfce) {
      const std::int64_t ipi = total * 5 / 100;
      x += "<IPI><cEnq>999</cEnq><IPITrib><CST>50</CST><vBC>" + money(total) + "</vBC><pIPI>5.0000</pIPI><vIPI>" +
           money(ipi) + "</vIPI></IPITrib></IPI>";
      vIPI += ipi;
    }
    // Rates in ten-thousandths, 1.65% and 7.60%: 10,000 cents give 165 and 760. Multiplying before
    // dividing is essential, since 165 / 10000 alone would be zero.
    const std::int64_t pis = total * 165 / 10000, cofins = total * 760 / 10000;
    x += "<PIS><PISAliq><CST>01</CST><vBC>" + money(total) + "</vBC><pPIS>1.6500</pPIS><vPIS>" + money(pis) +
         "</vPIS></PISAliq></PIS><COFINS><COFINSAliq><CST>01</CST><vBC>" + money(total) +
         "</vBC><pCOFINS>7.6000</pCOFINS><vCOFINS>" + money(cofins) + "</vCOFINS></COFINSAliq></COFINS></imposto></det>";
    vPIS += pis;
    vCOFINS += cofins;
  }
  // Only IPI is added on top of the products; it stays zero for model 65. The payment below uses
  // this same value, so invoice and payment agree.
  const std::int64_t vNF = vProd + vIPI;
  x += "<total><ICMSTot><vBC>" + money(vBC) + "</vBC><vICMS>" + money(vICMS) +
       "</vICMS><vICMSDeson>0.00</vICMSDeson><vFCP>0.00</vFCP><vBCST>0.00</vBCST><vST>0.00</vST><vFCPST>0.00</vFCPST>"
       "<vFCPSTRet>0.00</vFCPSTRet><vProd>" + money(vProd) +
       "</vProd><vFrete>0.00</vFrete><vSeg>0.00</vSeg><vDesc>0.00</vDesc><vII>0.00</vII><vIPI>" + money(vIPI) +
       "</vIPI><vIPIDevol>0.00</vIPIDevol><vPIS>" + money(vPIS) + "</vPIS><vCOFINS>" + money(vCOFINS) +
       "</vCOFINS><vOutro>0.00</vOutro><vNF>" + money(vNF) + "</vNF></ICMSTot></total>";
  x += nfce ? "<transp><modFrete>9</modFrete></transp>"
            : "<transp><modFrete>0</modFrete><transporta><CNPJ>" + w.digits(14) +
                  "</CNPJ><xNome>TRANSPORTES RAPIDOS LTDA</xNome><IE>" + w.digits(12) +
                  "</IE><xEnder>RODOVIA BR 116 KM 20</xEnder><xMun>GUARULHOS</xMun><UF>SP</UF></transporta><vol><qVol>" +
                  std::to_string(w.uniform(1, 40)) + "</qVol><esp>CAIXA</esp><pesoL>" + money(w.uniform(100, 900000)) +
                  "</pesoL><pesoB>" + money(w.uniform(100, 900000)) + "</pesoB></vol></transp>";
  x += "<pag><detPag><indPag>" + std::to_string(w.uniform(0, 1)) + "</indPag><tPag>" + (nfce ? "03" : "15") +
       "</tPag><vPag>" + money(vNF) + "</vPag></detPag></pag>";
  x += "<infAdic><infCpl>Pedido " + w.digits(6) + " - Documento emitido por ME ou EPP optante pelo Simples Nacional: nao. "
       "Vendedor: " + w.digits(3) + "</infCpl></infAdic>";
  x += "<infRespTec><CNPJ>" + w.digits(14) + "</CNPJ><xContato>SUPORTE</xContato><email>suporte@example.com.br</email>"
       "<fone>1140004000</fone></infRespTec>";
  x += "</infNFe>";
  // The QR code block belongs between infNFe and the signature, and only model 65 carries it.
  if (nfce)
    x += "<infNFeSupl><qrCode><![CDATA[https://www.nfce.fazenda.sp.gov.br/qrcode?p=" + d.key +
         "|2|1|1|" + w.base64(40) + "]]></qrCode><urlChave>https://www.nfce.fazenda.sp.gov.br/consulta</urlChave></infNFeSupl>";
  x += signature(w, d.key) + "</NFe>";
  return d;
}

// Adds the XML declaration and the authorisation protocol around the element. The protocol repeats
// the document's key, which ties it to the invoice.
std::string procFor(Writer& w, const Doc& d) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">" +
         d.text + "<protNFe versao=\"4.00\"><infProt><tpAmb>1</tpAmb><verAplic>SP_NFE_PL009_V4</verAplic><chNFe>" +
         d.key + "</chNFe><dhRecbto>2024-01-15T10:00:05-03:00</dhRecbto><nProt>1352400" + w.digits(8) +
         "</nProt><digVal>" + w.base64(27) + "=</digVal><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo>"
         "</infProt></protNFe></nfeProc>";
}

// Builds a cancellation (110111) or a correction letter (110110) for an existing key. The issuer's
// CNPJ is cut from the key, so it matches the invoice without being passed in. Unlike the other
// files this one is indented, so its elements are separated by whitespace text. The sequence
// number is fixed at 1: two events of one type for one key share an Id.
std::string eventFor(Writer& w, const std::string& key, bool cancellation) {
  const std::string type = cancellation ? "110111" : "110110";
  const std::string detail = cancellation
                                  ? "<descEvento>Cancelamento</descEvento><nProt>1352400" + w.digits(8) +
                                        "</nProt><xJust>Pedido cancelado pelo cliente antes da saida</xJust>"
                                  : "<descEvento>Carta de Correcao</descEvento><xCorrecao>Correcao do endereco de "
                                    "entrega</xCorrecao><xCondUso>A Carta de Correcao e disciplinada pelo paragrafo "
                                    "1o-A do art. 7o do Convenio S/N, de 15 de dezembro de 1970</xCondUso>";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<procEventoNFe versao=\"1.00\" "
         "xmlns=\"http://www.portalfiscal.inf.br/nfe\">\n  <evento versao=\"1.00\">\n    <infEvento Id=\"ID" + type +
         key + "01\">\n      <cOrgao>35</cOrgao>\n      <tpAmb>1</tpAmb>\n      <CNPJ>" + key.substr(6, 14) +
         "</CNPJ>\n      <chNFe>" + key + "</chNFe>\n      <dhEvento>2024-01-16T09:00:00-03:00</dhEvento>\n"
         "      <tpEvento>" + type + "</tpEvento>\n      <nSeqEvento>1</nSeqEvento>\n      <verEvento>1.00</verEvento>\n"
         "      <detEvento versao=\"1.00\">" + detail + "</detEvento>\n    </infEvento>\n  </evento>\n"
         "  <retEvento versao=\"1.00\"><infEvento><tpAmb>1</tpAmb><cStat>135</cStat><xMotivo>Evento registrado e "
         "vinculado a NF-e</xMotivo><chNFe>" + key + "</chNFe><tpEvento>" + type +
         "</tpEvento></infEvento></retEvento>\n</procEventoNFe>\n";
}

// Covers five numbers, both ends included: from 21 runs to 25. The caller has to skip the same
// five in its own numbering.
std::string voidedRange(Writer& w, long long from) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ProcInutNFe versao=\"4.00\" "
         "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><inutNFe versao=\"4.00\"><infInut Id=\"ID35" + w.digits(39) +
         "\"><tpAmb>1</tpAmb><xServ>INUTILIZAR</xServ><cUF>35</cUF><ano>24</ano><CNPJ>" + w.digits(14) +
         "</CNPJ><mod>55</mod><serie>1</serie><nNFIni>" + std::to_string(from) + "</nNFIni><nNFFin>" +
         std::to_string(from + 4) + "</nNFFin><xJust>Falha no sistema de emissao</xJust></infInut></inutNFe>"
         "<retInutNFe versao=\"4.00\"><infInut><tpAmb>1</tpAmb><cStat>102</cStat><xMotivo>Inutilizacao de numero "
         "homologado</xMotivo></infInut></retInutNFe></ProcInutNFe>";
}

// Binary mode makes the bytes on disk equal to text.size(). The statistics change only after a
// complete write; a file that cannot be opened or fully written throws and ends the generation.
void writeFile(const fs::path& file, const std::string& text, NfeGeneratorStats& stats) {
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size())
    throw std::runtime_error("cannot write " + file.string());
  std::fclose(f);
  ++stats.files;
  stats.bytes += static_cast<std::int64_t>(text.size());
}

}  // namespace

// The folder may already exist: files of the same name are overwritten and others are left alone.
// The returned statistics cover this run only.
NfeGeneratorStats generateNfeFolder(const fs::path& folder, const NfeGeneratorOptions& o) {
  NfeGeneratorStats stats;
  Writer w(o.seed);
  fs::create_directories(folder);
  // The folder itself is the first target, so there is at least one even when no subfolders are
  // asked for, and the modulo in nextPath cannot divide by zero.
  std::vector<fs::path> targets{folder};
  for (int i = 1; i <= o.subfolders; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "2024-%02d", i);
    targets.push_back(folder / name);
    fs::create_directories(targets.back());
  }
  // Holds each complete invoice, including those inside lots. Broken files are left out, so no
  // event refers to one.
  std::vector<std::string> keys;
  long long number = 1;
  std::int64_t fileNo = 0;
  // One counter runs across all prefixes, so no two files of a run share a number. It also rotates
  // the targets: with three subfolders, file 1 goes to 2024-01, file 3 to 2024-03 and file 4 to
  // the main folder.
  auto nextPath = [&](const char* prefix) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%08lld.xml", prefix, static_cast<long long>(++fileNo));
    return targets[static_cast<std::size_t>(fileNo) % targets.size()] / name;
  };
  // Only complete invoices count towards the goal; events, voided ranges and broken files come on
  // top of it.
  while (stats.documents < o.documents) {
    // A lot needs at least two invoices. With one left to make, the single path takes over even
    // when the draw chose a lot.
    if (w.percent(o.inLotsPercent) && o.documents - stats.documents >= 2) {
      // Capped by what is still missing, so the goal is met exactly: a draw of 5 with 3 left makes
      // a lot of 3.
      const int count = std::min<int>(w.uniform(2, 5), static_cast<int>(o.documents - stats.documents));
      std::string lot = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><enviNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
                        "versao=\"4.00\"><idLote>" + w.digits(15) + "</idLote><indSinc>0</indSinc>";
      for (int i = 0; i < count; ++i) {
        // Lots contain only model 55, and bare elements without a protocol.
        Doc d = makeNfe(w, number++, false, o.averageItems);
        lot += d.text;
        keys.push_back(d.key);
        stats.items += d.items;
        ++stats.documents;
      }
      lot += "</enviNFe>";
      writeFile(nextPath("lote-"), lot, stats);
      ++stats.lots;
      // Ends the round here, so events, voided ranges and broken files are drawn only after a
      // single invoice.
      continue;
    }
    const bool nfce = w.percent(o.nfcePercent);
    Doc d = makeNfe(w, number++, nfce, o.averageItems);
    keys.push_back(d.key);
    stats.items += d.items;
    ++stats.documents;
    writeFile(nextPath(nfce ? "nfce-" : "nfe-"), procFor(w, d), stats);

    if (w.uniform(0, 99) < o.cancellationPercent) {
      // Picks from all invoices so far, lots included, so an older one can be cancelled and the
      // same one more than once. The list cannot be empty, as the current key was added above.
      writeFile(nextPath("evento-"), eventFor(w, keys[static_cast<std::size_t>(w.uniform(0, static_cast<int>(keys.size()) - 1))], true), stats);
      ++stats.cancellations;
    }
    if (w.uniform(0, 99) < o.correctionPercent) {
      // Corrects the invoice just written, even if the step above has cancelled it.
      writeFile(nextPath("evento-"), eventFor(w, keys.back(), false), stats);
      ++stats.corrections;
    }
    if (w.uniform(0, 99) < o.voidedPercent) {
      writeFile(nextPath("inut-"), voidedRange(w, number), stats);
      // Moves past the five numbers just declared void, so no later invoice uses one of them.
      number += 5;
      ++stats.voided;
    }
    if (w.uniform(0, 99) < o.malformedPercent) {
      // Half are cut short (no closing infNFe), half are not XML at all.
      std::string broken = procFor(w, makeNfe(w, number++, false, 2));
      // Cuts the finished text to its first third. The other branch replaces it with the two gzip
      // signature bytes and random letters. The invoice number is consumed either way, leaving a
      // gap among the complete invoices.
      if (w.uniform(0, 1)) broken.resize(broken.size() / 3);
      else broken = "\x1f\x8b" + w.base64(1500);
      writeFile(nextPath("ruim-"), broken, stats);
      ++stats.malformed;
    }
  }
  return stats;
}

}  // namespace kalvix::bench
