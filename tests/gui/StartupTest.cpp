/*
 * Checks what the user sees when the program starts and when it updates itself. The message boxes
 * are caught in `said` as "caption|text", so an empty caption shows up as a leading bar.
 */
#include <QAction>
#include <QTest>
#include <fstream>
#include <sstream>

#include "core/app/DataModule.h"
#include "gui/shell/Startup.h"
#include "gui/shell/Updater.h"
#include "tests/gui/ShellFixture.h"

namespace kalvix::gui::test {
namespace {

TEST_F(ShellTest, StartupFailureIsShownAndTheDebugParameter) {
  // Without the database file no module is returned, and one message explains why.
  std::filesystem::remove(data.folder().database());
  EXPECT_EQ(openDataModule(data.folder(), messages), nullptr);
  ASSERT_EQ(said.size(), 1);
  EXPECT_TRUE(said[0].startsWith(QString("|") + kDatabaseMissingMessage)) << said[0].toStdString();

  const struct {
    const char* parameter;
    bool shows;
  } cases[] = {{"Debug", true}, {"debug", false}, {"DEBUG", false}, {"", false}, {"--data-dir", false}};
  // The match is exact and case-sensitive: "Debug" shows the version, while "debug" and "DEBUG"
  // show nothing.
  for (const auto& c : cases) {
    said.clear();
    showVersionWhenDebug(c.parameter, messages);
    EXPECT_EQ(said, c.shows ? QStringList{"|2.31"} : QStringList{}) << c.parameter;
  }
}

TEST_F(ShellTest, UpdaterTakesTheDownloadedReplacementAndStartsIt) {
  auto window = openWindow();
  // No replacement has been downloaded yet, so this first trigger ends in one message.
  window->action("actUpdate")->trigger();
  ASSERT_EQ(said.size(), 1);
  EXPECT_TRUE(said[0].contains(QString::fromUtf8("não foi encontrado"))) << said[0].toStdString();

  const auto marker = data.folder().file("atualizacao-iniciada");
  // The replacement is a shell script that creates the marker file, which proves that it really
  // ran.
  const std::string script = "#!/bin/sh\ntouch '" + marker.string() + "'\n";
  data.writeFile("DB/Atualizacao.exe", "versão antiga");
  data.writeFile("DB/Atualizacao.tmp", script);
  said.clear();
  window->action("actUpdate")->trigger();
  EXPECT_TRUE(said.isEmpty()) << said.join("\n").toStdString();
  EXPECT_FALSE(std::filesystem::exists(data.folder().file(kUpdaterReplacement)));
  std::ifstream program(data.folder().file(kUpdaterProgram));
  std::stringstream text;
  text << program.rdbuf();
  EXPECT_EQ(text.str(), script) << "the replacement took the program's place";
  // The program runs as a separate process, so its marker is polled for up to ten seconds.
  QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(marker), 10000);
}

}  // namespace
}  // namespace kalvix::gui::test
