/*
 * Keeps a data folder's query catalogue in step with the sources that come with the program.
 * Installing builds the file and then writes a record in the same folder. Updating compares the
 * recorded source fingerprint with a new one and, when they differ, builds a second file and
 * decides by checksum whether it may take the old one's place. The record carries what was built
 * and what the user was told from one run to the next, so it is written only after the file it
 * describes is in place.
 */
#include "core/shell/ShippedCatalogue.h"

#include <zlib.h>

#include <cstdio>

#include "core/common/Error.h"
#include "core/common/TextFile.h"
#include "core/queries/CatalogueBuild.h"
#include "core/queries/CatalogueScramble.h"
#include "core/queries/QuerySource.h"
#include "core/shell/Workspace.h"

namespace kalvix {
namespace fs = std::filesystem;

namespace {

constexpr const char* kSection = "Catalogo";
constexpr const char* kSourcesKey = "Fontes";  // fingerprint of the sources built from
constexpr const char* kFileKey = "Arquivo";    // checksum of consultas.cons as written
constexpr const char* kNoticeKey = "Aviso";    // sources the user was told about

// CRC-32 and length: enough to tell a changed file, not a security check.
class Checksum {
 public:
  void add(const std::string& bytes) {
    crc_ = crc32_z(crc_, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
    size_ += bytes.size();
  }
  // Eight hex digits, a dash and the decimal length: the nine bytes "123456789" give "cbf43926-9".
  std::string text() const {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%08lx-%llu", crc_, static_cast<unsigned long long>(size_));
    return buffer;
  }

 private:
  uLong crc_ = crc32_z(0, nullptr, 0);
  std::uintmax_t size_ = 0;
};

std::string fileChecksum(const fs::path& file) {
  Checksum sum;
  sum.add(readFileBytes(file));
  return sum.text();
}

fs::path recordFile(const DataFolder& folder) { return folder.file(kCatalogueRecord); }

void writeRecord(const DataFolder& folder, const std::string& sources, const std::string& file,
                 const std::string& notice) {
  IniFile record = IniFile::load(recordFile(folder));
  record.set(kSection, kSourcesKey, sources);
  record.set(kSection, kFileKey, file);
  record.set(kSection, kNoticeKey, notice);
  record.save(recordFile(folder));
}

std::string describeFailure(const std::exception& e) {
  if (const auto* error = dynamic_cast<const KalvixError*>(&e)) return describe(*error);
  return e.what();
}

}  // namespace

std::string catalogueSourcesFingerprint(const fs::path& sources) {
  Checksum sum;
  for (const fs::path& file : querySourceFiles(sources)) {
    // The path is relative to the root and uses forward slashes, so the same tree in another place
    // gives the same fingerprint.
    sum.add(file.lexically_relative(sources).generic_string());
    // The zero byte ends the path: without it a file "a" holding "bc" and a file "ab" holding "c"
    // would feed the same bytes into the sum.
    sum.add(std::string(1, '\0'));
    sum.add(readFileBytes(file));
  }
  return sum.text();
}

std::size_t installShippedCatalogue(const DataFolder& folder, const fs::path& sources) {
  // Taken before the build: a source edited meanwhile leaves an older fingerprint in the record,
  // and the next update sees a difference and rebuilds.
  const std::string fingerprint = catalogueSourcesFingerprint(sources);
  const fs::path catalogue = folder.file(DataFolder::kCatalogue);
  const auto built = buildCatalogue(sources, catalogue, catalogueKey(folder));
  writeRecord(folder, fingerprint, fileChecksum(catalogue), "");
  return built.entries;
}

CatalogueUpdate updateShippedCatalogue(const DataFolder& folder, const std::optional<fs::path>& sources) {
  CatalogueUpdate update;
  if (!sources) return update;
  std::error_code ec;
  // An error while looking counts as no record, since this overload reports through ec instead of
  // throwing.
  if (!fs::exists(recordFile(folder), ec)) {
    update.outcome = CatalogueUpdateOutcome::Untracked;
    return update;
  }
  const fs::path catalogue = folder.file(DataFolder::kCatalogue);
  fs::path fresh = catalogue;
  fresh += ".novo";
  try {
    const IniFile record = IniFile::load(recordFile(folder));
    const std::string fingerprint = catalogueSourcesFingerprint(*sources);
    if (record.get(kSection, kSourcesKey, "") == fingerprint) {
      update.outcome = CatalogueUpdateOutcome::Current;
      return update;
    }
    // Built beside the old file and renamed over it: a failed build leaves
    // the old catalogue as it was.
    const auto built = buildCatalogue(*sources, fresh, catalogueKey(folder));
    const std::string freshSum = fileChecksum(fresh);
    const bool present = fs::exists(catalogue, ec);
    const std::string currentSum = present ? fileChecksum(catalogue) : std::string();
    if (present && currentSum == freshSum) {
      // The user already built this very catalogue.
      fs::remove(fresh, ec);
      writeRecord(folder, fingerprint, freshSum, "");
      update.outcome = CatalogueUpdateOutcome::Current;
      return update;
    }
    // A record without a file checksum gives "" here, which no real checksum equals, so the file
    // is kept.
    if (present && currentSum != record.get(kSection, kFileKey, "")) {
      fs::remove(fresh, ec);
      update.outcome = CatalogueUpdateOutcome::KeptEdited;
      // The recorded sources stay as they were, so while the file remains edited later calls build
      // and discard again; the noted fingerprint only silences the message.
      if (record.get(kSection, kNoticeKey, "") != fingerprint) {
        update.message =
            "O catálogo de consultas desta pasta de dados (consultas.cons) foi alterado depois de "
            "instalado e foi mantido como está: a versão nova que acompanha o programa não foi "
            "aplicada. Para usá-la, gere o catálogo de novo com 'kalvix catalogue build' (as "
            "alterações feitas no catálogo desta pasta serão perdidas).";
        IniFile noted = record;
        noted.set(kSection, kNoticeKey, fingerprint);
        noted.save(recordFile(folder));
      }
      return update;
    }
    // Both names are in one folder, so the rename replaces the file in one step; it also restores
    // a catalogue that was deleted.
    fs::rename(fresh, catalogue);
    writeRecord(folder, fingerprint, freshSum, "");
    update.outcome = CatalogueUpdateOutcome::Updated;
    update.entries = built.entries;
    update.message = "O catálogo de consultas foi atualizado com a versão que acompanha o programa (" +
                     std::to_string(built.entries) + " consultas).";
  } catch (const std::exception& e) {
    // May find nothing when the failure came before the build; with ec that does not throw.
    fs::remove(fresh, ec);
    update.outcome = CatalogueUpdateOutcome::Failed;
    update.message = "Não foi possível atualizar o catálogo de consultas; o catálogo desta pasta de dados "
                     "foi mantido. " + describeFailure(e);
  }
  return update;
}

}  // namespace kalvix
