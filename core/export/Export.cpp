/*
 * Runs a statement, or takes rows already fetched, and leaves a text file, a workbook or both.
 * Export_Excel borrows the database, probes the statement for its columns, then streams a second
 * cursor through an ExportWriter; with ExportDataset set it loads the whole result and passes it
 * to Exporta_Dataset. Both routes settle the path, type codes and folder before the writer exists,
 * then write rows, commit, fill in the result and perhaps open the file. An exception before the
 * commit destroys the writer, and with it the unfinished text file.
 */
#include "core/export/Export.h"

#include <chrono>
#include <system_error>

#include "core/common/Error.h"
#include "core/common/Stop.h"
#include "core/app/DataModule.h"
#include "core/export/ExportWriter.h"
#include "core/export/ProbeStatement.h"
#include "core/shell/Desktop.h"

namespace kalvix {
namespace {

constexpr const char* kLogCaption = "Log";
constexpr std::int64_t kStatementProgressStep = 5000;
constexpr std::int64_t kDatasetProgressStep = 1000;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool endsWithTxt(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  // The cast matters: tolower is undefined for negative values, which UTF-8 bytes become where
  // char is signed.
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".txt";
}

// The database's refusal, in the words the program has always used.
[[noreturn]] void rethrowStatementError(const KalvixError& e) {
  // Callers pass on errors of kind Database here and rethrow the rest unchanged, so a stop or a
  // disk error keeps its own message.
  throw KalvixError(ErrorKind::Database, "Erro ao executar sql = " + e.message(), e.where(), e.hint());
}

// Exports is made when missing; a folder named by an absolute path must
// already exist.
void prepareFolder(const DataFolder& folder, const std::filesystem::path& textFile) {
  if (textFile.parent_path() != folder.exports()) return;
  std::error_code ec;
  std::filesystem::create_directories(textFile.parent_path(), ec);
  if (ec)
    throw KalvixError(ErrorKind::Io,
                      "Não foi possível criar a pasta de exportação " +
                          textFile.parent_path().string() + ": " + ec.message(),
                      {textFile.parent_path().string()});
}

ExportWriterSetup writerSetup(const std::filesystem::path& textFile, const ExportOptions& options,
                              const std::vector<ColumnInfo>& columns, std::vector<int> codes) {
  ExportWriterSetup setup;
  if (options.writeText) setup.textFile = textFile;
  if (options.writeWorkbook) setup.workbookFile = exportWorkbookPath(textFile);
  setup.columns = columns;
  setup.codes = std::move(codes);
  setup.layout.sheetRowLimit = options.sheetRowLimit;
  setup.layout.widthSampleRows = options.widthSampleRows;
  std::string stem = textFile.filename().string();
  // "Clientes.TXT" names the sheet "Clientes"; a name with another ending is used whole.
  if (endsWithTxt(stem)) stem.resize(stem.size() - 4);
  setup.layout.sheetName = stem;
  // The hook runs last, so it sees the paths, columns, codes and layout set above and can replace
  // them.
  if (options.adjustWriter) options.adjustWriter(setup);
  return setup;
}

void noteWideResult(ExportResult& result, ExportObserver& observer, bool showProcess) {
  // 100 columns pass silently, 101 give the warning. The writer is not affected, since it takes
  // its codes from the vector that covers all columns.
  if (result.columns.size() <= kColumnTypeCount) return;
  const std::string warning = "O resultado tem " + std::to_string(result.columns.size()) +
                              " colunas; os tipos de coluna informados cobrem as primeiras " +
                              std::to_string(kColumnTypeCount) + ".";
  result.warnings.push_back(warning);
  if (showProcess) observer.logLine(warning);
}

void noteTruncatedTexts(ExportResult& result, const ExportWriter& writer, ExportObserver& observer,
                        bool showProcess) {
  // The count is also zero when no workbook is written, as cutting applies to worksheet cells.
  if (writer.truncatedTexts() == 0) return;
  const std::string warning = std::to_string(writer.truncatedTexts()) +
                              " texto(s) com mais de 32767 caracteres foram cortados na planilha "
                              "(o arquivo texto os tem inteiros).";
  result.warnings.push_back(warning);
  if (showProcess) observer.logLine(warning);
}

void recordFiles(ExportResult& result, const std::filesystem::path& textFile,
                 const ExportOptions& options) {
  // Called after the commit, so a path in the result stands for a file that has already received
  // its final name.
  if (options.writeText) result.textFile = textFile;
  if (options.writeWorkbook) result.workbookFile = exportWorkbookPath(textFile);
}

// Hands the finished export to the desktop: the workbook when there is one.
bool openFinished(const ExportResult& result, const ExportOptions& options) {
  Desktop& desktop = options.desktop ? *options.desktop : Desktop::system();
  const std::filesystem::path& file = result.workbookFile.empty() ? result.textFile : result.workbookFile;
  return desktop.openDocument(file);
}

bool finishedFileExists(const ExportResult& result) {
  // With an error_code, a path that cannot be examined counts as missing instead of throwing after
  // the export has succeeded.
  std::error_code ec;
  const std::filesystem::path& file = result.workbookFile.empty() ? result.textFile : result.workbookFile;
  return !file.empty() && std::filesystem::is_regular_file(file, ec);
}

ExportResult exportDatasetRoute(DataModule& module, const std::string& upperSql,
                                const std::string& fileName, ExportObserver& observer,
                                const ExportOptions& options) {
  QueryResult rows;
  try {
    rows = module.session().query(upperSql);
    // Checked once more after the fetch, before files are created; a stop raised here passes
    // through the handler below because its kind is not Database.
    throwIfStopped(options.stop);
  } catch (const KalvixError& e) {
    if (e.kind() != ErrorKind::Database) throw;
    rethrowStatementError(e);
  }
  ExportResult result = Exporta_Dataset(module.folder(), rows, fileName, "", observer, options);
  result.status = kExportOk;
  result.RowCount = static_cast<std::int64_t>(rows.rows.size());
  return result;
}

}  // namespace

std::filesystem::path exportTextPath(const DataFolder& folder, const std::string& fileName) {
  const std::filesystem::path given(fileName);
  if (given.is_absolute()) return given.lexically_normal();
  // A query's name may hold a slash ("Entradas/Saídas"); it names a file,
  // never a folder under Exports.
  std::string name = fileName;
  // Compared as unsigned, so the bytes of accented UTF-8 letters are not taken for control
  // characters. "Entradas/Saídas" becomes "Entradas_Saídas".
  for (char& c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
  if (name.empty() || name == "." || name == "..")
    throw KalvixError(ErrorKind::Input, "Nome de arquivo de exportação inválido: \"" + fileName + "\".");
  return folder.exports() / name;
}

std::filesystem::path exportWorkbookPath(const std::filesystem::path& textFile) {
  std::string name = textFile.filename().string();
  // "Dados.txt" and "Dados" both lead to "Dados.xlsx", while "Dados.csv" becomes "Dados.csv.xlsx".
  if (endsWithTxt(name)) name.resize(name.size() - 4);
  return textFile.parent_path() / (name + ".xlsx");
}

ExportResult Export_Excel(DataModule& module, const std::string& sql, const std::string& fileName,
                          ExportObserver& observer, const ExportOptions& options) {
  const std::string upperSql = upperCaseStatement(sql);
  // Held until the function returns, so the probe, the main statement and the writing all happen
  // under one borrow.
  const DatabaseBorrow borrow = module.borrow(kExportHolder, options.stop);
  ExportOptions stoppable = options;
  // The caller's token went into the borrow; from here on the checks use the token the borrow
  // hands back, on the data-set route too.
  stoppable.stop = borrow.stopToken();
  throwIfStopped(stoppable.stop);
  if (options.ExportDataset) return exportDatasetRoute(module, upperSql, fileName, observer, stoppable);

  const std::filesystem::path textFile = exportTextPath(module.folder(), fileName);
  ExportResult result;
  {
    // The probe lives in its own block so that its cursor is destroyed before the full statement
    // is opened.
    std::unique_ptr<Cursor> probe;
    try {
      probe = module.session().openCursor(probeStatement(upperSql));
      // An empty result sets the status and does not end the export: the columns are still read
      // below, because the file headers are built from them.
      if (!probe->next()) result.status = kNoRowsFound;
    } catch (const KalvixError& e) {
      if (e.kind() != ErrorKind::Database) throw;
      rethrowStatementError(e);
    }
    result.columns = probe->columns();
  }
  result.tipo = fillColumnTypes(result.columns, true);
  // Refused before the folder, the log or a file is touched. A text-only export may have more
  // columns than a sheet.
  if (options.writeWorkbook && result.columns.size() > kSheetColumnLimit)
    throw KalvixError(ErrorKind::Input,
                      "O resultado tem " + std::to_string(result.columns.size()) +
                          " colunas, mais do que as 16384 que uma planilha comporta.",
                      {}, "Exporte somente o arquivo texto ou escolha menos colunas.");
  prepareFolder(module.folder(), textFile);

  if (options.showProcess) {
    observer.openLog(kLogCaption);
    observer.logLine("- - - - Iniciando exportação para o Microsoft Excel - - - -");
  }
  // Comes after openLog, so that the warning line has a log to go to.
  noteWideResult(result, observer, options.showProcess);

  // The codes are computed afresh instead of taken from result.tipo, because the writer looks one
  // up for each column and tipo ends at 100.
  ExportWriter writer(writerSetup(textFile, options, result.columns, columnTypeCodes(result.columns, true)));
  const auto started = Clock::now();
  std::int64_t rows = 0;
  try {
    auto cursor = module.session().openCursor(upperSql);
    while (cursor->next()) {
      // Throwing here leaves the loop with the writer uncommitted, so the rows written so far
      // never reach the final names.
      throwIfStopped(stoppable.stop);
      writer.writeRow(*cursor);
      // With 12000 rows this reports at 5000 and 10000; the full total is logged after the commit.
      if (++rows % kStatementProgressStep == 0) {
        if (options.showProcess) observer.logLine("Processando " + std::to_string(rows) + " registros");
        observer.progress(rows, secondsSince(started));
      }
    }
  } catch (const KalvixError& e) {
    // Writer failures surface inside this block as well; their kind is Io, so they are not
    // reworded as a refused statement.
    if (e.kind() != ErrorKind::Database) throw;
    rethrowStatementError(e);
  }
  // Until this call the rows exist under temporary names. The steps below that record, check and
  // open the files depend on it having succeeded.
  writer.commit();
  result.seconds = secondsSince(started);
  result.RowCount = rows;
  result.sheets = writer.sheets();
  recordFiles(result, textFile, options);
  noteTruncatedTexts(result, writer, observer, options.showProcess);

  // Without rows the header-only files stay on disk, but nothing is opened and the log is left as
  // it is.
  if (rows > 0) {
    if (options.showProcess) {
      observer.logLine(std::to_string(rows) + " Registros exportados");
      observer.logLine("- - - - Abrindo o Microsoft Excel - - - -");
    }
    if (!finishedFileExists(result)) {
      if (options.showProcess) observer.logLine("Arquivo de exportação não gerado.");
    } else if (options.openExcel) {
      result.opened = openFinished(result, options);
      if (options.showProcess) observer.closeLog();
    }
  }
  return result;
}

ExportResult Exporta_Dataset(const DataFolder& folder, const QueryResult& dataset,
                             const std::string& fileName, const std::string& HELP,
                             ExportObserver& observer, const ExportOptions& options) {
  const std::filesystem::path textFile = exportTextPath(folder, fileName);
  ExportResult result;
  result.columns = dataset.columns;
  // With false, dates and timestamps get the text code, so the spreadsheet keeps them in the form
  // in which they were fetched.
  result.tipo = fillColumnTypes(dataset.columns, false);
  if (options.showProcess) {
    observer.openLog(kLogCaption);
    observer.logLine("- - - - Iniciando exportação para o txt - - - -");
  }
  prepareFolder(folder, textFile);
  noteWideResult(result, observer, options.showProcess);

  ExportWriterSetup setup =
      writerSetup(textFile, options, dataset.columns, columnTypeCodes(dataset.columns, false));
  // Set after writerSetup has returned, so these two values replace whatever adjustWriter may have
  // put there.
  setup.quoting = TextQuoting::None;
  setup.help = HELP;
  ExportWriter writer(std::move(setup));
  const auto started = Clock::now();
  std::int64_t count = 0;
  for (const auto& row : dataset.rows) {
    // When the call comes from Export_Excel, this is the borrow's token and not the one the user's
    // caller supplied.
    throwIfStopped(options.stop);
    ++count;
    if (count % kDatasetProgressStep == 0) {
      if (options.showProcess) observer.logLine(std::to_string(count) + "- Registros exportados.");
      observer.progress(count, secondsSince(started));
    }
    writer.writeRow(row);
  }
  writer.commit();
  result.seconds = secondsSince(started);
  result.RowCount = count;
  result.sheets = writer.sheets();
  recordFiles(result, textFile, options);
  noteTruncatedTexts(result, writer, observer, options.showProcess);

  if (options.showProcess) observer.logLine("- - - - Iniciando Excel - - - -");
  // There is no test for rows here, unlike in Export_Excel: a data set without rows is opened too
  // when openExcel is set.
  if (!finishedFileExists(result)) {
    if (options.showProcess) observer.logLine("Arquivo de exportação não gerado.");
  } else if (options.openExcel) {
    result.opened = openFinished(result, options);
    if (options.showProcess) observer.closeLog();
  }
  return result;
}

}  // namespace kalvix
