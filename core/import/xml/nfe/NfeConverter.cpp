/*
 * Turns a block file of NF-e into staging lines. convertBlockFile reads one document per line and
 * parses it alone; convertNfeDocument builds its header line and, for each det, calls itemGroups
 * to find the tax groups and itemLine to write the values. The text is then converted to
 * Windows-1252, checked against the table shapes if given, and appended. A KalvixError from a
 * single document lands in `rejected` and reading goes on, while a damaged line or a read error
 * ends the whole block. The sequence of the add calls is the order of the columns.
 */
#include "core/import/xml/nfe/NfeConverter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <fstream>

#include "core/common/Encoding.h"
#include "core/common/Error.h"
#include "core/db/StagingFile.h"
#include "core/import/xml/common/StagingLine.h"
#include "core/import/xml/common/TableShape.h"
#include "core/import/xml/common/XmlText.h"

namespace kalvix::nfe {
namespace {

using xml::ChildText;
using xml::decimal2OrZero;
using xml::StagingLine;

// Decimals of prod/qCom and prod/qTrib, and of prod/vUnCom and
// prod/vUnTrib, as the NF-e layout writes them (QCOM, VUNCOM, QTRIB and
// VUNTRIB hold that many).
constexpr std::size_t kQuantityDecimals = 4;
// Rates (pICMS, pMVAST, pRedBCST, pIPI, pPIS, ...) have up to 4 decimals,
// and transported weights (pesoB, pesoL) 3.
constexpr std::size_t kRateDecimals = 4;
constexpr std::size_t kWeightDecimals = 3;
constexpr std::size_t kUnitValueDecimals = 10;
constexpr double kLargestUnitValue = 922337203.0;

// The tax groups of ICMS an item may carry, in the order they are tested;
// the last one present is the item's group.
constexpr const char* kIcmsGroups[] = {"ICMS00", "ICMS10", "ICMS20", "ICMS30", "ICMS40", "ICMS41",
                                       "ICMS50", "ICMS51", "ICMS60", "ICMS70", "ICMS90"};

std::string documentName(pugi::xml_node infNFe) {
  const std::string id = infNFe.attribute("Id").value();
  return id.empty() ? std::string("NF-e sem chave") : "NF-e " + id;
}

// The error is caught per document in convertBlockFile, so the reason ends up in its reject entry
// and the other documents of the block go on.
[[noreturn]] void fail(pugi::xml_node infNFe, const std::string& what) {
  throw KalvixError(ErrorKind::Input, documentName(infNFe) + ": " + what, {},
                    "Corrija ou retire o arquivo da NF-e e importe novamente.");
}

// A whole number the document must carry: absent or empty reads as 0,
// anything else that is not a whole number stops the block.
std::int64_t requiredWhole(pugi::xml_node infNFe, std::string_view text, const char* field) {
  if (text.empty()) return 0;
  const auto value = xml::parseWholeNumber(text);
  if (!value) fail(infNFe, "'" + std::string(text) + "' não é um número inteiro válido (" + field + ").");
  return *value;
}

// Cuts a date and time to its date: "2024-03-05T10:20:00-03:00" gives "2024-03-05". A shorter or
// empty text comes back unchanged.
std::string dateOf(std::string_view dateTime) { return std::string(dateTime.substr(0, 10)); }

// Handles into the parsed tree, not copies: they are valid only while the document of the current
// line is loaded. An absent group is simply a null handle.
struct Item {
  pugi::xml_node det, prod, imposto, icmsGroup, pisGroup, cofinsGroup, ipi, ipiTrib, issqn, icmsUf, di;
};

// Sets all eleven fields anew, because the caller passes the same Item for each det and a group
// left from the previous item would put its taxes on this one.
void itemGroups(pugi::xml_node infNFe, pugi::xml_node det, Item& item) {
  item.det = det;
  item.prod = det.child("prod");
  item.imposto = det.child("imposto");
  item.di = item.prod.child("DI");
  item.icmsGroup = {};
  if (pugi::xml_node icms = item.imposto.child("ICMS")) {
    for (const char* name : kIcmsGroups)
      if (pugi::xml_node group = icms.child(name)) item.icmsGroup = group;
    // Simples Nacional (ICMSSN...), ICMSST and ICMSPart carry the same
    // fields (orig, CSOSN, pCredSN, ...); an item has only one group.
    if (!item.icmsGroup) item.icmsGroup = xml::firstChildElement(icms);
  }
  item.pisGroup = {};
  item.cofinsGroup = {};
  // No PIS at all is accepted and leaves the group null; a PIS without an element inside rejects
  // the document.
  if (pugi::xml_node pis = item.imposto.child("PIS")) {
    item.pisGroup = xml::firstChildElement(pis);
    if (!item.pisGroup) fail(infNFe, "o grupo PIS do item " + std::string(det.attribute("nItem").value()) + " está vazio.");
    if (pugi::xml_node cofins = item.imposto.child("COFINS")) {
      item.cofinsGroup = xml::firstChildElement(cofins);
      if (!item.cofinsGroup)
        fail(infNFe, "o grupo COFINS do item " + std::string(det.attribute("nItem").value()) + " está vazio.");
    }
  }
  item.ipi = item.imposto.child("IPI");
  item.ipiTrib = item.ipi.child("IPITrib");
  item.issqn = item.imposto.child("ISSQN");
  item.icmsUf = item.imposto.child("ICMSUFDest");
}

// Writes the 78 values of one item; the numbers at the line ends give the position. An absent
// element must still add its value, since skipping one would shift all the later columns.
void itemLine(pugi::xml_node infNFe, const Item& it, std::int64_t lote, const std::string& codNfe,
              std::string_view serie, std::int64_t nNF, StagingLine& line) {
  const pugi::xml_node prod = it.prod, icms = it.icmsGroup, pis = it.pisGroup, cofins = it.cofinsGroup;
  auto text = [&](pugi::xml_node n, const char* name) { line.add(ChildText(n, name)); };
  auto dec = [&](pugi::xml_node n, const char* name) { line.add(decimal2OrZero(ChildText(n, name))); };
  // Quantities, unit values and rates keep the precision the layout gives
  // them.
  auto rate = [&](pugi::xml_node n, const char* name) {
    line.add(xml::decimalOrZero(ChildText(n, name), kRateDecimals));
  };
  auto quantity = [&](pugi::xml_node n, const char* name) {
    line.add(xml::decimalOrZero(ChildText(n, name), kQuantityDecimals));
  };
  auto unitValue = [&](pugi::xml_node n, const char* name) {
    const std::string value = xml::decimalOrZero(ChildText(n, name), kUnitValueDecimals);
    // With ten decimals the column holds up to 922337203.6854775807; the
    // layout allows more, and such a document is refused alone rather
    // than failing the load of its whole block.
    const auto amount = xml::parseDecimal(value);
    // The limit is the whole part of the column's maximum, so 922337203.00 is already refused and
    // 922337202.99 still passes. The sign does not matter.
    if (amount && std::abs(*amount) >= kLargestUnitValue)
      fail(infNFe, std::string(name) + " do item " + it.det.attribute("nItem").value() + " (" + value +
                       ") é maior que o valor unitário que a base guarda com dez decimais.");
    line.add(value);
  };
  // The same StagingLine served the header or the previous item, so it must be emptied first.
  line.clear();
  // Items start with lote and then codNfe, headers the other way round; codNfe, serie and nNF
  // repeat the values of the header.
  line.add(lote).add(codNfe).add(it.det.attribute("nItem").value()).add(serie).add(nNF);
  text(prod, "cProd");        // 6
  text(prod, "cEAN");
  text(prod, "xProd");
  text(prod, "NCM");
  text(prod, "cBenef");       // 10
  text(prod, "CFOP");
  text(prod, "uCom");
  quantity(prod, "qCom");
  unitValue(prod, "vUnCom");
  dec(prod, "vProd");         // 15
  text(prod, "cEANTrib");
  text(prod, "uTrib");
  quantity(prod, "qTrib");
  unitValue(prod, "vUnTrib");
  dec(prod, "vFrete");        // 20
  dec(prod, "vSeg");
  dec(prod, "vDesc");
  dec(prod, "vOutro");
  text(prod, "nFCI");
  line.add(ChildText(prod.child("veicProd"), "chassi"));  // 25
  text(icms, "orig");
  text(icms, "CST");
  dec(icms, "vBCSTRet");
  rate(icms, "pST");
  dec(icms, "vICMSSubstituto");  // 30
  dec(icms, "vICMSSTRet");
  text(icms, "modBC");
  dec(icms, "vBC");
  rate(icms, "pICMS");
  dec(icms, "vICMS");         // 35
  dec(icms, "vBCST");
  dec(icms, "vICMSST");
  rate(icms, "pICMSST");
  text(icms, "modBCST");
  rate(icms, "pMVAST");        // 40
  rate(icms, "pRedBCST");
  text(icms, "CSOSN");
  rate(icms, "pCredSN");
  dec(icms, "vCredICMSSN");
  dec(icms, "vFCP");          // 45
  dec(icms, "vFCPST");
  rate(it.ipiTrib, "pIPI");
  dec(it.ipiTrib, "vBC");
  dec(it.ipiTrib, "vIPI");
  // The CST comes from IPINT if there is one and from IPITrib otherwise. With IPINT alone, the
  // rate and amounts above were read from a null IPITrib.
  const pugi::xml_node ipint = it.ipi.child("IPINT");
  line.add(ipint ? ChildText(ipint, "CST") : ChildText(it.ipiTrib, "CST"));  // 50
  text(it.ipi, "cEnq");
  text(pis, "CST");
  dec(pis, "vBC");
  rate(pis, "pPIS");
  dec(pis, "vPIS");           // 55
  text(cofins, "CST");
  dec(cofins, "vBC");
  rate(cofins, "pCOFINS");
  dec(cofins, "vCOFINS");
  dec(it.issqn, "vBC");       // 60
  rate(it.issqn, "vAliq");
  dec(it.issqn, "vISSQN");
  text(it.issqn, "cMunFG");
  dec(it.icmsUf, "vBCUFDest");
  rate(it.icmsUf, "pICMSUFDest");  // 65
  dec(it.icmsUf, "vICMSUFDest");
  dec(it.icmsUf, "vICMSUFRemet");
  dec(it.icmsUf, "vFCPUFDest");
  text(it.di, "nDI");
  text(it.di, "dDI");         // 70
  text(it.di, "xLocDesemb");
  text(it.di, "UFDesemb");
  text(it.di, "dDesemb");
  text(it.di, "tpViaTransp");
  dec(it.di, "vAFRMM");       // 75
  text(it.di, "tpIntermedio");
  text(it.di, "cExportador");
  text(it.det, "infAdProd");  // 78
}

}  // namespace

// Checks codNFe, nNF and vNF before building a line, but a unit value can still fail while items
// are being added. `out` may then hold half a document, so callers must not use it after a throw.
void convertNfeDocument(pugi::xml_node inf, std::int64_t lote, DocumentLines& out) {
  const pugi::xml_node ide = inf.child("ide"), emit = inf.child("emit"), enderEmit = emit.child("enderEmit"),
                       dest = inf.child("dest"), enderDest = dest.child("enderDest"), total = inf.child("total"),
                       icmsTot = total.child("ICMSTot"), issqnTot = total.child("ISSQNtot"),
                       retTrib = total.child("retTrib"), transp = inf.child("transp"),
                       transporta = transp.child("transporta"), vol = transp.child("vol");

  const std::int64_t code = requiredWhole(inf, ChildText(inf, "codNFe"), "codNFe");
  const std::string codNfe = std::to_string(code);
  const std::int64_t nNF = requiredWhole(inf, ChildText(ide, "nNF"), "nNF");
  const std::string_view serie = ChildText(ide, "serie");

  // Layout 4.00 moved the payment indicator into pag/detPag and gives the
  // exit date with its time (dhSaiEnt); older layouts keep ide/indPag and
  // ide/dSaiEnt. Layout 2.00 gives the issue date as ide/dEmi.
  std::string_view indPag = ChildText(ide, "indPag");
  // The test is on the element, not its text: an empty ide/indPag stays empty and does not fall
  // back to detPag. The dates below choose their source the same way.
  if (!ide.child("indPag")) indPag = ChildText(inf.child("pag").child("detPag"), "indPag");
  std::string issueDate = dateOf(ChildText(ide, "dhEmi"));
  if (!ide.child("dhEmi")) issueDate = dateOf(ChildText(ide, "dEmi"));
  std::string exitDate(ChildText(ide, "dSaiEnt"));
  if (!ide.child("dSaiEnt")) exitDate = dateOf(ChildText(ide, "dhSaiEnt"));
  // Without an exit date the issue date is taken: a dhEmi of "2024-03-05T10:20:00-03:00" with
  // neither dSaiEnt nor dhSaiEnt gives 2024-03-05 in both columns.
  if (exitDate.empty()) exitDate = issueDate;

  // This total is treated more strictly than the other amounts: absent it is 0.00, but text that
  // is no number rejects the document instead of being stored as zero.
  std::string vNF = "0.00";
  if (pugi::xml_node node = icmsTot.child("vNF")) {
    const auto value = xml::parseDecimal(node.child_value());
    if (!value) fail(inf, "'" + std::string(node.child_value()) + "' não é um valor válido (vNF).");
    vNF = xml::FormatDecimal2(*value);
  }
  const auto qVol = xml::parseWholeNumber(ChildText(vol, "qVol"));
  const std::string_view id = inf.attribute("Id").value();

  StagingLine line;
  auto text = [&](pugi::xml_node n, const char* name) { line.add(ChildText(n, name)); };
  auto dec = [&](pugi::xml_node n, const char* name) { line.add(decimal2OrZero(ChildText(n, name))); };
  // The header has 76 values in column order, so a new one in the middle moves all that follow.
  line.add(codNfe).add(lote).add(ChildText(inf, "cStat"));
  text(ide, "mod");
  text(emit, "CNPJ");           // 5
  text(emit, "xNome");
  line.add(nNF);
  line.add(serie);
  text(emit, "IE");
  text(enderEmit, "cMun");      // 10
  text(enderEmit, "xLgr");
  text(enderEmit, "nro");
  text(enderEmit, "xCpl");
  text(enderEmit, "xBairro");
  text(enderEmit, "UF");        // 15
  line.add(indPag);
  text(dest, "CNPJ");
  text(dest, "CPF");
  text(dest, "xNome");
  text(enderDest, "xLgr");      // 20
  text(enderDest, "nro");
  text(enderDest, "xCpl");
  text(enderDest, "xBairro");
  text(enderDest, "cMun");
  text(enderDest, "xMun");      // 25
  text(enderDest, "UF");
  text(enderDest, "CEP");
  text(enderDest, "xPais");
  text(dest, "IE");
  text(ide, "natOp");           // 30
  text(ide, "tpNF");
  line.add(issueDate);
  line.add(exitDate);
  dec(icmsTot, "vBC");
  dec(icmsTot, "vICMS");        // 35
  dec(icmsTot, "vBCST");
  dec(icmsTot, "vST");
  dec(icmsTot, "vProd");
  dec(icmsTot, "vFrete");
  dec(icmsTot, "vSeg");         // 40
  dec(icmsTot, "vDesc");
  dec(icmsTot, "vIPI");
  dec(icmsTot, "vPIS");
  dec(icmsTot, "vCOFINS");
  dec(icmsTot, "vOutro");       // 45
  line.add(vNF);
  dec(issqnTot, "vServ");
  dec(issqnTot, "vBC");
  dec(issqnTot, "vISS");
  dec(issqnTot, "vPIS");        // 50
  dec(issqnTot, "vCOFINS");
  dec(retTrib, "vRetPIS");
  dec(retTrib, "vRetCOFINS");
  dec(retTrib, "vRetCSLL");
  dec(retTrib, "vBCIRRF");      // 55
  dec(retTrib, "vIRRF");
  dec(retTrib, "vBCRetPrev");
  dec(retTrib, "vRetPrev");
  text(transp, "modFrete");
  text(transporta, "CNPJ");     // 60
  text(transporta, "CPF");
  text(transporta, "IE");
  text(transporta, "xNome");
  line.add(qVol ? *qVol : 0);
  text(vol, "esp");             // 65
  line.add(xml::decimalOrZero(ChildText(vol, "pesoB"), kWeightDecimals));
  line.add(xml::decimalOrZero(ChildText(vol, "pesoL"), kWeightDecimals));
  text(transporta, "xEnder");
  text(transporta, "xMun");
  text(transporta, "UF");       // 70
  // Drops the three-character prefix: "NFe" plus 44 digits leaves the 44-digit key. An Id of three
  // characters or fewer gives an empty value.
  line.add(id.size() > 3 ? id.substr(3) : std::string_view());
  line.add(ChildText(inf.child("infAdic"), "infCpl"));
  text(ide, "tpAmb");
  text(ide, "idDest");
  text(ide, "indFinal");
  text(dest, "indIEDest");
  out.header = line.text();

  // The caller reuses `out` from one document to the next; without this the items of earlier
  // invoices would be counted and loaded again.
  out.items.clear();
  Item item;
  for (pugi::xml_node det = inf.child("det"); det; det = det.next_sibling("det")) {
    itemGroups(inf, det, item);
    itemLine(inf, item, lote, codNfe, serie, nNF, line);
    out.items.push_back(line.text());
  }
}

BlockCounts convertBlockFile(const std::filesystem::path& block, std::int64_t lote, StagingFile& headers,
                             StagingFile& items, const xml::TableShape* headerShape,
                             const xml::TableShape* itemShape) {
  std::FILE* in = std::fopen(block.c_str(), "rb");
  if (!in)
    throw KalvixError(ErrorKind::Io, "Não foi possível ler o bloco de NF-e.", {block.string()});
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(in, &std::fclose);

  BlockCounts counts;
  pugi::xml_document doc;
  DocumentLines lines;
  std::int64_t lineNo = 0;
  // getline allocates and grows this buffer with malloc, so free() has to release it; one buffer
  // serves all lines.
  struct LineBuffer {
    char* data = nullptr;
    std::size_t capacity = 0;
    ~LineBuffer() { std::free(data); }
  } buffer;
  for (;;) {
    // A negative result means end of file or a read error alike; ferror() after the loop tells
    // them apart.
    const ssize_t got = ::getline(&buffer.data, &buffer.capacity, in);
    if (got < 0) break;
    char* raw = buffer.data;
    ++lineNo;
    // getline keeps the line ending. Once "\r\n" is cut, "<root>" has 6 bytes and "</root>" 7, so
    // both fall under the length test of 8.
    std::size_t len = static_cast<std::size_t>(got);
    while (len > 0 && (raw[len - 1] == '\n' || raw[len - 1] == '\r')) --len;
    // Every document is one line; the lines "<root>" and "</root>" only
    // frame them.
    if (len < 8 || std::memcmp(raw, "<infNFe", 7) != 0) continue;
    // The scan wrote every line from a parsed tree, so a line that does not
    // parse again means a damaged block file: that ends the block.
    const pugi::xml_parse_result parsed =
        doc.load_buffer_inplace(raw, len, pugi::parse_default, pugi::encoding_utf8);
    // The parse works inside the line buffer, so the nodes point into it and are gone with the
    // next getline; whatever is kept must be copied first.
    if (!parsed)
      throw KalvixError(ErrorKind::Input, std::string("Bloco de NF-e danificado: ") + parsed.description() + ".",
                        {block.string(), lineNo}, "Importe a pasta novamente.");
    const pugi::xml_node inf = doc.child("infNFe");
    // The test on seven bytes also lets through longer names such as infNFeSupl; a line of that
    // kind is skipped here.
    if (!inf) continue;
    // Collected here first and appended after all checks, so a rejected document leaves neither a
    // header nor stray items in the staging files.
    std::string header;
    std::vector<std::string> itemLines;
    try {
      convertNfeDocument(inf, lote, lines);
      // The shapes are checked against the converted text, where "ã" takes one byte instead of the
      // two it has in UTF-8.
      header = utf8ToWin1252(lines.header);
      std::string misfit = headerShape ? headerShape->misfit(header) : std::string();
      for (const std::string& item : lines.items) {
        itemLines.push_back(utf8ToWin1252(item));
        if (misfit.empty() && itemShape) misfit = itemShape->misfit(itemLines.back());
      }
      if (!misfit.empty())
        throw KalvixError(ErrorKind::Input, documentName(inf) + ": valor longo demais: " + misfit);
    } catch (const KalvixError& e) {
      // Read again from the tree because codNFe itself may be what failed; the reject is then
      // filed under 0.
      const auto code = xml::parseWholeNumber(ChildText(inf, "codNFe"));
      counts.rejected.push_back({code ? *code : 0, e.message()});
      continue;
    }
    headers.append(header);
    for (const std::string& item : itemLines) items.append(item);
    ++counts.documents;
    counts.items += static_cast<std::int64_t>(lines.items.size());
  }
  if (std::ferror(in))
    throw KalvixError(ErrorKind::Io, "Erro de leitura do bloco de NF-e.", {block.string()});
  return counts;
}

}  // namespace kalvix::nfe
