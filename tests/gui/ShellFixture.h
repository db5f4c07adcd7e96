#pragma once
// A main window on a test data folder, with recorded message boxes and a
// desktop that records what it would open.

#include <gtest/gtest.h>

#include <QStringList>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/shell/Desktop.h"
#include "gui/common/UiMessages.h"
#include "gui/shell/MainWindow.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix::gui::test {

class RecordingDesktop : public Desktop {
 public:
  bool canOpenDocuments() const override { return true; }
  bool openDocument(const std::filesystem::path& document) override {
    opened.push_back(document.string());
    return true;
  }
  std::vector<std::string> opened;
};

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    messages.setPresenter([this](const QString& text, const QString& caption) { said << caption + "|" + text; });
  }

  // A window as the program opens it, on Brazilian regional settings (the
  // region message has a test of its own).
  std::unique_ptr<MainWindow> openWindow(QLocale locale = QLocale(QLocale::Portuguese, QLocale::Brazil)) {
    auto window = std::make_unique<MainWindow>(ShellContext{data.module(), messages, desktop, locale});
    window->show();
    return window;
  }

  kalvix::test::TestDataFolder data;
  UiMessages messages;
  QStringList said;  // "caption|text" of every message box
  RecordingDesktop desktop;
};

}  // namespace kalvix::gui::test
