/*
 * Asks for one column's filter and keeps the answer for the caller to read once the dialog has
 * closed. The edit field's text is the value that counts; choosing from the list only copies its
 * text there. The list stays empty until the lookup button starts a job that runs the caller's
 * reader on a worker, and the result is put in the list back on the UI thread. Closing the dialog
 * asks a running lookup to stop.
 */
#include "gui/browse/FilterDialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <memory>

#include "gui/common/Text.h"
#include "gui/common/UiMessages.h"

namespace kalvix::gui {

namespace {

constexpr int kListRows = 20;  // rows of the values' drop-down

}  // namespace

FilterDialog::FilterDialog(const QString& field, const QString& table, DistinctValues distinct,
                           UiMessages& messages, QWidget* parent)
    : QDialog(parent), distinct_(std::move(distinct)), messages_(messages) {
  setObjectName("frmfiltroConsulta");
  setWindowTitle(QString::fromUtf8(kFilterCaption) + field.toUpper());
  setProperty("table", table);

  auto* kindBox = new QGroupBox(QString::fromUtf8("Tipo do Filtro:"), this);
  rbInicia_ = new QRadioButton(QString::fromUtf8("Igual á"), kindBox);
  rbInicia_->setObjectName("rbInicia");
  rbContem_ = new QRadioButton(QString::fromUtf8("Contém (dentro da palavra)"), kindBox);
  rbContem_->setObjectName("rbContem");
  // Checked before the toggled handlers are connected, because they use edit1_, which is not
  // created yet; kind_ already starts as EqualTo to match.
  rbInicia_->setChecked(true);
  auto* kindLayout = new QVBoxLayout(kindBox);
  kindLayout->addWidget(rbInicia_);
  kindLayout->addWidget(rbContem_);

  dbValue_ = new QComboBox(this);
  dbValue_->setObjectName("dbValue");
  dbValue_->setMaxVisibleItems(kListRows);
  dbValue_->setMinimumWidth(260);
  dbValue_->installEventFilter(this);
  btnUpdate_ = new QPushButton(QString::fromUtf8("..."), this);
  btnUpdate_->setObjectName("btnUpdate");
  // With auto-default on, Enter on this focused button would click it; off, the key reaches
  // keyPressEvent and filters.
  btnUpdate_->setAutoDefault(false);
  btnUpdate_->setFixedWidth(32);
  edit1_ = new QLineEdit(this);
  edit1_->setObjectName("Edit1");
  btnFiltrar_ = new QPushButton(QString::fromUtf8("Filtrar"), this);
  btnFiltrar_->setObjectName("btnFiltrar");
  btnFiltrar_->setAutoDefault(false);

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QString::fromUtf8("Valores Agrupados:"), this), 0, 0, 1, 2);
  grid->addWidget(dbValue_, 1, 0);
  grid->addWidget(btnUpdate_, 1, 1);
  grid->addWidget(new QLabel(QString::fromUtf8("Valor(s) do Filtro:"), this), 2, 0, 1, 2);
  grid->addWidget(edit1_, 3, 0, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnFiltrar_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(kindBox);
  layout->addLayout(grid);
  layout->addLayout(buttons);
  setMinimumWidth(340);

  // The kind always follows the option chosen; both hand the focus to the value.
  connect(rbInicia_, &QRadioButton::toggled, this, [this](bool on) {
    // One choice fires toggled on both buttons; the one switched off is ignored.
    if (!on) return;
    kind_ = FilterKind::EqualTo;
    edit1_->setFocus();
  });
  connect(rbContem_, &QRadioButton::toggled, this, [this](bool on) {
    if (!on) return;
    kind_ = FilterKind::Contains;
    edit1_->setFocus();
  });
  connect(btnUpdate_, &QPushButton::clicked, this, &FilterDialog::updateCombo);
  // activated comes from the user's choice only, so filling the list in code leaves a typed value
  // alone.
  connect(dbValue_, &QComboBox::activated, this, [this](int index) { edit1_->setText(dbValue_->itemText(index)); });
  connect(edit1_, &QLineEdit::returnPressed, this, &FilterDialog::filtrar);
  connect(btnFiltrar_, &QPushButton::clicked, this, &FilterDialog::filtrar);
  edit1_->setFocus();
}

// This only asks; the destructor of jobs_ then joins the worker, so it can wait until the reader
// returns.
FilterDialog::~FilterDialog() { jobs_.requestStop(); }

// routine: UpdateCombo
void FilterDialog::updateCombo() {
  // Loaded once; a press while the values are read changes nothing either.
  if (loaded_ || jobs_.busy() || !distinct_) return;
  // Shared by the job and its completion: the worker writes it, and the UI thread reads it only
  // after the job has returned, so it needs no lock.
  auto values = std::make_shared<std::vector<std::string>>();
  setCursor(Qt::BusyCursor);
  jobs_.start([distinct = distinct_, values](std::stop_token stop) { *values = distinct(stop); },
              [this, values](const JobOutcome& outcome) {
                unsetCursor();
                if (outcome.kind == JobOutcome::Kind::Failed) {
                  // The typed value still filters.
                  messages_.show(qs(outcome.message));
                  // loaded_ stays false, so another press reads again.
                  return;
                }
                if (outcome.kind != JobOutcome::Kind::Finished) return;
                QStringList items;
                items.reserve(static_cast<qsizetype>(values->size()));
                for (const auto& value : *values) items << qs(value);
                dbValue_->clear();
                dbValue_->addItems(items);
                // Adding items to an empty combo selects the first one. Without this reset, Enter
                // in the list would filter by that first value though the user chose nothing.
                dbValue_->setCurrentIndex(-1);
                loaded_ = true;
                dbValue_->setFocus();
              });
}

// routine: btnFiltrarClick
void FilterDialog::filtrar() {
  // Taken untrimmed: a single space counts as a value.
  if (!edit1_->text().isEmpty()) {
    filtro_ = edit1_->text();
    ok_ = true;
  } else {
    messages_.show(QString::fromUtf8(kTypeValueMessage));
    ok_ = false;
  }
  // Closes with or without a value, so the dialog's result does not tell the two apart; ok_ does.
  accept();
}

void FilterDialog::keyPressEvent(QKeyEvent* event) {
  // Enter filters wherever the focus is; Esc closes without a filter.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    filtrar();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool FilterDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == dbValue_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      if (dbValue_->currentIndex() >= 0) edit1_->setText(dbValue_->currentText());
      filtrar();
      // Ends the key press here, so neither the combo nor keyPressEvent handles it again.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void FilterDialog::done(int result) {
  // The values' statement, if still running, is stopped with the dialog.
  jobs_.requestStop();
  // accept() and reject() both end here, and the stop request does not wait, so closing is not
  // held up by the query.
  QDialog::done(result);
}

}  // namespace kalvix::gui
