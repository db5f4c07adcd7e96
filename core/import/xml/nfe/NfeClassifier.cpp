#include "core/import/xml/nfe/NfeClassifier.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>

#include <pugixml.hpp>

#include "core/import/xml/common/XmlDocument.h"
#include "core/import/xml/common/XmlText.h"

namespace kalvix::nfe {
namespace {

using xml::ChildText;
using xml::findElement;
using xml::findElements;

constexpr std::string_view kCancellation = "110111";
constexpr std::string_view kCorrection = "110110";
constexpr std::size_t kKeyLength = 44;

// Statuses of an event return that say the event was registered: 135
// (linked to the document), 136 (registered, not linked), 155
// (cancellation accepted after the deadline).
bool eventRegistered(std::string_view status) { return status == "135" || status == "136" || status == "155"; }

struct Event {
  std::string type, key, sequence;
  bool operator<(const Event& o) const {
    return std::tie(type, key, sequence) < std::tie(o.type, o.key, o.sequence);
  }
};

// The event an `infEvento` describes. Requests and returns both carry the
// type and the key; an identifier "ID" + type + key + sequence fills in
// what is missing.
Event eventOf(pugi::xml_node infEvento) {
  Event e{std::string(ChildText(infEvento, "tpEvento")), std::string(ChildText(infEvento, "chNFe")),
          std::string(ChildText(infEvento, "nSeqEvento"))};
  const std::string_view id = infEvento.attribute("Id").value();
  if (id.size() >= 2 + 6 + kKeyLength && (id.substr(0, 2) == "ID" || id.substr(0, 2) == "id")) {
    if (e.type.empty()) e.type = std::string(id.substr(2, 6));
    if (e.key.empty()) e.key = std::string(id.substr(8, kKeyLength));
    if (e.sequence.empty()) e.sequence = std::string(id.substr(8 + kKeyLength));
  }
  if (const auto n = xml::parseWholeNumber(e.sequence)) e.sequence = std::to_string(*n);
  return e;
}

// The protocol status of the document with access key `key`: the
// `infProt` that names the key, or the only one of the file.
long long protocolStatus(pugi::xml_node root, std::string_view key, std::size_t documents) {
  const auto protocols = findElements(root, "infProt");
  pugi::xml_node chosen;
  for (pugi::xml_node p : protocols)
    if (ChildText(p, "chNFe") == key) chosen = p;
  if (!chosen && documents == 1 && protocols.size() == 1) chosen = protocols.front();
  const auto value = xml::parseWholeNumber(ChildText(chosen, "cStat"));
  return value ? *value : 0;
}

// A cancellation that travels with the document: the return of its 110111
// event, registered, or the older cancellation return (status 101).
bool cancelledWithin(pugi::xml_node root, std::string_view key) {
  for (pugi::xml_node e : findElements(root, "infEvento")) {
    const Event event = eventOf(e);
    if (event.type == kCancellation && event.key == key && eventRegistered(ChildText(e, "cStat"))) return true;
  }
  for (pugi::xml_node c : findElements(root, "infCanc"))
    if (ChildText(c, "chNFe") == key && ChildText(c, "cStat") == "101") return true;
  return false;
}

}  // namespace

Classification classifyNfeText(std::string_view text, long long code) {
  Classification out;
  pugi::xml_document doc;
  const xml::ParsedXml parsed = xml::parseXmlFile(text, doc);

  // Files of other kinds are left out whether they are whole or not. A
  // CT-e event names its document by chCTe.
  const bool cte = findElement(doc, "infCte") || (!findElement(doc, "infNFe") && findElement(doc, "chCTe"));
  const bool mdfe = static_cast<bool>(findElement(doc, "infMDFe"));
  if (!parsed.ok && !cte && !mdfe) {
    out.problem = parsed.problem;
    return out;
  }
  xml::evenOut(doc, {xml::kNfeNamespace});
  const auto documents = findElements(doc, "infNFe");
  bool flagged = false;  // cancellation, correction, voided range, CT-e or MDF-e seen

  // Event files: one or more events (a request, its return, or both).
  const auto events = findElements(doc, "infEvento");
  if (documents.empty() && !events.empty() && !cte) {
    out.notices.push_back({" é uma CC-e ou Cancelamento ", "CC-e ou Cancelamento"});
    std::set<Event> seen;
    for (pugi::xml_node e : events) {
      const Event event = eventOf(e);
      if (!seen.insert(event).second) continue;
      if (event.type == kCancellation && !event.key.empty()) {
        out.cancelledKeys.push_back(event.key);
        flagged = true;
      } else if (event.type == kCorrection) {
        ++out.corrections;
        flagged = true;
      }
    }
  }
  if (cte) {
    out.notices.push_back({" é um CTE ", "CTE"});
    return out;
  }
  if (findElement(doc, "inutNFe") || findElement(doc, "retInutNFe")) {
    ++out.voided;
    out.notices.push_back({" é uma Inutilização ", "Inutlização"});
    return out;
  }
  if (mdfe) {
    out.notices.push_back({" é um MDF-e ", "MDF-e"});
    return out;
  }

  if (documents.empty()) {
    // The older cancellation form carries the key in cancNFe/infCanc.
    if (pugi::xml_node canc = findElement(doc, "cancNFe")) {
      const std::string_view key = ChildText(findElement(canc, "infCanc"), "chNFe");
      if (!key.empty()) out.cancelledKeys.emplace_back(key.substr(0, kKeyLength));
      return out;
    }
    ++out.untreated;
    if (!flagged) ++out.errorRows;
    return out;
  }

  // A prefix that names another namespace (or none) would leave the
  // converter reading nothing: such a file is reported, not stored empty.
  for (pugi::xml_node inf : documents)
    if (std::string_view(inf.name()) != "infNFe") {
      out.problem = std::string("o elemento ") + inf.name() + " não está no namespace da NF-e (" +
                    std::string(xml::kNfeNamespace) + ").";
      return out;
    }
  const std::string codeText = std::to_string(code);
  for (pugi::xml_node inf : documents) {
    const std::string_view id = inf.attribute("Id").value();
    const std::string key(id.size() > 3 ? id.substr(3) : std::string_view());
    const long long status = protocolStatus(doc, key, documents.size());
    if (!key.empty() && cancelledWithin(doc, key)) out.cancelledKeys.push_back(key);
    // The scan's own two elements close the document.
    for (pugi::xml_node old = inf.child("cStat"); old; old = inf.child("cStat")) inf.remove_child(old);
    for (pugi::xml_node old = inf.child("codNFe"); old; old = inf.child("codNFe")) inf.remove_child(old);
    xml::appendChild(inf, "cStat", std::to_string(status));
    xml::appendChild(inf, "codNFe", codeText);
    out.blockLines.push_back(xml::elementLine(inf));
  }
  return out;
}

}  // namespace kalvix::nfe
