/*
 * Edits the XML parts of an xlsx package held in memory: a function parses a part, changes its
 * tree and stores the text back in the ModelPackage, where the next call finds it. A new part
 * needs a relationship from its owner and a content type, which two helpers add. replacePivot
 * joins the pieces: it swaps a table, its cache and its records, has mergeCellFormats bring in the
 * number formats, and gives the resulting index map to transplantSheet, which rewrites the sheet's
 * cells as they are streamed. Sheet indexes count from zero in workbook order.
 */
#include "core/export/ModelEditing.h"

#include <pugixml.hpp>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <sstream>

#include "core/common/Error.h"
#include "core/export/ZipWriter.h"

namespace kalvix {
namespace {

constexpr const char* kRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Raw format adds no indentation or line breaks, so saving puts no new white space between the
// elements.
std::string toString(const pugi::xml_document& doc) {
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw);
  return out.str();
}

// Turns an unreadable part into an error that names the model and the part, so callers can go
// straight to the tree.
pugi::xml_document parse(ModelPackage& model, const std::string& part) {
  pugi::xml_document doc;
  if (!doc.load_string(model.part(part).c_str()))
    throw KalvixError(ErrorKind::Input, "O modelo " + model.source().filename().string() +
                                            " está danificado: a parte " + part + " é ilegível.",
                      {model.source().string()}, "Substitua o arquivo da pasta Modelos por uma cópia íntegra do modelo.");
  return doc;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A relationship added to a part's .rels; returns its id.
std::string addRelationship(ModelPackage& model, const std::string& part, const std::string& type,
                            const std::string& target) {
  const std::string rels = ModelPackage::relsOf(part);
  pugi::xml_document doc;
  // A part without relationships has no .rels yet; the document then stays empty and the root is
  // created below.
  if (model.has(rels)) doc = parse(model, rels);
  pugi::xml_node root = doc.child("Relationships");
  if (!root) {
    root = doc.append_child("Relationships");
    root.append_attribute("xmlns") = "http://schemas.openxmlformats.org/package/2006/relationships";
  }
  int next = 1;
  for (auto rel : root.children("Relationship")) {
    const std::string id = rel.attribute("Id").value();
    // The new number is one above the highest in use: rId1 and rId7 give rId8. Gaps are not
    // filled, and ids of another form are passed over.
    if (id.rfind("rId", 0) == 0) next = std::max(next, std::atoi(id.c_str() + 3) + 1);
  }
  const std::string id = "rId" + std::to_string(next);
  auto rel = root.append_child("Relationship");
  rel.append_attribute("Id") = id.c_str();
  rel.append_attribute("Type") = (std::string(kRelType) + type).c_str();
  // The target is stored as given and is read relative to the folder of the owning part. For
  // xl/workbook.xml callers therefore cut off "xl/" and pass "worksheets/..." or "pivotCache/...".
  rel.append_attribute("Target") = target.c_str();
  model.setPart(rels, toString(doc));
  return id;
}

// Adds the entry without looking for an existing one, and a package may declare a part once only,
// so call it just for a part that is new. Part names here have no leading slash; the content type
// list wants one.
void addContentType(ModelPackage& model, const std::string& part, const std::string& type) {
  pugi::xml_document doc = parse(model, "[Content_Types].xml");
  auto over = doc.child("Types").append_child("Override");
  over.append_attribute("PartName") = ("/" + part).c_str();
  over.append_attribute("ContentType") = type.c_str();
  model.setPart("[Content_Types].xml", toString(doc));
}

}  // namespace

// Appends the cell formats of another workbook to the model's styles and returns, for an index
// there, the index it now has here. Number formats alone are carried over; font, fill and border
// point to the model's first ones. Existing formats keep their indexes, so the model's own cells
// are not affected.
std::map<int, int> mergeCellFormats(ModelPackage& model, const std::string& fromStyles) {
  std::map<int, int> mapping{{0, 0}};
  pugi::xml_document from;
  from.load_string(fromStyles.c_str());
  pugi::xml_document to = parse(model, "xl/styles.xml");
  auto sheet = to.child("styleSheet");
  std::map<int, std::string> codes;
  for (auto f : from.child("styleSheet").child("numFmts").children("numFmt"))
    codes[f.attribute("numFmtId").as_int()] = f.attribute("formatCode").value();
  auto numFmts = sheet.child("numFmts");
  // numFmts has to be the first child of styleSheet, hence the prepend.
  if (!numFmts) numFmts = sheet.prepend_child("numFmts");
  // Ids below 164 are reserved for built-in number formats. If the model already uses 164 to 170,
  // the first new one is 171, so no code of the model is redefined.
  int nextId = 164;
  for (auto f : numFmts.children("numFmt")) nextId = std::max(nextId, f.attribute("numFmtId").as_int() + 1);
  auto cellXfs = sheet.child("cellXfs");
  if (!cellXfs) throw KalvixError(ErrorKind::Input, "O modelo " + model.source().filename().string() + " está danificado: sem formatos de célula.");
  int count = 0;
  // Counted from the elements, because the count attribute may be absent. The count is also the
  // index that the next appended format will get.
  for (auto xf : cellXfs.children("xf")) (void)xf, ++count;
  int index = 0;
  for (auto xf : from.child("styleSheet").child("cellXfs").children("xf")) {
    // Index 0 is the default format and already maps to the model's own default, so it is not
    // copied.
    if (index > 0) {
      int id = xf.attribute("numFmtId").as_int();
      // An id with its own format code gets a fresh number, since the model may use the same id
      // for another code. A built-in id means the same in both workbooks and is kept.
      if (codes.count(id)) {
        auto f = numFmts.append_child("numFmt");
        f.append_attribute("numFmtId") = nextId;
        f.append_attribute("formatCode") = codes[id].c_str();
        id = nextId++;
      }
      auto added = cellXfs.append_child("xf");
      added.append_attribute("numFmtId") = id;
      added.append_attribute("fontId") = 0;
      added.append_attribute("fillId") = 0;
      added.append_attribute("borderId") = 0;
      added.append_attribute("xfId") = 0;
      added.append_attribute("applyNumberFormat") = 1;
      // With 40 formats in the model, indexes 1 and 2 of the other workbook become 40 and 41.
      mapping[index] = count++;
    }
    ++index;
  }
  int formats = 0;
  for (auto f : numFmts.children("numFmt")) (void)f, ++formats;
  if (numFmts.attribute("count")) numFmts.attribute("count") = formats;
  else numFmts.append_attribute("count") = formats;
  // An empty numFmts element is not valid, so the one created above goes again when nothing was
  // added.
  if (formats == 0) sheet.remove_child(numFmts);
  if (cellXfs.attribute("count")) cellXfs.attribute("count") = count;
  model.setPart("xl/styles.xml", toString(to));
  return mapping;
}

void transplantSheet(ModelPackage& model, const std::filesystem::path& source, const std::string& sheetPart,
                     const std::string& targetPart, const std::map<int, int>& formats) {
  // The function runs when the package is written, not now. It therefore holds copies of its
  // arguments, and the source file must still exist at that time.
  model.streamPart(targetPart, [source, sheetPart, formats](ZipWriter& zip) {
    int error = 0;
    zip_t* archive = zip_open(source.c_str(), ZIP_RDONLY, &error);
    zip_file_t* file = archive ? zip_fopen(archive, sheetPart.c_str(), 0) : nullptr;
    if (!file) {
      if (archive) zip_discard(archive);
      throw KalvixError(ErrorKind::Io, "Não foi possível ler a planilha exportada " + source.string(), {source.string()});
    }
    // The sheet is read in pieces of 256 KiB, so a large one is never held whole in memory. carry
    // keeps the unfinished end of one piece for the next.
    std::string carry, buffer(1 << 18, '\0'), out;
    zip_int64_t got = 0;
    auto process = [&](bool last) {
      // Only whole tags are rewritten: the text up to the last '<' is done,
      // the rest waits for the next piece (cell text never holds a '<').
      const std::size_t cut = last ? carry.size() : carry.rfind('<');
      // With no '<' after the start, carry may hold just the beginning of a tag, so more input is
      // awaited. At the end this also covers an empty rest.
      if (cut == std::string::npos || cut == 0) return;
      out.clear();
      std::size_t at = 0;
      while (at < cut) {
        // The blank after "<c" keeps "<cols" and "<col" from matching.
        const std::size_t cell = carry.find("<c ", at);
        if (cell == std::string::npos || cell >= cut) break;
        const std::size_t end = carry.find('>', cell);
        out.append(carry, at, cell - at);
        std::string tag = carry.substr(cell, end - cell);
        // The leading blank makes this the s attribute itself and not the end of a longer name.
        // With 3 mapped to 42, s="3" becomes s="42"; an index without a mapping falls back to 0,
        // the default format.
        const std::size_t s = tag.find(" s=\"");
        if (s != std::string::npos) {
          const std::size_t close = tag.find('"', s + 4);
          const int old = std::atoi(tag.c_str() + s + 4);
          const auto mapped = formats.find(old);
          tag.replace(s + 4, close - s - 4, std::to_string(mapped == formats.end() ? 0 : mapped->second));
        }
        out.append(tag);
        // at stops on the '>' itself, which is copied with the text that follows.
        at = end;
      }
      out.append(carry, at, cut - at);
      zip.write(out);
      carry.erase(0, cut);
    };
    while ((got = zip_fread(file, buffer.data(), buffer.size())) > 0) {
      carry.append(buffer.data(), static_cast<std::size_t>(got));
      process(false);
    }
    process(true);
    zip_fclose(file);
    zip_discard(archive);
    // A negative count is a read error, while 0 is the normal end. It is tested after closing so
    // that the handles are released in both cases.
    if (got < 0) throw KalvixError(ErrorKind::Io, "Não foi possível ler a planilha exportada " + source.string(), {source.string()});
  });
}

// Registers a sheet in the workbook behind the one at afterIndex. The content of the part is not
// set here, so the caller must supply it, and the part name must begin with "xl/", which substr(3)
// removes.
void insertSheet(ModelPackage& model, std::size_t afterIndex, const std::string& name, const std::string& part) {
  const std::string relId = addRelationship(model, "xl/workbook.xml", "worksheet", part.substr(3));
  addContentType(model, part, "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");
  pugi::xml_document doc = parse(model, "xl/workbook.xml");
  auto workbook = doc.child("workbook");
  auto sheets = workbook.child("sheets");
  int nextId = 1;
  std::vector<pugi::xml_node> list;
  for (auto s : sheets.children("sheet")) {
    // sheetId is an identifier and not a position, so the new sheet takes one above the highest,
    // wherever it is inserted.
    nextId = std::max(nextId, s.attribute("sheetId").as_int() + 1);
    list.push_back(s);
  }
  pugi::xml_node added = afterIndex < list.size() ? sheets.insert_child_after("sheet", list[afterIndex])
                                                  : sheets.append_child("sheet");
  added.append_attribute("name") = name.c_str();
  added.append_attribute("sheetId") = nextId;
  added.append_attribute("r:id") = relId.c_str();
  for (auto n : workbook.child("definedNames").children("definedName")) {
    auto local = n.attribute("localSheetId");
    // localSheetId is a position, so names belonging to sheets behind the new one move up: after
    // an insertion behind sheet 0, scope 1 becomes 2 and scope 0 stays.
    if (local && local.as_uint() > afterIndex) local = local.as_uint() + 1;
  }
  model.setPart("xl/workbook.xml", toString(doc));
}

// Makes one sheet the active one. The selection is stored twice, as tabSelected in the sheets and
// as activeTab in the workbook, and both must agree: a second sheet left selected would be grouped
// with the first, and edits would then reach both.
void showSheet(ModelPackage& model, std::size_t index) {
  const auto sheets = model.sheets();
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    if (sheets[i].part.empty() || !model.has(sheets[i].part)) continue;
    // This is a reference into the package, so the assignment at the end of the loop stores the
    // changed sheet without setPart.
    std::string& xml = model.part(sheets[i].part);
    if (xml.empty()) continue;  // streamed in later: written without a selection
    pugi::xml_document doc;
    if (!doc.load_string(xml.c_str())) continue;
    auto root = doc.first_child();
    auto views = root.child("sheetViews");
    if (!views) {
      // A sheet without views has no selection to clear; just the chosen one needs a view created.
      if (i != index) continue;
      // sheetViews must stand before sheetFormatPr, cols and sheetData, so it goes in front of the
      // first of these that exists.
      views = root.insert_child_before("sheetViews", root.child("sheetFormatPr") ? root.child("sheetFormatPr") : root.child("cols") ? root.child("cols") : root.child("sheetData"));
      views.append_child("sheetView").append_attribute("workbookViewId") = 0;
    }
    for (auto view : views.children("sheetView")) {
      view.remove_attribute("tabSelected");
      if (i == index) view.prepend_attribute("tabSelected") = 1;
    }
    xml = toString(doc);
  }
  pugi::xml_document doc = parse(model, "xl/workbook.xml");
  auto workbook = doc.child("workbook");
  auto views = workbook.child("bookViews");
  if (!views) views = workbook.insert_child_before("bookViews", workbook.child("sheets"));
  auto view = views.child("workbookView");
  if (!view) view = views.append_child("workbookView");
  view.remove_attribute("activeTab");
  // Without firstSheet the row of tabs begins at the first sheet again.
  view.remove_attribute("firstSheet");
  view.append_attribute("activeTab") = static_cast<unsigned>(index);
  model.setPart("xl/workbook.xml", toString(doc));
}

