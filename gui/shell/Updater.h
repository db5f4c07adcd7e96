#pragma once
// "Atualizar Sistema": a replacement the updater downloaded last time
// (Atualizacao.tmp) takes the place of Atualizacao.exe, which is then
// started as a program of its own; the program does not wait for it.

#include <QString>

#include "core/shell/DataFolder.h"

namespace kalvix::gui {

inline constexpr const char* kUpdaterProgram = "Atualizacao.exe";
inline constexpr const char* kUpdaterReplacement = "Atualizacao.tmp";

struct UpdaterStart {
  bool started = false;
  QString message;  // why it did not start, for the user
};

// routine: actUpdateExecute
UpdaterStart startUpdater(const DataFolder& folder);

}  // namespace kalvix::gui
