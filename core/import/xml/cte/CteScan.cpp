#include "core/import/xml/cte/CteScan.h"

#include <pugixml.hpp>

#include "core/import/xml/common/XmlDocument.h"
#include "core/import/xml/common/XmlText.h"

namespace kalvix {
namespace {

using xml::ChildText;
using xml::findElement;
using xml::findElements;

constexpr std::size_t kKeyLength = 44;

// Type and key of an event, from its children or from its identifier
// "ID" + type + key + sequence.
std::pair<std::string, std::string> eventOf(pugi::xml_node infEvento) {
  std::string type(ChildText(infEvento, "tpEvento")), key(ChildText(infEvento, "chCTe"));
  const std::string_view id = infEvento.attribute("Id").value();
  if (id.size() >= 2 + 6 + kKeyLength && (id.substr(0, 2) == "ID" || id.substr(0, 2) == "id")) {
    if (type.empty()) type = std::string(id.substr(2, 6));
    if (key.empty()) key = std::string(id.substr(8, kKeyLength));
  }
  return {type, key};
}

// The return of a cancellation registered for `key` (135, 136 or 155),
// carried in the same file as the document.
bool cancelledWithin(pugi::xml_node root, std::string_view key) {
  for (pugi::xml_node e : findElements(root, "infEvento")) {
    const auto [type, eventKey] = eventOf(e);
    const std::string_view status = ChildText(e, "cStat");
    if (type == kCancellationEvent && eventKey == key && (status == "135" || status == "136" || status == "155"))
      return true;
  }
  return false;
}

// The protocol status of the CT-e `key`, as written: the `infProt` that
// names the key, or the only one of the file; "0" without protocol.
std::string protocolStatus(pugi::xml_node root, std::string_view key, std::size_t documents) {
  const auto protocols = findElements(root, "infProt");
  pugi::xml_node chosen;
  for (pugi::xml_node p : protocols)
    if (ChildText(p, "chCTe") == key) chosen = p;
  if (!chosen && documents == 1 && protocols.size() == 1) chosen = protocols.front();
  const std::string_view status = ChildText(chosen, "cStat");
  return status.empty() ? std::string("0") : std::string(status);
}

}  // namespace

CteScanOutcome classifyCte(std::string_view text, std::int64_t code) {
  CteScanOutcome outcome;
  pugi::xml_document doc;
  const xml::ParsedXml parsed = xml::parseXmlFile(text, doc);
  const auto documents = findElements(doc, "infCte");
  if (!parsed.ok) {
    // An NF-e would be left out here anyway, whole or not.
    if (documents.empty() && findElement(doc, "infNFe")) {
      outcome.kind = CteFileKind::Nfe;
      return outcome;
    }
    outcome.kind = CteFileKind::Broken;
    outcome.problem = parsed.problem;
    return outcome;
  }
  xml::evenOut(doc, {xml::kCteNamespace});

  if (documents.empty()) {
    const auto events = findElements(doc, "infEvento");
    bool cteEvent = false;
    for (pugi::xml_node e : events) {
      if (!findElement(e, "chCTe") && !findElement(doc, "procEventoCTe") && !findElement(doc, "eventoCTe")) continue;
      cteEvent = true;
      const auto [type, key] = eventOf(e);
      if (type == kCancellationEvent && !key.empty()) {
        bool known = false;
        for (const auto& k : outcome.cancelledKeys) known = known || k == key;
        if (!known) outcome.cancelledKeys.push_back(key);
      }
    }
    if (cteEvent) {
      outcome.kind = CteFileKind::Event;
    } else if (findElement(doc, "infNFe") || findElement(doc, "chNFe")) {
      outcome.kind = CteFileKind::Nfe;
    }
    return outcome;
  }

  // A prefix that names another namespace (or none) would leave the
  // converter reading nothing: such a file is reported, not stored empty.
  for (pugi::xml_node inf : documents)
    if (std::string_view(inf.name()) != "infCte") {
      outcome.kind = CteFileKind::Broken;
      outcome.problem = std::string("o elemento ") + inf.name() + " não está no namespace do CT-e (" +
                        std::string(xml::kCteNamespace) + ").";
      return outcome;
    }
  outcome.kind = CteFileKind::Cte;
  const std::string codeText = std::to_string(code);
  for (pugi::xml_node inf : documents) {
    const std::string_view id = inf.attribute("Id").value();
    const std::string key(id.size() > 3 ? id.substr(3) : std::string_view());
    const std::string status = protocolStatus(doc, key, documents.size());
    if (!key.empty() && cancelledWithin(doc, key)) outcome.cancelledKeys.push_back(key);
    for (pugi::xml_node old = inf.child("cStat"); old; old = inf.child("cStat")) inf.remove_child(old);
    for (pugi::xml_node old = inf.child("codCTe"); old; old = inf.child("codCTe")) inf.remove_child(old);
    xml::appendChild(inf, "cStat", status);
    xml::appendChild(inf, "codCTe", codeText);
    outcome.blockLines.push_back(xml::elementLine(inf) + "\r\n");
  }
  return outcome;
}

}  // namespace kalvix
