/*
 * Runs one import at a time on a worker and draws its progress. A deriving window calls
 * beginImport, asks its questions, then calls startImport or cancelImport. The worker posts events
 * through adapter_ to handle(), which updates the widgets on the UI thread, and jobDone() settles
 * the window once the worker has returned. Two states matter: busy_ spans the whole course,
 * questions included, while importing_ covers only the import's time on the worker. Closing and
 * drops depend on the first, stopping on the second.
 */
#include "gui/import/common/ImportWindow.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <type_traits>

#include "core/app/DataModule.h"
#include "gui/common/EnterKey.h"
#include "gui/common/Text.h"
#include "gui/common/UiMessages.h"
#include "gui/import/common/BusyAnimation.h"
#include "gui/import/common/StatusGridView.h"
#include "gui/log/LogView.h"

namespace kalvix::gui {
namespace {

constexpr int kButtonWidth = 110;

// Keeps only local files and folders. A dragged web link yields an empty list, which the drag and
// drop handlers treat as nothing to take.
QStringList localPaths(const QMimeData* mime) {
  QStringList paths;
  if (!mime || !mime->hasUrls()) return paths;
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  return paths;
}

}  // namespace

ImportWindow::ImportWindow(ShellContext context, ImportDialogs dialogs, const ImportWindowLook& look,
                           QWidget* parent)
    : QWidget(parent),
      context_(context),
      dialogs_(std::move(dialogs)),
      adapter_([this](const ImportEvent& event) { handle(event); }) {
  jobName_ = look.jobName.isEmpty() ? look.caption : look.jobName;
  // Must come before the lines below, which use the gif_ and grid_ it creates.
  buildWindow(look);
  gif_->load(context_.module.dirSYS());
  grid_->setLogOpener([this](const QString& caption, const QString& text) {
    if (dialogs_.showLog) dialogs_.showLog(this, caption, text);
  });
}

// A window closed with the program while its import runs stops it and
// waits for the worker (the stop also interrupts the statement it runs).
ImportWindow::~ImportWindow() {
  // Probes handed out by busyProbe() share this flag and may outlive the window, so it is lowered
  // here; otherwise they would report busy for good. The wait must end before the members go,
  // since the job uses adapter_ through this.
  busyFlag_->store(false);
  jobs_.requestStop();
  jobs_.wait();
}

void ImportWindow::buildWindow(const ImportWindowLook& look) {
  setObjectName(look.objectName);
  setWindowTitle(look.caption);
  // A fixed border with the system menu only; some kinds stay on top.
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint;
  if (look.staysOnTop) flags |= Qt::WindowStaysOnTopHint;
  setWindowFlags(flags);
  setFixedSize(look.size);
  setAcceptDrops(true);

  heading_ = new QLabel(look.heading, this);
  heading_->setObjectName("lblTitulo");
  QFont headingFont = heading_->font();
  headingFont.setBold(true);
  headingFont.setPointSizeF(headingFont.pointSizeF() * 1.25);
  heading_->setFont(headingFont);
  heading_->setWordWrap(true);
  gif_ = new BusyAnimation(this);

  auto* detalhes = new QLabel(QString::fromUtf8(kDetalhesCaption), this);
  grid_ = new StatusGridView(this);
  grid_->setColumnWidths(look.columnWidths);

  lblProcessamento_ = new QLabel(this);
  lblProcessamento_->setObjectName("lblProcessamento");
  QFont bold = lblProcessamento_->font();
  bold.setBold(true);
  lblProcessamento_->setFont(bold);
  rate_ = new QLabel(this);
  rate_->setObjectName("lblVelocidade");
  rate_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  rate_->hide();

  note_ = new QLabel(look.note, this);
  note_->setObjectName("lblObs");
  note_->setWordWrap(true);
  note_->setVisible(!look.note.isEmpty());

  btnImportar_ = new QPushButton(QString::fromUtf8(kImportarCaption), this);
  btnImportar_->setObjectName("btnimportar");
  btnStop_ = new QPushButton(QString::fromUtf8(kStopCaption), this);
  btnStop_->setObjectName("btnInterromper");
  // There is nothing to stop yet; startImport enables it.
  btnStop_->setEnabled(false);
  btnSair_ = new QPushButton(QString::fromUtf8(kSairCaption), this);
  btnSair_->setObjectName("dxButton2");
  for (QPushButton* button : {btnImportar_, btnStop_, btnSair_}) {
    button->setMinimumWidth(kButtonWidth);
    button->setAutoDefault(false);
  }
  connect(btnStop_, &QPushButton::clicked, this, [this] { askStop(); });
  // Goes through close(), so closeEvent refuses this button too while the window is busy.
  connect(btnSair_, &QPushButton::clicked, this, &QWidget::close);

  auto* top = new QHBoxLayout;
  top->addWidget(heading_, 1);
  top->addWidget(gif_);
  // This layout, infoArea_ and buttonArea_ stay empty here; the deriving window fills them through
  // the accessors of the same names.
  optionsArea_ = new QVBoxLayout;
  auto* state = new QHBoxLayout;
  state->addWidget(lblProcessamento_, 1);
  state->addWidget(rate_);
  infoArea_ = new QVBoxLayout;
  buttonArea_ = new QHBoxLayout;
  auto* bottom = new QHBoxLayout;
  bottom->addLayout(buttonArea_);
  bottom->addStretch(1);
  bottom->addWidget(btnImportar_);
  bottom->addWidget(btnStop_);
  bottom->addWidget(btnSair_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->addLayout(top);
  layout->addLayout(optionsArea_);
  layout->addWidget(detalhes);
  layout->addWidget(grid_, 1);
  layout->addLayout(state);
  layout->addLayout(infoArea_);
  layout->addWidget(note_);
  layout->addLayout(bottom);
}

std::function<bool()> ImportWindow::busyProbe() const {
  // Captures the shared flag and not this, which keeps the probe valid after the window is
  // destroyed.
  return [flag = busyFlag_] { return flag->load(); };
}

// busy_ serves the UI thread and busyFlag_ is its copy for other threads, so both change only here
// while the window lives. The signal comes last, when both hold the new value, and only on a real
// change: startImport after beginImport emits nothing more.
void ImportWindow::setBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  busyFlag_->store(busy);
  emit busyChanged(busy);
}

// Clears what the last import left. jobDone() later reads an empty outcome_ as "no result" and
// messageShown_ as "the user was already told", so stale values would hide an error or report the
// wrong end. "Interromper" stays disabled, as no worker runs during the questions.
void ImportWindow::beginImport() {
  grid_->rows().clear();
  outcome_.reset();
  messageShown_ = false;
  lblProcessamento_->setText(QString::fromUtf8(kStartedLabel));
  btnImportar_->setEnabled(false);
  setBusy(true);
}

// The counterpart of beginImport when startImport is not reached. With the default label the
// processing text is emptied; importEnded is not emitted.
void ImportWindow::cancelImport(const QString& label) {
  gif_->setRunning(false);
  lblProcessamento_->setText(label);
  btnImportar_->setEnabled(true);
  setBusy(false);
}

void ImportWindow::startImport(ImportJob job) {
  setBusy(true);
  importing_->store(true);
  btnStop_->setEnabled(true);
  progress_.start(ProgressRate::Clock::now());
  rate_->clear();
  rate_->show();
  // Shared by both lambdas: the worker fills it and the completion reads it after the worker is
  // done, so it needs no lock. It stays empty if the job throws.
  auto result = std::make_shared<std::optional<ImportOutcome>>();
  const bool started = jobs_.start(
      [this, job = std::move(job), result](std::stop_token stop) { *result = job(adapter_, std::move(stop)); },
      [this, result](const JobOutcome& done) {
        // The returned outcome takes the place of one a Finished event may have stored.
        if (*result) outcome_ = **result;
        jobDone(done);
      });
  if (!started) {
    importing_->store(false);
    cancelImport();
  }
}

// Uses the same runner as the import, so a task is turned away with a message while other work
// runs. It leaves importing_ alone, so Esc and askStop() do not act on a task.
void ImportWindow::runTask(JobRunner::Job job, JobRunner::Done done) {
  if (!jobs_.start(std::move(job), std::move(done)))
    context_.messages.show(QString::fromUtf8("Aguarde o fim do trabalho em andamento."), windowTitle());
}

// The worker has returned: whatever its events did not say is said here,
// and the window is idle again.
void ImportWindow::jobDone(const JobOutcome& job) {
  // Cleared before the message boxes below: they run a nested event loop, in which askStop() and
  // requestStop() must find no import. busy_ is still set then, so the window cannot be closed
  // under them.
  importing_->store(false);
  btnStop_->setEnabled(false);
  rate_->hide();
  gif_->setRunning(false);
  if (job.kind == JobOutcome::Kind::Failed) {
    // Something escaped the import itself.
    ImportOutcome failed;
    failed.status = OutcomeStatus::Failed;
    failed.verdict = kErrorLabel;
    failed.error = KalvixError(ErrorKind::Io, job.message);
    outcome_ = failed;
    lblProcessamento_->setText(QString::fromUtf8(kErrorLabel));
    context_.messages.show(qs(job.message), "Error");
  } else if (outcome_ && outcome_->status == OutcomeStatus::Failed && !messageShown_ && outcome_->error) {
    // Refused before it started (the database held by work that runs
    // alone): the import said so only in its outcome.
    lblProcessamento_->setText(outcome_->verdict.empty() ? QString::fromUtf8(kErrorLabel) : qs(outcome_->verdict));
    context_.messages.show(qs(describe(*outcome_->error)), "Error");
  }
  // Neither an event nor a return value gave a result. A stopped job counts as Stopped, anything
  // else as Failed, and the dereferences below always find a value.
  if (!outcome_) {
    ImportOutcome none;
    none.status = job.kind == JobOutcome::Kind::Stopped ? OutcomeStatus::Stopped : OutcomeStatus::Failed;
    outcome_ = none;
  }
  // The window is idle before the hook and the signal run, so busy() is false in both.
  btnImportar_->setEnabled(true);
  setBusy(false);
  onImportEnded(*outcome_);
  emit importEnded(*outcome_);
}

bool ImportWindow::askStop() {
  if (!importing()) return false;
  // Without a question box set, the stop goes ahead unasked. The import may end while the question
  // is open, which is why requestStop() tests importing() again.
  if (dialogs_.askYesNo && !dialogs_.askYesNo(this, QString::fromUtf8(kStopQuestion), windowTitle())) return false;
  requestStop();
  return true;
}

// Only asks: the worker ends in its own time, and the window stays busy until jobDone(). Disabling
// the button keeps a second click from asking again.
void ImportWindow::requestStop() {
  if (!importing()) return;
  jobs_.requestStop();
  btnStop_->setEnabled(false);
  lblProcessamento_->setText(QString::fromUtf8(kStoppingLabel));
}

QStringList ImportWindow::runningJobs() const {
  if (!busy_) return {};
  const QStringList names = jobNames(context_.module, jobs_, jobName_);
  // Busy with a dialog of its own, nothing on the worker yet.
  return names.isEmpty() ? QStringList{jobName_} : names;
}

void ImportWindow::stopRunningJobs() {
  requestStop();
  // requestStop() returns early when no import runs; this call reaches a job started by runTask().
  jobs_.requestStop();
}

void ImportWindow::handle(const ImportEvent& event) {
  if (!std::holds_alternative<ImportProgress>(event)) progress_.note(ProgressRate::Clock::now());
  // An event type without a branch here is dropped silently, with no compile error, so a new one
  // needs its branch added by hand.
  std::visit(
      [this](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, event::RowAdded> || std::is_same_v<E, event::RowChanged>) {
          grid_->rows().setRow(e.index, e.row);
        } else if constexpr (std::is_same_v<E, event::LabelChanged>) {
          if (e.label == ImportLabel::Processamento) {
            lblProcessamento_->setText(qs(e.text));
            lblProcessamento_->setVisible(e.visible);
          } else {
            onLabel(e.label, qs(e.text), e.visible);
          }
        } else if constexpr (std::is_same_v<E, event::ButtonChanged>) {
          if (e.button == ImportButton::Importar) {
            btnImportar_->setEnabled(e.enabled);
            // An empty caption leaves the button's text as it is.
            if (!e.caption.empty()) btnImportar_->setText(qs(e.caption));
          }
        } else if constexpr (std::is_same_v<E, event::PhaseChanged>) {
          gif_->setRunning(e.running);
        } else if constexpr (std::is_same_v<E, ImportProgress>) {
          rate_->setText(progress_.update(e, ProgressRate::Clock::now()));
        } else if constexpr (std::is_same_v<E, event::DuplicatesFound>) {
          onDuplicates(qs(e.caption));
        } else if constexpr (std::is_same_v<E, event::Message>) {
          // Shown from an event of its own: a message box runs a nested
          // event loop, which must not come in the middle of a delivery.
          messageShown_ = true;
          // messageShown_ is set now, not when the box opens: jobDone() may run before the posted
          // call and would show the error a second time. The texts are copied because the event is
          // gone by then.
          const QString text = qs(e.text);
          const QString caption = qs(e.caption);
          postToUi(this, [this, text, caption] { context_.messages.show(text, caption); });
        } else if constexpr (std::is_same_v<E, event::Finished>) {
          // Only stored. The window turns idle in jobDone(), when the worker has really returned.
          outcome_ = e.outcome;
        }
      },
      event);
}

