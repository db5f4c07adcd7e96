#pragma once
// Sorting one XML file of a CT-e folder: a cancellation or correction
// event, an NF-e that strayed into the folder, a CT-e that becomes one line
// of the block file, a file that is no well-formed XML, or anything else.
// The file is read as an XML tree and its parts are told apart by their
// element names in the CT-e namespace, prefixed or not.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kalvix {

enum class CteFileKind {
  Event,   // event file: a cancellation gives `cancelledKeys`
  Nfe,     // an NF-e, not loaded here
  Cte,     // `blockLines` hold the document(s)
  Broken,  // no well-formed XML: `problem` says why
  Other,   // anything else: listed as not imported
};

struct CteScanOutcome {
  CteFileKind kind = CteFileKind::Other;
  // Keys of cancelled CT-e: from an event file, or from the cancellation
  // carried with the document itself.
  std::vector<std::string> cancelledKeys;
  std::vector<std::string> blockLines;  // UTF-8, each ends with CR LF, only for a CT-e
  std::string problem;
};

inline constexpr const char* kCancellationEvent = "110111";

// `text` is the whole file (UTF-8 or Windows-1252); `code` becomes the
// document's COD_CTE.
CteScanOutcome classifyCte(std::string_view text, std::int64_t code);

}  // namespace kalvix
