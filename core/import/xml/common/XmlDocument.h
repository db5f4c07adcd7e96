#pragma once
// One input file as an XML tree: parsed from its bytes, with the names and
// texts evened out so that the converters can read it by plain element
// names: documents written with a namespace prefix (`<nfe:infNFe>`) read
// like those without, and a value holds its text as the XML means it
// (entities decoded, CDATA kept, line breaks and tabs made spaces).

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace kalvix::xml {

inline constexpr std::string_view kNfeNamespace = "http://www.portalfiscal.inf.br/nfe";
inline constexpr std::string_view kCteNamespace = "http://www.portalfiscal.inf.br/cte";

struct ParsedXml {
  bool ok = false;
  // Why the file is no well-formed XML, in Portuguese, with its line and
  // column ("XML inválido: ... (linha 3, coluna 12)."); empty when ok.
  std::string problem;
};

// Parses the bytes of a file: UTF-8 (with or without byte-order mark) or,
// when they are not valid UTF-8, Windows-1252. On failure the part read
// before the fault stays in `doc`, so a broken file can still be told
// apart (a CT-e, an MDF-e) although it cannot be loaded.
ParsedXml parseXmlFile(std::string_view bytes, pugi::xml_document& doc);

// The name without its prefix ("nfe:infNFe" -> "infNFe").
std::string_view localName(pugi::xml_node element);

// The first element below `root` (depth first, `root` itself included)
// whose local name is `name`, or an empty node.
pugi::xml_node findElement(pugi::xml_node root, std::string_view name);
// Every such element, in document order.
std::vector<pugi::xml_node> findElements(pugi::xml_node root, std::string_view name);

// Readies a parsed tree for the converters:
// - elements of the given namespaces lose their prefix;
// - the texts of an element (text and CDATA parts) become one text;
// - every line break or tab inside a text becomes one space.
void evenOut(pugi::xml_node root, std::initializer_list<std::string_view> namespaces);

// The element written out as XML on one line (entities escaped again, so
// that parsing the line gives back the same values).
std::string elementLine(pugi::xml_node element);

// Appends `<name>value</name>` to `element`.
void appendChild(pugi::xml_node element, const char* name, const std::string& value);

}  // namespace kalvix::xml
