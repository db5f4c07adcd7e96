#include "tools/schemagen/LayoutVersions.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <map>
#include <optional>

namespace kalvix::schemagen {
namespace {

const std::vector<std::string> kVersionsHeader = {"layout",   "register",   "from_version", "to_version",
                                                  "field_no", "field_name", "change"};
const std::vector<std::string> kRenamedHeader = {"layout", "register", "old_field", "field"};

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Rows that say which field stood where in an older version.
bool givesOldPosition(const VersionRow& row) {
  return row.fieldNo > 0 && (startsWith(row.change, "old-order") || startsWith(row.change, "removed"));
}

bool isAddition(const VersionRow& row) { return row.fieldNo > 0 && startsWith(row.change, "added"); }

bool covers(const VersionRow& row, int version) {
  const int to = row.to.empty() ? 1 << 30 : versionNumber(row.to);
  return versionNumber(row.from) <= version && version <= to;
}

}  // namespace

int versionNumber(std::string_view code) {
  while (!code.empty() && code.back() == '?') code.remove_suffix(1);
  if (code.empty()) return 0;
  int value = 0;
  for (const char c : code) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::vector<VersionRow> parseVersions(std::string_view text, const std::string& file) {
  std::vector<VersionRow> rows;
  for (const CsvRow& csv : parseCsv(text, file, kVersionsHeader)) {
    const SourceLocation where{file, csv.line};
    VersionRow row{csv.cells[0], csv.cells[1], csv.cells[2], csv.cells[3], 0, csv.cells[5], csv.cells[6], where};
    if (!csv.cells[4].empty()) {
      row.fieldNo = versionNumber(csv.cells[4]);
      if (row.fieldNo < 1) throw SchemaError(where, "field_no '" + csv.cells[4] + "' is not a number");
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<RenamedField> parseRenamed(std::string_view text, const std::string& file) {
  std::vector<RenamedField> rows;
  for (const CsvRow& csv : parseCsv(text, file, kRenamedHeader))
    rows.push_back({csv.cells[0], csv.cells[1], csv.cells[2], csv.cells[3], {file, csv.line}});
  return rows;
}

std::vector<OlderLayout> olderLayouts(const std::string& layout, const std::vector<LayoutField>& fields,
                                      const std::vector<VersionRow>& versions,
                                      const std::vector<RenamedField>& renamed) {
  std::map<std::string, std::vector<const LayoutField*>> byReg;
  std::vector<std::string> order;
  for (const LayoutField& f : fields) {
    if (!byReg.count(f.reg)) order.push_back(f.reg);
    byReg[f.reg].push_back(&f);
  }
  int newest = 1;
  for (const VersionRow& row : versions)
    if (row.layout == layout) newest = std::max({newest, versionNumber(row.from), versionNumber(row.to)});

  std::vector<OlderLayout> result;
  for (const std::string& reg : order) {
    const auto& all = byReg[reg];
    std::vector<const VersionRow*> rows;
    for (const VersionRow& row : versions)
      if (row.layout == layout && row.reg == reg && (givesOldPosition(row) || isAddition(row))) rows.push_back(&row);
    if (rows.empty()) continue;

    auto todaysName = [&](const std::string& name) {
      for (const RenamedField& r : renamed)
        if (r.layout == layout && r.reg == reg && r.oldField == name) return r.field;
      return name;
    };
    for (const VersionRow* r : rows) {
      const std::string name = todaysName(r->field);
      if (isAddition(*r) && std::none_of(all.begin(), all.end(), [&](const LayoutField* f) { return f->name == name; }))
        throw SchemaError(r->where, layout + " " + reg + ": added field " + r->field +
                                        " is not in the field list; add it there or to renamed.csv");
    }
    auto placeOf = [&](const std::string& name, const SourceLocation& where) {
      const std::string target = todaysName(name);
      for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i]->name == target) return static_cast<int>(i) + 1;
      throw SchemaError(where, layout + " " + reg + ": field " + name +
                                   " of an older layout has no column; add it to renamed.csv or as an "
                                   "older-layout field");
    };

    for (int version = 1; version <= newest; ++version) {
      // Today's fields, less those added after this version.
      std::vector<std::string> names;
      for (const LayoutField* f : all) {
        if (f->source == "older-layout") continue;
        const bool later = std::any_of(rows.begin(), rows.end(), [&](const VersionRow* r) {
          return isAddition(*r) && todaysName(r->field) == f->name && versionNumber(r->from) > version;
        });
        if (!later) names.push_back(f->name);
      }
      // Positions the history gives for this version win; an older list
      // given in full ends where its last field stands.
      std::map<int, const VersionRow*> given;
      for (const VersionRow* r : rows)
        if (givesOldPosition(*r) && covers(*r, version)) given[r->fieldNo] = r;
      if (!given.empty()) names.resize(static_cast<std::size_t>(given.rbegin()->first));
      std::vector<int> targets;
      for (std::size_t i = 0; i < names.size(); ++i) {
        const auto it = given.find(static_cast<int>(i) + 1);
        const std::string& name = it != given.end() ? it->second->field : names[i];
        if (name.empty()) throw SchemaError(rows.front()->where, layout + " " + reg + ": field " +
                                                                      std::to_string(i + 1) + " of version " +
                                                                      std::to_string(version) + " is unknown");
        targets.push_back(placeOf(name, it != given.end() ? it->second->where : all[0]->where));
      }
      bool prefix = true;
      for (std::size_t i = 0; i < targets.size(); ++i) prefix = prefix && targets[i] == static_cast<int>(i) + 1;
      if (prefix) continue;
      if (!result.empty() && result.back().reg == reg && result.back().to == version - 1 &&
          result.back().targets == targets) {
        result.back().to = version;
      } else {
        result.push_back({layout, reg, version, version, targets});
      }
    }
  }
  return result;
}

std::vector<OlderLayout> loadOlderLayouts(const std::filesystem::path& dir) {
  const auto read = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw SchemaError({path.string(), 0}, "cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  const auto sped = dir / "sped";
  const auto versions = parseVersions(read(sped / "versions.csv"), (sped / "versions.csv").string());
  const auto renamed = parseRenamed(read(sped / "renamed.csv"), (sped / "renamed.csv").string());
  std::vector<OlderLayout> all;
  for (const LayoutDef& layout : parseLayouts(read(sped / "layouts.csv"), (sped / "layouts.csv").string())) {
    const auto file = sped / (layout.name + "_fields.csv");
    const auto fields = parseLayoutFields(read(file), file.string());
    auto older = olderLayouts(layout.name, fields, versions, renamed);
    all.insert(all.end(), older.begin(), older.end());
  }
  return all;
}

std::string renderOlderLayoutsCpp(const std::vector<OlderLayout>& layouts) {
  std::string cpp =
      "// Generated by schemagen from schema/sped. Do not edit: change the sources\n"
      "// and rebuild.\n\n"
      "#include \"core/import/sped/OlderLayouts.h\"\n\n"
      "namespace kalvix::sped {\n\n"
      "const std::vector<OlderLayout>& olderLayouts() {\n"
      "  static const std::vector<OlderLayout> kLayouts = {\n";
  for (const OlderLayout& l : layouts) {
    cpp += "      {\"" + l.layout + "\", \"" + l.reg + "\", " + std::to_string(l.from) + ", " +
           std::to_string(l.to) + ", {";
    for (std::size_t i = 0; i < l.targets.size(); ++i) cpp += (i ? ", " : "") + std::to_string(l.targets[i]);
    cpp += "}},\n";
  }
  cpp +=
      "  };\n"
      "  return kLayouts;\n"
      "}\n\n"
      "}  // namespace kalvix::sped\n";
  return cpp;
}

}  // namespace kalvix::schemagen