// Excel keeps the range of a sheet's filter in a hidden name that is local to the sheet. range is
// stored as given, so it must already have the form a defined name needs, such as $A$1:$F$20.
void defineFilterName(ModelPackage& model, std::size_t sheetIndex, const std::string& sheetName, const std::string& range) {
  pugi::xml_document doc = parse(model, "xl/workbook.xml");
  auto workbook = doc.child("workbook");
  auto names = workbook.child("definedNames");
  if (!names) names = workbook.insert_child_after("definedNames", workbook.child("sheets"));
  for (auto n : names.children("definedName"))
    if (std::string(n.attribute("name").value()) == "_xlnm._FilterDatabase" && n.attribute("localSheetId").as_uint() == sheetIndex &&
        n.attribute("localSheetId"))
      names.remove_child(n);
  std::string quoted;
  for (char c : sheetName) {
    quoted.push_back(c);
    // An apostrophe inside a quoted sheet name is doubled: Caixa d'água becomes 'Caixa d''água'.
    if (c == '\'') quoted.push_back('\'');
  }
  auto n = names.append_child("definedName");
  n.append_attribute("name") = "_xlnm._FilterDatabase";
  n.append_attribute("localSheetId") = static_cast<unsigned>(sheetIndex);
  n.append_attribute("hidden") = 1;
  n.text().set(("'" + quoted + "'!" + range).c_str());
  model.setPart("xl/workbook.xml", toString(doc));
}

