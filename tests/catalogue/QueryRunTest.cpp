/*
 * Tests for running one catalogue query from the chosen name to its output, and for running a
 * logged query again. The recorder takes the place of the windows and outputs: its hooks write
 * down what the run passes them and answer with values the test set beforehand. run() hands them
 * to ExecutaConsulta with an in-memory catalogue, while rerun() goes through a catalogue file
 * saved in the data folder. The tests then compare outcome, recorded calls, messages and recent
 * list; calls and messages pile up within a test until it clears them.
 */
#include <gtest/gtest.h>

#include "core/app/RecentQueries.h"
#include "core/queries/CatalogueFile.h"
#include "core/queries/CatalogueGroups.h"
#include "core/queries/CatalogueScramble.h"
#include "core/queries/QueryRun.h"
#include "tests/support/TestDataFolder.h"

namespace kalvix {
namespace {

// Arguments are positional, so a skipped field needs {}: the "Function" entry passes two of them
// to set funcao without sqlVal or modelo.
CatalogueEntry entry(std::string layout, std::string consulta, std::string sql1, std::string sqlVal = {},
                     std::string modelo = {}, std::string funcao = {}) {
  CatalogueEntry e;
  e.Layout = std::move(layout);
  e.Consulta = std::move(consulta);
  e.sql1 = std::move(sql1);
  e.sqlVal = std::move(sqlVal);
  e.modelo = std::move(modelo);
  e.funcao = std::move(funcao);
  return e;
}

// Everything the run hands to a window, recorded.
struct Recorder {
  std::vector<std::size_t> validationRows;
  bool continueValidation = true;
  std::vector<std::string> parameterNames;
  std::vector<std::pair<std::string, std::string>> values;
  ParameterDialogResult how = ParameterDialogResult::Continue;
  std::vector<std::string> calls;
  std::string exportStatus = "OK";

  // The lambdas keep a pointer to this recorder and read its fields when called. The recorder must
  // outlive the hooks, and a test may change an answer after building them.
  QueryRunHooks hooks() {
    QueryRunHooks h;
    h.confirmValidation = [this](const QueryResult& rows) {
      validationRows.push_back(rows.rows.size());
      return continueValidation;
    };
    h.fillParameters = [this](ParametroConsulta& dialog) {
      for (const auto& row : dialog.rows()) parameterNames.push_back(row.name);
      for (const auto& [name, value] : values) dialog.setValue(name, value);
      return how;
    };
    // Fields are joined with |, so an empty SQL and an empty extra text show up as
    // "modelo||Model|modelo.xlsx||false".
    h.GeraPlanilhaModelo = [this](const std::string& sql, const std::string& nome,
                                  const std::string& modelo, const std::string& extra, bool flag) {
      calls.push_back("modelo|" + sql + "|" + nome + "|" + modelo + "|" + extra + "|" +
                      (flag ? "true" : "false"));
    };
    h.ExecutaFuncaoConsulta = [this](const std::string& funcao, const std::string& sql) {
      calls.push_back("funcao|" + funcao + "|" + sql);
    };
    h.exportResult = [this](const std::string& sql, const std::string& fileName) {
      calls.push_back("export|" + sql + "|" + fileName);
      return exportStatus;
    };
    return h;
  }
};

class QueryRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data.session().execute("create table RUNT (A varchar(20))");
    data.session().execute("insert into RUNT values ('x')");
  }
  // Names come newest first, while recentEntries() has the newest at the back. For the same run,
  // recent().front() therefore pairs with recentEntries().back().
  std::vector<std::string> recent() {
    return recentNames(loadRecentQueries(data.folder().file(DataFolder::kTopConsultas)));
  }
  std::vector<RecentQuery> recentEntries() {
    return loadRecentQueries(data.folder().file(DataFolder::kTopConsultas));
  }
  QueryRunResult run(const std::string& group, const std::string& name) {
    QueryRunHooks hooks = recorder.hooks();
    return ExecutaConsulta(data.module(), catalogue, group, name, hooks);
  }
  std::vector<std::string>& messages() { return data.messages().messages; }

  test::TestDataFolder data;
  Recorder recorder;
  // The entries fill different optional fields to lead the run down different branches.
  // "Validated" stands under both @EFD and @NFE with different SQL, which exposes a lookup that
  // goes by name alone.
  Catalogue catalogue{{
      entry("@EFD", "Plain", "SELECT A FROM RUNT"),
      entry("@EFD", "Validated", "SELECT A FROM RUNT", "SELECT A FROM RUNT"),
      entry("@EFD", "Validation finds nothing", "SELECT A FROM RUNT", "SELECT A FROM RUNT WHERE 1 = 0"),
      entry("@EFD", "With parameters", "SELECT A FROM RUNT WHERE A = '{|A|}' OR A IN ('{|B|}')"),
      entry("@EFD", "Model", "SELECT A FROM RUNT WHERE A = '{|A|}'", {}, "modelo.xlsx", "groupTABELACST"),
      entry("@EFD", "Function", "SELECT A FROM RUNT", {}, {}, "groupTABELACST"),
      entry("@EFD", "Bad validation", "SELECT A FROM RUNT", "SELECT NOPE FROM RUNT"),
      entry("@EFD", "Bad number", "SELECT A FROM RUNT WHERE 1 = {|N|}"),
      entry("@EFD", "Empty SQL", ""),
      entry("@NFE", "Validated", "SELECT 'nfe' FROM RDB$DATABASE"),
  }};
};

