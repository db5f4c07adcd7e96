/*
 * Loads the file entries of an .xlsx archive into memory, lets callers change, add or stream
 * parts, and writes the result out as a new archive. The constructor fills parts_ and order_,
 * which the other methods share; streamPart() only stores a function, and write() runs it later.
 * sheets() and relationships() parse the XML afresh on each call, so they reflect the edits made
 * so far.
 */
#include "core/export/ModelPackage.h"

#include <pugixml.hpp>
#include <zip.h>

#include "core/common/Error.h"
#include "core/export/ZipWriter.h"

namespace kalvix {
namespace {

[[noreturn]] void damaged(const std::filesystem::path& file, const std::string& why) {
  throw KalvixError(ErrorKind::Input, "O modelo " + file.filename().string() + " está danificado: " + why,
                    {file.string()}, "Substitua o arquivo da pasta Modelos por uma cópia íntegra do modelo.");
}

}  // namespace

ModelPackage::ModelPackage(const std::filesystem::path& file) : source_(file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec))
    throw KalvixError(ErrorKind::Input, "Modelo não encontrado: " + file.string(), {file.string()},
                      "Copie o modelo para a pasta Modelos da pasta de dados.");
  int error = 0;
  zip_t* zip = zip_open(file.c_str(), ZIP_RDONLY, &error);
  if (!zip) damaged(file, "não é um arquivo .xlsx");
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &stat) != 0) continue;
    const std::string name = stat.name;
    // Names ending in a slash are directory entries and hold no content to carry over.
    if (!name.empty() && name.back() == '/') continue;
    zip_file_t* entry = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
    std::string bytes(stat.size, '\0');
    // A short read counts as a failure, so no truncated part enters the package. An empty part
    // passes, since 0 bytes read equals its size.
    const bool read = entry && zip_fread(entry, bytes.data(), stat.size) == static_cast<zip_int64_t>(stat.size);
    if (entry) zip_fclose(entry);
    if (!read) {
      zip_discard(zip);
      damaged(file, "a parte " + name + " não pôde ser lida");
    }
    order_.push_back(name);
    parts_[name] = std::move(bytes);
  }
  zip_discard(zip);
  // sheets() relies on these checks: it fetches xl/workbook.xml with at() and ignores the parse
  // result.
  if (!has("xl/workbook.xml") || !has("[Content_Types].xml")) damaged(file, "faltam as partes de uma pasta de trabalho");
  pugi::xml_document doc;
  if (!doc.load_string(parts_["xl/workbook.xml"].c_str())) damaged(file, "xl/workbook.xml ilegível");
}

// The reference points into parts_, so edits made through it are what write() stores, unless the
// part is streamed. A missing part throws; setPart() is the way to create one.
std::string& ModelPackage::part(const std::string& name) {
  const auto found = parts_.find(name);
  if (found == parts_.end()) damaged(source_, "falta a parte " + name);
  return found->second;
}

void ModelPackage::setPart(const std::string& name, std::string xml) {
  // A known name keeps its place in order_, so replacing a part does not write it twice.
  if (!parts_.count(name)) order_.push_back(name);
  parts_[name] = std::move(xml);
}

void ModelPackage::streamPart(const std::string& name, std::function<void(ZipWriter&)> stream) {
  if (!parts_.count(name)) {
    order_.push_back(name);
    // The empty entry lets has() find the part before it is written. An existing part keeps its
    // old bytes, but write() looks for a stream first.
    parts_[name] = {};
  }
  streamed_[name] = std::move(stream);
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; a part at the root gives
// "_rels/<part>.rels".
std::string ModelPackage::relsOf(const std::string& part) {
  const auto slash = part.rfind('/');
  if (slash == std::string::npos) return "_rels/" + part + ".rels";
  return part.substr(0, slash) + "/_rels/" + part.substr(slash + 1) + ".rels";
}

// From "xl/worksheets/sheet1.xml", "../drawings/drawing1.xml" starts with the pieces xl and
// worksheets, drops the last at "..", and ends as "xl/drawings/drawing1.xml". A leading slash
// means the path already starts at the package root.
std::string ModelPackage::resolve(const std::string& fromPart, const std::string& target) {
  if (!target.empty() && target[0] == '/') return target.substr(1);
  std::vector<std::string> pieces;
  std::string base = fromPart.substr(0, fromPart.rfind('/') == std::string::npos ? 0 : fromPart.rfind('/'));
  auto split = [&](const std::string& path) {
    std::size_t start = 0;
    while (start <= path.size()) {
      const auto end = path.find('/', start);
      const std::string piece = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (piece == "..") {
        if (!pieces.empty()) pieces.pop_back();
      } else if (!piece.empty() && piece != ".") {
        pieces.push_back(piece);
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
  };
  split(base);
  split(target);
  std::string joined;
  for (const auto& p : pieces) joined += (joined.empty() ? "" : "/") + p;
  return joined;
}

// A part with no relationships file, or an unreadable one, gives an empty map rather than an
// error.
std::map<std::string, std::string> ModelPackage::relationships(const std::string& part) const {
  std::map<std::string, std::string> out;
  const auto found = parts_.find(relsOf(part));
  if (found == parts_.end()) return out;
  pugi::xml_document doc;
  if (!doc.load_string(found->second.c_str())) return out;
  for (auto rel : doc.child("Relationships").children("Relationship"))
    out[rel.attribute("Id").value()] = resolve(part, rel.attribute("Target").value());
  return out;
}

std::vector<ModelPackage::Sheet> ModelPackage::sheets() const {
  std::vector<Sheet> sheets;
  pugi::xml_document doc;
  doc.load_string(parts_.at("xl/workbook.xml").c_str());
  const auto rels = relationships("xl/workbook.xml");
  for (auto sheet : doc.child("workbook").child("sheets").children("sheet")) {
    Sheet s;
    s.name = sheet.attribute("name").value();
    s.relId = sheet.attribute("r:id").value();
    const auto target = rels.find(s.relId);
    // A sheet whose relationship is missing stays in the list with an empty part, so indexes still
    // match the workbook order.
    if (target != rels.end()) s.part = target->second;
    sheets.push_back(s);
  }
  return sheets;
}

void ModelPackage::write(const std::filesystem::path& file) const {
  ZipWriter zip(file);
  for (const auto& name : order_) {
    const auto streamed = streamed_.find(name);
    if (streamed != streamed_.end()) {
      zip.begin(name);
      // The stream runs only now, so whatever it reads must still exist when write() is called.
      streamed->second(zip);
      zip.end();
    } else {
      zip.add(name, parts_.at(name));
    }
  }
  zip.finish();
}

}  // namespace kalvix