// Finds the pivot tables by the folder of their parts and follows the relationship of each to its
// cache. An unreadable table is left out. The source sheet and range stay empty when there is no
// cache or the cache does not name them, as with a source given by a defined name.
std::vector<ModelPivot> modelPivots(const ModelPackage& model) {
  std::vector<ModelPivot> pivots;
  for (const auto& name : model.partNames()) {
    if (name.rfind("xl/pivotTables/", 0) != 0 || name.find("/_rels/") != std::string::npos) continue;
    pugi::xml_document doc;
    // part() is not const, hence the cast; the text is only read here.
    if (!doc.load_string(const_cast<ModelPackage&>(model).part(name).c_str())) continue;
    ModelPivot p;
    p.name = doc.child("pivotTableDefinition").attribute("name").value();
    p.part = name;
    for (const auto& [id, target] : model.relationships(name))
      if (target.find("pivotCacheDefinition") != std::string::npos) p.cachePart = target;
    if (!p.cachePart.empty() && model.has(p.cachePart)) {
      pugi::xml_document cache;
      cache.load_string(const_cast<ModelPackage&>(model).part(p.cachePart).c_str());
      auto source = cache.child("pivotCacheDefinition").child("cacheSource").child("worksheetSource");
      p.sourceSheet = source.attribute("sheet").value();
      p.sourceRef = source.attribute("ref").value();
    }
    pivots.push_back(p);
  }
  return pivots;
}