// These defaults do nothing, so a deriving window overrides just the ones it needs.
void ImportWindow::onLabel(ImportLabel, const QString&, bool) {}
void ImportWindow::onDuplicates(const QString&) {}
void ImportWindow::onImportEnded(const ImportOutcome&) {}
void ImportWindow::dropped(const QStringList&) {}

void ImportWindow::closeEvent(QCloseEvent* event) {
  // A busy window refuses to close, without a word: its stop is the way out.
  if (busy_) {
    event->ignore();
    return;
  }
  gif_->setRunning(false);
  event->accept();
}

void ImportWindow::keyPressEvent(QKeyEvent* event) {
  // A focused button gets the key first; what it does not take goes on to the test for Esc.
  if (clickFocusedButton(event)) return;
  if (event->key() != Qt::Key_Escape) {
    QWidget::keyPressEvent(event);
    return;
  }
  // Accepted in every case, so Esc does not travel on to a parent. While the window is busy with a
  // question or a task, it does nothing.
  event->accept();
  if (importing())
    askStop();
  else if (!busy_)
    close();
}

void ImportWindow::dragEnterEvent(QDragEnterEvent* event) {
  // A drag that is not accepted here never arrives as a drop.
  if (!busy_ && !localPaths(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void ImportWindow::dropEvent(QDropEvent* event) {
  const QStringList paths = localPaths(event->mimeData());
  // Tested again because an import may have begun during the drag, and once more in the posted
  // call, since the window may turn busy before that runs.
  if (busy_ || paths.isEmpty()) return;
  event->acceptProposedAction();
  // The drop returns first; the import starts as from the button.
  postToUi(this, [this, paths] {
    if (!busy_) dropped(paths);
  });
}

// Centred on the window that opened it, the first time it is shown, with
// "Importar" focused (Enter starts an import).
void ImportWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Later shows keep the place the user moved the window to.
  if (centred_) return;
  centred_ = true;
  if (btnImportar_->isEnabled()) btnImportar_->setFocus();
  if (QWidget* owner = parentWidget()) {
    const QRect area = owner->window()->frameGeometry();
    // A 660 by 560 window over an owner centred at (500, 400) goes to (170, 120). Without an
    // owner, the placing is left to the platform.
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
}

}  // namespace kalvix::gui
