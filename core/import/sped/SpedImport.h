#pragma once
// Importing SPED text files (EFD ICMS/IPI, EFD-Contribuições, ECD, ECF)
// into their register tables: one call runs a whole import on the calling
// thread (a worker), reporting only through the observer.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/common/ImportObserver.h"

namespace kalvix {

class DataModule;

enum class SpedLayout { Efd, Epc, Ecd, Ecf };

struct SpedImportOptions {
  // EFD only: before starting, wait (`esperarInterval` at a time, at most
  // six times) while `otherImportRunning` says the EFD-Contribuições import
  // beside it is still running.
  bool esperar = false;
  std::function<bool()> otherImportRunning;
  std::chrono::milliseconds esperarInterval{1000};
  // How often a bulk load tests whether a transaction is still open.
  std::chrono::milliseconds loadWaitInterval{5000};
};

struct SpedImportResult {
  bool success = false;     // the verdict was "Concluído com sucesso."
  bool cancelled = false;   // period check or the user's answer stopped it
  std::string verdict;      // the text shown in lblProcessamento at the end
  std::vector<std::string> missingRegisters;  // blocosFaltantes
  std::vector<std::string> layoutWarnings;    // LayoutsErro
  int duplicates = 0;       // CountDuplic after a clean import
};

SpedImportResult importSped(DataModule& module, SpedLayout layout,
                            const std::vector<std::filesystem::path>& files,
                            ImportObserver& observer, const SpedImportOptions& options = {});

}  // namespace kalvix