// Makes the pivot tables with KALVIX in their name, in whatever letter case, read the given range.
// Each gets a cache of its own, and the results are returned per table: an error is noted in its
// entry and the loop goes on with the next.
std::vector<PivotRepoint> repointKalvixPivots(ModelPackage& model, const std::string& sheet, const std::string& ref) {
  std::vector<PivotRepoint> done;
  const auto pivots = modelPivots(model);
  // Pivot tables on the data sheet itself are not re-pointed.
  std::vector<std::string> onFirstSheet;
  const auto sheets = model.sheets();
  if (!sheets.empty())
    for (const auto& [id, target] : model.relationships(sheets[0].part)) onFirstSheet.push_back(target);
  for (const auto& pivot : pivots) {
    if (upper(pivot.name).find("KALVIX") == std::string::npos) continue;
    if (std::find(onFirstSheet.begin(), onFirstSheet.end(), pivot.part) != onFirstSheet.end()) continue;
    PivotRepoint result;
    result.table = pivot.name;
    try {
      if (pivot.cachePart.empty()) throw KalvixError(ErrorKind::Input, "tabela sem cache");
      // A cache of its own, so that tables sharing the old one keep it.
      pugi::xml_document cache = parse(model, pivot.cachePart);
      auto root = cache.child("pivotCacheDefinition");
      root.remove_attribute("r:id");  // no records: rebuilt from the new range
      root.remove_attribute("refreshOnLoad");
      // The stored results no longer match the range, so the program is told to rebuild the table
      // on opening.
      root.append_attribute("refreshOnLoad") = 1;
      root.remove_attribute("recordCount");
      auto source = root.child("cacheSource").child("worksheetSource");
      if (!source) throw KalvixError(ErrorKind::Input, "a origem da tabela não é um intervalo de planilha");
      // A defined name or a link to another workbook would compete with the sheet and range set
      // below.
      source.remove_attribute("name");
      source.remove_attribute("r:id");
      source.remove_attribute("ref");
      source.remove_attribute("sheet");
      source.append_attribute("ref") = ref.c_str();
      source.append_attribute("sheet") = sheet.c_str();
      // The first free number is taken, so no existing cache is overwritten and the next table in
      // the loop gets another.
      int number = 1;
      while (model.has("xl/pivotCache/pivotCacheDefinition" + std::to_string(number) + ".xml")) ++number;
      const std::string cachePart = "xl/pivotCache/pivotCacheDefinition" + std::to_string(number) + ".xml";
      model.setPart(cachePart, toString(cache));
      addContentType(model, cachePart, "application/vnd.openxmlformats-officedocument.spreadsheetml.pivotCacheDefinition+xml");
      const std::string relId = addRelationship(model, "xl/workbook.xml", "pivotCacheDefinition", cachePart.substr(3));
      pugi::xml_document workbook = parse(model, "xl/workbook.xml");
      auto wb = workbook.child("workbook");
      auto caches = wb.child("pivotCaches");
      if (!caches) caches = wb.append_child("pivotCaches");
      unsigned cacheId = 1;
      // cacheId ties the table to its entry in the workbook. This entry, the attribute in the
      // table and the table's relationship must all lead to the same cache, so the three are
      // changed together.
      for (auto c : caches.children("pivotCache")) cacheId = std::max(cacheId, c.attribute("cacheId").as_uint() + 1);
      auto entry = caches.append_child("pivotCache");
      entry.append_attribute("cacheId") = cacheId;
      entry.append_attribute("r:id") = relId.c_str();
      model.setPart("xl/workbook.xml", toString(workbook));
      // The table now reads the new cache.
      pugi::xml_document table = parse(model, pivot.part);
      table.child("pivotTableDefinition").attribute("cacheId") = cacheId;
      model.setPart(pivot.part, toString(table));
      const std::string rels = ModelPackage::relsOf(pivot.part);
      pugi::xml_document relations = parse(model, rels);
      for (auto rel : relations.child("Relationships").children("Relationship"))
        if (std::string(rel.attribute("Type").value()).find("pivotCacheDefinition") != std::string::npos)
          rel.attribute("Target") = ("../pivotCache/pivotCacheDefinition" + std::to_string(number) + ".xml").c_str();
      model.setPart(rels, toString(relations));
      result.repointed = true;
    } catch (const KalvixError& e) {
      result.error = e.message();
    }
    done.push_back(result);
  }
  return done;
}

