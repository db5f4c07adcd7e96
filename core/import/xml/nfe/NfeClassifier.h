#pragma once
// Sorting one input file: NF-e (one, or several in a lot), event
// (cancellation 110111, correction letter 110110), voided range, CT-e,
// MDF-e, older cancellation form, or something not treated. The file is
// read as an XML tree and its parts are told apart by their element names
// in the NF-e namespace, prefixed or not. The outcome says what goes into
// the block and what the scan records; the scan does the recording.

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
  // Keys of cancelled NF-e: from event files, from the older cancellation
  // form, and from a cancellation carried with the document itself.
  std::vector<std::string> cancelledKeys;
  std::vector<Notice> notices;
  int voided = 0;
  int corrections = 0;
  // Documents of the file that are no NF-e: the file name is listed as not
  // imported, and with `errorRows` of them also reported " Xml não tratado ".
  int untreated = 0;
  int errorRows = 0;
  // Set when the file is no well-formed XML (and not a CT-e or MDF-e that
  // would be left out anyway), or when its NF-e is written with a prefix
  // of another namespace: why.
  std::string problem;
};

// Classifies the file's bytes. `code` is the document code of the file.
Classification classifyNfeText(std::string_view text, long long code);

}  // namespace kalvix::nfe
