/*
 * Lets the user find a catalogue query and runs it on a worker thread. Picking a group refills the
 * query list, and both that path and the search list end in queryChosen, which positions
 * catalogue_ on the entry and shows its details. executar gives the worker a copy of the catalogue
 * and a shared QueryRunResult; the completion callback turns that result into the status line and
 * then emits runFinished. While jobs_ is busy, a second run and the audit packs are refused. The
 * destructor stops and joins the worker before the window's parts go.
 */
#include "gui/query/QueryWindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>

#include "core/app/DataModule.h"
#include "core/common/MessageSink.h"
#include "core/queries/CatalogueGroups.h"
#include "core/shell/Desktop.h"
#include "gui/audit/AuditPackDialog.h"
#include "gui/audit/PackFolder.h"
#include "gui/common/AutoHeightGrid.h"
#include "gui/common/ScreenFit.h"
#include "gui/common/Text.h"
#include "gui/common/UiMessages.h"
#include "gui/log/LogExportObserver.h"
#include "gui/log/LogWindows.h"
#include "gui/query/DialogSeam.h"
#include "gui/query/RunQuestions.h"
#include "gui/query/SearchListModel.h"

namespace kalvix::gui {

namespace {

inline constexpr const char* kBusyCloseMessage =
    "Uma consulta está em execução: clique em \"Parar\" e aguarde o fim antes de fechar a janela.";

// Builds the status line from how the run ended. An export of 12 rows to out.xlsx reads "12
// registro(s) exportado(s): out.xlsx". The file name is inserted last, so a "%1" inside it is not
// taken for a placeholder.
QString outcomeText(const QueryRunResult& run) {
  switch (run.outcome) {
    case RunOutcome::Exported:
      if (run.exported && !run.exported->workbookFile.empty())
        return QString::fromUtf8("%1 registro(s) exportado(s): %2")
            .arg(run.exported->RowCount)
            .arg(qs(run.exported->workbookFile.filename().string()));
      return QString::fromUtf8("Consulta exportada.");
    case RunOutcome::ModelReport:
    case RunOutcome::FunctionReport:
      // A report run that produced nothing falls back to the message of the run.
      if (run.report && run.report->produced) return QString::fromUtf8("Relatório gerado.");
      return qs(run.message);
    case RunOutcome::ValidationCancelled: return QString::fromUtf8("Consulta cancelada na validação.");
    case RunOutcome::Stopped: return QString::fromUtf8(kStoppedMessage);
    case RunOutcome::Failed: return QString::fromUtf8("A consulta não foi concluída: %1").arg(qs(run.message));
    default: return qs(run.message);
  }
}

}  // namespace

QueryWindow::QueryWindow(ShellContext context, QWidget* parent)
    : GuardedDialog(parent), context_(std::move(context)), packFolder_(auditPackFolder()) {
  setObjectName("frmConsultaDados");
  setWindowTitle(QString::fromUtf8(kQueryWindowCaption));
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  // Progress lines of the exports go to log windows of this window, so
  // that they can be read and closed while it is open.
  logs_ = new LogWindows(this);
  catalogue_.load(context_.module.folder(), context_.module.messages());
  buildControls();
  // Connected after buildControls because setRunning touches the buttons. The direct call below
  // sets the idle state, as no signal has come yet.
  connect(&jobs_, &JobRunner::busyChanged, this, [this](bool running) { setRunning(running); });
  setRunning(false);
  resizeWithinScreen(*this, QSize(980, 620));
}

QueryWindow::~QueryWindow() {
  // The stop is requested first, or the wait would last until the query ended by itself. The join
  // is needed because the worker writes to logs_ and opens its dialogs over this window.
  jobs_.requestStop();
  jobs_.wait();
}

void QueryWindow::buildControls() {
  txtPesq_ = new QLineEdit(this);
  txtPesq_->setObjectName("txtPesq");
  txtPesq_->setPlaceholderText(QString::fromUtf8("Digite parte do nome ou da descrição da consulta"));
  txtPesq_->setClearButtonEnabled(true);
  // textEdited comes only from the user's edits, so the setText below does not call this handler
  // again.
  connect(txtPesq_, &QLineEdit::textEdited, this, [this](const QString& typed) {
    // What is typed is shown in upper case, where the cursor was.
    const QString upper = typed.toUpper();
    if (upper != typed) {
      // setText moves the cursor to the end; without saving the position, a letter typed in the
      // middle of a word would throw the user out of it.
      const int cursor = txtPesq_->cursorPosition();
      txtPesq_->setText(upper);
      txtPesq_->setCursorPosition(cursor);
    }
    searchTyped(upper);
  });
  // The clear button empties the box without an edit.
  connect(txtPesq_, &QLineEdit::textChanged, this, [this](const QString& text) {
    // Deleting the last character by hand reaches searchTyped from both handlers; closing the list
    // twice changes nothing.
    if (text.isEmpty()) searchTyped(text);
  });

  cmbFiltroConsulta_ = new QComboBox(this);
  cmbFiltroConsulta_->setObjectName("cmbFiltroConsulta");
  // The items go in before the signal is connected: the first addItem changes the current index,
  // and groupChosen would then use cmbconsulta_ before it exists.
  for (const auto& item : groupListItems()) cmbFiltroConsulta_->addItem(qs(item));
  connect(cmbFiltroConsulta_, &QComboBox::currentIndexChanged, this, [this] { groupChosen(); });

  cmbconsulta_ = new QComboBox(this);
  cmbconsulta_->setObjectName("cmbconsulta");
  cmbconsulta_->setMaxVisibleItems(kQueryListRows);
  // The width follows the 40 characters set below and not the longest query name, so filling the
  // list does not widen the window.
  cmbconsulta_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cmbconsulta_->setMinimumContentsLength(40);
  // Index 0 is the placeholder, not a query; chooseQuery refuses it for that reason.
  cmbconsulta_->addItem(QString::fromUtf8(kSelectionPlaceholder));
  connect(cmbconsulta_, &QComboBox::currentIndexChanged, this, [this] { queryChosen(); });

  memoDescricao_ = new QPlainTextEdit(this);
  memoDescricao_->setObjectName("memoDescricao");
  memoDescricao_->setReadOnly(true);

  pnlYT_ = new QFrame(this);
  pnlYT_->setObjectName("pnlYT");
  pnlYT_->setFrameShape(QFrame::StyledPanel);
  pnlYT_->setCursor(Qt::PointingHandCursor);
  auto* ytLayout = new QVBoxLayout(pnlYT_);
  auto* ytText = new QLabel(QString::fromUtf8(kVideoPanelText), pnlYT_);
  ytText->setWordWrap(true);
  lblYTLink_ = new QLabel(pnlYT_);
  lblYTLink_->setTextFormat(Qt::RichText);
  // The label only reports the click; openVideo takes the address from the current catalogue
  // entry.
  connect(lblYTLink_, &QLabel::linkActivated, this, [this] { openVideo(); });
  ytLayout->addWidget(ytText);
  ytLayout->addWidget(lblYTLink_);
  pnlYT_->hide();

  rdbSistema_ = new QRadioButton(QString::fromUtf8(kAllowFiltersCaption), this);
  rdbSistema_->setObjectName("rdbSistema");
  rdbSistema_->hide();

  btnPacotes_ = new QPushButton(QString::fromUtf8(kAuditPacksCaption), this);
  btnPacotes_->setObjectName("btnPacotes");
  // Push buttons in a dialog are auto-default, so Enter in the search box would press one of them.
  // All three buttons of this window turn that off.
  btnPacotes_->setAutoDefault(false);
  connect(btnPacotes_, &QPushButton::clicked, this, &QueryWindow::openAuditPacks);
  btnParar_ = new QPushButton(QStringLiteral("Parar"), this);
  btnParar_->setObjectName("btnParar");
  btnParar_->setAutoDefault(false);
  // Only asks for the stop. The buttons keep their running state until jobs_ reports that it is
  // idle, and the completion callback then replaces this text.
  connect(btnParar_, &QPushButton::clicked, this, [this] {
    lblStatus_->setText(QString::fromUtf8("Parando a consulta…"));
    stop();
  });
  btnExecutar_ = new QPushButton(QString::fromUtf8(kRunCaption), this);
  btnExecutar_->setObjectName("btnExecutar");
  btnExecutar_->setAutoDefault(false);
  connect(btnExecutar_, &QPushButton::clicked, this, &QueryWindow::executar);
  lblStatus_ = new QLabel(this);
  lblStatus_->setObjectName("lblStatus");
  lblStatus_->setWordWrap(true);

  auto* choice = new QGridLayout;
  choice->addWidget(new QLabel(QString::fromUtf8("Pesquisar:"), this), 0, 0);
  choice->addWidget(txtPesq_, 0, 1);
  choice->addWidget(new QLabel(QString::fromUtf8("Grupo:"), this), 1, 0);
  choice->addWidget(cmbFiltroConsulta_, 1, 1);
  choice->addWidget(new QLabel(QString::fromUtf8("Consulta:"), this), 2, 0);
  choice->addWidget(cmbconsulta_, 2, 1);
  choice->setColumnStretch(1, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnPacotes_);
  buttons->addWidget(lblStatus_, 1);
  // The window's action, then its stop, as in every window of the program.
  buttons->addWidget(btnExecutar_);
  buttons->addWidget(btnParar_);
  // btnParar_ is created before btnExecutar_, and Tab follows the order of creation unless told
  // otherwise.
  setTabOrder(btnExecutar_, btnParar_);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(choice);
  layout->addWidget(new QLabel(QString::fromUtf8("Descrição:"), this));
  layout->addWidget(memoDescricao_, 1);
  layout->addWidget(pnlYT_);
  layout->addWidget(rdbSistema_);
  layout->addLayout(buttons);

  // The search list covers the controls under the search box while in use.
  searchModel_ = new SearchListModel(this);
  // The grid belongs to no layout; placeSearchGrid gives it its position and size each time the
  // list is filled or the window is resized while it shows.
  gdPesq_ = new AutoHeightGrid(this);
  gdPesq_->setObjectName("gdPesq");
  // The model is set before the column widths, since the header has no sections to size without
  // it.
  gdPesq_->setModel(searchModel_);
  gdPesq_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  gdPesq_->setSelectionBehavior(QAbstractItemView::SelectRows);
  gdPesq_->setSelectionMode(QAbstractItemView::SingleSelection);
  gdPesq_->verticalHeader()->hide();
  gdPesq_->setColumnWidth(SearchListModel::LayoutColumn, kSearchLayoutWidth);
  gdPesq_->setColumnWidth(SearchListModel::ConsultaColumn, kSearchConsultaWidth);
  gdPesq_->setColumnWidth(SearchListModel::DescricaoColumn, kSearchDescricaoWidth);
  gdPesq_->horizontalHeader()->setStretchLastSection(true);
  gdPesq_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  gdPesq_->setAutoFillBackground(true);
  connect(gdPesq_, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex& index) { chooseSearchRow(index.row()); });
  gdPesq_->hide();
}

