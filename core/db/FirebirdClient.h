#pragma once
// The Firebird client library, loaded at run time from the data folder so
// that the program runs with the engine it was installed with. Only one
// library is ever loaded per process (the engine does not support being
// unloaded); later calls return the same instance.

#include <filesystem>
#include <string>

namespace Firebird {
class IMaster;
class IStatus;
}  // namespace Firebird

namespace kalvix {

inline constexpr const char* kMissingClientMessage =
    "O Arquivo executável (kalvix), precisa estar na mesma pasta dos arquivos complementares!";

class FirebirdClient {
 public:
  // Loads the client library `library`, pointing the engine at `engineRoot`
  // when that folder holds a firebird.conf. Throws KalvixError (Setup) with
  // kMissingClientMessage when the library is absent or unusable.
  static FirebirdClient& load(const std::filesystem::path& library,
                              const std::filesystem::path& engineRoot);

  Firebird::IMaster* master() const { return master_; }

  // The engine's own text for a failed status (WIN1252 turned into UTF-8).
  std::string formatStatus(Firebird::IStatus* status) const;

 private:
  explicit FirebirdClient(Firebird::IMaster* master) : master_(master) {}
  Firebird::IMaster* master_;
};

}  // namespace kalvix
