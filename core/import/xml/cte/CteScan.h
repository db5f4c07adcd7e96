#pragma once
// Sorting the text of one XML file of a CT-e folder: a cancellation or
// correction event, an NF-e that strayed into the folder, or a CT-e that
// becomes one line of the block file.

#include <cstdint>
#include <string>
#include <string_view>

namespace kalvix {

enum class CteFileKind {
  Event,  // procEventoCTe: a cancellation gives `cancelledKey`
  Nfe,    // an NF-e, not loaded here
  Cte,    // `blockLine` holds the document
  Other,  // anything else: skipped without a trace
};

struct CteScanOutcome {
  CteFileKind kind = CteFileKind::Other;
  std::string cancelledKey;  // 44 characters, only for a cancellation event
  std::string blockLine;     // UTF-8, ends with CR LF, only for a CT-e
};

inline constexpr const char* kCancellationEvent = "110111";

// `text` is the whole file in UTF-8; `code` becomes the document's COD_CTE.
CteScanOutcome classifyCte(std::string_view text, std::int64_t code);

}  // namespace kalvix
