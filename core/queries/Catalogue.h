#pragma once
// The catalogue held in memory: its entries in file order and the current
// entry, which a locate sets and a run reads.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/queries/CatalogueEntry.h"
#include "core/shell/DataFolder.h"

namespace kalvix {

class MessageSink;

inline constexpr const char* kCatalogueUnreadableMessage =
    "O catálogo de consultas (consultas.cons) não pôde ser lido: o arquivo está corrompido ou foi "
    "gravado com outra chave. Nenhuma consulta está disponível.";

class Catalogue {
 public:
  Catalogue() = default;
  explicit Catalogue(std::vector<CatalogueEntry> entries) : entries_(std::move(entries)) {}

  // Empties the catalogue and loads the file. A missing file leaves it empty
  // without a message; a file that does not unscramble into a catalogue
  // leaves it empty and shows kCatalogueUnreadableMessage. Returns true when
  // entries were read.
  bool load(const std::filesystem::path& file, std::uint16_t key, MessageSink& messages);
  // The data folder's "consultas.cons" under the folder's key.
  bool load(const DataFolder& folder, MessageSink& messages);

  const std::vector<CatalogueEntry>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }

  // Makes the first entry with exactly this pair current. Returns false and
  // leaves the current entry alone when there is none.
  bool locate(const std::string& layout, const std::string& consulta);
  const CatalogueEntry* current() const;
  std::optional<std::size_t> currentIndex() const { return current_; }
  void setCurrentIndex(std::optional<std::size_t> index);

  // The query list of a group: the placeholder, then the names of every
  // entry whose Layout equals `tipo` exactly, in case-insensitive order.
  std::vector<std::string> AtualizaConsultaDir(const std::string& tipo) const;

 private:
  std::vector<CatalogueEntry> entries_;
  std::optional<std::size_t> current_;
};

// True when a list index stands on a real item (not on the placeholder or
// on no item).
inline bool isChosen(int index) { return index > 0; }

}  // namespace kalvix
