#pragma once
// The catalogue file "consultas.cons": the entries as one XML data packet,
// scrambled byte by byte (CatalogueScramble.h). No header, length or
// checksum is added around the packet.
//
// The packet follows the shape of a client data set saved as XML, cut down
// to what the catalogue needs: the field list first (names, kinds, widths,
// in the entries' order), then one ROW element per entry with every field
// as an attribute. Text is UTF-8 XML; values keep to characters of the
// Windows code page.
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <DATAPACKET Version="2.0">
//     <METADATA>
//       <FIELDS>
//         <FIELD attrname="Layout" fieldtype="string" WIDTH="60"/>
//         <FIELD attrname="Descricao" fieldtype="bin.hex" SUBTYPE="Text"/>
//         ...
//       </FIELDS>
//     </METADATA>
//     <ROWDATA>
//       <ROW Layout="@EFD" Consulta="..." Descricao="..." ... Youtube=""/>
//     </ROWDATA>
//   </DATAPACKET>
//
// A missing attribute reads as the empty string.

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/queries/CatalogueEntry.h"

namespace kalvix {

// The plain packet of the entries.
std::string catalogueToXml(const std::vector<CatalogueEntry>& entries);

// Entries of a plain packet. Throws KalvixError(Input) when the text is not
// a catalogue packet.
std::vector<CatalogueEntry> catalogueFromXml(const std::string& xml);

// Reads the whole file and unscrambles it into a stream positioned at its
// start. Throws KalvixError(Io) when the file cannot be read.
std::stringstream LoadConsultasStream(const std::filesystem::path& path, std::uint16_t key);

// Entries of a stream from LoadConsultasStream.
std::vector<CatalogueEntry> loadCatalogueStream(std::istream& stream);

// Writes the scrambled packet, replacing the file.
void saveCatalogueFile(const std::filesystem::path& path, const std::vector<CatalogueEntry>& entries,
                       std::uint16_t key);

}  // namespace kalvix
