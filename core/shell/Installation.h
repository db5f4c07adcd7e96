#pragma once
// Preparing a data folder for a new installation: its folders, the
// engine's root with a link to the installed client library, the workspace
// files and a database file built from the schema.

#include <filesystem>
#include <string>
#include <vector>

#include "core/shell/DataFolder.h"

namespace kalvix {

// Folders every data folder has (staging, exports, models, documents).
const std::vector<std::string>& dataFolderSubfolders();

struct InstallOptions {
  bool replaceDatabase = false;  // rebuild UPDATE.FDB even when it exists
  int pageSize = 16384;
  // Off: pages reach the disk through the system's cache. A killed process
  // loses nothing committed (the cache outlives it); a power cut during a
  // load can damage the file, which the imports can rebuild from the
  // taxpayer's files. 'kalvix db init --forced-writes true' turns it on.
  bool forcedWrites = false;
};

struct InstallReport {
  bool createdDatabase = false;
  std::size_t tables = 0;
  std::filesystem::path clientLibrary;
};

// Where the engine of this machine lives (folder with plugins/ and intl/)
// and its client library; throws KalvixError(Setup) when not installed.
std::filesystem::path installedEngineRoot();
std::filesystem::path installedClientLibrary();

// Creates what is missing. Refuses (KalvixError) to replace an existing
// database unless options.replaceDatabase, and then too while another
// process or job uses it (kDatabaseHeldMessage, DatabaseHold.h). A database
// that "confDB.ini" places on a server is created through that server.
InstallReport prepareDataFolder(const DataFolder& folder, const InstallOptions& options = {});

// Folders, engine root and workspace files, without the database (a folder
// about to be pointed at a server).
void prepareDataFolderWithoutDatabase(const DataFolder& folder);

// Whether the folder's database exists: the file, or (a server path) a
// database the server attaches. Throws KalvixError when the server refuses
// the credentials or does not answer.
bool databaseExists(const DataFolder& folder);

// Points the engine root of an existing data folder ("FB") at the engine
// installed now: after an upgrade of the system's Firebird, its links and
// its copy of the character-set module follow. Does nothing to a folder
// without an engine root and never throws (opening the database says what
// is wrong).
void refreshEngineRoot(const DataFolder& folder);

// Writes the program's model workbooks missing from "Modelos" and copies
// its documents missing from "Layouts"; files already there (perhaps the
// user's own versions) are kept. Returns how many files it wrote.
std::size_t installShippedModelsAndDocuments(const DataFolder& folder);

struct ReadyReport {
  bool createdDatabase = false;
  std::size_t catalogueEntries = 0;  // of a catalogue built now (0: none built)
  std::vector<std::string> notes;    // for the user, in Portuguese
};

// The start of the desktop: a data folder without a database is made whole
// (folders, engine root, database, catalogue, models, documents); an
// existing one gets what is missing (a catalogue too, when it has none),
// keeps its data, and has its catalogue brought up to date
// (ShippedCatalogue.h). A folder whose confDB.ini names a database
// elsewhere never gets a database file. Throws KalvixError when the folder
// cannot be prepared. It creates whatever folder it is given: call it for a
// folder the user chose only once they confirmed it (a drive that is not
// mounted would otherwise get a new, empty data folder).
ReadyReport ensureDataFolderReady(const DataFolder& folder);

}  // namespace kalvix
