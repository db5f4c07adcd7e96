/*
 * Lets the user pick an audit pack, type the case (CNPJ and months) and adjust the pack's
 * parameters, then runs the pack in a background job. Choosing a pack fills the parameter grid;
 * run checks the fields, hands the job its own copies of pack, catalogue and case, and returns at
 * once. Progress comes back through an observer that posts to the window, while the full result
 * travels in an object shared by job and dialog, read when the job ends. Controls are enabled or
 * locked by the job runner's busy signal, and closing is refused while a job runs.
 */
#include "gui/audit/AuditPackDialog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/app/DataModule.h"
#include "core/common/Error.h"
#include "core/shell/Desktop.h"
#include "gui/audit/AuditResultModel.h"
#include "gui/common/AutoHeightGrid.h"
#include "gui/common/ScreenFit.h"
#include "gui/common/Text.h"
#include "gui/common/UiMessages.h"

namespace kalvix::gui {

namespace {

constexpr const char* kBusyCloseMessage =
    "O pacote está em execução: clique em \"Parar\" e aguarde o fim antes de fechar a janela.";
constexpr const char* kCnpjHint =
    "CNPJ inválido: digite os 14 dígitos do CNPJ do contribuinte, com ou sem pontuação "
    "(por exemplo 11.222.333/0001-81).";
// %1 takes "inicial" or "final", so one text serves both month fields.
constexpr const char* kMonthHint = "Mês %1 inválido: digite o mês como MM/AAAA (por exemplo 01/2024).";
constexpr const char* kOrderHint =
    "O mês inicial é posterior ao mês final: digite o período em ordem, do mês inicial ao final.";

// Progress of the worker's run, posted to the dialog: the run never waits
// for the window.
class PostingObserver : public AuditObserver {
 public:
  // The observer is called during the job but owns none of these widgets; the window must outlive
  // the run, which its destructor sees to by waiting for the job.
  PostingObserver(QObject* context, QProgressBar* bar, QLabel* label, QLabel* outside, AuditResultModel* model)
      : context_(context), bar_(bar), label_(label), outside_(outside), model_(model) {}

  // The text is built here, before posting, so the posted code carries its own string and needs no
  // reference to `check`. Indexes count from 1: when check 3 of 10 starts the bar shows 2, the
  // number finished, and checkFinished moves it to 3.
  void checkStarted(std::size_t index, std::size_t count, const AuditPackCheck& check) override {
    const QString text = QString::fromUtf8("Consulta %1 de %2: %3").arg(index).arg(count).arg(qs(check.consulta));
    postToUi(context_, [bar = bar_, label = label_, index, count, text] {
      bar->setRange(0, static_cast<int>(count));
      bar->setValue(static_cast<int>(index - 1));
      label->setText(text);
      // The plain check text is kept on the label as a property, so that rowsFetched can rebuild
      // the line with each new row count instead of adding one count after another.
      label->setProperty("check", text);
    });
  }
  // The new count replaces the former one: "Consulta 3 de 10: X" becomes "Consulta 3 de 10: X —
  // 500 linha(s)", and later perhaps "— 1000 linha(s)".
  void rowsFetched(std::size_t, std::int64_t rows) override {
    postToUi(context_, [label = label_, rows] {
      label->setText(QString::fromUtf8("%1 — %2 linha(s)").arg(label->property("check").toString()).arg(rows));
    });
  }
  // Files or documents outside the case are said before the first check,
  // as the summary sheet says them.
  void scopeRead(const AuditScope& scope) override {
    // With nothing outside the case the label stays hidden, as run left it.
    if (!scope.hasOutside()) return;
    const QString text = QString::fromUtf8("Atenção: %1").arg(qs(scope.outsideSentence()));
    postToUi(context_, [outside = outside_, text] { outside->setText(text); outside->setVisible(true); });
  }
  void checkFinished(std::size_t index, std::size_t, const AuditCheckOutcome& outcome) override {
    // `outcome` is captured by value, because the caller's object may be gone by the time the
    // window handles the post.
    postToUi(context_, [bar = bar_, model = model_, index, outcome] {
      bar->setValue(static_cast<int>(index));
      model->append(index, outcome);
    });
  }

