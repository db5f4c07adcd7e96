#pragma once
// The main window "Tela Principal": the ribbon of every command, the
// toolbar of the import commands used last, the queries run last (a double
// click runs one again on the worker), the theme choice, the links and the
// banner. Commands whose window belongs to a later version show a
// placeholder message until a window is registered with setWindowOpener.

#include <QHash>
#include <QMainWindow>
#include <functional>
#include <memory>

#include "gui/common/JobRunner.h"
#include "gui/common/RunningWork.h"
#include "gui/common/Theme.h"
#include "gui/common/WebAddresses.h"
#include "gui/shell/Commands.h"
#include "gui/shell/ShellContext.h"

class QAction;
class QRadioButton;
class QToolButton;

namespace kalvix::gui {

class Banner;
class LogWindows;
class RecentGrid;
class Ribbon;
class ShortcutBar;

inline constexpr const char* kMainWindowCaption = "Tela Principal";
inline constexpr const char* kCreateErrorMessage = "Erro create Form. Entre em contato com o Fabricante!";
inline constexpr const char* kRegionMessage =
    " Identificamos que o Formato de Data e Unidade monetário estão diferentes do Português Brasil.\r\n"
    " Para o Sistema funcionar corretamente ajustes as configurações do Windows conforme documento "
    "explicativo. ";
inline constexpr const char* kRegionDocument = "Layouts/region.pdf";
inline constexpr const char* kLeaveQuestion = "Ainda há trabalho em andamento:\n\n%1\n\n"
                                              "Deseja interromper e sair do programa? O que ainda não terminou "
                                              "será desfeito; nada fica gravado pela metade.";
inline constexpr const char* kLeavingStatus = "Interrompendo e saindo. Aguardando o fim de: %1";

// routine: TfrmPrincipal
class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(ShellContext context, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The window a command opens, once it exists (import windows, query
  // window, browsers, clearing window).
  void setWindowOpener(const QString& commandName, std::function<void()> open);

  QAction* action(const QString& name) const;
  Ribbon* ribbon() const { return ribbon_; }
  QToolButton* importButton() const { return importButton_; }
  ShortcutBar* shortcutBar() const { return toolbar_; }
  RecentGrid* recentGrid() const { return grid_; }
  Banner* banner() const { return banner_; }
  LogWindows* logWindows() const { return logs_; }
  JobRunner& jobs() { return jobs_; }
  DataModule& module() { return context_.module; }
  QRadioButton* classicOption() const { return rdbClassic_; }
  QRadioButton* darkOption() const { return rdbDark_; }
  QString idSG() const { return idSG_; }
  const WebAddresses& webAddresses() const { return web_; }

  // routine: sgUltimasDblClick
  void rerun(const QString& name);
  // Opens a page (a setting) or a document of the data folder; a failure is
  // a message, nothing else.
  void openPage(WebPage page);
  void openDataDocument(const char* relative);
  void showSuggestion();

  // Every job of the program running now, by name: this window's own (a
  // rerun), those of every window that runs jobs, and whoever else holds
  // the database.
  QStringList runningJobs() const;
  // The Yes/No question of closing with work running (tests answer it).
  using Question = std::function<bool(QWidget* parent, const QString& text, const QString& caption)>;
  void setQuestion(Question question) { question_ = std::move(question); }
  // Closing: the jobs were told to stop and the window waits for them.
  bool leaving() const { return stopping_; }

 signals:
  void rerunFinished();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildRibbon();
  void buildCentre();
  void formCreate();  // routine: FormCreate
  void formShow();    // routine: FormShow
  void checkRegion();
  void runCommand(const Command& command);
  void applyThemeChoice(Theme theme);  // routine: rdbDarkClick / rdbClassicClick
  QWidget* linksPanel();
  void stopEverything();
  void waitAndLeave();

  ShellContext context_;
  WebAddresses web_;
  JobRunner jobs_;
  Ribbon* ribbon_ = nullptr;
  QToolButton* importButton_ = nullptr;
  ShortcutBar* toolbar_ = nullptr;
  RecentGrid* grid_ = nullptr;
  Banner* banner_ = nullptr;
  LogWindows* logs_ = nullptr;
  QRadioButton* rdbClassic_ = nullptr;
  QRadioButton* rdbDark_ = nullptr;
  QHash<QString, QAction*> actions_;
  QHash<QString, std::function<void()>> openers_;
  QString idSG_;
  std::string visualSystem_;  // VisualSystem: "Dark" or anything else
  bool shown_ = false;
  Question question_;
  bool stopping_ = false;  // told every job to stop, waiting to close
  bool leave_ = false;     // every job has ended: the next close goes
};

}  // namespace kalvix::gui
