/*
 * Shows database tables as tabs, one BrowserPage per table, and filters, sums, orders and exports
 * them. Choosing a layout fills blocks_ and the block list; choosing a block opens its tab or
 * brings the open one forward. A right click on a title records the column in coodGrid_, and the
 * popup's actions then work on that record and the current page. filters_ and sums_ belong to the
 * window and serve all its tabs. Exports run on jobs_ and database sums on sumJobs_: each job
 * works on copies of the window's state and leaves its result in a shared object, which the
 * completion callback reads.
 */
#include "gui/browse/BrowserWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <memory>

#include "core/app/DataModule.h"
#include "core/browse/BrowseExport.h"
#include "core/browse/BrowseTab.h"
#include "core/browse/FilteredSql.h"
#include "core/browse/TableColumns.h"
#include "core/common/Error.h"
#include "core/export/ExportObserver.h"
#include "core/queries/CatalogueGroups.h"
#include "core/shell/Desktop.h"
#include "gui/browse/BrowseTableModel.h"
#include "gui/browse/BrowserPage.h"
#include "gui/browse/FilterDialog.h"
#include "gui/common/Text.h"
#include "gui/common/UiMessages.h"
#include "gui/log/LogExportObserver.h"
#include "gui/log/LogWindows.h"

namespace kalvix::gui {

namespace {

constexpr int kLoadingFontSize = 10;
constexpr int kCountFontSize = 8;
// Widths of the sum grid's columns: table, column, value.
constexpr int kSumWidths[] = {167, 176, 242};
constexpr int kSumPanelHeight = 150;

// Busy cursor for the length of a scope.
struct BusyCursor {
  // Qt stacks override cursors, so nested scopes are fine as long as each one restores once; the
  // destructor sees to that on early returns and exceptions as well.
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

// Qt::Window makes this a window of its own even though it has a parent, which still owns it.
BrowserWindow::BrowserWindow(ShellContext context, QWidget* parent)
    : QWidget(parent, Qt::Window), context_(context), logs_(new LogWindows(this)) {
  setObjectName("frmConsultaGeral");
  buildWindow();
  connect(&jobs_, &JobRunner::busyChanged, this, &BrowserWindow::jobStarted);
}

// Both runners are asked to stop before either member is destroyed, so the two jobs can wind down
// at the same time.
BrowserWindow::~BrowserWindow() {
  jobs_.requestStop();
  sumJobs_.requestStop();
}

void BrowserWindow::buildWindow() {
  cmbLayout_ = new QComboBox(this);
  cmbLayout_->setObjectName("cmbLayout");
  // The placeholder takes entry 0, so layout i of browseLayouts() sits at entry i + 1;
  // atualizaLayout counts on this.
  cmbLayout_->addItem(QString::fromUtf8(kSelectionPlaceholder));
  for (const auto& layout : browseLayouts()) cmbLayout_->addItem(qs(layout.item));
  cmbLayout_->setMinimumWidth(230);
  cmbBloco_ = new QComboBox(this);
  cmbBloco_->setObjectName("cmbBloco");
  cmbBloco_->setMinimumWidth(230);
  cmbBloco_->setMaxVisibleItems(25);
  chkTodosReg_ = new QCheckBox(QString::fromUtf8(kShowAllCaption), this);
  chkTodosReg_->setObjectName("chkTodosReg");
  chkTodosReg_->setChecked(true);
  chkExportALL_ = new QCheckBox(QString::fromUtf8(kExportAllCaption), this);
  chkExportALL_->setObjectName("chkExportALL");
  btnExcel_ = new QPushButton(QString::fromUtf8("Exportar Excel"), this);
  btnExcel_->setObjectName("btnExcel");
  btnFechar_ = new QPushButton(QString::fromUtf8("Fechar Consulta"), this);
  btnFechar_->setObjectName("btnFechar");
  btnStop_ = new QPushButton(QString::fromUtf8("Interromper"), this);
  btnStop_->setObjectName("btnStop");
  btnStop_->setToolTip(QString::fromUtf8("Interrompe a exportação em andamento"));
  btnStop_->hide();
  lblTotReg_ = new QLabel(this);
  lblTotReg_->setObjectName("lblTotReg");
  lblTotReg_->setMinimumWidth(180);

  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(QString::fromUtf8("Layout:"), this));
  top->addWidget(cmbLayout_);
  top->addSpacing(8);
  top->addWidget(new QLabel(QString::fromUtf8("Bloco:"), this));
  top->addWidget(cmbBloco_);
  top->addSpacing(8);
  top->addWidget(chkTodosReg_);
  top->addWidget(chkExportALL_);
  // The export, its stop (shown while it runs), then closing the tab.
  top->addWidget(btnExcel_);
  top->addWidget(btnStop_);
  top->addWidget(btnFechar_);
  top->addSpacing(12);
  top->addWidget(lblTotReg_);
  top->addStretch();