bool QueryWindow::chooseGroup(const QString& displayName) {
  const int index = cmbFiltroConsulta_->findText(displayName, Qt::MatchExactly);
  if (index < 0) return false;
  cmbFiltroConsulta_->setCurrentIndex(index);
  // setCurrentIndex emits nothing when the group is already the current one, so the refill is
  // called directly. When the group does change, it runs twice and the second pass builds the same
  // list.
  groupChosen();
  return true;
}

// Finds the name in the list of the current group only, so chooseGroup comes first. The details
// are shown through the list's index signal, which stays silent if the query is already current.
bool QueryWindow::chooseQuery(const QString& name) {
  const int index = cmbconsulta_->findText(name, Qt::MatchExactly);
  if (index <= 0) return false;
  cmbconsulta_->setCurrentIndex(index);
  return true;
}

void QueryWindow::groupChosen() {
  const std::string code = result_filtroConsulta(utf8(cmbFiltroConsulta_->currentText()));
  // clear and the first addItem both change the index, and each change would run queryChosen on a
  // half-filled list. The signals stay blocked to the end of the method, hence the one direct call
  // below.
  const QSignalBlocker quiet(cmbconsulta_);
  cmbconsulta_->clear();
  for (const auto& name : catalogue_.AtualizaConsultaDir(code)) cmbconsulta_->addItem(qs(name));
  cmbconsulta_->setCurrentIndex(0);
  queryChosen();
}

