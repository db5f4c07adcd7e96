#include <gtest/gtest.h>

#include <QApplication>

// One application for every test, on the offscreen platform whatever the
// machine has: the tests never open a window on a real display.
int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