  pages_ = new QTabWidget(this);
  pages_->setObjectName("PageControl");
  pages_->setDocumentMode(true);

  pnlSoma_ = new QWidget(this);
  pnlSoma_->setObjectName("pnlSoma");
  gridSoma_ = new QTableWidget(0, 3, pnlSoma_);
  gridSoma_->setObjectName("GridSoma");
  gridSoma_->setHorizontalHeaderLabels(
      {QString::fromUtf8("Tabela"), QString::fromUtf8("Coluna"), QString::fromUtf8("Valor")});
  for (int c = 0; c < 3; ++c) gridSoma_->setColumnWidth(c, kSumWidths[c]);
  gridSoma_->verticalHeader()->hide();
  gridSoma_->verticalHeader()->setDefaultSectionSize(gridSoma_->fontMetrics().height() + 6);
  gridSoma_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  gridSoma_->setSelectionBehavior(QAbstractItemView::SelectRows);
  gridSoma_->setSelectionMode(QAbstractItemView::SingleSelection);
  // 167 + 176 + 242 is 585, and 24 to spare makes 609 pixels: the grid grows no wider, and the
  // delete button stays beside it.
  gridSoma_->setMaximumWidth(kSumWidths[0] + kSumWidths[1] + kSumWidths[2] + 24);
  auto* deleteButton = new QPushButton(QString::fromUtf8("Deletar Campo"), pnlSoma_);
  deleteButton->setObjectName("btnDeletar");
  auto* sumButtons = new QVBoxLayout;
  sumButtons->addWidget(deleteButton);
  sumButtons->addStretch();
  auto* sumLayout = new QHBoxLayout(pnlSoma_);
  sumLayout->setContentsMargins(4, 4, 4, 4);
  sumLayout->addWidget(gridSoma_);
  sumLayout->addLayout(sumButtons);
  sumLayout->addStretch();

  splitter_ = new QSplitter(Qt::Vertical, this);
  splitter_->addWidget(pages_);
  splitter_->addWidget(pnlSoma_);
  splitter_->setStretchFactor(0, 4);
  splitter_->setStretchFactor(1, 1);
  // Dragging the handle can shrink the tabs or the sums but not fold them away.
  splitter_->setChildrenCollapsible(false);
  // Starts hidden; showSumGrid shows the panel with the first sum and hides it again with the
  // last.
  pnlSoma_->hide();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->addLayout(top);
  layout->addWidget(splitter_, 1);

  popGrid_ = new QMenu(this);
  popGrid_->setObjectName("popGrid");
  connect(popGrid_->addAction(QString::fromUtf8("Filtrar")), &QAction::triggered, this, &BrowserWindow::filterColumn);
  connect(popGrid_->addAction(QString::fromUtf8("Somar Campos")), &QAction::triggered, this, &BrowserWindow::sumColumn);
  connect(popGrid_->addAction(QString::fromUtf8("Limpar Filtro")), &QAction::triggered, this,
          &BrowserWindow::clearFilterColumn);
  connect(popGrid_->addAction(QString::fromUtf8("Limpar Soma")), &QAction::triggered, this,
          &BrowserWindow::clearSumColumn);
  connect(popGrid_->addAction(QString::fromUtf8("Ordenar")), &QAction::triggered, this, &BrowserWindow::orderColumn);

