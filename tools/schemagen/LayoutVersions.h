#pragma once
// The version history of the SPED layouts (sped/versions.csv) turned into
// what the importers need: for every register whose older versions had
// their fields in another order or lacked fields in the middle, the place
// in today's table of each field of the older line.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tools/schemagen/SchemaModel.h"

namespace kalvix::schemagen {

// One row of versions.csv.
struct VersionRow {
  std::string layout;
  std::string reg;
  std::string from;  // version codes as written: "003", "7", "0007?"
  std::string to;    // empty: still in force
  int fieldNo = 0;   // 0 when the row concerns the whole register
  std::string field;
  std::string change;
  SourceLocation where;
};

// One row of renamed.csv: a field of older versions that today's layout
// keeps under another name.
struct RenamedField {
  std::string layout;
  std::string reg;
  std::string oldField;
  std::string field;
  SourceLocation where;
};

// The fields of an older line of `reg`, from version `from` to `to`:
// targets[i] is the field number in today's table (REG = 1) of the line's
// field i + 1.
struct OlderLayout {
  std::string layout;
  std::string reg;
  int from = 0;
  int to = 0;
  std::vector<int> targets;
};

std::vector<VersionRow> parseVersions(std::string_view text, const std::string& file);
std::vector<RenamedField> parseRenamed(std::string_view text, const std::string& file);

// Version codes compare as numbers; a trailing '?' (a change whose exact
// version is not known) is ignored. 0 for an empty or unreadable code.
int versionNumber(std::string_view code);

// The older layouts of one SPED layout whose fields do not simply stop
// short of today's list (a short line is padded without any help). Every
// field of an older layout must have a place: today's field of the same
// name, its renamed.csv counterpart or a field marked older-layout.
std::vector<OlderLayout> olderLayouts(const std::string& layout, const std::vector<LayoutField>& fields,
                                      const std::vector<VersionRow>& versions,
                                      const std::vector<RenamedField>& renamed);

// Reads schema/: sped/layouts.csv, the field lists, sped/versions.csv and
// sped/renamed.csv; the older layouts of every SPED layout.
std::vector<OlderLayout> loadOlderLayouts(const std::filesystem::path& dir);

// layout_versions.cpp defining kalvix::sped::olderLayouts().
std::string renderOlderLayoutsCpp(const std::vector<OlderLayout>& layouts);

}  // namespace kalvix::schemagen