TEST_F(QueryRunTest, NothingChosenAsksForAQueryAndLogsNothing) {
  // An empty name and the placeholder text count as the same non-choice. The run stops before
  // logging, so the recent list stays empty.
  for (const std::string& name : {std::string(), std::string(kSelectionPlaceholder)}) {
    messages().clear();
    EXPECT_EQ(run("@EFD", name).outcome, RunOutcome::NotChosen);
    EXPECT_EQ(messages(), std::vector<std::string>{kSelectQueryMessage});
  }
  EXPECT_TRUE(recent().empty());
  EXPECT_TRUE(recorder.calls.empty());
}

// The entry's fields pick the output: modelo wins over funcao, since "Model" has both and ends as
// ModelReport; funcao alone gives FunctionReport; with neither, the SQL is exported under the
// query name plus .TXT. An unknown name shows the not-found message first and then ends like an
// empty SQL, with MissingParameters.
TEST_F(QueryRunTest, OutputDispatch) {
  const struct {
    const char* group;
    const char* name;
    RunOutcome outcome;
    std::string call;  // what the output received, "" for nothing
    std::vector<std::string> messages;
  } cases[] = {
      {"@EFD", "Plain", RunOutcome::Exported, "export|SELECT A FROM RUNT|Plain.TXT", {}},
      {"@EFD", "Validation finds nothing", RunOutcome::Exported,
       "export|SELECT A FROM RUNT|Validation finds nothing.TXT", {}},
      {"@EFD", "Model", RunOutcome::ModelReport,
       "modelo|SELECT A FROM RUNT WHERE A = 'X'|Model|modelo.xlsx||false", {}},
      {"@EFD", "Function", RunOutcome::FunctionReport, "funcao|groupTABELACST|SELECT A FROM RUNT", {}},
      {"@EFD", "Empty SQL", RunOutcome::MissingParameters, "", {kMissingParametersMessage}},
      {"@NFE", "Validated", RunOutcome::Exported, "export|SELECT 'nfe' FROM RDB$DATABASE|Validated.TXT", {}},
      {"@EFD", "Not there", RunOutcome::MissingParameters, "",
       {kQueryNotFoundMessage, kMissingParametersMessage}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recorder.calls.clear();
    recorder.values = {{"A", "x"}};
    messages().clear();
    const auto result = run(c.group, c.name);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(recorder.calls, c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call});
    EXPECT_EQ(messages(), c.messages);
    ASSERT_FALSE(recent().empty());
    EXPECT_EQ(recent().front(), c.name) << "every run is logged first";
  }
  EXPECT_TRUE(recorder.validationRows.empty()) << "validation without rows shows no dialog";
}

TEST_F(QueryRunTest, ValidationRowsGoToTheConfirmation) {
  recorder.continueValidation = false;
  EXPECT_EQ(run("@EFD", "Validated").outcome, RunOutcome::ValidationCancelled);
  EXPECT_EQ(recorder.validationRows, std::vector<std::size_t>{1});
  EXPECT_TRUE(recorder.calls.empty());
  EXPECT_EQ(recent().front(), "Validated") << "a cancelled run is logged all the same";
  // The log keeps the layout without the @ of the group passed in: "@EFD" becomes "EFD".
  EXPECT_EQ(recentEntries().back().layout, "EFD");

  recorder.continueValidation = true;
  EXPECT_EQ(run("@EFD", "Validated").outcome, RunOutcome::Exported);
  EXPECT_EQ(recorder.calls.size(), 1u);
}