// Reads a model's pivot table into a PivotLayout from which it can be computed. It returns nothing
// as soon as it meets something the layout would lose, such as calculated fields, a second table
// on the sheet or a function other than sum and average, so a caller never gets a layout that
// silently differs in these points.
std::optional<PivotLayout> renderablePivot(ModelPackage& model, const std::string& name) {
  ModelPivot target;
  bool found = false;
  for (const auto& p : modelPivots(model))
    if (p.name == name) {
      target = p;
      found = true;
    }
  if (!found || target.cachePart.empty()) return std::nullopt;
  std::string sheetName, sheetPart;
  for (const auto& sheet : model.sheets()) {
    int tables = 0;
    bool holds = false;
    for (const auto& [id, part] : model.relationships(sheet.part)) {
      if (part.find("pivotTables/") != std::string::npos) ++tables;
      holds = holds || part == target.part;
    }
    if (!holds) continue;
    // Replacing the sheet would lose a second table on it.
    if (tables != 1) return std::nullopt;
    sheetName = sheet.name;
    sheetPart = sheet.part;
  }
  if (sheetPart.empty()) return std::nullopt;
  pugi::xml_document cache = parse(model, target.cachePart);
  std::vector<std::string> fieldNames;
  for (auto f : cache.child("pivotCacheDefinition").child("cacheFields").children("cacheField")) {
    if (f.attribute("formula")) return std::nullopt;  // calculated fields: the program computes them
    fieldNames.push_back(f.attribute("name").value());
  }
  pugi::xml_document doc = parse(model, target.part);
  auto def = doc.child("pivotTableDefinition");
  // The sheet must hold nothing but the table.
  const std::string location = def.child("location").attribute("ref").value();
  const auto colon = location.find(':');
  // The digits after the colon are the last row: A3:F20 gives 20, and a single cell A3 gives 3. A
  // row beyond that means other content, and the table is refused.
  const int lastRow = std::atoi(location.c_str() + location.find_first_of("0123456789", colon == std::string::npos ? 0 : colon));
  pugi::xml_document sheet;
  if (sheet.load_string(model.part(sheetPart).c_str()))
    for (auto row : sheet.first_child().child("sheetData").children("row"))
      if (row.attribute("r").as_int() > lastRow) return std::nullopt;
  std::map<int, std::string> formats;
  pugi::xml_document styles;
  if (model.has("xl/styles.xml") && styles.load_string(model.part("xl/styles.xml").c_str()))
    for (auto f : styles.child("styleSheet").child("numFmts").children("numFmt"))
      formats[f.attribute("numFmtId").as_int()] = f.attribute("formatCode").value();
  // Built-in formats have no numFmt entry in the styles, so the codes of these three are put in by
  // hand. Another id without an entry gives an empty number format below.
  formats[3] = "#,##0";
  formats[4] = "#,##0.00";
  formats[2] = "0.00";

  PivotLayout layout;
  layout.name = name;
  layout.sheetName = sheetName;
  // An absent attribute means yes in the format, so only an explicit "0" switches it off; the same
  // holds for the headers and the subtotals.
  layout.grandTotals = std::string(def.attribute("rowGrandTotals").value()) != "0";
  layout.fieldCaptions = std::string(def.attribute("showHeaders").value()) != "0";
  layout.shown = false;
  if (auto style = def.child("pivotTableStyleInfo").attribute("name")) layout.style = style.value();
  std::vector<pugi::xml_node> fields;
  for (auto f : def.child("pivotFields").children("pivotField")) fields.push_back(f);
  // A field number indexes both the table's pivotFields and the cache's cacheFields, which run in
  // parallel: the first has the settings and the second the name. A number outside either list
  // makes the whole table unsuitable.
  auto axisField = [&](int x) -> std::optional<PivotAxisField> {
    if (x < 0 || static_cast<std::size_t>(x) >= fields.size() || static_cast<std::size_t>(x) >= fieldNames.size())
      return std::nullopt;
    PivotAxisField field;
    field.column = fieldNames[static_cast<std::size_t>(x)];
    const auto f = fields[static_cast<std::size_t>(x)];
    field.tabular = std::string(f.attribute("compact").value()) == "0";
    field.subtotals = std::string(f.attribute("defaultSubtotal").value()) != "0";
    field.subtotalCaption = f.attribute("subtotalCaption").value();
    // The layout has one flag for the field, so a single closed item marks the whole field as
    // collapsed.
    for (auto item : f.child("items").children("item"))
      if (std::string(item.attribute("sd").value()) == "0") field.collapsed = true;
    return field;
  };
  for (auto f : def.child("rowFields").children("field")) {
    const auto field = axisField(f.attribute("x").as_int());
    if (!field) return std::nullopt;
    layout.rows.push_back(*field);
  }
  for (auto f : def.child("colFields").children("field")) {
    // -2 is not a field but the place of the values when there are several data fields, so it is
    // skipped among the columns. Among the rows axisField refuses it, and with it the table.
    if (f.attribute("x").as_int() == -2) continue;
    const auto field = axisField(f.attribute("x").as_int());
    if (!field) return std::nullopt;
    layout.columns.push_back(*field);
  }
  for (auto d : def.child("dataFields").children("dataField")) {
    const int fld = d.attribute("fld").as_int();
    if (fld < 0 || static_cast<std::size_t>(fld) >= fieldNames.size()) return std::nullopt;
    const std::string function = d.attribute("subtotal").value();
    // An absent function means sum.
    if (!function.empty() && function != "sum" && function != "average") return std::nullopt;
    PivotDataField data;
    data.column = fieldNames[static_cast<std::size_t>(fld)];
    data.caption = d.attribute("name").value();
    data.function = function == "average" ? PivotFunction::Average : PivotFunction::Sum;
    data.numberFormat = formats[d.attribute("numFmtId").as_int()];
    layout.data.push_back(data);
  }
  if (layout.data.empty()) return std::nullopt;
  layout.fittedColumns = {0};
  return layout;
}

