/*
 * Turns the infCte elements of a block file into staging lines, one header line per document and
 * one item line per invoice it lists. convertCteBlock parses the file and hands each element to
 * convertCte, which fills a scratch pair of lists; these join the result only when the conversion
 * succeeds and the lines fit their tables. A document that fails is recorded as rejected and the
 * rest go on, whereas a file that does not parse fails as a whole. Batch and document code lead
 * both kinds of line and tie items to their header.
 */
#include "core/import/xml/cte/CteDocument.h"

#include <pugixml.hpp>

#include "core/common/Error.h"
#include "core/common/Encoding.h"
#include "core/import/xml/common/StagingLine.h"
#include "core/import/xml/common/TableShape.h"
#include "core/import/sintegra/DecimalText.h"

namespace kalvix {
namespace {

// Cargo quantities keep the four decimals of the layout (QCARGA is
// NUMERIC(18,4)).
constexpr int kQuantityDecimals = 4;
// Zero-based positions inside the 44-digit access key: the issuer's CNPJ fills positions 6 to 19,
// and the document number 25 to 33.
constexpr std::size_t kIssuerCnpjAt = 6, kIssuerCnpjLength = 14;
constexpr std::size_t kNumberAt = 25, kNumberLength = 9;

std::string ChildText(const pugi::xml_node& node, const char* name) {
  return node.child(name).child_value();
}

// substr throws when the start lies past the end, so a missing or short key must give an empty
// text here. A key that ends inside the field gives the part that is there.
std::string cut(const std::string& text, std::size_t at, std::size_t length) {
  return at < text.size() ? text.substr(at, length) : std::string();
}

// The staging line: a "|" inside a value becomes "[" so that no value can
// shift the columns after it.
std::string join(const std::vector<std::string>& values) {
  xml::StagingLine line;
  for (const auto& value : values) line.add(value);
  return line.text();
}

// toma3/toma4/toma03: a present code must be a whole number.
std::string payerCode(const pugi::xml_node& ide, const char* group) {
  // pugixml returns null nodes for missing children, so the chain needs no checks; an absent group
  // and an empty code both count as no code.
  const pugi::xml_node toma = ide.child(group).child("toma");
  const std::string text = toma.child_value();
  if (!toma || text.empty()) return {};
  const auto value = wholeNumber(text);
  if (!value)
    throw KalvixError(ErrorKind::Input,
                      "'" + text + "' não é um código de tomador válido (" + group + "/toma).");
  // Written back from the number, so convertCte and payerRole compare against its plain digits.
  return std::to_string(*value);
}

}  // namespace

// An empty or unlisted code gives an empty role, which leaves the column blank without rejecting
// the document.
std::string payerRole(const std::string& code) {
  if (code == "0") return "Remetente";
  if (code == "1") return "Expedidor";
  if (code == "2") return "Recebedor";
  if (code == "3") return "Destinatário";
  if (code == "4") return "Outros";
  return {};
}

void convertCte(const pugi::xml_node& infCte, std::int64_t batch, CteLines& lines) {
  const pugi::xml_node ide = infCte.child("ide");
  const pugi::xml_node emit = infCte.child("emit");
  const pugi::xml_node toma = infCte.child("toma");
  const pugi::xml_node rem = infCte.child("rem");
  const pugi::xml_node dest = infCte.child("dest");

  // The groups are tried in this order and the first one with a code wins; later ones are then not
  // read, so a bad code there goes unnoticed.
  std::string code = payerCode(ide, "toma3");
  if (code.empty()) code = payerCode(ide, "toma4");
  if (code.empty()) code = payerCode(ide, "toma03");

  std::string issuerName = ChildText(emit, "xNome");
  if (toma) issuerName = ChildText(toma, "xNome");

  std::string payerCnpj;
  // Codes 0 to 3 name a party that has its own element in the document, so the payer's CNPJ is
  // taken from there.
  if (code == "0") {
    payerCnpj = ChildText(rem, "CNPJ");
  } else if (code == "1") {
    payerCnpj = ChildText(infCte.child("exped"), "CNPJ");
  } else if (code == "2") {
    payerCnpj = ChildText(infCte.child("receb"), "CNPJ");
  } else if (code == "3") {
    payerCnpj = ChildText(dest, "CNPJ");
  } else {
    // Reached for code 4, for any other code and for none. A toma element directly under infCte
    // replaces what toma4 gave, with its CNPJ or, when that is empty, its CPF.
    payerCnpj = ChildText(ide.child("toma4"), "CNPJ");
    if (toma) {
      payerCnpj = ChildText(toma, "CNPJ");
      if (payerCnpj.empty()) payerCnpj = ChildText(toma, "CPF");
    }
  }

  pugi::xml_node icms;
  if (const pugi::xml_node icmsGroup = infCte.child("imp").child("ICMS")) {
    // The element inside ICMS is named after the tax situation, so the first child element is
    // taken whatever its name. A document without the ICMS group passes with a null node, but an
    // empty group is refused.
    icms = icmsGroup.find_child(
        [](const pugi::xml_node& n) { return n.type() == pugi::node_element; });
    if (!icms)
      throw KalvixError(ErrorKind::Input, "Grupo imp/ICMS sem conteúdo no CT-e " +
                                              std::string(infCte.attribute("Id").value()) + ".");
  }

  const pugi::xml_node norm = infCte.child("infCTeNorm");
  const pugi::xml_node carga = norm.child("infCarga");
  // The layout carries unit, measure and quantity in the repeated infQ
  // group; the first one describes the cargo.
  pugi::xml_node quantity = carga.child("infQ");
  // Without an infQ group, the unit, measure and quantity are looked up directly under infCarga.
  if (!quantity) quantity = carga;

  const std::string codeText = ChildText(infCte, "codCTe");
  // The code is required because it links the item lines to their header; a document without a
  // readable one is rejected.
  const auto documentCode = wholeNumber(codeText);
  if (!documentCode)
    throw KalvixError(ErrorKind::Input, "'" + codeText + "' não é um código de documento válido.");

  std::string key = infCte.attribute("Id").value();
  // Id holds a three-character prefix, "CTe", before the access key. A text of three characters or
  // fewer leaves the key empty.
  key = key.size() > 3 ? key.substr(3) : std::string();

  const std::string batchText = std::to_string(batch);
  const std::string codText = std::to_string(*documentCode);
  // The values are matched to columns by position, so their order must follow the table's, and a
  // new value belongs where its column stands.
  lines.headers.push_back(join({
      batchText,
      codText,
      key,
      ChildText(ide, "natOp"),
      ChildText(ide, "dhEmi"),
      code,
      payerRole(code),
      payerCnpj,
      ChildText(emit, "CNPJ"),
      issuerName,
      ChildText(emit.child("enderEmit"), "cMun"),
      ChildText(emit.child("enderEmit"), "UF"),
      ChildText(rem, "CNPJ"),
      ChildText(rem, "xNome"),
      ChildText(rem.child("enderReme"), "cMun"),
      ChildText(infCte.child("exped"), "CNPJ"),
      ChildText(infCte.child("receb"), "CNPJ"),
      ChildText(dest, "CNPJ"),
      ChildText(dest, "xNome"),
      ChildText(dest.child("enderDest"), "cMun"),
      ChildText(dest.child("enderDest"), "UF"),
      ChildText(ide, "CFOP"),
      ChildText(icms, "CST"),
      decimalOrZero(ChildText(icms, "vBC")),
      decimalOrZero(ChildText(icms, "pICMS")),
      decimalOrZero(ChildText(icms, "vICMS")),
      decimalOrZero(ChildText(infCte.child("vPrest"), "vTPrest")),
      decimalOrZero(ChildText(carga, "vCarga")),
      ChildText(carga, "proPred"),
      ChildText(quantity, "cUnid"),
      ChildText(quantity, "tpMed"),
      decimalOrZero(ChildText(quantity, "qCarga"), kQuantityDecimals),
      ChildText(infCte.child("infCteComp"), "chCTe"),
      ChildText(infCte, "cStat"),
  }));

  // Documents without infCTeNorm, such as complements, give a header line and no items.
  if (!norm) return;
  pugi::xml_node documents = norm.child("infDoc");
  // Invoices may also stand directly under infCTeNorm, so that element is searched when infDoc is
  // absent.
  if (!documents) documents = norm;
  for (const pugi::xml_node& doc : documents.children()) {
    const std::string name = doc.name();
    // vNF starts as "0.00" because infNFe entries carry a key but no value here.
    std::string chave, nDoc, serie, dEmi, vNF = "0.00";
    if (name == "infNFe") {
      chave = ChildText(doc, "chave");
    } else if (name == "infNF") {
      nDoc = ChildText(doc, "nDoc");
      serie = ChildText(doc, "serie");
      dEmi = ChildText(doc, "dEmi");
      vNF = decimalOrZero(ChildText(doc, "vNF"));
    } else {
      continue;
    }
    // An infNFe entry gets its issuer and number cut from the key. An infNF entry has no key, so
    // its issuer stays empty and its number comes from nDoc.
    lines.items.push_back(
        join({batchText, codText, chave, cut(chave, kIssuerCnpjAt, kIssuerCnpjLength),
              nDoc.empty() ? cut(chave, kNumberAt, kNumberLength) : nDoc, serie, dEmi, vNF}));
  }
}

// What of the lines their table would refuse, empty when they all fit.
std::string misfitOf(const std::vector<std::string>& lines, const xml::TableShape* shape) {
  // Without a shape nothing is checked. The lines are measured in Windows-1252, the encoding they
  // are written in, where "ã" takes one byte instead of the two of UTF-8.
  if (!shape) return {};
  for (const auto& line : lines)
    if (std::string misfit = shape->misfit(utf8ToWin1252(line)); !misfit.empty()) return misfit;
  return {};
}

CteLines convertCteBlock(const std::filesystem::path& blockFile, std::int64_t batch,
                         const xml::TableShape* headerShape, const xml::TableShape* itemShape) {
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_file(blockFile.c_str());
  if (!parsed)
    throw KalvixError(ErrorKind::Input,
                      std::string("XML inválido: ") + parsed.description() + " (posição " +
                          std::to_string(parsed.offset) + ").",
                      {blockFile.string()});
  CteLines lines;
  CteLines one;
  // Only direct infCte children of the root are read, so a block holding other elements returns
  // empty lists and no error.
  for (const pugi::xml_node& infCte : document.document_element().children("infCte")) {
    // The scratch lists are reused, and a rejected document may have left lines in them.
    one.headers.clear();
    one.items.clear();
    try {
      convertCte(infCte, batch, one);
      std::string misfit = misfitOf(one.headers, headerShape);
      if (misfit.empty()) misfit = misfitOf(one.items, itemShape);
      if (!misfit.empty())
        throw KalvixError(ErrorKind::Input, "CT-e " + std::string(infCte.attribute("Id").value()) +
                                                ": valor longo demais: " + misfit);
    } catch (const KalvixError& e) {
      // The code is read again from the element because the failure may have come before
      // convertCte produced any line; 0 stands for an unreadable one.
      const auto code = wholeNumber(ChildText(infCte, "codCTe"));
      lines.rejected.push_back({code ? *code : 0, e.message()});
      continue;
    }
    // Header and items are added together after all checks, so a rejected document leaves neither
    // behind.
    lines.headers.insert(lines.headers.end(), one.headers.begin(), one.headers.end());
    lines.items.insert(lines.items.end(), one.items.begin(), one.items.end());
  }
  return lines;
}

}  // namespace kalvix
