#include "core/db/FirebirdClient.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <firebird/Interface.h>
#include <memory>
#include <mutex>

#include "core/common/Encoding.h"
#include "core/common/Error.h"

namespace kalvix {
namespace fs = std::filesystem;

namespace {

std::mutex loadMutex;
std::unique_ptr<FirebirdClient> loaded;

void prepareEnvironment(const fs::path& engineRoot) {
  // A private engine root must be named before the library starts; the
  // setup puts our firebird.conf and links to the engine's files there. An
  // engine root chosen by the user (FIREBIRD already set) is respected.
  if (!std::getenv("FIREBIRD") && fs::exists(engineRoot / "firebird.conf"))
    setenv("FIREBIRD", engineRoot.c_str(), 1);
  // The engine's lock files must live in a folder this user owns, or a
  // second user of the machine cannot attach at all.
  if (!std::getenv("FIREBIRD_LOCK")) {
    const fs::path lockDir = fs::temp_directory_path() / ("kalvix-fb-" + std::to_string(getuid()));
    std::error_code ec;
    fs::create_directories(lockDir, ec);
    setenv("FIREBIRD_LOCK", lockDir.c_str(), 1);
  }
}

}  // namespace

FirebirdClient& FirebirdClient::load(const fs::path& library, const fs::path& engineRoot) {
  std::lock_guard lock(loadMutex);
  const auto fail = [&](const std::string& why) {
    return KalvixError(ErrorKind::Setup, kMissingClientMessage, {library.string()}, why);
  };
  // Checked on every call: a data folder without its client library is not
  // usable even when another folder's library is already loaded.
  if (!fs::exists(library))
    throw fail("Execute a instalação (scripts/setup.sh) ou 'kalvix db init' para preparar a pasta de dados.");
  if (loaded) return *loaded;

  prepareEnvironment(engineRoot);
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (!handle) throw fail(dlerror());
  using GetMaster = Firebird::IMaster* (*)();
  auto getMaster = reinterpret_cast<GetMaster>(dlsym(handle, "fb_get_master_interface"));
  if (!getMaster) throw fail("A biblioteca não é um cliente Firebird 3.");
  loaded.reset(new FirebirdClient(getMaster()));
  return *loaded;
}

std::string FirebirdClient::formatStatus(Firebird::IStatus* status) const {
  char buffer[2048];
  master_->getUtilInterface()->formatStatus(buffer, sizeof buffer, status);
  std::string text(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return win1252ToUtf8(text);
}

}  // namespace kalvix
