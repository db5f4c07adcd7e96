#pragma once
// The catalogue that comes with the program, in a data folder: built from
// the program's sources when the folder is made, and brought up to date
// when a newer program opens the folder.
//
// The rule: the folder records ("consultas.ini") a fingerprint of the
// sources its catalogue was built from and a checksum of the file as
// written. When the program's sources differ from the recorded ones, the
// catalogue is rebuilt if the file is still the one written (or is gone);
// a file changed since (the user built or copied a catalogue of their own)
// is kept, and the user is told once per new catalogue how to take it.
// A folder without a record (a catalogue the program never installed) is
// left alone.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "core/shell/DataFolder.h"

namespace kalvix {

inline constexpr const char* kCatalogueRecord = "consultas.ini";

enum class CatalogueUpdateOutcome {
  NoSources,  // the program carries no catalogue
  Untracked,  // the folder's catalogue was not installed by the program
  Current,    // built from the program's sources already
  Updated,    // rebuilt from the program's newer sources
  KeptEdited, // newer sources, but the folder's file was changed: kept
  Failed,     // the rebuild failed; the old file is untouched
};

struct CatalogueUpdate {
  CatalogueUpdateOutcome outcome = CatalogueUpdateOutcome::NoSources;
  std::size_t entries = 0;  // entries of a rebuilt catalogue
  std::string message;      // what to tell the user; empty when nothing
};

// Builds the folder's "consultas.cons" from `sources` (replacing it) and
// records what it was built from. Returns the number of entries. Throws
// KalvixError when a source is bad or the file cannot be written.
std::size_t installShippedCatalogue(const DataFolder& folder, const std::filesystem::path& sources);

// Brings the folder's catalogue up to date with `sources` as described
// above. Never throws: a failure comes back as Failed with its message.
CatalogueUpdate updateShippedCatalogue(const DataFolder& folder,
                                       const std::optional<std::filesystem::path>& sources);

// A fingerprint of the query sources under `sources` (their paths and
// bytes): equal fingerprints build equal catalogues.
std::string catalogueSourcesFingerprint(const std::filesystem::path& sources);

}  // namespace kalvix
