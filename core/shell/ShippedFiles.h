#pragma once
// What comes with the program besides its executables: the catalogue
// sources and the documents of "Layouts". An installed program finds them
// under ../share/kalvix beside its bin folder and nowhere else; a program
// run from its build tree finds the copies the build puts beside it, or
// the checkout it was built in.

#include <filesystem>
#include <optional>

namespace kalvix {

// The folder of the running program (/proc/self/exe).
std::filesystem::path programFolder();

// ../share/kalvix from the program's folder, when the program is installed
// (the folder exists); empty otherwise.
std::optional<std::filesystem::path> installedShareFolder();

// The catalogue sources (a folder "catalogue" holding README.md).
std::optional<std::filesystem::path> shippedCatalogueSources();

// The documents copied into a data folder's "Layouts" (region.pdf,
// Sintegra.pdf...), when the program carries any.
std::optional<std::filesystem::path> shippedDocuments();

// The engine-side staging reader, the UDR module a data folder's engine
// root receives (lib/kalvix/libkalvix_udr.so of the installation, or the
// one the build tree made).
std::optional<std::filesystem::path> shippedStagingReader();

}  // namespace kalvix
