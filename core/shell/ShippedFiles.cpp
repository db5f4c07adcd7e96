#include "core/shell/ShippedFiles.h"

namespace kalvix {
namespace fs = std::filesystem;

namespace {
// Where the documents live in the checkout and in an installation.
constexpr const char* kDocumentsSource = "docs/Layouts";
constexpr const char* kDocumentsInstalled = "Layouts";
// The staging reader in an installation (beside bin/) and in a build tree.
constexpr const char* kStagingReaderInstalled = "lib/kalvix/libkalvix_udr.so";
constexpr const char* kStagingReaderBuilt = "udr/libkalvix_udr.so";

bool isCatalogueFolder(const fs::path& dir) {
  std::error_code ec;
  return fs::is_regular_file(dir / "README.md", ec);
}

// The first "<start or a folder above it>/<name>" that `accept` takes.
template <typename Accept>
std::optional<fs::path> findUpwards(const fs::path& start, const char* name, Accept accept) {
  std::error_code ec;
  for (fs::path dir = fs::absolute(start, ec); !ec && !dir.empty(); dir = dir.parent_path()) {
    if (accept(dir / name)) return dir / name;
    if (dir == dir.parent_path()) break;
  }
  return std::nullopt;
}

std::optional<fs::path> findCatalogueUpwards(const fs::path& start) {
  return findUpwards(start, "catalogue", isCatalogueFolder);
}
}  // namespace

fs::path programFolder() {
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : program.parent_path();
}

std::optional<fs::path> installedShareFolder() {
  const fs::path bin = programFolder();
  if (bin.empty()) return std::nullopt;
  const fs::path share = bin.parent_path() / "share" / "kalvix";
  std::error_code ec;
  if (fs::is_directory(share, ec)) return share;
  return std::nullopt;
}

std::optional<fs::path> shippedCatalogueSources() {
  // An installed program uses its own files only: a checkout around the
  // current folder is someone's work in progress, not what was installed.
  if (const auto share = installedShareFolder()) {
    if (isCatalogueFolder(*share / "catalogue")) return *share / "catalogue";
    return std::nullopt;
  }
  // The build tree: the copy beside the program, else the checkout it was
  // built in (found upwards from the program), else one above the current
  // folder.
  const fs::path dir = programFolder();
  if (!dir.empty())
    if (auto found = findCatalogueUpwards(dir)) return found;
  std::error_code ec;
  const fs::path current = fs::current_path(ec);
  return ec ? std::nullopt : findCatalogueUpwards(current);
}

std::optional<fs::path> shippedDocuments() {
  std::error_code ec;
  if (const auto share = installedShareFolder()) {
    if (fs::is_directory(*share / kDocumentsInstalled, ec)) return *share / kDocumentsInstalled;
    return std::nullopt;
  }
  // The build tree: the checkout it was built in, upwards from the program.
  const fs::path program = programFolder();
  if (program.empty()) return std::nullopt;
  return findUpwards(program, kDocumentsSource, [](const fs::path& dir) {
    std::error_code ignored;
    return fs::is_directory(dir, ignored);
  });
}

std::optional<fs::path> shippedStagingReader() {
  const fs::path program = programFolder();
  if (program.empty()) return std::nullopt;
  const auto isFile = [](const fs::path& file) {
    std::error_code ignored;
    return fs::is_regular_file(file, ignored);
  };
  if (installedShareFolder()) {
    const fs::path module = program.parent_path() / kStagingReaderInstalled;
    if (isFile(module)) return module;
    return std::nullopt;
  }
  return findUpwards(program, kStagingReaderBuilt, isFile);
}

}  // namespace kalvix
