/*
 * Loads the query catalogue into memory and answers lookups on it. Both load overloads empty the
 * object before reading, so a failure never leaves old entries behind. The current entry is kept
 * as an index into entries_, which locate and setCurrentIndex keep within range.
 */
#include "core/queries/Catalogue.h"

#include <algorithm>

#include "core/common/Error.h"
#include "core/common/MessageSink.h"
#include "core/queries/CatalogueFile.h"
#include "core/queries/CatalogueGroups.h"
#include "core/queries/CatalogueScramble.h"
#include "core/queries/TextFold.h"

namespace kalvix {

bool Catalogue::load(const std::filesystem::path& file, std::uint16_t key, MessageSink& messages) {
  entries_.clear();
  current_.reset();
  std::error_code ec;
  // The error_code overload does not throw, so a path that cannot be examined counts as missing.
  if (!std::filesystem::exists(file, ec)) return false;
  try {
    auto stream = LoadConsultasStream(file, key);
    entries_ = loadCatalogueStream(stream);
  } catch (const KalvixError& e) {
    entries_.clear();
    // Read errors are described as they are. Other failures, such as content that is no catalogue
    // under this key, get the fixed message.
    messages.showMessage(e.kind() == ErrorKind::Io ? describe(e) : kCatalogueUnreadableMessage);
    return false;
  }
  return !entries_.empty();
}

bool Catalogue::load(const DataFolder& folder, MessageSink& messages) {
  std::uint16_t key = 0;
  try {
    key = catalogueKey(folder);
  } catch (const KalvixError& e) {
    // Cleared here as well, because a failure to get the key returns before the other overload can
    // do it.
    entries_.clear();
    current_.reset();
    messages.showMessage(describe(e));
    return false;
  }
  return load(folder.file(DataFolder::kCatalogue), key, messages);
}

bool Catalogue::locate(const std::string& layout, const std::string& consulta) {
  const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const CatalogueEntry& e) {
    return e.Layout == layout && e.Consulta == consulta;
  });
  if (it == entries_.end()) return false;
  current_ = static_cast<std::size_t>(it - entries_.begin());
  return true;
}

// The pointer leads into entries_, so a later load invalidates it; do not keep it.
const CatalogueEntry* Catalogue::current() const {
  return current_ ? &entries_[*current_] : nullptr;
}

// An index past the end clears the selection instead of being stored, which lets current() index
// without a check.
void Catalogue::setCurrentIndex(std::optional<std::size_t> index) {
  current_ = index && *index < entries_.size() ? index : std::nullopt;
}

std::vector<std::string> Catalogue::AtualizaConsultaDir(const std::string& tipo) const {
  std::vector<std::string> names;
  for (const auto& entry : entries_)
    if (entry.Layout == tipo) names.push_back(entry.Consulta);
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return lessIgnoringCase(a, b); });
  // Inserted after the sort so that it stays at index 0, the position isChosen() treats as no
  // choice.
  names.insert(names.begin(), kSelectionPlaceholder);
  return names;
}

}  // namespace kalvix