TEST_F(QueryRunTest, ParametersReachTheOutputNotTheCatalogue) {
  recorder.values = {{"A", "o'x"}, {"B", "p,q"}};
  const auto result = run("@EFD", "With parameters");
  EXPECT_EQ(recorder.parameterNames, (std::vector<std::string>{"A", "B"}));
  // Values are put in upper case and a quote is doubled, so o'x becomes O''X. A comma splits the
  // value into separate literals, with a blank after the earlier item: p,q fills '{|B|}' as 'P
  // ','Q', which lets one field feed an IN list.
  const std::string expected = "SELECT A FROM RUNT WHERE A = 'O''X' OR A IN ('P ','Q')";
  EXPECT_EQ(result.sql, expected);
  EXPECT_EQ(recorder.calls, std::vector<std::string>{"export|" + expected + "|With parameters.TXT"});
  ASSERT_TRUE(catalogue.locate("@EFD", "With parameters"));
  // The stored text must keep its markers; if filling changed it, the next run would repeat the
  // old values.
  EXPECT_NE(catalogue.current()->sql1.find("{|A|}"), std::string::npos);
  EXPECT_NO_THROW(data.session().query(result.sql));
}

// Cancel leaves an empty SQL, which stops a plain export with MissingParameters but still reaches
// a model report, because that branch does not refuse an empty text. Close goes on with the text
// unfilled, so the export receives the literal {|A|}.
TEST_F(QueryRunTest, ParameterDialogLeftWithoutContinuing) {
  recorder.how = ParameterDialogResult::Cancel;
  EXPECT_EQ(run("@EFD", "With parameters").outcome, RunOutcome::MissingParameters);
  EXPECT_EQ(messages(), std::vector<std::string>{kMissingParametersMessage});

  recorder.how = ParameterDialogResult::Cancel;
  EXPECT_EQ(run("@EFD", "Model").outcome, RunOutcome::ModelReport);
  EXPECT_EQ(recorder.calls.back(), "modelo||Model|modelo.xlsx||false") << "reports get the empty text";

  recorder.how = ParameterDialogResult::Close;
  recorder.calls.clear();
  run("@EFD", "With parameters");
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_NE(recorder.calls[0].find("{|A|}"), std::string::npos) << "close box keeps the markers";
}

TEST_F(QueryRunTest, ExportMessageIsShown) {
  // A status other than "OK" is shown to the user unchanged and counts as ExportMessage, not as
  // Failed.
  recorder.exportStatus = "0 Registros encontrados!";
  const auto result = run("@EFD", "Plain");
  EXPECT_EQ(result.outcome, RunOutcome::ExportMessage);
  EXPECT_EQ(messages(), std::vector<std::string>{"0 Registros encontrados!"});
}

TEST_F(QueryRunTest, FailuresShowTheirMessageAndTheNextRunWorks) {
  // The validation SQL names a column that does not exist. The database error ends the run as
  // Failed instead of reaching the caller as an exception.
  auto result = run("@EFD", "Bad validation");
  EXPECT_EQ(result.outcome, RunOutcome::Failed);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_NE(messages()[0].find("NOPE"), std::string::npos) << messages()[0];

  // A marker without quotes around it, as in 1 = {|N|}, accepts numbers alone. This value is
  // refused with a message and no output is called.
  recorder.values = {{"N", "1 OR 1=1"}};
  messages().clear();
  result = run("@EFD", "Bad number");
  EXPECT_EQ(result.outcome, RunOutcome::Failed);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_NE(messages()[0].find("somente números"), std::string::npos);
  EXPECT_TRUE(recorder.calls.empty());

  // A failing export (the database refusing sql1) reports the same way.
  QueryRunHooks hooks = recorder.hooks();
  hooks.exportResult = [this](const std::string& sql, const std::string&) {
    data.session().query("SELECT NOPE2 FROM RUNT");
    return std::string("OK");
  };
  messages().clear();
  result = ExecutaConsulta(data.module(), catalogue, "@EFD", "Plain", hooks);
  EXPECT_EQ(result.outcome, RunOutcome::Failed);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_NE(messages()[0].find("NOPE2"), std::string::npos);

  messages().clear();
  EXPECT_EQ(run("@EFD", "Plain").outcome, RunOutcome::Exported);
  EXPECT_TRUE(messages().empty());
}

TEST_F(QueryRunTest, ExportFileNameCannotLeaveTheExportsFolder) {
  Catalogue odd{{entry("@EFD", "../a/b\\c:d", "SELECT A FROM RUNT")}};
  QueryRunHooks hooks = recorder.hooks();
  ExecutaConsulta(data.module(), odd, "@EFD", "../a/b\\c:d", hooks);
  EXPECT_EQ(recorder.calls, std::vector<std::string>{"export|SELECT A FROM RUNT|..-a-b-c-d.TXT"});
}