// Clears the details first, so that the placeholder, or a name the catalogue does not find, leaves
// an empty description and no video panel.
void QueryWindow::queryChosen() {
  memoDescricao_->clear();
  pnlYT_->hide();
  rdbSistema_->hide();
  if (!isChosen(cmbconsulta_->currentIndex())) return;
  const std::string code = result_filtroConsulta(utf8(cmbFiltroConsulta_->currentText()));
  // A successful locate makes the entry the catalogue's current one, which is what openVideo reads
  // later.
  if (!catalogue_.locate(code, utf8(cmbconsulta_->currentText()))) return;
  const CatalogueEntry& entry = *catalogue_.current();
  memoDescricao_->setPlainText(qs(entry.Descricao));
  if (!entry.Youtube.empty()) {
    // The address is escaped because the label shows rich text: an "&" or "<" in it would
    // otherwise be read as markup.
    lblYTLink_->setText(QString("<a href=\"#\" style=\"color:%1;\">%2</a>")
                            .arg(palette().color(QPalette::Link).name(), qs(entry.Youtube).toHtmlEscaped()));
    pnlYT_->show();
  }
  rdbSistema_->setVisible(permitirFiltro(entry));
}

void QueryWindow::openVideo() {
  const CatalogueEntry* entry = catalogue_.current();
  if (!entry || entry->Youtube.empty()) return;
  // Only a web page is handed to the desktop: a catalogue built elsewhere
  // must not make the program open a local file or another program.
  const QUrl url(qs(entry->Youtube), QUrl::StrictMode);
  if (!url.isValid() || (url.scheme() != "https" && url.scheme() != "http") || url.host().isEmpty()) {
    context_.messages.show(QString::fromUtf8("O endereço do vídeo não é uma página da web: %1").arg(qs(entry->Youtube)));
    return;
  }
  if (!context_.desktop.openDocument(utf8(url.toString()).c_str()))
    context_.messages.show(QString::fromUtf8("Não foi possível abrir a página %1: nenhum navegador respondeu. "
                                             "Abra o endereço no navegador.")
                               .arg(url.toString()));
}

