#include "core/import/xml/nfe/NfeClassifier.h"

#include <cstring>

#include <pugixml.hpp>

#include "core/import/xml/common/XmlText.h"

namespace kalvix::nfe {
namespace {

constexpr auto npos = std::string_view::npos;

// The event's Id starts with "ID", the event type (6 digits) and the key.
constexpr std::string_view kEventId = "<INFEVENTO ID=\"ID";
constexpr std::size_t kEventTypeAt = 17;
constexpr std::size_t kEventKeyAt = 23;
constexpr std::size_t kKeyLength = 44;

// The tags that decide what a file is, found in one pass over its '<'.
struct Markers {
  bool event = false, cte = false, voided = false, mdfe = false, lot = false;
  std::size_t eventId = npos;
};

bool matchesAt(std::string_view text, std::size_t at, std::string_view upperPattern) {
  if (at + upperPattern.size() > text.size()) return false;
  for (std::size_t k = 1; k < upperPattern.size(); ++k) {
    char c = text[at + k];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != upperPattern[k]) return false;
  }
  return true;
}

Markers findMarkers(std::string_view text) {
  Markers m;
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  for (const char* p = begin; p < end;) {
    const void* hit = std::memchr(p, '<', static_cast<std::size_t>(end - p));
    if (!hit) break;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - begin);
    p = static_cast<const char*>(hit) + 1;
    if (at + 1 >= text.size()) break;
    switch (text[at + 1] | 0x20) {
      case 'p':
        m.event = m.event || matchesAt(text, at, "<PROCEVENTONFE");
        m.voided = m.voided || matchesAt(text, at, "<PROCINUTNFE");
        break;
      case 'e':
        m.event = m.event || matchesAt(text, at, "<EVENFE");
        break;
      case 'i':
        m.cte = m.cte || matchesAt(text, at, "<INFCTE");
        m.mdfe = m.mdfe || matchesAt(text, at, "<INFMDFE");
        if (m.eventId == npos && matchesAt(text, at, kEventId)) m.eventId = at;
        break;
      case 'r':
        m.voided = m.voided || matchesAt(text, at, "<RETINUTNFE");
        break;
      case '/' | 0x20:
        m.lot = m.lot || matchesAt(text, at, "</IDLOTE>");
        break;
      default:
        break;
    }
  }
  return m;
}

std::string withoutLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

struct StringWriter : pugi::xml_writer {
  std::string text;
  void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

// The NF-e of a lot ("enviNFe"): the first "NFe" child of the root and every
// element after it, each written out as text. Returns false when the lot
// cannot be parsed.
bool splitLot(std::string_view text, std::vector<std::string>& documents) {
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed =
      doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) return false;
  for (pugi::xml_node node = doc.document_element().child("NFe"); node; node = node.next_sibling()) {
    if (node.type() != pugi::node_element) continue;
    StringWriter writer;
    node.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
    documents.push_back(std::move(writer.text));
  }
  return true;
}

}  // namespace

void flattenDocument(std::string_view document, std::string& out) {
  out.clear();
  out.reserve(document.size());
  for (char c : document) {
    switch (c) {
      case '\r':
      case '\n':
      case '\t':
      case '&':
        break;
      case '|':
        out += '[';
        break;
      default:
        out += c;
    }
  }
}

Classification classifyNfeText(std::string_view text, long long code) {
  Classification out;
  bool flagged = false;  // cancellation, correction, voided range, CT-e or MDF-e seen

  const Markers markers = findMarkers(text);
  if (markers.event) {
    out.notices.push_back({" é uma CC-e ou Cancelamento ", "CC-e ou Cancelamento"});
    const std::size_t p = markers.eventId;
    if (p != npos && p + kEventTypeAt <= text.size()) {
      const std::string_view type = text.substr(p + kEventTypeAt, 6);
      if (type == "110111") {
        out.cancelledKeys.push_back(withoutLineBreaks(text.substr(std::min(p + kEventKeyAt, text.size()), kKeyLength)));
        flagged = true;
      } else if (type == "110110") {
        ++out.corrections;
        flagged = true;
      }
    }
  }
  if (markers.cte) {
    out.notices.push_back({" é um CTE ", "CTE"});
    return out;
  }
  if (markers.voided) {
    ++out.voided;
    out.notices.push_back({" é uma Inutilização ", "Inutlização"});
    return out;
  }
  if (markers.mdfe) {
    out.notices.push_back({" é um MDF-e ", "MDF-e"});
    return out;
  }

  std::vector<std::string> lotDocuments;
  bool lot = false;
  if (markers.lot) {
    if (!splitLot(text, lotDocuments)) {
      out.lotUnreadable = true;
      return out;
    }
    // A lot without any NF-e (an event request, say) is judged as a whole,
    // so that it is reported instead of vanishing.
    lot = !lotDocuments.empty();
  }

  std::string flat;
  const std::string codeText = std::to_string(code);
  const std::size_t count = lot ? lotDocuments.size() : 1;
  for (std::size_t d = 0; d < count; ++d) {
    flattenDocument(lot ? std::string_view(lotDocuments[d]) : text, flat);
    const std::string_view doc(flat);
    const std::size_t h = doc.find("<infNFe");
    const std::size_t i = h == npos ? npos : doc.find("</infNFe>", h);
    if (h != npos && i != npos) {
      const std::size_t s = doc.find("<cStat>");
      long long status = 0;
      if (s != npos) {
        const auto value = xml::parseWholeNumber(doc.substr(s + 7, 3));
        status = value ? *value : 0;
      }
      std::string line;
      line.reserve(i - h + 64);
      line.append(doc.substr(h, i - h));
      line += "<cStat>";
      line += std::to_string(status);
      line += "</cStat><codNFe>";
      line += codeText;
      line += "</codNFe></infNFe>";
      out.blockLines.push_back(std::move(line));
      continue;
    }
    if (doc.find("<cancNFe") != npos) {
      const std::size_t k = doc.find("<chNFe>");
      if (k != npos) out.cancelledKeys.push_back(std::string(doc.substr(k + 7, kKeyLength)));
      continue;
    }
    ++out.untreated;
    if (!flagged) ++out.errorRows;
  }
  return out;
}

}  // namespace kalvix::nfe
