/*
 * Saves pictures of the query window and the dialogs around it, using real data from the open
 * database. The windows are shown without a modal loop, so the code can fill them and take each
 * picture in turn. A step that cannot be taken does not end the run: the later pictures are still
 * tried, and the result is false if a picture fails or the validation rows, the parameter query or
 * the pack is missing. A missing kChosenQuery only prints a warning.
 */
#include "gui/query/QueryScreenshots.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableWidget>
#include <QTextStream>
#include <QThread>
#include <functional>

#include "core/app/DataModule.h"
#include "core/common/Error.h"
#include "gui/audit/AuditPackDialog.h"
#include "gui/query/ParameterDialog.h"
#include "gui/query/QueryWindow.h"
#include "gui/query/ValidationDialog.h"
#include "gui/shell/MainWindow.h"
#include "gui/shell/ScreenshotSupport.h"
#include "gui/shell/Screenshots.h"

namespace kalvix::gui {

namespace {

constexpr const char* kChosenQuery = "Crédito de ICMS em material de uso e consumo";
constexpr const char* kParameterQuery = "Levantamento quantitativo de estoques por item (H010, C170, C425 e NF-e)";
constexpr const char* kPack = "Pacote EFD ICMS/IPI";

// The result points into the catalogue's entries, so the catalogue must outlive its use; null when
// no name matches exactly.
const CatalogueEntry* entryNamed(const Catalogue& catalogue, const char* name) {
  for (const auto& entry : catalogue.entries())
    if (entry.Consulta == name) return &entry;
  return nullptr;
}

// The first entry of the group whose validation finds rows here, with them.
std::optional<QueryResult> validationRows(DataModule& module, const Catalogue& catalogue) {
  for (const auto& entry : catalogue.entries()) {
    if (entry.Layout != "@EFD" || entry.sqlVal.empty()) continue;
    // A statement that fails with KalvixError is treated like one without rows, and the next entry
    // is tried.
    try {
      QueryResult rows = module.session().query(entry.sqlVal);
      if (!rows.rows.empty()) return rows;
    } catch (const KalvixError&) {
    }
  }
  return std::nullopt;
}

}  // namespace

bool saveQueryPictures(MainWindow& window, UiMessages& messages, const QString& dir, const QString& suffix) {
  const ShellContext context{window.module(), messages, screenshotDesktop()};
  QueryWindow query(context, &window);
  query.show();
  bool saved = true;
  if (!query.chooseGroup(QString::fromUtf8("SPED Fiscal")) || !query.chooseQuery(QString::fromUtf8(kChosenQuery)))
    QTextStream(stderr) << "aviso: a consulta \"" << kChosenQuery << "\" não está no catálogo\n";
  // The save stands left of the && so that it runs even when an earlier picture failed.
  saved = saveWidgetPicture(query, dir, "consulta-" + suffix) && saved;

  query.searchBox()->setText(QStringLiteral("CREDITO"));
  // setText does not emit textEdited, so the signal is sent by hand to make the search react as it
  // does to typing.
  emit query.searchBox()->textEdited(query.searchBox()->text());
  saved = saveWidgetPicture(query, dir, "consulta-pesquisa-" + suffix) && saved;
  query.searchBox()->clear();

  ValidationExport nowhere{window.module().folder(), nullptr, &screenshotDesktop(), &messages};
  if (auto rows = validationRows(window.module(), query.catalogue())) {
    ValidationDialog validation(*rows, nowhere, &query);
    validation.show();
    saved = saveWidgetPicture(validation, dir, "validacao-" + suffix) && saved;
  } else {
    QTextStream(stderr) << "aviso: nenhuma validação encontrou linhas nesta base\n";
    saved = false;
  }

  if (const CatalogueEntry* entry = entryNamed(query.catalogue(), kParameterQuery)) {
    ParametroConsulta scanned;
    scanned.sql_consulta = entry->sql1;
    // Scans the markers into rows; ParameterDialog builds its grid from them and does not scan by
    // itself.
    scanned.show();
    ParameterDialog parameters(scanned, messages, &query);
    parameters.show();
    // Showing the dialog opened an editor on the first value, so the sample text goes into that
    // editor and not into the cell.
    if (auto* editor = parameters.grid()->viewport()->findChild<QLineEdit*>()) editor->setText("31/12/2007");
    saved = saveWidgetPicture(parameters, dir, "parametros-" + suffix) && saved;
  } else {
    saved = false;
  }

  // The pack of the imported sample's case, run to the end.
  AuditPackDialog pack(context, query.catalogue(), query.packFolder(), &query);
  pack.show();
  if (pack.choosePack(QString::fromUtf8(kPack))) {
    pack.cnpjEdit()->setText(QStringLiteral("00.258.807/0001-29"));
    pack.fromEdit()->setText(QStringLiteral("06/2008"));
    pack.toEdit()->setText(QStringLiteral("06/2008"));
    // The run goes on after run() returns, so the picture waits until the dialog is no longer
    // busy. If run() refuses, the picture is taken at once.
    if (pack.run()) settleUntil([&] { return !pack.busy(); });
    saved = saveWidgetPicture(pack, dir, "pacote-" + suffix) && saved;
  } else {
    QTextStream(stderr) << "aviso: o pacote \"" << kPack << "\" não foi encontrado em "
                        << QString::fromStdString(query.packFolder().string()) << "\n";
    saved = false;
  }
  pack.hide();
  query.hide();
  return saved;
}

}  // namespace kalvix::gui