 private:
  QObject* context_;
  QProgressBar* bar_;
  QLabel* label_;
  QLabel* outside_;
  AuditResultModel* model_;
};

// Takes one or two month digits and exactly four year digits, with blanks allowed around them:
// "1/2024" and " 01/2024 " both give January 2024. "13/2024", "01/24" and years before 1900 give
// nothing.
std::optional<MonthOfYear> monthOf(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^\\s*(\\d{1,2})/(\\d{4})\\s*$"));
  const auto match = pattern.match(text);
  if (!match.hasMatch()) return std::nullopt;
  const MonthOfYear month{match.captured(2).toInt(), match.captured(1).toInt()};
  if (month.month < 1 || month.month > 12 || month.year < 1900) return std::nullopt;
  return month;
}

// Tests the shape only: 14 digits, with dots, slashes, hyphens and spaces ignored, so
// "11.222.333/0001-81" and "11222333000181" both pass. The check digits are not looked at here.
bool cnpjShape(const QString& text) {
  int digits = 0;
  for (const QChar c : text) {
    // QChar::isDigit also accepts digits of other scripts; the limit of 128 leaves only 0 to 9,
    // and a foreign digit then fails the punctuation test below.
    if (c.isDigit() && c.unicode() < 128)
      ++digits;
    else if (c != '.' && c != '/' && c != '-' && c != ' ')
      return false;
  }
  return digits == 14;
}

}  // namespace

// The order matters: readPacks writes into the controls, so buildControls comes first, and the
// last setRunning sets the buttons by whether a pack was found.
AuditPackDialog::AuditPackDialog(ShellContext context, Catalogue catalogue, const std::filesystem::path& packFolder,
                                 QWidget* parent)
    : GuardedDialog(parent), context_(std::move(context)), catalogue_(std::move(catalogue)) {
  setObjectName("frmPacotesAuditoria");
  setWindowTitle(QString::fromUtf8(kAuditDialogCaption));
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  buildControls();
  readPacks(packFolder);
  connect(&jobs_, &JobRunner::busyChanged, this, [this](bool running) { setRunning(running); });
  setRunning(false);
  resizeWithinScreen(*this, QSize(1040, 720));
}

// The job uses the module by reference and its observer points at this window's widgets, so the
// stop is asked for and the job's end awaited before any of them is destroyed.
AuditPackDialog::~AuditPackDialog() {
  jobs_.requestStop();
  jobs_.wait();
}

void AuditPackDialog::buildControls() {
  cmbPacote_ = new QComboBox(this);
  cmbPacote_->setObjectName("cmbPacote");
  // Connected before the list is filled, which is why readPacks blocks the signal while it adds
  // the names.
  connect(cmbPacote_, &QComboBox::currentIndexChanged, this, [this] { packChosen(); });
  memoDescricao_ = new QPlainTextEdit(this);
  memoDescricao_->setObjectName("memoDescricao");
  memoDescricao_->setReadOnly(true);
  memoDescricao_->setMaximumHeight(64);

  txtCnpj_ = new QLineEdit(this);
  txtCnpj_->setObjectName("txtCnpj");
  txtCnpj_->setPlaceholderText(QStringLiteral("00.000.000/0000-00"));
  txtInicio_ = new QLineEdit(this);
  txtInicio_->setObjectName("txtMesInicial");
  txtInicio_->setPlaceholderText(QStringLiteral("MM/AAAA"));
  txtFim_ = new QLineEdit(this);
  txtFim_->setObjectName("txtMesFinal");
  txtFim_->setPlaceholderText(QStringLiteral("MM/AAAA"));
  for (QLineEdit* edit : {txtInicio_, txtFim_}) edit->setMaximumWidth(120);
  txtCnpj_->setMaximumWidth(220);

  auto* caseBox = new QGroupBox(QStringLiteral("Caso"), this);
  auto* caseLayout = new QHBoxLayout(caseBox);
  caseLayout->addWidget(new QLabel(QStringLiteral("CNPJ:"), caseBox));
  caseLayout->addWidget(txtCnpj_);
  caseLayout->addSpacing(16);
  caseLayout->addWidget(new QLabel(QString::fromUtf8("Mês inicial:"), caseBox));
  caseLayout->addWidget(txtInicio_);
  caseLayout->addSpacing(16);
  caseLayout->addWidget(new QLabel(QString::fromUtf8("Mês final:"), caseBox));
  caseLayout->addWidget(txtFim_);
  caseLayout->addStretch();

  gridParametros_ = new QTableWidget(0, 2, this);
  gridParametros_->setObjectName("gridParametros");
  gridParametros_->setHorizontalHeaderLabels({QString::fromUtf8("Parâmetro"), QStringLiteral("Valor")});
  gridParametros_->verticalHeader()->hide();
  gridParametros_->horizontalHeader()->setStretchLastSection(true);
  gridParametros_->setColumnWidth(0, 260);
  gridParametros_->setSelectionMode(QAbstractItemView::SingleSelection);
  // Editing starts with a click or a key press. The name column stays out of it through the item
  // flags that packChosen sets.
  gridParametros_->setEditTriggers(QAbstractItemView::AllEditTriggers);
  lblDica_ = new QLabel(QString::fromUtf8("Os valores são os padrões do pacote; altere os que quiser para este caso. "
                                          "Um valor iniciado por $ vem do caso."),
                        this);
  lblDica_->setWordWrap(true);
  auto* paramBox = new QGroupBox(QString::fromUtf8("Parâmetros do pacote"), this);
  auto* paramLayout = new QVBoxLayout(paramBox);
  paramLayout->addWidget(gridParametros_);
  paramLayout->addWidget(lblDica_);

  progress_ = new QProgressBar(this);
  progress_->setObjectName("progresso");
  // A range of 0 to 0 would make Qt show the moving "busy" bar, so the idle bar gets 0 to 1 until
  // run sets the number of checks.
  progress_->setRange(0, 1);
  progress_->setValue(0);
  progress_->setFormat(QStringLiteral("%v de %m"));
  lblProgresso_ = new QLabel(this);
  lblProgresso_->setObjectName("lblProgresso");
  lblFora_ = new QLabel(this);
  lblFora_->setObjectName("lblFora");
  lblFora_->setWordWrap(true);
  lblFora_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lblFora_->setStyleSheet(QStringLiteral("color: rgb(190, 120, 0);"));
  lblFora_->hide();
  results_ = new AuditResultModel(this);
  gridResultado_ = new AutoHeightGrid(this);
  gridResultado_->setObjectName("gridResultado");
  gridResultado_->setModel(results_);
  gridResultado_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  gridResultado_->setSelectionBehavior(QAbstractItemView::SelectRows);
  gridResultado_->verticalHeader()->hide();
  gridResultado_->setColumnWidth(AuditResultModel::NumberColumn, 40);
  gridResultado_->setColumnWidth(AuditResultModel::GroupColumn, 110);
  gridResultado_->setColumnWidth(AuditResultModel::NameColumn, 340);
  gridResultado_->setColumnWidth(AuditResultModel::StatusColumn, 90);
  gridResultado_->setColumnWidth(AuditResultModel::FindingsColumn, 70);
  gridResultado_->setColumnWidth(AuditResultModel::ScopeColumn, 120);
  gridResultado_->horizontalHeader()->setStretchLastSection(true);
  lblResultado_ = new QLabel(this);
  lblResultado_->setObjectName("lblResultado");
  lblResultado_->setWordWrap(true);
  lblResultado_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  btnExecutar_ = new QPushButton(QStringLiteral("Executar pacote"), this);
  btnExecutar_->setObjectName("btnExecutarPacote");
  // In a dialog, Enter in a line edit presses an auto-default button. Turned off on all three, so
  // that finishing a CNPJ or a month with Enter neither starts a run nor closes the window.
  btnExecutar_->setAutoDefault(false);
  connect(btnExecutar_, &QPushButton::clicked, this, [this] { run(); });
  btnParar_ = new QPushButton(QStringLiteral("Parar"), this);
  btnParar_->setObjectName("btnParar");
  btnParar_->setAutoDefault(false);
  // The stop is only a request and the check under way may take a while to end, so the label
  // answers the click at once; finished writes the final text.
  connect(btnParar_, &QPushButton::clicked, this, [this] {
    lblProgresso_->setText(QString::fromUtf8("Parando o pacote…"));
    stop();
  });
  btnFechar_ = new QPushButton(QStringLiteral("Fechar"), this);
  btnFechar_->setObjectName("btnFechar");
  btnFechar_->setAutoDefault(false);
  connect(btnFechar_, &QPushButton::clicked, this, &AuditPackDialog::reject);

  auto* top = new QFormLayout;
  top->addRow(QStringLiteral("Pacote:"), cmbPacote_);
  top->addRow(QString::fromUtf8("Descrição:"), memoDescricao_);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(lblResultado_, 1);
  // The window's action, its stop, then the way out, as in every window.
  buttons->addWidget(btnExecutar_);
  buttons->addWidget(btnParar_);
  buttons->addWidget(btnFechar_);
  setTabOrder(btnExecutar_, btnParar_);
  setTabOrder(btnParar_, btnFechar_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(caseBox);
  layout->addWidget(paramBox, 1);
  layout->addWidget(progress_);
  layout->addWidget(lblProgresso_);
  layout->addWidget(lblFora_);
  layout->addWidget(gridResultado_, 2);
  layout->addLayout(buttons);
}

void AuditPackDialog::readPacks(const std::filesystem::path& folder) {
  // Each pack on its own: one that cannot be read is named, the others stay.
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  // With the error code, a folder that is absent or cannot be opened gives an empty list instead
  // of an exception, and the user gets the "no pack found" message below.
  for (const auto& item : std::filesystem::directory_iterator(folder, ec))
    if (item.is_regular_file() && item.path().extension() == ".pack") files.push_back(item.path());
  // Directory order is unspecified; sorting the paths gives the same list of packs on each start.
  std::sort(files.begin(), files.end());
  QStringList problems;
  for (const auto& file : files) {
    try {
      packs_.push_back(readAuditPack(file));
    } catch (const KalvixError& e) {
      problems << qs(describe(e));
    }
  }
  // Adding the first name to an empty combo box selects it and would run packChosen at once. The
  // signal is held back, and packChosen is called once at the end, which also covers an empty
  // list.
  const QSignalBlocker quiet(cmbPacote_);
  // Names go in the order of packs_, so a combo index is also an index into packs_; currentPack
  // depends on this.
  for (const auto& pack : packs_) cmbPacote_->addItem(qs(pack.name));
  if (packs_.empty())
    problems.prepend(QString::fromUtf8("Nenhum pacote de auditoria foi encontrado em %1.").arg(qs(folder.string())));
  if (!problems.isEmpty()) lblResultado_->setText(problems.join("\n"));
  packChosen();
}

// Null when the list is empty, since the combo index is then -1. The pointer goes into packs_ and
// holds only as long as that vector is not changed.
const AuditPack* AuditPackDialog::currentPack() const {
  const int index = cmbPacote_->currentIndex();
  return index >= 0 && index < static_cast<int>(packs_.size()) ? &packs_[static_cast<std::size_t>(index)] : nullptr;
}

// An exact name is required. Choosing the pack already shown changes no index, so packChosen does
// not run and the values typed in the grid stay.
bool AuditPackDialog::choosePack(const QString& name) {
  const int index = cmbPacote_->findText(name, Qt::MatchExactly);
  if (index < 0) return false;
  cmbPacote_->setCurrentIndex(index);
  return true;
}

void AuditPackDialog::packChosen() {
  // Emptying the grid deletes its items, so values typed for the previous pack do not carry over
  // to this one.
  gridParametros_->setRowCount(0);
  parameters_.clear();
  const AuditPack* pack = currentPack();
  memoDescricao_->setPlainText(pack ? qs(pack->description) : QString());
  btnExecutar_->setEnabled(pack && !jobs_.busy());
  if (!pack) return;
  parameters_ = packParameters(*pack, catalogue_);
  gridParametros_->setRowCount(static_cast<int>(parameters_.size()));
  // Row r shows parameters_[r]. run reads the values back by row and compares them in this same
  // order, so the grid must not be sorted or given other rows.
  for (int r = 0; r < gridParametros_->rowCount(); ++r) {
    const PackParameter& p = parameters_[static_cast<std::size_t>(r)];
    auto* name = new QTableWidgetItem(qs(p.name));
    // Enabled but not editable: only the value column can be changed. The value item keeps the
    // default flags.
    name->setFlags(Qt::ItemIsEnabled);
    auto* value = new QTableWidgetItem(qs(p.defaultValue));
    // When the default stands for something taken from the case, the tip also gives its meaning;
    // an empty meaning marks a plain value.
    const std::string meaning = caseValueMeaning(p.defaultValue);
    const QString tip = meaning.empty() ? QString::fromUtf8("Padrão do pacote: %1").arg(qs(p.defaultValue))
                                        : QString::fromUtf8("Padrão: %1 (%2)").arg(qs(p.defaultValue), qs(meaning));
    name->setToolTip(tip);
    value->setToolTip(tip);
    gridParametros_->setItem(r, 0, name);
    gridParametros_->setItem(r, 1, value);
  }
}

// Focus moves after the message, with the whole text selected, so that typing replaces the refused
// value.
void AuditPackDialog::refuse(const QString& text, QLineEdit* field) {
  context_.messages.show(text, QString::fromUtf8(kAuditDialogCaption));
  field->setFocus();
  field->selectAll();
}

// Checks the fields in the order they appear and stops at the first bad one, so the user gets one
// message and the cursor in the field it is about. An empty result means the message was already
// shown.
std::optional<AuditCase> AuditPackDialog::caseFromFields() {
  if (!cnpjShape(txtCnpj_->text())) {
    refuse(QString::fromUtf8(kCnpjHint), txtCnpj_);
    return std::nullopt;
  }
  const auto first = monthOf(txtInicio_->text());
  if (!first) {
    refuse(QString::fromUtf8(kMonthHint).arg(QString::fromUtf8("inicial")), txtInicio_);
    return std::nullopt;
  }
  const auto last = monthOf(txtFim_->text());
  if (!last) {
    refuse(QString::fromUtf8(kMonthHint).arg(QStringLiteral("final")), txtFim_);
    return std::nullopt;
  }
  // A single month is a valid period: 03/2024 to 03/2024 passes, while 05/2024 to 03/2024 is
  // refused.
  if (!(*first <= *last)) {
    refuse(QString::fromUtf8(kOrderHint), txtInicio_);
    return std::nullopt;
  }
  // The shape tests above do not cover what auditCaseFrom itself refuses; its own message is then
  // shown, with the cursor in the CNPJ field.
  try {
    return auditCaseFrom(utf8(txtCnpj_->text()), utf8(txtInicio_->text().trimmed()), utf8(txtFim_->text().trimmed()));
  } catch (const KalvixError& e) {
    refuse(qs(e.message()), txtCnpj_);
    return std::nullopt;
  }
}

// True means only that the job was started; its result is there once runFinished is emitted. False
// means nothing was started: a job is running, no pack is chosen, or a field was refused.
bool AuditPackDialog::run() {
  if (jobs_.busy()) return false;
  const AuditPack* pack = currentPack();
  if (!pack) return false;
  const auto auditCase = caseFromFields();
  if (!auditCase) return false;

  // The cell being edited counts as typed.
  if (QWidget* editor = gridParametros_->viewport()->focusWidget())
    emit gridParametros_->itemDelegate()->commitData(editor);
  std::vector<std::string> typed;
  // packChosen gave each row an item in column 1, so item(r, 1) is not null here.
  for (int r = 0; r < gridParametros_->rowCount(); ++r) typed.push_back(utf8(gridParametros_->item(r, 1)->text()));
  AuditRunOptions options;
  // `typed` has one value per parameter, in grid order, which is what pairs each value with its
  // default.
  options.overrides = changedValues(parameters_, typed);

  results_->clear();
  progress_->setRange(0, static_cast<int>(pack->checks.size()));
  progress_->setValue(0);
  lblResultado_->clear();
  lblFora_->clear();
  lblFora_->hide();
  lblProgresso_->setText(QString::fromUtf8("Iniciando o pacote…"));
  // A fresh object for each run: the job fills it and finished reads it. Job and dialog share
  // ownership, so it lives as long as either needs it.
  lastResult_ = std::make_shared<AuditPackResult>();
  auto result = lastResult_;
  auto observer = std::make_shared<PostingObserver>(this, progress_, lblProgresso_, lblFora_, results_);
  // Catalogue, pack and case are captured as copies, so the job does not depend on the dialog's
  // own members; the module alone is shared by reference.
  jobs_.start(
      [&module = context_.module, catalogue = catalogue_, pack = *pack, c = *auditCase, options, observer,
       result](std::stop_token stop) mutable {
        // The stop token exists only once the job runs, so it is put into the job's copy of the
        // options here; this is why the lambda is mutable.
        options.stop = stop;
        *result = runAuditPack(module, catalogue, pack, c, *observer, options);
      },
      [this](const JobOutcome& outcome) { finished(outcome); });
  return true;
}

// Handles the three ways a run can end and emits runFinished after each. The result is used in
// full only for a completed run.
void AuditPackDialog::finished(const JobOutcome& outcome) {
  const AuditPackResult& result = *lastResult_;
  if (outcome.kind == JobOutcome::Kind::Failed) {
    lblProgresso_->setText(QString::fromUtf8("O pacote não foi concluído."));
    lblResultado_->setText(qs(outcome.message));
    context_.messages.show(qs(outcome.message), QString::fromUtf8(kAuditDialogCaption));
  } else if (outcome.kind == JobOutcome::Kind::Stopped || result.stopped) {
    lblProgresso_->setText(QString::fromUtf8(kStoppedMessage));
    lblResultado_->setText(QString::fromUtf8("Nenhuma planilha foi gravada: a planilha do caso só existe para o "
                                             "pacote inteiro."));
  } else {
    // Each comparison adds 0 or 1, so two checks run, one skipped and one failed give "2
    // executada(s), 1 ignorada(s), 1 com falha".
    int run = 0, skipped = 0, failed = 0;
    for (const auto& check : result.checks) {
      run += check.status == AuditStatus::Run;
      skipped += check.status == AuditStatus::Skipped;
      failed += check.status == AuditStatus::Failed;
    }
    progress_->setValue(progress_->maximum());
    lblProgresso_->setText(QString::fromUtf8("Concluído: %1 executada(s), %2 ignorada(s), %3 com falha.")
                               .arg(run)
                               .arg(skipped)
                               .arg(failed));
    const QString path = qs(result.workbook.string());
    lblResultado_->setText(QString::fromUtf8("Planilha do caso: %1").arg(path));
    // The notice appears only where the desktop is able to open documents and this one did not
    // open; elsewhere the label already tells where the workbook is.
    if (!context_.desktop.openDocument(result.workbook) && context_.desktop.canOpenDocuments())
      context_.messages.show(QString::fromUtf8("A planilha do caso foi gravada em %1, mas nenhum programa a abriu. "
                                               "Abra o arquivo no programa de planilhas.")
                                 .arg(path),
                             QString::fromUtf8(kAuditDialogCaption));
  }
  emit runFinished();
}

// The fields are locked during a run because the job works on copies: a change made now would not
// reach it, and the window would show a case other than the one being run.
void AuditPackDialog::setRunning(bool running) {
  btnExecutar_->setEnabled(!running && currentPack());
  btnParar_->setEnabled(running);
  btnFechar_->setEnabled(!running);
  cmbPacote_->setEnabled(!running);
  for (QWidget* field : std::initializer_list<QWidget*>{txtCnpj_, txtInicio_, txtFim_, gridParametros_})
    field->setEnabled(!running);
  // The busy cursor, not the waiting one, since the window still answers and "Parar" can be
  // clicked.
  if (running)
    setCursor(Qt::BusyCursor);
  else
    unsetCursor();
}

QStringList AuditPackDialog::runningJobs() const {
  return jobNames(context_.module, jobs_, QString::fromUtf8(kAuditPackHolder));
}

// True means that a job is running and the user has been told to stop it first; the caller must
// then leave the window open.
bool AuditPackDialog::refuseWhileBusy() {
  if (!jobs_.busy()) return false;
  context_.messages.show(QString::fromUtf8(kBusyCloseMessage), QString::fromUtf8(kAuditDialogCaption));
  return true;
}

}  // namespace kalvix::gui
