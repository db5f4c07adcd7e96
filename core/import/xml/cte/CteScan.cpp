#include "core/import/xml/cte/CteScan.h"

#include "core/db/SqlText.h"

namespace kalvix {
namespace {

// "<infEvento Id=" + '"' + "ID", upper-cased: the event type and the key
// follow it in the event's identifier.
constexpr std::string_view kEventIdMark = "<INFEVENTO ID=\"ID";
constexpr std::size_t kEventTypeLength = 6;
constexpr std::size_t kKeyLength = 44;

std::string withoutLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

}  // namespace

CteScanOutcome classifyCte(std::string_view text, std::int64_t code) {
  CteScanOutcome outcome;
  const std::string upper = toUpperAscii(text);

  if (upper.find("<PROCEVENTOCTE") != std::string::npos) {
    outcome.kind = CteFileKind::Event;
    const auto p = upper.find(kEventIdMark);
    if (p != std::string::npos && p + kEventIdMark.size() <= text.size()) {
      const auto typeAt = p + kEventIdMark.size();
      if (text.substr(typeAt, kEventTypeLength) == kCancellationEvent) {
        const auto keyAt = typeAt + kEventTypeLength;
        if (keyAt < text.size())
          outcome.cancelledKey = withoutLineBreaks(text.substr(keyAt, kKeyLength));
      }
    }
    return outcome;
  }
  if (upper.find("<NFE XMLNS") != std::string::npos) {
    outcome.kind = CteFileKind::Nfe;
    return outcome;
  }

  // One document on one line. A bar would end a value of the staging line
  // early, so it becomes "[" as in the NF-e import.
  std::string flat;
  flat.reserve(text.size());
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == '\t' || c == '&') continue;
    flat += c == '|' ? '[' : c;
  }
  const auto start = flat.find("<infCte");
  const auto end = flat.find("</infCte>");
  if (start == std::string::npos || end == std::string::npos || end < start) return outcome;

  std::string status = "0";
  const auto cStat = flat.find("<cStat>");
  if (cStat != std::string::npos) {
    // Three characters as they stand, but never the start of the closing
    // tag: that would break the block file for every document in it.
    status = flat.substr(cStat + 7, 3);
    status = status.substr(0, status.find('<'));
  }

  outcome.kind = CteFileKind::Cte;
  outcome.blockLine.reserve(end - start + 80);
  outcome.blockLine.append(flat, start, end - start);
  outcome.blockLine +=
      "<cStat>" + status + "</cStat><codCTe>" + std::to_string(code) + "</codCTe></infCte>\r\n";
  return outcome;
}

}  // namespace kalvix