// Opens, narrows or closes the search list. The first key builds searchRecords_ from the whole
// catalogue and later keys filter those same records: typing "N" and then "NF" builds once and
// filters twice. Empty text closes the list and drops the records.
void QueryWindow::searchTyped(const QString& typed) {
  if (typed.isEmpty()) {
    gdPesq_->hide();
    searchOpen_ = false;
    searchRecords_.clear();
    searchModel_->setRecords({});
    return;
  }
  if (!searchOpen_) {
    searchRecords_ = buildSearchList(catalogue_);
    searchOpen_ = true;
  }
  searchModel_->setRecords(filterSearchList(searchRecords_, utf8(typed)));
  placeSearchGrid();
  gdPesq_->show();
  gdPesq_->raise();
}

// Puts the list just under the search box, at least 119 + 215 + 200 = 534 wide if the window
// allows, and 8 pixels clear of the right and bottom edges. With the box at x = 80, 890 wide, in a
// window of 980, the width is min(890, 892) = 890. With the list starting near y = 40 in a window
// 300 high, the height is about 250 instead of 330.
void QueryWindow::placeSearchGrid() {
  const QPoint below = txtPesq_->mapTo(this, QPoint(0, txtPesq_->height()));
  const int width = std::max(txtPesq_->width(), kSearchLayoutWidth + kSearchConsultaWidth + 200);
  gdPesq_->setGeometry(below.x(), below.y() + 1, std::min(width, this->width() - below.x() - 8),
                       std::min(kSearchGridHeight, height() - below.y() - 8));
  // The description takes what the other two columns leave: the list
  // never scrolls sideways.
  const int rest = gdPesq_->viewport()->width() - gdPesq_->columnWidth(SearchListModel::LayoutColumn) -
                   gdPesq_->columnWidth(SearchListModel::ConsultaColumn);
  // A viewport of 890 leaves 890 - 119 - 215 = 556 for the description. In a narrow window it
  // keeps 215 and its end is cut off.
  gdPesq_->setColumnWidth(SearchListModel::DescricaoColumn, std::max(rest, kSearchConsultaWidth));
}

void QueryWindow::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // A hidden list needs no placing here, as searchTyped places it before showing it.
  if (gdPesq_ && gdPesq_->isVisible()) placeSearchGrid();
}

