/*
 * Converts catalogue entries to an XML data packet and back, and reads and writes the scrambled
 * file that holds it. Saving goes from entries through normalisation and XML to scrambled bytes;
 * loading undoes this through LoadConsultasStream and then loadCatalogueStream. Both directions
 * need the same key.
 */
#include "core/queries/CatalogueFile.h"

#include <pugixml.hpp>

#include "core/common/Error.h"
#include "core/common/TextFile.h"
#include "core/queries/CatalogueScramble.h"

namespace kalvix {

namespace {

constexpr const char* kRoot = "DATAPACKET";
constexpr const char* kNotAPacket = "O conteúdo não é um catálogo de consultas.";

}  // namespace

std::string catalogueToXml(const std::vector<CatalogueEntry>& entries) {
  pugi::xml_document doc;
  auto declaration = doc.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  auto root = doc.append_child(kRoot);
  root.append_attribute("Version") = "2.0";
  auto fields = root.append_child("METADATA").append_child("FIELDS");
  // The metadata lists the fields in table order; a width of 0 makes a memo, declared as bin.hex
  // with subtype Text. catalogueFromXml does not read this part, it goes by attribute names alone.
  for (const auto& field : catalogueFields()) {
    auto node = fields.append_child("FIELD");
    node.append_attribute("attrname") = field.name;
    if (field.width > 0) {
      node.append_attribute("fieldtype") = "string";
      node.append_attribute("WIDTH") = static_cast<unsigned>(field.width);
    } else {
      node.append_attribute("fieldtype") = "bin.hex";
      node.append_attribute("SUBTYPE") = "Text";
    }
  }
  auto rows = root.append_child("ROWDATA");
  for (const auto& entry : entries) {
    auto row = rows.append_child("ROW");
    for (const auto& field : catalogueFields())
      row.append_attribute(field.name) = (entry.*field.member).c_str();
  }
  std::ostringstream out;
  // Attribute values escape line breaks as character references, so memo
  // texts come back byte for byte.
  doc.save(out, " ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + out.str();
}

std::vector<CatalogueEntry> catalogueFromXml(const std::string& xml) {
  pugi::xml_document doc;
  // Only entity decoding: no whitespace or line-end rewriting inside values.
  const unsigned options = pugi::parse_escapes | pugi::parse_declaration;
  const auto parsed = doc.load_buffer(xml.data(), xml.size(), options, pugi::encoding_utf8);
  const auto root = doc.child(kRoot);
  // Rejects text that does not parse, has another root or lacks ROWDATA. Bytes unscrambled with a
  // wrong key normally end here, and Catalogue::load turns the error into its message. A ROWDATA
  // without rows is accepted and gives an empty list.
  if (!parsed || !root || !root.child("ROWDATA"))
    throw KalvixError(ErrorKind::Input, kNotAPacket, {}, parsed ? std::string{} : parsed.description());
  std::vector<CatalogueEntry> entries;
  // An attribute missing from a row reads as an empty string, so a packet lacking some fields
  // still loads.
  for (const auto row : root.child("ROWDATA").children("ROW")) {
    CatalogueEntry entry;
    for (const auto& field : catalogueFields())
      entry.*field.member = row.attribute(field.name).as_string();
    // Normalised on reading too, so entries in memory keep the widths even if the file does not.
    entries.push_back(normalisedEntry(entry));
  }
  return entries;
}

std::stringstream LoadConsultasStream(const std::filesystem::path& path, std::uint16_t key) {
  std::string bytes = readFileBytes(path);
  // Works in place on the whole file. Nothing here checks the result; a bad key shows only when
  // the XML is parsed.
  scrambleCatalogue(bytes, key);
  std::stringstream stream(std::move(bytes), std::ios::in | std::ios::binary);
  stream.seekg(0);
  return stream;
}

// Reads from the stream's current position to its end. An empty stream yields empty text, which
// catalogueFromXml refuses with an error.
std::vector<CatalogueEntry> loadCatalogueStream(std::istream& stream) {
  std::ostringstream all;
  all << stream.rdbuf();
  return catalogueFromXml(all.str());
}

void saveCatalogueFile(const std::filesystem::path& path, const std::vector<CatalogueEntry>& entries,
                       std::uint16_t key) {
  // Normalises copies and leaves the caller's entries as they were. What is written is then what a
  // later load returns, even where characters were replaced or text was cut.
  std::vector<CatalogueEntry> stored;
  stored.reserve(entries.size());
  for (const auto& entry : entries) stored.push_back(normalisedEntry(entry));
  writeFileAtomically(path, scrambledCatalogue(catalogueToXml(stored), key));
}

}  // namespace kalvix
