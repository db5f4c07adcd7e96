#pragma once
// A test data folder with the public EFD ICMS/IPI sample imported, and a
// wait that keeps the event loop turning (rows and job results arrive as
// posted events).

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>

#include "core/common/ImportEvents.h"
#include "core/import/sped/SpedImport.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix::gui::test {

inline const char* kEfdSample = KALVIX_SOURCE_DIR "/tests/data/sped/efd_icms_ipi_exemplo.txt";

inline void importEfdSample(kalvix::test::TestDataFolder& data) {
  DiscardingSink nowhere;
  ASSERT_TRUE(importSped(data.module(), SpedLayout::Efd, {kEfdSample}, nowhere).succeeded());
}

// True once `done` holds; false after `ms` milliseconds.
inline bool waitFor(const std::function<bool()>& done, int ms = 30000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

}  // namespace kalvix::gui::test
