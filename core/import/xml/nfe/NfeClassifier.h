#pragma once
// Sorting one input file: NF-e (one, or several in a lot), event
// (cancellation 110111, correction letter 110110), voided range, CT-e,
// MDF-e, older cancellation form, or something not treated. The outcome
// says what goes into the block and what the scan records; the scan does
// the recording.

#include <string>
#include <string_view>
#include <vector>

namespace kalvix::nfe {

struct Notice {
  std::string message;  // " é um CTE ", appended to "XML: " + file name
  std::string shortText;  // "CTE"
};

struct Classification {
  // Block lines, each "<infNFe ...>...<cStat>s</cStat><codNFe>c</codNFe></infNFe>".
  std::vector<std::string> blockLines;
  std::vector<std::string> cancelledKeys;
  std::vector<Notice> notices;
  int voided = 0;
  int corrections = 0;
  // Documents of the file that are no NF-e: the file name is listed as not
  // imported, and with `errorRows` of them also reported " Xml não tratado ".
  int untreated = 0;
  int errorRows = 0;
  bool lotUnreadable = false;  // the full path is listed as not imported
};

// Classifies the file's text. `code` is the document code of the file.
Classification classifyNfeText(std::string_view text, long long code);

// The document reduced to one line: line breaks, tabs and '&' removed, '|'
// made '['. Exposed for tests.
void flattenDocument(std::string_view document, std::string& out);

}  // namespace kalvix::nfe
