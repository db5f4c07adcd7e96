// kalvix browse layouts | blocks | columns | show | distinct | export: the
// register table browser from the terminal, on the same engine as the
// desktop's browser window (core/browse).

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include "cli/CliContext.h"
#include "cli/Commands.h"
#include "cli/TerminalExportLog.h"
#include "core/browse/BrowseExport.h"
#include "core/browse/BrowseTab.h"
#include "core/browse/FilteredSql.h"
#include "core/browse/Layouts.h"
#include "core/browse/Sums.h"
#include "core/browse/TableColumns.h"
#include "core/common/Error.h"
#include "core/common/Stop.h"
#include "core/db/SqlText.h"

namespace kalvix::cli {
namespace {

// The filters and sums asked on the command line.
struct TableOptions {
  std::vector<std::string> equal;     // [TABLE.]COL=VALUE
  std::vector<std::string> contains;  // [TABLE.]COL=VALUE
};

// The options write straight into the given TableOptions, so it must still exist when the command
// line is parsed; callers hold it in a shared pointer that their callback copies.
void addFilterOptions(CLI::App* command, TableOptions& options, const std::string& columnHelp) {
  command->add_option("--filter", options.equal, "Filtro \"Igual á\": " + columnHelp + "=VALOR (repetível)");
  command->add_option("--contains", options.contains,
                      "Filtro \"Contém (dentro da palavra)\": " + columnHelp + "=VALOR (repetível)");
}

// The layout code of a code ("EFD", any case) or of a layout list item
// ("SPED Fiscal").
std::string layoutCode(const std::string& text) {
  // An empty result from TipoLayout means the text is no layout list item; it is then compared, in
  // upper case, with the codes themselves, so "efd" finds "EFD".
  if (std::string code = TipoLayout(text); !code.empty()) return code;
  const std::string upper = toUpperAscii(text);
  for (const auto& layout : browseLayouts())
    if (layout.code == upper) return layout.code;
  throw KalvixError(ErrorKind::Input, "Layout desconhecido: " + text, {},
                    "Use \"kalvix browse layouts\" para ver os códigos (EFD, EPC, ECD, ...).");
}

// Adds the filters typed as [TABLE.]COL=VALUE to `filters`. `table` is the
// table of a single-table command (empty: every filter names its table).
void addFilters(CliContext& context, const std::vector<std::string>& typed, FilterKind kind,
                const std::string& table, FilterTable& filters) {
  Session& session = context.module().session();
  const std::vector<std::string> tables = session.tableNames();
  for (const auto& text : typed) {
    // The first '=' ends the column, so the value may hold more of them: "COL=a=b" filters for
    // "a=b". An empty value passes this test, an empty column does not.
    const auto equals = text.find('=');
    if (equals == std::string::npos || equals == 0)
      throw KalvixError(ErrorKind::Input, "Filtro sem \"=\": \"" + text + "\".", {},
                        "Escreva COLUNA=VALOR (ex.: --filter CFOP=5102).");
    std::string name = text.substr(0, equals);
    std::string filterTable = table;
    // The dot is searched in the part before '=', so a value such as "1.50" is not mistaken for a
    // table name. "EFD_C170.CFOP=5102" splits into the table EFD_C170, the column CFOP and the
    // value 5102.
    if (const auto dot = name.find('.'); dot != std::string::npos) {
      filterTable = findTable(tables, name.substr(0, dot));
      // A single-table command accepts the table prefix as long as it names the command's own
      // table.
      if (!table.empty() && filterTable != table)
        throw KalvixError(ErrorKind::Input, "O filtro \"" + text + "\" é de outra tabela.", {},
                          "Filtre somente colunas de " + table + ".");
      name = name.substr(dot + 1);
    }
    // Reached without a table when the command gave none and the filter has no prefix, as in
    // --layout with "CFOP=5102".
    if (filterTable.empty())
      throw KalvixError(ErrorKind::Input, "O filtro \"" + text + "\" não diz a tabela.", {},
                        "Com --layout, escreva TABELA.COLUNA=VALOR (ex.: EFD_C170.CFOP=5102).");
    const auto columns = tableColumns(session, filterTable);
    const ColumnInfo& column = findColumn(columns, name, filterTable);
    // Stores the table and column names as the lookup returned them rather than as typed; the
    // value is kept exactly as typed.
    Filter filter{filterTable, column.name, text.substr(equals + 1), kind};
    // Checks the value against its column before the filter enters the table, so a filter that is
    // refused here never reaches the SELECT.
    checkFilter(column, filter);
    if (!filters.set(std::move(filter)))
      throw KalvixError(ErrorKind::Input, "Filtros demais: a tabela de filtros tem 300 posições.");
  }
}

// Both kinds of filter go into one FilterTable, so they share its limited number of positions.
FilterTable typedFilters(CliContext& context, const TableOptions& options, const std::string& table) {
  FilterTable filters;
  addFilters(context, options.equal, FilterKind::EqualTo, table, filters);
  addFilters(context, options.contains, FilterKind::Contains, table, filters);
  return filters;
}

// A value on one line of a tab-separated row.
std::string cell(std::string text) {
  // Replaces one character by one blank, so a value holding a tab or a line break cannot shift the
  // columns or split the row for a program that reads the output.
  for (char& c : text)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return text;
}

// "#,##" of the row-count label: thousands grouped with '.', nothing for 0.
std::string groupedCount(std::int64_t n) {
  if (n <= 0) return "";
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // Puts a dot wherever the digits still to come are a multiple of three. For 1234567 that is
    // before the 2 (six left) and before the 5 (three left), giving "1.234.567"; the test on i
    // keeps a dot from leading "123456".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += '.';
    out += digits[i];
  }
  return out;
}

// Files of Exports are never replaced unasked.
void refuseExisting(const std::vector<std::filesystem::path>& targets) {
  // Callers pass every target in one list before they export, so one existing file refuses the
  // whole export before anything is written.
  for (const auto& target : targets)
    if (std::filesystem::exists(target))
      throw KalvixError(ErrorKind::Input, "O arquivo já existe: " + target.string() + ".", {},
                        "Use --overwrite para substituí-lo.");
}

// Runs the body of a command and turns a KalvixError into its description on the error stream and
// kFailed. Exceptions of other types pass through to run, which reports them in its own way.
template <typename F>
void guarded(CliContext& context, int& exitCode, F&& body) {
  try {
    body();
  } catch (const KalvixError& e) {
    // A stop is not a failure: it goes on to run, which answers with kStopped. Caught here, Ctrl+C
    // would end with kFailed.
    if (isStop(e)) throw;
    context.err << describe(e) << "\n";
    exitCode = kFailed;
  }
}

// Takes no exit code and no guard, since it lists the layouts known to the program without opening
// the data module.
void addLayouts(CLI::App& browse, CliContext& context) {
  auto* command = browse.add_subcommand("layouts", "Lista os layouts do navegador de tabelas e seus códigos");
  command->callback([&context] {
    for (const auto& layout : browseLayouts()) context.out << layout.code << "\t" << layout.item << "\n";
  });
}

void addBlocks(CLI::App& browse, CliContext& context, int& exitCode) {
  auto* command = browse.add_subcommand("blocks", "Lista os blocos (tabelas) de um layout no banco de dados");
  auto layout = std::make_shared<std::string>();
  command->add_option("LAYOUT", *layout, "Código (EFD) ou nome (\"SPED Fiscal\") do layout")->required();
  command->callback([&context, &exitCode, layout] {
    guarded(context, exitCode, [&] {
      const std::string code = layoutCode(*layout);
      for (const auto& block : blockList(context.module().session().tableNames(), code))
        context.out << block.name << "\t" << block.table << "\n";
    });
  });
}

void addColumns(CLI::App& browse, CliContext& context, int& exitCode) {
  auto* command = browse.add_subcommand("columns", "Lista as colunas de uma tabela e seus tipos");
  auto table = std::make_shared<std::string>();
  command->add_option("TABLE", *table, "A tabela (ex.: EFD_C170)")->required();
  command->callback([&context, &exitCode, table] {
    guarded(context, exitCode, [&] {
      Session& session = context.module().session();
      const std::string& known = findTable(session.tableNames(), *table);
      // Indexed by the numeric value of column.kind, so the labels must stay in the order of that
      // enumeration and grow with it; a kind beyond the tenth would read past the array.
      static const char* const kinds[] = {"inteiro", "decimal", "real", "texto", "data", "hora",
                                          "data e hora", "lógico", "blob", "outro"};
      for (const auto& column : tableColumns(session, known))
        context.out << column.name << "\t" << kinds[static_cast<int>(column.kind)]
                    << (canSum(column.kind) ? "\tsomável" : "") << "\n";
    });
  });
}

// Builds a BrowseTab for the table, lets it fetch, then prints rows, sums and counts. Rows and
// sums go to the output stream as tab-separated text, while notices and the record count go to the
// error stream, so the data can be piped on its own.
void addShow(CLI::App& browse, CliContext& context, int& exitCode) {
  auto* command = browse.add_subcommand(
      "show", "Mostra as linhas de uma tabela, com filtros e somas (linhas separadas por tabulação)");
  auto table = std::make_shared<std::string>();
  auto options = std::make_shared<TableOptions>();
  auto sums = std::make_shared<std::vector<std::string>>();
  auto limit = std::make_shared<std::int64_t>(100000);
  auto all = std::make_shared<bool>(false);
  auto sqlOnly = std::make_shared<bool>(false);
  command->add_option("TABLE", *table, "A tabela (ex.: EFD_C170)")->required();
  addFilterOptions(command, *options, "COLUNA");
  command->add_option("--sum", *sums, "Soma a coluna (repetível); com --all o banco soma a tabela filtrada inteira, "
                                      "senão a soma cobre as linhas mostradas");
  // The default also applies when neither option is typed. --all excludes --limit at parse time,
  // so the callback never has to choose between the two.
  auto* limitOption = command->add_option("--limit", *limit, "Linhas mostradas, em pacotes (padrão: 100000; 0: só a contagem e as somas)")
                          ->check(CLI::NonNegativeNumber);
  command->add_flag("--all", *all, "\"Exibir todos registros\": todas as linhas")->excludes(limitOption);
  command->add_flag("--sql", *sqlOnly, "Só escreve o comando SELECT montado, sem executá-lo");
  command->callback([&context, &exitCode, table, options, sums, limit, all, sqlOnly] {
    guarded(context, exitCode, [&] {
      Session& session = context.module().session();
      const std::string& known = findTable(session.tableNames(), *table);
      const FilterTable filters = typedFilters(context, *options, known);
      BrowseTabOptions tabOptions;
      tabOptions.fetchAll = *all;
      // A limit of 0 still asks for a packet of one row, so the packet size is never zero; that
      // row is not printed, because the number shown is cut back to the limit further down.
      if (!*all) tabOptions.packetRows = static_cast<std::size_t>(std::max<std::int64_t>(*limit, 1));
      tabOptions.sliceRows = 0;  // the rows shown are exactly one packet
      BrowseTab tab(session, known, tabOptions);
      SumList sumList;
      // Looks up the columns to sum before any row is fetched, so a mistyped name fails at once
      // instead of after a long query.
      for (const auto& name : *sums) sumList.add(known, findColumn(tab.columns(), name, known));
      // Returns before refresh, so the filters and sums have been checked but the SELECT is not
      // run.
      if (*sqlOnly) {
        context.out << BuildFilteredSQL(known, tab.columns(), filters) << "\n";
        return;
      }
      context.err << "Carregando registros.\n";
      tab.refresh(filters);
      // With a limit of 0 there are no rows to show, so the command does not wait for them and
      // goes on to the count and the sums.
      if (*all || *limit > 0) tab.waitFetched(context.stop);
      const RowSourceStatus status = tab.status();
      // The tab keeps a failed query as a state instead of throwing it from the wait. Throwing the
      // stored error here brings it to guarded, so the user sees the reason and not an empty
      // table.
      if (status.state == RowSourceState::Failed && status.error) throw *status.error;
      // With 40 rows in the table and a limit of 100 this is 40; with a limit of 0 it is 0, even
      // if the one-row packet has arrived.
      const std::int64_t shown = *all ? tab.fetchedRows() : std::min(tab.fetchedRows(), *limit);
      // The header line is left out when there are no rows, so empty output means that no rows
      // were shown.
      if (shown > 0) {
        for (std::size_t c = 0; c < tab.columns().size(); ++c) context.out << (c ? "\t" : "") << tab.columns()[c].name;
        context.out << "\n";
      }
      for (std::int64_t r = 0; r < shown; ++r) {
        for (std::size_t c = 0; c < tab.columns().size(); ++c)
          context.out << (c ? "\t" : "") << cell(tab.display(r, c));
        context.out << "\n";
        // Looks for the user's stop at row 0 and then every 4096 rows, so a long listing can be
        // interrupted without paying for the check on every row.
        if (r % 4096 == 0) throwIfStopped(context.stop);
      }
      if (tab.memoryExceeded()) context.err << kTooManyRowsMessage << "\n";
      const auto count = tab.waitRowCount(context.stop);
      // Without rows shown the database adds up the whole filtered table.
      const std::vector<std::string> summed = sumList.columnsOf(known);
      // With --all or a limit of 0 the sums come from a query over the filtered table. With any
      // other limit they add up the fetched rows, so with --limit 100 the total covers those rows
      // and not the whole table.
      const std::vector<std::string> values =
          *all || *limit == 0 ? databaseSums(session, known, tab.columns(), filters, summed, context.stop)
                              : fetchedSums(tab, summed);
      // The word SOMA in the first field tells these lines from the rows above them. values has
      // one entry per name in summed, in the same order.
      for (std::size_t i = 0; i < values.size(); ++i)
        context.out << "SOMA\t" << summed[i] << "\t" << values[i] << "\n";
      context.err << groupedCount(shown) << " Registros.";
      // The full count is added only when it is known and differs from the rows shown, for example
      // "100.000 Registros. (1.234.567 no total)".
      if (count && *count != shown) context.err << " (" << groupedCount(*count) << " no total)";
      context.err << "\n";
      tab.stop();
    });
  });
}

void addDistinct(CLI::App& browse, CliContext& context, int& exitCode) {
  auto* command = browse.add_subcommand("distinct", "Valores distintos de uma coluna (\"Valores Agrupados\")");
  auto table = std::make_shared<std::string>();
  auto column = std::make_shared<std::string>();
  command->add_option("TABLE", *table, "A tabela (ex.: EFD_C170)")->required();
  command->add_option("COLUMN", *column, "A coluna (ex.: CFOP)")->required();
  command->callback([&context, &exitCode, table, column] {
    guarded(context, exitCode, [&] {
      Session& session = context.module().session();
      const std::string& known = findTable(session.tableNames(), *table);
      const auto columns = tableColumns(session, known);
      // The stop token goes into the query because the values are collected before the first one
      // is printed, which on a large table is where the time goes.
      for (const auto& value : distinctValues(session, known, findColumn(columns, *column, known), context.stop))
        context.out << cell(value) << "\n";
    });
  });
}

// One command with two forms: a table with its filters, or every block of a layout in one
// workbook. The form with a table returns early, so the code after that branch deals with --layout
// alone.
void addExport(CLI::App& browse, CliContext& context, int& exitCode) {
  auto* command = browse.add_subcommand(
      "export", "Exporta uma tabela com seus filtros (TABELA.TXT e .xlsx em Exports), ou todos os blocos de um "
                "layout numa planilha, uma folha por bloco");
  auto table = std::make_shared<std::string>();
  auto layout = std::make_shared<std::string>();
  auto options = std::make_shared<TableOptions>();
  auto overwrite = std::make_shared<bool>(false);
  auto* tableOption = command->add_option("TABLE", *table, "A tabela (ex.: EFD_C170)");
  auto* layoutOption = command->add_option("--layout", *layout, "\"Exportar todos os blocos.\" do layout (ex.: EFD)");
  tableOption->excludes(layoutOption);
  addFilterOptions(command, *options, "[TABELA.]COLUNA");
  command->add_flag("--overwrite", *overwrite, "Substitui os arquivos de mesmo nome em Exports");
  command->callback([&context, &exitCode, table, layout, options, overwrite] {
    guarded(context, exitCode, [&] {
      // Equal means both empty or both given. The excludes above already refuses both at parse
      // time, so in practice this catches a command with neither.
      if (table->empty() == layout->empty())
        throw KalvixError(ErrorKind::Input, "Informe uma tabela ou --layout.", {},
                          "Ex.: kalvix browse export EFD_C170, ou kalvix browse export --layout EFD.");
      TerminalExportLog log(context.err, false);
      if (!table->empty()) {
        const std::string& known = findTable(context.module().session().tableNames(), *table);
        const FilterTable filters = typedFilters(context, *options, known);
        const auto text = exportTextPath(context.folder(), known + ".TXT");
        // Both paths are derived the same way for this check: the text file from the table name,
        // and the workbook from the text file's path.
        if (!*overwrite) refuseExisting({text, exportWorkbookPath(text)});
        const ExportResult result = exportTab(context.module(), known, filters, log, {}, context.stop);
        // An empty path means that file was not made, so the output lists just the files there are
        // to open.
        for (const auto* path : {&result.textFile, &result.workbookFile})
          if (!path->empty()) context.out << path->string() << "\n";
        if (result.status != kExportOk) context.err << result.status << "\n";
        return;
      }
      const std::string code = layoutCode(*layout);
      // The empty table name makes addFilters insist on a TABLE.COLUMN prefix, because a bare
      // column could belong to several blocks.
      const FilterTable filters = typedFilters(context, *options, "");
      const auto blocks = blockList(context.module().session().tableNames(), code);
      if (!*overwrite) {
        // The workbook, and the text file each block with rows writes.
        std::vector<std::filesystem::path> targets = {exportTextPath(context.folder(), code + ".xlsx")};
        // Lists a text file for each block, since it is not yet known which ones have rows. An old
        // file of a block that turns out empty therefore also refuses the export unless
        // --overwrite is given.
        for (const auto& block : blocks) targets.push_back(exportTextPath(context.folder(), block.table + ".TXT"));
        refuseExisting(targets);
      }
      const AllBlocksResult result = exportAllBlocks(context.module(), code, blocks, filters, log, context.stop);
      for (const auto& sheet : result.sheets)
        context.err << sheet.sheet << ": " << sheet.rows << " registro(s)\n";
      // An empty workbook path means no block had rows after filtering. That is a normal outcome:
      // the notice is printed and the exit code stays as it was.
      if (result.workbook.empty()) {
        context.err << "Nenhum bloco de " << code << " tem registros: nada foi exportado.\n";
        return;
      }
      context.out << result.workbook.string() << "\n";
      context.err << kAllBlocksDoneMessage << "\n";
    });
  });
}

}  // namespace

void registerBrowseCommands(CLI::App& app, CliContext& context, int& exitCode) {
  auto* browse = app.add_subcommand("browse", "Navegador de tabelas: layouts, blocos, linhas com filtros e somas, "
                                              "valores distintos e exportação");
  // Makes "kalvix browse" without a sub-command a usage error, so one of the callbacks registered
  // below runs whenever the parse succeeds.
  browse->require_subcommand(1);
  addLayouts(*browse, context);
  addBlocks(*browse, context, exitCode);
  addColumns(*browse, context, exitCode);
  addShow(*browse, context, exitCode);
  addDistinct(*browse, context, exitCode);
  addExport(*browse, context, exitCode);
}

}  // namespace kalvix::cli