// Moves the row numbers of cell references from fromRow on down by the given count, leaving
// columns and $ signs as they are: SUM(G$4:G5) with fromRow 5 and 8 rows becomes SUM(G$4:G13).
// References without a column, such as $4:$5, are not changed.
std::string shiftedFormula(const std::string& formula, std::uint32_t fromRow, std::uint32_t by) {
  std::string out;
  std::size_t i = 0;
  bool quoted = false;
  while (i < formula.size()) {
    const char c = formula[i];
    // Text in double quotes is copied untouched. A doubled quote inside it switches the flag twice
    // and so leaves it as it was.
    if (c == '"') quoted = !quoted;
    // A letter that follows a letter, digit, underscore or point is the middle of a name, not the
    // start of a reference.
    const bool startsReference = !quoted && (std::isupper(static_cast<unsigned char>(c)) || c == '$') &&
                                 (i == 0 || !(std::isalnum(static_cast<unsigned char>(formula[i - 1])) ||
                                              formula[i - 1] == '_' || formula[i - 1] == '.'));
    if (startsReference) {
      std::size_t j = i;
      if (formula[j] == '$') ++j;
      const std::size_t lettersStart = j;
      while (j < formula.size() && std::isupper(static_cast<unsigned char>(formula[j])) && j - lettersStart < 3) ++j;
      const std::size_t letters = j - lettersStart;
      if (letters > 0 && j < formula.size() && formula[j] == '$') ++j;
      const std::size_t digitsStart = j;
      while (j < formula.size() && std::isdigit(static_cast<unsigned char>(formula[j]))) ++j;
      // The character after the digits decides: LOG10( looks like column LOG, row 10, but the
      // parenthesis makes it a function, and A1B is a name.
      const bool isReference = letters > 0 && j > digitsStart &&
                               (j == formula.size() || !(std::isalnum(static_cast<unsigned char>(formula[j])) || formula[j] == '('));
      if (isReference) {
        const unsigned long row = std::stoul(formula.substr(digitsStart, j - digitsStart));
        out.append(formula, i, digitsStart - i);
        out += std::to_string(row >= fromRow ? row + by : row);
        i = j;
        continue;
      }
    }
    // Copying a single character is enough for what is not a reference, since the test above keeps
    // the rest of a name from being taken for one.
    out.push_back(c);
    ++i;
  }
  return out;
}