  // A click on the layout list puts the block list back on its
  // placeholder; the layout chosen fills it.
  connect(cmbLayout_, &QComboBox::activated, this, [this] {
    atualizaLayout(qs(TipoLayout(utf8(cmbLayout_->currentText()))));
    // The block list is back on its placeholder by now, so this call opens no tab.
    openBlockPage();
  });
  // `activated` fires for a choice by the user and not for setCurrentIndex. That lets
  // atualizaLayout and openBlock move the lists without setting off these handlers, and it is why
  // openBlock calls openBlockPage itself.
  connect(cmbBloco_, &QComboBox::activated, this, &BrowserWindow::openBlockPage);
  connect(pages_, &QTabWidget::currentChanged, this, &BrowserWindow::pageChanged);
  connect(btnExcel_, &QPushButton::clicked, this, &BrowserWindow::exportExcel);
  connect(btnFechar_, &QPushButton::clicked, this, &BrowserWindow::closePage);
  connect(btnStop_, &QPushButton::clicked, this, [this] { jobs_.requestStop(); });
  connect(deleteButton, &QPushButton::clicked, this, &BrowserWindow::deleteSumRow);
  // Escape goes through close(), so closeEvent stops the jobs here as well.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, &QWidget::close);
}

// The visible caption is the key: a menu text that changes must change in the callers too. Gives
// nullptr when no action has that text.
QAction* BrowserWindow::titleAction(const QString& caption) const {
  for (QAction* action : popGrid_->actions())
    if (action->text() == caption) return action;
  return nullptr;
}

bool BrowserWindow::showAll() const { return chkTodosReg_->isChecked(); }

// Null when no tab is open, which the callers have to check.
BrowserPage* BrowserWindow::currentPage() const { return qobject_cast<BrowserPage*>(pages_->currentWidget()); }

std::vector<BrowserPage*> BrowserWindow::pages() const {
  std::vector<BrowserPage*> all;
  // The cast does not fail, because openTablePage is the one place that adds tabs and it adds
  // BrowserPages; pageOf relies on that and does not check for null.
  for (int i = 0; i < pages_->count(); ++i) all.push_back(qobject_cast<BrowserPage*>(pages_->widget(i)));
  return all;
}

BrowserPage* BrowserWindow::pageOf(const std::string& table) const {
  for (BrowserPage* page : pages())
    if (page->table() == table) return page;
  return nullptr;
}

// routine: AtualizaLayout
void BrowserWindow::atualizaLayout(const QString& code) {
  // Moves the layout list to `code`, reads that layout's blocks and fills the block list with
  // them. A code that is in no layout leaves the layout list where it stood but is still recorded
  // in layoutConsulta_.
  const auto& layouts = browseLayouts();
  for (std::size_t i = 0; i < layouts.size(); ++i)
    if (qs(layouts[i].code) == code) cmbLayout_->setCurrentIndex(static_cast<int>(i) + 1);
  layoutConsulta_ = code;
  // Emptied before the read, so a failed read leaves no blocks rather than those of the previous
  // layout.
  blocks_.clear();
  if (!code.isEmpty()) {
    try {
      // On the browsing attachment: the window's thread never queues behind
      // a statement another job runs on the module's own.
      blocks_ = kalvix::blockList(context_.module.readSession().tableNames(), utf8(code));
    } catch (const KalvixError& e) {
      context_.messages.show(qs(describe(e)));
    }
  }
  // Rebuilt in step with blocks_, one placeholder ahead of it: openBlockPage turns entry 3 back
  // into blocks_[2].
  cmbBloco_->clear();
  cmbBloco_->addItem(QString::fromUtf8(kSelectionPlaceholder));
  for (const auto& block : blocks_) cmbBloco_->addItem(qs(block.name));
  cmbBloco_->setCurrentIndex(0);
}

void BrowserWindow::openBlock(const QString& block) {
  const int index = cmbBloco_->findText(block, Qt::MatchExactly);
  // Covers both a name that is not found (-1) and the placeholder (0).
  if (index <= 0) return;
  cmbBloco_->setCurrentIndex(index);
  openBlockPage();
}

// routine: OpenBlockPage
void BrowserWindow::openBlockPage() {
  // An empty code keeps the layout recorded earlier, which may be one that atualizaLayout was
  // given without its being in the list.
  if (const QString code = qs(TipoLayout(utf8(cmbLayout_->currentText()))); !code.isEmpty()) layoutConsulta_ = code;
  const int index = cmbBloco_->currentIndex();
  if (index <= 0 || index > static_cast<int>(blocks_.size())) return;
  const Block& block = blocks_[static_cast<std::size_t>(index - 1)];
  // One tab per table: pageOf finds pages, and sums_ keeps its rows, by table name, so a second
  // tab of the same table could not be told from the first.
  if (BrowserPage* open = pageOf(block.table)) {
    pages_->setCurrentWidget(open);
    return;
  }
  if (BrowserPage* page = openTablePage(block)) pages_->setCurrentWidget(page);
}

// routine: OpenTablePage
BrowserPage* BrowserWindow::openTablePage(const Block& block) {
  BusyCursor busy;
  BrowserPage* page = nullptr;
  try {
    page = new BrowserPage(context_.module.readSession(), block.table, pageCount_ + 1, pages_);
  } catch (const KalvixError& e) {
    context_.messages.show(qs(describe(e)));
    return nullptr;
  }
  // Counted only once the page exists, so a table that cannot be read uses up no number. Closing a
  // tab does not lower the count, so the object names built from it are not used twice in one
  // window.
  ++pageCount_;
  BrowseTableModel& model = page->model();
  connect(&model, &BrowseTableModel::statusChanged, this, [this, page] {
    if (page == currentPage()) showRowCount();
    // Without "Exibir todos registros" the sums cover the rows fetched:
    // computed again once a packet is in.
    BrowseTableModel& m = page->model();
    // The property holds the row count the last sums covered, so a notice without new rows costs
    // nothing. After a sum over 500 rows, a notice at 500 is passed over and one at 1000 sums
    // again. The new value is stored by calcSums.
    if (!showAll() && !m.loading() && page == currentPage() && !sums_.columnsOf(page->table()).empty() &&
        page->property("summedRows").toLongLong() != m.fetched())
      calcSums();
  });
  connect(&model, &BrowseTableModel::readFailed, this, [this](const QString& message) {
    context_.messages.show(message);
  });
  connect(page, &BrowserPage::titleMenuRequested, this, [this](int column, const QPoint& at) {
    // Recorded before the menu opens, since its actions take their column from coodGrid_ and not
    // from the click.
    recordColumn(column);
    popGrid_->popup(at);
  });
  pages_->addTab(page, qs(block.table));
  // Comes after the connections and addTab, so that the first loading notice and a failed read
  // both find their handlers in place.
  model.open(showAll());
  return page;
}

void BrowserWindow::pageChanged() { showRowCount(); }

// Has three states: a caption while the current tab loads, nothing without a tab, and otherwise
// the number of rows fetched so far. Called for tab changes and for statusChanged of the current
// page.
void BrowserWindow::showRowCount() {
  BrowserPage* page = currentPage();
  QFont font = lblTotReg_->font();
  QPalette palette = lblTotReg_->palette();
  if (page && page->model().loading()) {
    font.setPointSize(kLoadingFontSize);
    palette.setColor(QPalette::WindowText, QColor(Qt::darkBlue));
    lblTotReg_->setFont(font);
    lblTotReg_->setPalette(palette);
    lblTotReg_->setText(QString::fromUtf8(kLoadingCaption));
    return;
  }
  font.setPointSize(kCountFontSize);
  lblTotReg_->setFont(font);
  // An empty palette drops the dark blue of the loading state and lets the label inherit its
  // colours again.
  lblTotReg_->setPalette(QPalette());
  if (!page) {
    lblTotReg_->clear();
    return;
  }
  // "#,##": thousands grouped, nothing at all for zero.
  const qint64 rows = page->model().fetched();
  lblTotReg_->setText((rows > 0 ? context_.locale.toString(rows) : QString()) + QString::fromUtf8(kRowsSuffix));
}

// With no tab, or an index outside the table, the old record is wiped rather than kept, so a
// column chosen earlier is not taken for the new one.
void BrowserWindow::recordColumn(int index) {
  BrowserPage* page = currentPage();
  if (!page || index < 0 || index >= page->model().columnCount()) {
    coodGrid_ = {};
    return;
  }
  coodGrid_.index = index;
  coodGrid_.field = qs(page->model().columns()[static_cast<std::size_t>(index)].name);
  coodGrid_.title = page->model().title(index);
}

std::optional<FilterAnswer> BrowserWindow::askFilter(const QString& field, const QString& table) {
  // An asker set from outside replaces the dialog, so a filter can be set with nobody at the
  // screen.
  if (asker_) return asker_(field, table);
  Session& session = context_.module.session();
  const std::string tableName = utf8(table);
  BrowserPage* page = pageOf(tableName);
  if (!page) return std::nullopt;
  const ColumnInfo column = findColumn(page->model().columns(), utf8(field), tableName);
  // The values are read on an attachment of the job's own, so stopping
  // them interrupts nothing else.
  FilterDialog dialog(
      field, table,
      [&session, tableName, column](std::stop_token stop) {
        auto own = Session::open(session.client(), session.settings());
        return distinctValues(*own, tableName, column, stop);
      },
      context_.messages, this);
  dialog.exec();
  // What exec() returns is not used: ok() tells whether there is an answer, and without one the
  // caller changes nothing.
  if (!dialog.ok()) return std::nullopt;
  return FilterAnswer{dialog.value(), dialog.kind()};
}

// routine: popGrid Filtrar
void BrowserWindow::filterColumn() {
  BrowserPage* page = currentPage();
  if (!page || coodGrid_.index < 0) return;
  const auto answer = askFilter(coodGrid_.field, qs(page->table()));
  if (!answer) return;
  // Set only now, so the filter dialog was not shown under a wait cursor.
  BusyCursor busy;
  try {
    const bool stored = page->model().applyFilter(
        filters_, Filter{page->table(), utf8(coodGrid_.field), utf8(answer->value), answer->kind}, showAll());
    if (!stored) return;  // every slot taken: the tab stays as it was
  } catch (const KalvixError& e) {
    context_.messages.show(qs(describe(e)));
    return;
  }
  showRowCount();
  calcSums();
}

// routine: popGrid Limpar Filtro
void BrowserWindow::clearFilterColumn() {
  BrowserPage* page = currentPage();
  if (!page || coodGrid_.index < 0) return;
  const std::string field = utf8(coodGrid_.field);
  if (!page->model().filterOf(field)) return;  // only a marked title
  BusyCursor busy;
  page->model().clearFilter(filters_, field, showAll());
  showRowCount();
  calcSums();
}

// routine: popGrid Somar Campos
void BrowserWindow::sumColumn() {
  BrowserPage* page = currentPage();
  if (!page || coodGrid_.index < 0) return;
  const ColumnInfo& column = page->model().columns()[static_cast<std::size_t>(coodGrid_.index)];
  if (!canSum(column.kind)) {
    context_.messages.show(QString::fromUtf8(kCannotSumMessage));
    return;
  }
  sums_.add(page->table(), column);
  // The new row appears at once, while a sum over the database may take long; the value is filled
  // in when calcSums or its job is done.
  showSumGrid();
  calcSums();
}

// routine: popGrid Limpar Soma
void BrowserWindow::clearSumColumn() {
  BrowserPage* page = currentPage();
  if (!page || coodGrid_.index < 0) return;
  // The other sums do not depend on this column, so the grid is redrawn and nothing is computed
  // again.
  sums_.remove(page->table(), utf8(coodGrid_.field));
  showSumGrid();
}

// routine: popGrid Ordenar
void BrowserWindow::orderColumn() {
  BrowserPage* page = currentPage();
  if (!page || coodGrid_.index < 0) return;
  BusyCursor busy;
  // Only the order of the fetched rows changes, so neither the row count nor the sums need
  // refreshing.
  page->model().orderBy(coodGrid_.index);
}

void BrowserWindow::deleteSumRow() {
  const int row = gridSoma_->currentRow();
  // Grid row r is sums_.rows()[r], because showSumGrid fills the grid in that order; currentRow()
  // is -1 when nothing is chosen.
  if (row < 0 || row >= static_cast<int>(sums_.rows().size())) return;
  // A copy, because remove() takes the row out of sums_ while still using the two names passed to
  // it.
  const SumRow chosen = sums_.rows()[static_cast<std::size_t>(row)];
  sums_.remove(chosen.table, chosen.column);
  showSumGrid();
}

// Rebuilds the grid from sums_, so it has to be called after each change to them.
void BrowserWindow::showSumGrid() {
  const auto& rows = sums_.rows();
  gridSoma_->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const SumRow& row = rows[static_cast<std::size_t>(r)];
    const QString texts[] = {qs(row.table), qs(row.column), qs(row.value)};
    for (int c = 0; c < 3; ++c) {
      auto* item = new QTableWidgetItem(texts[c]);
      if (c == 2) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      // The grid takes ownership of the item and deletes the one it replaces, so refilling leaks
      // nothing.
      gridSoma_->setItem(r, c, item);
    }
  }
  // Read before setVisible changes it. isHidden() is true only for a panel that was itself hidden,
  // while isVisible() would also be false when the whole window is not on screen. Sizes are set
  // just on opening, so a height the user dragged survives later updates: a splitter 800 high
  // gives 650 to the tabs and 150 to the sums.
  const bool opening = !rows.empty() && pnlSoma_->isHidden();
  pnlSoma_->setVisible(!rows.empty());
  // The grid keeps most of the room; the sums take a strip below it.
  if (opening) splitter_->setSizes({std::max(100, splitter_->height() - kSumPanelHeight), kSumPanelHeight});
}

// routine: CalcSums
void BrowserWindow::calcSums() {
  // Sums the chosen columns of the current tab only; rows of other tables keep their last values.
  // The check box is read at the time of the call: ticked, the database adds up the whole filtered
  // table on a job, otherwise the rows already fetched are added up right here.
  BrowserPage* page = currentPage();
  if (!page) return;
  const std::string table = page->table();
  const std::vector<std::string> columns = sums_.columnsOf(table);
  // Nothing to add up for this table; the grid is redrawn and sumsUpdated is not emitted.
  if (columns.empty()) {
    showSumGrid();
    return;
  }
  if (showAll()) {
    startDatabaseSums(page);
    return;
  }
  // Over the rows fetched, which the user has scrolled through.
  try {
    const auto values = fetchedSums(page->model().tab(), columns);
    // The values come in the order of the columns asked for, so values[i] belongs to columns[i].
    for (std::size_t i = 0; i < columns.size(); ++i) sums_.setValue(table, columns[i], values[i]);
    // Tells the statusChanged handler how many rows these sums cover; without it each later notice
    // would sum again.
    page->setProperty("summedRows", page->model().fetched());
  } catch (const KalvixError& e) {
    context_.messages.show(qs(describe(e)));
  }
  showSumGrid();
  emit sumsUpdated();
}

void BrowserWindow::startDatabaseSums(BrowserPage* page) {
  // The flag records that something was asked for, not what. The later run goes through calcSums,
  // which reads the current tab, filters and columns afresh, so three requests during one run cost
  // one more run, not three.
  if (sumJobs_.busy()) {
    // The newest request runs once the one on the way has returned.
    sumsPending_ = true;
    return;
  }
  // Copied for the job, which may still be running when the tab is closed or its filters change.
  const std::string table = page->table();
  const std::vector<ColumnInfo> columns = page->model().columns();
  const std::vector<std::string> summed = sums_.columnsOf(table);
  // Written by the job and read by its completion callback; the shared pointer keeps it alive for
  // both.
  auto values = std::make_shared<std::vector<std::string>>();
  Session& session = context_.module.session();
  sumJobs_.start(
      [&session, table, columns, summed, filters = filters_, values](std::stop_token stop) {
        auto own = Session::open(session.client(), session.settings());
        *values = databaseSums(*own, table, columns, filters, summed, stop);
      },
      [this, table, summed, values](const JobOutcome& outcome) {
        // An outcome that is neither Finished nor Failed leaves the earlier values in place and
        // shows no message.
        if (outcome.kind == JobOutcome::Kind::Finished) {
          for (std::size_t i = 0; i < summed.size() && i < values->size(); ++i)
            sums_.setValue(table, summed[i], (*values)[i]);
        } else if (outcome.kind == JobOutcome::Kind::Failed) {
          context_.messages.show(qs(outcome.message));
        }
        showSumGrid();
        // The flag is lowered before calcSums, which may raise it again. The return leaves
        // sumsUpdated to the next run, so listeners are not told of values about to be replaced.
        if (sumsPending_) {
          sumsPending_ = false;
          calcSums();
          return;
        }
        emit sumsUpdated();
      });
}

// routine: btnFecharClick
void BrowserWindow::closePage() {
  BrowserPage* page = currentPage();
  if (!page) return;
  // Done while the page still exists, since its table name is the key to the sums.
  sums_.removeTable(page->table());
  // removeTab takes the page out of the tabs without freeing it, which is why it is deleted
  // afterwards.
  pages_->removeTab(pages_->indexOf(page));
  // The tab's reader stops and its threads end with it.
  delete page;
  showSumGrid();
  pageChanged();
}

// routine: btnExcelClick
void BrowserWindow::exportExcel() {
  // One export at a time. jobStarted disables the button too, but this check also holds for calls
  // that do not come from it.
  if (jobs_.busy()) return;
  DataModule& module = context_.module;
  if (!chkExportALL_->isChecked()) {
    BrowserPage* page = currentPage();
    if (!page) return;
    // Filled on the job's thread and read by the callback once the job is over.
    auto result = std::make_shared<ExportResult>();
    ExportOptions options;
    options.openExcel = true;
    options.showProcess = true;
    // A plain pointer inside the copied options, so the desktop has to outlive the export.
    options.desktop = &context_.desktop;
    jobs_.start(
        [&module, table = page->table(), filters = filters_, options, result, logs = logs_](std::stop_token stop) {
          LogExportObserver observer(*logs);
          *result = exportTab(module, table, filters, observer, options, stop);
        },
        [this, result](const JobOutcome& outcome) {
          // Two levels of failure: the job may not finish, or it finishes with a status other than
          // kExportOk, which is itself the text shown.
          if (outcome.kind != JobOutcome::Kind::Finished)
            context_.messages.show(qs(outcome.message));
          else if (result->status != kExportOk)
            context_.messages.show(qs(result->status));
          // Kept whatever the status, as long as the export named a file.
          if (!result->workbookFile.empty()) lastWorkbook_ = qs(result->workbookFile.string());
          emit exportFinished();
        });
    return;
  }
  // Without a layout or any blocks there is nothing to export, and the click has no effect.
  if (layoutConsulta_.isEmpty() || blocks_.empty()) return;
  // The code, blocks and filters are copied into the job, so choosing another layout meanwhile
  // does not change what is exported.
  auto result = std::make_shared<AllBlocksResult>();
  jobs_.start(
      [&module, code = utf8(layoutConsulta_), blocks = blocks_, filters = filters_, result](std::stop_token stop) {
        SilentExportObserver observer;
        *result = exportAllBlocks(module, code, blocks, filters, observer, stop);
      },
      [this, result](const JobOutcome& outcome) {
        if (outcome.kind != JobOutcome::Kind::Finished) {
          context_.messages.show(qs(outcome.message));
        } else if (result->workbook.empty()) {
          context_.messages.show(QString::fromUtf8(kNoBlockRowsMessage));
        } else {
          lastWorkbook_ = qs(result->workbook.string());
          context_.desktop.openDocument(result->workbook);
          context_.messages.show(QString::fromUtf8(kAllBlocksDoneMessage));
        }
        emit exportFinished();
      });
}

// Called when an export starts and again when it ends. It is connected to jobs_ alone, so a
// running sum neither shows the stop button nor blocks an export.
void BrowserWindow::jobStarted(bool running) {
  btnStop_->setVisible(running);
  btnExcel_->setEnabled(!running);
}

QStringList BrowserWindow::runningJobs() const {
  QStringList names = jobNames(context_.module, jobs_, QString::fromUtf8(kExportHolder));
  names += jobNames(context_.module, sumJobs_, QString::fromUtf8("Soma de campos (%1)").arg(windowTitle()));
  // All tabs being read share one entry: with three of them loading, the list gets a single line,
  // as the break ends the loop at the first.
  for (const BrowserPage* page : pages())
    if (page->model().loading()) {
      names << QString::fromUtf8("Leitura de registros (%1)").arg(windowTitle());
      break;
    }
  return names;
}

// Goes further than closeEvent: tabs still loading are stopped too, while those whose read is over
// are left alone. It only asks and does not wait.
void BrowserWindow::stopRunningJobs() {
  jobs_.requestStop();
  sumJobs_.requestStop();
  for (BrowserPage* page : pages())
    if (page->model().loading()) page->model().tab().stop();
}

// The close is not held up: the jobs are only asked to stop, and the tabs' readers end when their
// pages are destroyed.
void BrowserWindow::closeEvent(QCloseEvent* event) {
  jobs_.requestStop();
  sumJobs_.requestStop();
  event->accept();
}

}  // namespace kalvix::gui
