// The audit packs from the query window: the case refused until it can be
// used, a whole pack over an imported file into the case workbook, and a
// stop in the middle that leaves no workbook.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

#include "core/queries/CatalogueBuild.h"
#include "core/queries/CatalogueFile.h"
#include "core/queries/CatalogueScramble.h"
#include "gui/audit/AuditPackDialog.h"
#include "gui/audit/AuditResultModel.h"
#include "gui/query/QueryWindow.h"
#include "gui/common/Text.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/gui/BrowserSupport.h"
#include "tests/gui/ScriptedDialogs.h"
#include "tests/gui/ShellFixture.h"

namespace kalvix::gui::test {
namespace {

namespace fs = std::filesystem;

// Both tests drive the pack dialog through the query window's own button. They prepare the
// catalogue and the imported rows in the fixture's data folder first, then hand fromQueryWindow a
// callback that types a case, starts the run and waits until the dialog is no longer busy. Results
// are read back from the dialog, from the Exports folder and from the fixture's recorded messages
// and opened documents. Only the first test uses this source folder; the second writes its own
// small catalogue and pack.
const fs::path kSources = fs::path(KALVIX_SOURCE_DIR) / "catalogue";

class AuditPackDialogTest : public ShellTest {
 protected:
  // The query window's "Pacotes de auditoria", the dialog handed to `use`.
  void fromQueryWindow(const fs::path& packs, std::function<void(AuditPackDialog&)> use) {
    QueryWindow window(ShellContext{data.module(), messages, desktop});
    window.setPackFolder(packs);
    window.show();
    ScriptedDialogs dialogs;
    // The step is queued before the click because the check after the click expects it to have
    // been consumed by then. Capturing by reference is fine for the same reason: the window and
    // the callback outlive the step.
    dialogs.steps.push_back([&](QDialog& dialog) {
      auto* packDialog = qobject_cast<AuditPackDialog*>(&dialog);
      if (!packDialog) {
        // ADD_FAILURE is used because the ASSERT macros return void, and this lambda has to return
        // a dialog result.
        ADD_FAILURE() << "not the pack dialog";
        return int(QDialog::Rejected);
      }
      packDialog->show();
      // A fatal assertion inside the callback leaves only the callback, so the dialog is still
      // closed and its result returned.
      use(*packDialog);
      packDialog->close();
      return packDialog->result();
    });
    window.auditButton()->click();
    EXPECT_TRUE(dialogs.steps.empty());
  }

  static void typeCase(AuditPackDialog& dialog, const char* cnpj, const char* from, const char* to) {
    dialog.cnpjEdit()->setText(QString::fromUtf8(cnpj));
    dialog.fromEdit()->setText(QString::fromUtf8(from));
    dialog.toEdit()->setText(QString::fromUtf8(to));
  }

