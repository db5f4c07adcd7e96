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

class DataFolder;

inline constexpr const char* kMissingClientMessage =
    "O Arquivo executável (kalvix), precisa estar na mesma pasta dos arquivos complementares!";

class FirebirdClient {
 public:
  // Loads "FB/libfbclient.so" of the data folder, pointing the engine at the
  // folder FB as its root when it holds a firebird.conf. Throws KalvixError
  // (Setup) with kMissingClientMessage when the library is absent or unusable.
  static FirebirdClient& load(const DataFolder& folder);

  Firebird::IMaster* master() const { return master_; }

  // The engine's own text for a failed status (WIN1252 turned into UTF-8).
  std::string formatStatus(Firebird::IStatus* status) const;

 private:
  explicit FirebirdClient(Firebird::IMaster* master) : master_(master) {}
  Firebird::IMaster* master_;
};

}  // namespace kalvix