// Replaces a pivot table of the model by the one in the rendered workbook, which must have it as
// its first pivot table, on its second sheet. The new parts are stored under the old part names,
// so the relationships leading to them stay valid. A false result comes before the first change
// and leaves the model as it was.
bool replacePivot(ModelPackage& model, const std::string& name, const std::filesystem::path& rendered) {
  ModelPivot target;
  bool found = false;
  for (const auto& p : modelPivots(model))
    if (p.name == name) {
      target = p;
      found = true;
    }
  if (!found || target.cachePart.empty()) return false;
  ModelPackage source(rendered);
  // The sheet that holds the table.
  std::string sheetPart;
  for (const auto& sheet : model.sheets())
    for (const auto& [id, part] : model.relationships(sheet.part))
      if (part == target.part) sheetPart = sheet.part;
  if (sheetPart.empty()) return false;

  pugi::xml_document oldTable = parse(model, target.part);
  const unsigned cacheId = oldTable.child("pivotTableDefinition").attribute("cacheId").as_uint();
  pugi::xml_document table = parse(source, "xl/pivotTables/pivotTable1.xml");
  // The model's workbook lists the cache under this id; the rendered table has the id of its own
  // workbook, which means nothing here.
  table.child("pivotTableDefinition").attribute("cacheId") = cacheId;
  table.child("pivotTableDefinition").attribute("name") = name.c_str();
  model.setPart(target.part, toString(table));

  std::string recordsId, recordsPart;
  for (const auto& [id, part] : model.relationships(target.cachePart))
    if (part.find("pivotCacheRecords") != std::string::npos) {
      recordsId = id;
      recordsPart = part;
    }
  // A cache saved without records has no part for them, so one is created and registered;
  // otherwise the existing part is overwritten.
  if (recordsId.empty()) {
    int number = 1;
    while (model.has("xl/pivotCache/pivotCacheRecords" + std::to_string(number) + ".xml")) ++number;
    recordsPart = "xl/pivotCache/pivotCacheRecords" + std::to_string(number) + ".xml";
    // Definition and records lie in the same folder, so the bare file name is the relative target.
    recordsId = addRelationship(model, target.cachePart, "pivotCacheRecords", recordsPart.substr(recordsPart.rfind('/') + 1));
    addContentType(model, recordsPart, "application/vnd.openxmlformats-officedocument.spreadsheetml.pivotCacheRecords+xml");
  }
  pugi::xml_document cache = parse(source, "xl/pivotCache/pivotCacheDefinition1.xml");
  // The definition finds its records through this id, which must be the one in the model's
  // relationships and not the one from the rendered file.
  cache.child("pivotCacheDefinition").attribute("r:id") = recordsId.c_str();
  model.setPart(target.cachePart, toString(cache));
  model.setPart(recordsPart, source.part("xl/pivotCache/pivotCacheRecords1.xml"));
  const auto formats = mergeCellFormats(model, source.part("xl/styles.xml"));
  // The whole sheet is replaced, not just the table's cells. The formats must be merged first to
  // give the index map, and the rendered file must remain until the model has been written.
  transplantSheet(model, rendered, "xl/worksheets/sheet2.xml", sheetPart, formats);
  return true;
}

}  // namespace kalvix