void QueryWindow::chooseSearchRow(int row) {
  if (row < 0 || row >= searchModel_->rowCount()) return;
  const SearchRecord record = searchModel_->record(row);
  gdPesq_->hide();
  const SearchChoice choice = chooseSearchRecord(catalogue_, record);
  {
    // With signals on, setting the group would run groupChosen, which refills the query list and
    // goes back to index 0, losing the chosen query. The blockers end with this scope.
    const QSignalBlocker quietGroups(cmbFiltroConsulta_);
    const QSignalBlocker quietQueries(cmbconsulta_);
    // This index comes from the search choice, so its order of groups must match the items of
    // groupListItems that fill the list.
    cmbFiltroConsulta_->setCurrentIndex(choice.groupIndex);
    cmbconsulta_->clear();
    for (const auto& name : choice.queryList) cmbconsulta_->addItem(qs(name));
    cmbconsulta_->setCurrentIndex(choice.queryIndex);
  }
  // Reads the texts of both lists just set and locates the entry from them, as if the user had
  // picked it there.
  queryChosen();
  // The next key in the search box builds the list afresh.
  searchOpen_ = false;
  searchRecords_.clear();
}

// Checks the choice, then starts the run and returns at once; the result is ready only when
// runFinished is emitted. A call during a run does nothing.
void QueryWindow::executar() {
  if (jobs_.busy()) return;
  const std::string groupCode = result_filtroConsulta(utf8(cmbFiltroConsulta_->currentText()));
  if (!isChosen(cmbconsulta_->currentIndex())) {
    context_.module.messages().showMessage(kSelectQueryMessage);
    return;
  }
  const std::string nome = utf8(cmbconsulta_->currentText());
  // Each run gets a new result, shared by the window, the worker and the completion callback. The
  // worker writes it, so lastRun() should not be read before runFinished.
  lastRun_ = std::make_shared<QueryRunResult>();
  auto result = lastRun_;
  // The worker runs on its own copy: the window goes on choosing entries
  // in its catalogue while the query runs.
  Catalogue catalogue = catalogue_;
  DataModule& module = context_.module;
  LogWindows* logs = logs_;
  Desktop* desktop = &context_.desktop;
  // The worker asks its questions over this window, which joins the worker
  // before it goes.
  const RunQuestions questions{this, ValidationExport{module.folder(), logs, desktop, &context_.messages},
                               &context_.messages};
  lblStatus_->setText(QString::fromUtf8("Executando a consulta…"));
  // The first lambda runs on the worker and touches no widget of its own accord; the second
  // updates the status label and so belongs on the UI thread.
  jobs_.start(
      [&module, catalogue = std::move(catalogue), groupCode, nome, logs, desktop, questions,
       result](std::stop_token stop) mutable {
        LogExportObserver observer(*logs);
        QueryRunHooks hooks;
        hooks.exportOptions.desktop = desktop;
        hooks.exportObserver = &observer;
        // Must come before install, which copies this token into the question hooks; with an empty
        // token a waiting dialog would not notice "Parar".
        hooks.stop = stop;
        questions.install(hooks);
        *result = ExecutaConsulta(module, catalogue, groupCode, nome, hooks);
      },
      [this, result](const JobOutcome& outcome) {
        // Here the job itself failed and *result may be unfilled, so the text comes from the
        // outcome. A failure that ExecutaConsulta reports in its result goes through outcomeText
        // below.
        if (outcome.kind == JobOutcome::Kind::Failed) {
          context_.messages.show(qs(outcome.message));
          lblStatus_->setText(QString::fromUtf8("A consulta não foi concluída: %1").arg(qs(outcome.message)));
        } else {
          lblStatus_->setText(outcomeText(*result));
        }
        // Emitted last, so listeners find the status text and lastRun() already final.
        emit runFinished();
      });
}

// Keeps "Executar" and "Parar" opposite, so that just one of them can be pressed at a time.
void QueryWindow::setRunning(bool running) {
  btnExecutar_->setEnabled(!running);
  btnPacotes_->setEnabled(!running);
  btnParar_->setEnabled(running);
  if (running)
    setCursor(Qt::BusyCursor);
  else
    unsetCursor();
}

void QueryWindow::openAuditPacks() {
  // The button is disabled during a run, but this method is public and can be called without it.
  if (jobs_.busy()) return;
  AuditPackDialog dialog(context_, catalogue_, packFolder_, this);
  runDialog(dialog);
}

QStringList QueryWindow::runningJobs() const {
  return jobNames(context_.module, jobs_, QString::fromUtf8(kQueryRunHolder));
}

// True means the window must stay open. The run goes on: the user is told to press "Parar" and
// wait.
bool QueryWindow::refuseWhileBusy() {
  if (!jobs_.busy()) return false;
  context_.messages.show(QString::fromUtf8(kBusyCloseMessage), QString::fromUtf8(kQueryWindowCaption));
  return true;
}

}  // namespace kalvix::gui
