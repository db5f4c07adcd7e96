#pragma once
// The machinery the four SPED imports share: the staging set, the routing of
// each register line to its staging file with its key and context values,
// the padding of older layouts, the batch and parent counters, the status
// rows and the load. Each layout derives from it to give its start-up order
// and the handling of its special registers (hooks).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/common/Error.h"
#include "core/common/StatusGrid.h"
#include "core/import/sped/LayoutCorrection.h"
#include "core/import/sped/LayoutDefinition.h"
#include "core/import/sped/OlderLayouts.h"
#include "core/import/sped/SpedFileShape.h"
#include "core/import/sped/SpedImport.h"
#include "core/import/sped/StagingSet.h"

namespace kalvix {
class DataModule;
class EarlyLoads;
class ImportJournal;
class Session;
struct LoadOptions;
}  // namespace kalvix

namespace kalvix::sped {

class SpedImporter {
 public:
  SpedImporter(DataModule& module, const LayoutDefinition& definition, ImportEventSink& observer,
               const SpedImportOptions& options);
  virtual ~SpedImporter();
  SpedImporter(const SpedImporter&) = delete;
  SpedImporter& operator=(const SpedImporter&) = delete;

  ImportOutcome run(const std::vector<std::filesystem::path>& files, std::stop_token stop = {});
  // The question to ask before run() when the layout holds a stored batch.
  std::optional<StoredBatchQuestion> storedBatchQuestion();

 protected:
  // Start-up reads and preparations, in the layout's own order.
  virtual void startup() = 0;
  // Per file, before the first line: what the window shows.
  virtual void beginFile(std::size_t k, std::size_t count) = 0;
  // Whether the file's first register line is a 0000 line of this layout.
  virtual bool acceptsHeader(std::string_view line) const = 0;
  // Handles a register line of a rule with a hook, after its counter was
  // raised: may keep context values and may replace `line` (pointing it
  // into `scratch_`). Returns false to drop the line.
  virtual bool onHook(int hook, std::string_view& line) = 0;

  // Steps the layouts combine in startup() and beginFile().
  void emptyStagingFolder();
  void createStagingSet();
  void readRegisterList();
  void readCounters();
  void rebuildCorrection();
  // Takes the file's batch number and opens its journal entry.
  void nextBatch();
  void setLabel(ImportLabel label, const std::string& text, bool visible = true);

  // A failure tied to the current input line.
  [[noreturn]] void failAtLine(const std::string& message, const std::string& hint = {}) const;

  DataModule& module_;
  Session& session_;
  const LayoutDefinition& def_;
  ImportEventSink& observer_;
  const SpedImportOptions& options_;
  std::stop_token stop_;
  std::unique_ptr<ImportJournal> journal_;
  StatusGrid grid_;
  StagingSet staging_;
  LayoutCorrection correction_;

  std::int64_t batch_ = 0;
  std::vector<std::int64_t> counters_;
  std::vector<std::string> context_;
  std::int64_t lineNumber_ = 0;
  // Layout version of the current file, as its opening declares it; it
  // selects the field order of older lines (OlderLayouts.h).
  int layoutVersion_ = 0;
  std::filesystem::path currentFile_;
  std::string scratch_;  // a converted line lives here while it is written

 private:
  struct Route {
    const RouteRule* rule = nullptr;  // nullptr: the batch number only
    int slot = -1;
    bool resolved = false;  // admission decided
    unsigned generation = 0;
    CorrectionRecord* record = nullptr;
    std::string table;
    const std::vector<const OlderLayout*>* older = nullptr;  // nullptr: none
  };

  void prepareRoutes();
  void processFile(std::size_t k, std::size_t count);
  void processLine(std::string_view line);
  Route* routeOf(std::string_view line);
  void writeRow(Route& route, std::string_view line);
  void appendValue(const ValueRef& value);
  void updateCounterRow();
  void finish();
  void showMissing();
  std::vector<StagingFailure> closeStaging();
  std::int64_t storedBatch();
  bool clearStoredBatch();
  void stopped();
  void checkFiles(const std::vector<std::filesystem::path>& files);
  void checkHeader(std::string_view line);
  [[noreturn]] void failMissingHeader() const;
  void clearStoredLayout();
  int countDuplicates();
  void generalError(const KalvixError& e);
  void undoImport();
  // The options of every load of this import's staging files.
  LoadOptions loadOptions();
  // Starts loading the staging files that have grown big while the rest
  // of the input is still being routed (EarlyLoads.h).
  void considerEarlyLoads();
  // The import failed or stops: no early load may store anything.
  void abandonEarlyLoads();

  std::unordered_map<std::uint32_t, Route> routes_;
  std::unordered_map<std::uint32_t, std::vector<const OlderLayout*>> older_;
  std::string converted_;
  std::vector<std::string> warnings_;
  std::string row_;
  std::string oslash_;
  int counterRow_ = -1;
  bool expectHeader_ = false;
  SpedFileShape shape_;
  std::string fault_;
  bool stagingClosed_ = false;
  ImportOutcome result_;

  std::unique_ptr<EarlyLoads> early_;  // none when the loads use one attachment
  std::uint64_t inputBytes_ = 0;       // of every file of the import
  std::uint64_t routedBytes_ = 0, routedLines_ = 0;
  unsigned untilEarlyCheck_ = 0;
  // The journal's batches grow while early loads may ask for the file of a
  // batch (to name the line of a bad value).
  std::mutex batchesMutex_;
};

// Thrown by a hook to end the import at once (EFD period check), after it
// told the user why; `label` is what lblProcessamento shows.
struct ImportCancelled {
  std::string label;
  std::string message;
};

}  // namespace kalvix::sped