  // Finds workbooks by the prefix of their file name; rfind with position 0 matches only at the
  // start. With the error code overload, a missing Exports folder gives an empty list instead of
  // an exception.
  std::vector<fs::path> caseWorkbooks() const {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(data.folder().exports(), ec))
      if (item.path().filename().string().rfind("Auditoria ", 0) == 0) found.push_back(item.path());
    return found;
  }
};

TEST_F(AuditPackDialogTest, RunsAPackForTheCaseIntoItsWorkbook) {
  importEfdSample(data);
  buildCatalogue(kSources, data.folder().file(DataFolder::kCatalogue), catalogueKey(data.folder()));

  fromQueryWindow(kSources / "packs", [&](AuditPackDialog& dialog) {
    ASSERT_TRUE(dialog.choosePack(QString::fromUtf8("Pacote EFD ICMS/IPI")));
    // The pack's parameters with their defaults, the case's ones as $NAME.
    std::map<QString, QString> shown;
    // Column 0 holds the parameter's name and column 1 its value, so the checks below do not
    // depend on row order.
    for (int r = 0; r < dialog.parameterGrid()->rowCount(); ++r)
      shown[dialog.parameterGrid()->item(r, 0)->text()] = dialog.parameterGrid()->item(r, 1)->text();
    EXPECT_EQ(shown["TOLERANCIA"], "0.05");
    EXPECT_EQ(shown["DT_INVENTARIO_FINAL"], "$DATA_FINAL");

    // What cannot be used is refused in the dialog, saying what to type.
    struct Refused {
      const char *cnpj, *from, *to, *words;
    };
    // The second case has all 14 digits plus a stray quote, so counting digits alone would let it
    // through. The last has two valid months in the wrong order.
    for (const Refused& c : {Refused{"123", "06/2008", "06/2008", "14 dígitos"},
                             Refused{"00258807000129'", "06/2008", "06/2008", "14 dígitos"},
                             Refused{"00258807000129", "13/2008", "06/2008", "Mês inicial inválido: digite o mês como MM/AAAA"},
                             Refused{"00258807000129", "06/2008", "2008-07", "Mês final inválido"},
                             Refused{"00258807000129", "07/2008", "06/2008", "posterior ao mês final"}}) {
      SCOPED_TRACE(c.words);
      // Messages pile up across cases; clearing them makes the size check count this refusal alone
      // and keeps said[0] from being an earlier one.
      said.clear();
      typeCase(dialog, c.cnpj, c.from, c.to);
      EXPECT_FALSE(dialog.run());
      EXPECT_FALSE(dialog.busy());
      ASSERT_EQ(said.size(), 1);
      EXPECT_TRUE(said[0].contains(QString::fromUtf8(c.words))) << said[0].toStdString();
    }

    // A file of another taxpayer beside the case: the run says so before
    // the first check, as the summary sheet does.
    data.session().execute(
        "insert into EFD_0000 (LOTE_IMPORT, CNPJ, DT_INI, DT_FIN) values (990, '11222333000181', '01062008', '30062008')");

    // Drops the last refusal, since the run is expected to end with no message at all.
    said.clear();
    typeCase(dialog, "00.258.807/0001-29", "06/2008", "06/2008");
    // This goes by position, unlike the lookup by name above, so TOLERANCIA has to stay the pack's
    // first parameter.
    dialog.parameterGrid()->item(0, 1)->setText("1");  // TOLERANCIA, for this case only
    ASSERT_TRUE(dialog.run());
    // run() returns while the pack is still working, so the busy state and the buttons are checked
    // before waiting.
    EXPECT_TRUE(dialog.busy());
    EXPECT_FALSE(dialog.runButton()->isEnabled());
    EXPECT_TRUE(dialog.stopButton()->isEnabled());
    ASSERT_TRUE(waitFor([&] { return !dialog.busy(); }, 300000));
    EXPECT_TRUE(said.isEmpty()) << said.join("\n").toStdString();

    ASSERT_NE(dialog.lastResult(), nullptr);
    const AuditPackResult& result = *dialog.lastResult();
    EXPECT_FALSE(result.stopped);
    // The name is built from the normalised case: 00.258.807/0001-29 becomes 00258807000129, and
    // 06/2008 becomes 2008-06 at both ends.
    const fs::path workbook = data.folder().exports() / "Auditoria efd_icms_ipi 00258807000129 2008-06 a 2008-06.xlsx";
    EXPECT_EQ(result.workbook, workbook);
    EXPECT_EQ(desktop.opened, std::vector<std::string>{workbook.string()});
    // If the archive or the entry cannot be read, value_or gives an empty text, the search finds
    // nothing and the expectation fails without a bad dereference.
    EXPECT_NE(kalvix::test::zipEntry(workbook, "xl/workbook.xml").value_or("").find("name=\"Resumo\""),
              std::string::npos);

    // One row per check with its status; skipped ones carry the validation's words.
    AuditResultModel* model = dialog.resultModel();
    ASSERT_EQ(model->rowCount(), static_cast<int>(result.checks.size()));
    EXPECT_EQ(dialog.progressBar()->value(), dialog.progressBar()->maximum());
    int skipped = 0;
    for (int r = 0; r < model->rowCount(); ++r) {
      const QString status = model->index(r, AuditResultModel::StatusColumn).data().toString();
      EXPECT_TRUE(status == "Executada" || status == "Ignorada" || status == "Falhou") << status.toStdString();
      // The line above accepts "Falhou" as a known status; this one rejects it and prints the
      // check's own message.
      EXPECT_NE(status, "Falhou") << model->index(r, AuditResultModel::MessageColumn).data().toString().toStdString();
      const QString scope = model->index(r, AuditResultModel::ScopeColumn).data().toString();
      // Compares two booleans, so it fails both ways: a check that ran without a scope, and a
      // skipped one that shows a scope.
      EXPECT_EQ(scope.isEmpty(), status != "Executada") << "what a check that ran read";
      if (status == "Ignorada") {
        ++skipped;
        EXPECT_FALSE(model->index(r, AuditResultModel::MessageColumn).data().toString().isEmpty());
      }
    }
    // Without a skipped check, the message expectation in the loop would never have been
    // exercised.
    EXPECT_GT(skipped, 0) << "the sample has no D100, K200, C405...";
    EXPECT_TRUE(dialog.outcomeLabel()->text().contains(qs(workbook.string())));
    // isVisibleTo asks whether the label would show whenever the dialog does. The row inserted for
    // 11222333000181 is what brings the warning up.
    EXPECT_TRUE(dialog.outsideLabel()->isVisibleTo(&dialog));
    EXPECT_TRUE(dialog.outsideLabel()->text().startsWith(QString::fromUtf8("Atenção: "))) << dialog.outsideLabel()->text().toStdString();
  });
}

TEST_F(AuditPackDialogTest, StopInTheMiddleLeavesNoWorkbook) {
  // The layout and name set here are what the pack's lines refer to, as in "@EFD | Longa", so both
  // spellings must agree.
  auto entry = [](const char* name, const char* sql) {
    CatalogueEntry e;
    e.Layout = "@EFD";
    e.Consulta = name;
    e.sql1 = sql;
    return e;
  };
  saveCatalogueFile(data.folder().file(DataFolder::kCatalogue),
                    // "Longa" takes seconds: the stop must interrupt the statement.
                    {entry("Rápida", "select 1 as UM from rdb$database"),
                     entry("Longa", "select count(*) as N from rdb$fields a, rdb$fields b")},
                    catalogueKey(data.folder()));
  // setPackFolder takes a folder, so the path of the written file is cut back to its parent. The
  // pack lists three checks from two entries, leaving one still to come after the long one.
  const fs::path packs = data.writeFile("teste.pack",
                                       "[pack]\nNome = Pacote de teste\n[checks]\n@EFD | Rápida\n@EFD | Longa\n"
                                       "@EFD | Rápida\n")
                             .parent_path();

  // A file of the case's CNPJ and months, so that the pack has a case to run.
  data.session().execute(
      "insert into EFD_0000 (LOTE_IMPORT, CNPJ, DT_INI, DT_FIN) values (1, '11222333000181', '01012024', '31012024')");

  fromQueryWindow(packs, [&](AuditPackDialog& dialog) {
    ASSERT_TRUE(dialog.choosePack(QString::fromUtf8("Pacote de teste")));
    typeCase(dialog, "11222333000181", "01/2024", "03/2024");
    ASSERT_TRUE(dialog.run());
    // Waiting for the second check's label guarantees that the first has finished; an earlier stop
    // could leave no result row, and the count of 1 below would fail.
    ASSERT_TRUE(waitFor([&] { return dialog.progressLabel()->text().startsWith("Consulta 2 de 3: Longa"); }));
    // Closing is refused while the pack runs.
    EXPECT_FALSE(dialog.close());
    dialog.stopButton()->click();
    ASSERT_TRUE(waitFor([&] { return !dialog.busy(); }, 60000));
    ASSERT_NE(dialog.lastResult(), nullptr);
    EXPECT_TRUE(dialog.lastResult()->stopped);
    EXPECT_EQ(dialog.resultModel()->rowCount(), 1) << "the first check had finished";
    EXPECT_EQ(dialog.progressLabel()->text(), QString::fromUtf8(kStoppedMessage));
    EXPECT_TRUE(caseWorkbooks().empty());
    EXPECT_TRUE(desktop.opened.empty());
  });
  // Nothing half-written either.
  std::error_code ec;
  // Unlike caseWorkbooks, this flags whatever is left, under any name, and runs after the dialog
  // and its window are gone.
  for (const auto& item : fs::directory_iterator(data.folder().exports(), ec))
    ADD_FAILURE() << "left in Exports: " << item.path();
}

}  // namespace
}  // namespace kalvix::gui::test