TEST_F(QueryRunTest, PlainExportThroughTheSpreadsheetExport) {
  QueryRunHooks hooks = recorder.hooks();
  // Without an export hook the run uses its own spreadsheet export and writes a real text file.
  // openExcel is off so that the test opens no spreadsheet.
  hooks.exportResult = nullptr;
  hooks.exportOptions.openExcel = false;
  // UPPER(A) is needed because the row holds 'x' while the parameter arrives as 'X'.
  Catalogue real{{entry("@EFD", "Export real", "SELECT A FROM RUNT WHERE UPPER(A) = '{|A|}'")}};
  recorder.values = {{"A", "x"}};
  auto result = ExecutaConsulta(data.module(), real, "@EFD", "Export real", hooks);
  ASSERT_EQ(result.outcome, RunOutcome::Exported) << result.message;
  ASSERT_TRUE(result.exported);
  EXPECT_EQ(result.exported->RowCount, 1);
  EXPECT_EQ(result.exported->textFile.filename(), "Export real.TXT");
  EXPECT_TRUE(std::filesystem::exists(result.exported->textFile));

  recorder.values = {{"A", "nothing"}};
  result = ExecutaConsulta(data.module(), real, "@EFD", "Export real", hooks);
  EXPECT_EQ(result.outcome, RunOutcome::ExportMessage);
  EXPECT_EQ(messages().back(), "0 Registros encontrados!");
}

// A rerun starts from an empty catalogue and has to load the saved file, so the setup writes one
// once the base class has made the data folder usable. The key is derived from that same folder,
// since the file must be read with the key it was written with.
class RerunTest : public QueryRunTest {
 protected:
  void SetUp() override {
    QueryRunTest::SetUp();
    saveCatalogueFile(data.folder().file(DataFolder::kCatalogue), catalogue.entries(),
                      catalogueKey(data.folder()));
  }
  RerunResult rerun(const std::string& name) {
    QueryRunHooks hooks = recorder.hooks();
    Catalogue fresh;
    return rerunRecentQuery(data.module(), fresh, name, hooks);
  }
};

TEST_F(RerunTest, RerunRunsTheLoggedEntryAndMovesItToTheTop) {
  // ControleConsultas logs a query without running it, taking the group without its @. The calls
  // go from oldest to newest, so the list reads in reverse.
  data.module().ControleConsultas("EFD", "Plain");
  data.module().ControleConsultas("NFE", "Validated");
  data.module().ControleConsultas("EFD", "Function");
  ASSERT_EQ(recent(), (std::vector<std::string>{"Function", "Validated", "Plain"}));

  const auto result = rerun("Validated");
  EXPECT_TRUE(result.inRecentList);
  EXPECT_EQ(result.run.outcome, RunOutcome::Exported);
  EXPECT_EQ(recorder.calls,
            std::vector<std::string>{"export|SELECT 'nfe' FROM RDB$DATABASE|Validated.TXT"})
      << "the entry of the logged group, not the @EFD one of the same name";
  EXPECT_EQ(result.idSG, "Validated");
  EXPECT_EQ(recent(), (std::vector<std::string>{"Validated", "Function", "Plain"}));
  EXPECT_EQ(recentEntries().back().layout, "NFE");
}

TEST_F(RerunTest, ParametersAndCancelledValidation) {
  data.module().ControleConsultas("EFD", "With parameters");
  data.module().ControleConsultas("EFD", "Validated");
  data.module().ControleConsultas("EFD", "Plain");

  recorder.values = {{"A", "typed"}, {"B", ""}};
  auto result = rerun("With parameters");
  EXPECT_EQ(recorder.parameterNames, (std::vector<std::string>{"A", "B"}));
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_NE(recorder.calls[0].find("'TYPED'"), std::string::npos);
  EXPECT_EQ(result.idSG, "With parameters");

  recorder.continueValidation = false;
  recorder.calls.clear();
  result = rerun("Validated");
  EXPECT_EQ(result.run.outcome, RunOutcome::ValidationCancelled);
  EXPECT_TRUE(recorder.calls.empty());
  EXPECT_EQ(recent().front(), "Validated");
}

TEST_F(RerunTest, NameGoneFromTheCatalogue) {
  // Logged but absent from the catalogue: the run reports found as false, and the name still moves
  // ahead of "Plain".
  data.module().ControleConsultas("EFD", "Removed meanwhile");
  data.module().ControleConsultas("EFD", "Plain");
  const auto result = rerun("Removed meanwhile");
  EXPECT_FALSE(result.run.found);
  EXPECT_EQ(messages(), (std::vector<std::string>{kQueryNotFoundMessage, kMissingParametersMessage}));
  EXPECT_EQ(recent().front(), "Removed meanwhile");
}

TEST_F(RerunTest, ErrorStillMovesTheEntry) {
  data.module().ControleConsultas("EFD", "Bad validation");
  // Logged last so that "Bad validation" is not on top already; otherwise the check on front()
  // would prove nothing.
  data.module().ControleConsultas("EFD", "Plain");
  const auto result = rerun("Bad validation");
  EXPECT_EQ(result.run.outcome, RunOutcome::Failed);
  EXPECT_EQ(recent().front(), "Bad validation");
  EXPECT_EQ(result.idSG, "Bad validation");
}

}  // namespace
}  // namespace kalvix
