#pragma once
// What the import window tests share: dialogs that answer as a test says
// and record what they were asked, in order, and small database helpers.

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QStringList>
#include <QUrl>
#include <filesystem>
#include <map>
#include <string>

#include "core/common/ImportOutcome.h"
#include "core/db/Session.h"
#include "gui/import/common/ImportDialogs.h"
#include "gui/import/common/ImportWindow.h"

namespace kalvix::gui::test {

inline std::filesystem::path spedSample(const std::string& name) {
  return std::filesystem::path(KALVIX_SOURCE_DIR) / "tests" / "data" / "sped" / name;
}

class FakeDialogs {
 public:
  QStringList files;        // what the file dialog answers (empty: cancelled)
  QString folder;           // what the folder dialog answers
  bool answerYes = true;    // to the stored-batch question
  bool confirmStop = true;  // to the stop confirmation
  // In order: "arquivos|<title>", "pasta|<title>", "pergunta|<caption>|<text>",
  // "interromper", "log|<caption>|<text>".
  QStringList seen;
  QString startDir;  // where the last file or folder dialog started
  bool several = false;

  ImportDialogs dialogs() {
    ImportDialogs d;
    d.chooseFiles = [this](QWidget*, const QString& title, const QString& start, bool many) {
      seen << "arquivos|" + title;
      startDir = start;
      several = many;
      return files;
    };
    d.chooseFolder = [this](QWidget*, const QString& title, const QString&, const QString& start) {
      seen << "pasta|" + title;
      startDir = start;
      return folder;
    };
    d.askYesNo = [this](QWidget*, const QString& text, const QString& caption) {
      if (text == QString::fromUtf8(kStopQuestion)) {
        seen << "interromper";
        return confirmStop;
      }
      seen << "pergunta|" + caption + "|" + text;
      return answerYes;
    };
    d.showLog = [this](QWidget*, const QString& caption, const QString& text) { seen << "log|" + caption + "|" + text; };
    return d;
  }
};

// Drags `urls` onto `window` and drops them there, as a file manager does.
inline void drop(QWidget* window, const QList<QUrl>& urls) {
  QMimeData mime;
  mime.setUrls(urls);
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &enter);
  QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &dropped);
}

inline long long rowsIn(Session& session, const std::string& table) {
  return std::stoll(session.scalar("select count(*) from " + table).value_or("0"));
}

// Rows each table the outcome names holds now.
inline std::map<std::string, long long> rowsOfTables(Session& session, const ImportOutcome& outcome) {
  std::map<std::string, long long> rows;
  for (const auto& table : outcome.tables) rows[table.table] = rowsIn(session, table.table);
  return rows;
}

inline std::map<std::string, long long> rowsLoaded(const ImportOutcome& outcome) {
  std::map<std::string, long long> rows;
  for (const auto& table : outcome.tables) rows[table.table] = table.rows;
  return rows;
}

}  // namespace kalvix::gui::test
