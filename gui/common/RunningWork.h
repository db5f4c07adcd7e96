#pragma once
// What a window has running, for the main window: closing the program
// names every job that runs ("Importação EFD", "Exportação"), and stops
// them only when the user says so. A window that runs jobs of its own
// derives from RunningWork beside its Qt base; the main window finds it
// among the program's windows.

#include <QString>
#include <QStringList>

namespace kalvix {
class DataModule;
}

namespace kalvix::gui {

class JobRunner;

class RunningWork {
 public:
  // The jobs running now, as the user knows them; empty when idle.
  virtual QStringList runningJobs() const = 0;
  // Asks every running job to stop; returns at once (runningJobs() goes
  // empty when they have ended).
  virtual void stopRunningJobs() = 0;

 protected:
  ~RunningWork() = default;
};

// The names under which `runner`'s job holds the database (core's own:
// "Importação EFD", "Limpeza de dados"), or `fallback` when it holds none;
// empty when the runner is idle.
QStringList jobNames(const DataModule& module, const JobRunner& runner, const QString& fallback);

}  // namespace kalvix::gui
