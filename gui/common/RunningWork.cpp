/*
 * Names a runner's job by matching its worker thread against the threads recorded for the database
 * holders.
 */
#include "gui/common/RunningWork.h"

#include "core/app/DataModule.h"
#include "gui/common/JobRunner.h"
#include "gui/common/Text.h"

namespace kalvix::gui {

QStringList jobNames(const DataModule& module, const JobRunner& runner, const QString& fallback) {
  if (!runner.busy()) return {};
  QStringList names;
  const std::thread::id worker = runner.workerId();
  for (const DatabaseHolder& holder : module.holders())
    if (holder.thread() == worker) names << qs(holder.name());
  // A busy runner whose thread holds nothing still yields one name, because callers read an empty
  // list as idle.
  if (names.isEmpty()) names << fallback;
  return names;
}

}  // namespace kalvix::gui
