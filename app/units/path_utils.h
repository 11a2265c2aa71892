// Path utilities of the application: the desktop's special folders and the
// product's folders under them, the user and computer names, the program's
// version, a file chooser, and the clean-up of a database folder's backup
// files. Everything is computed afresh on every call; the values kept for
// the life of the process are in global_settings.h.
//
// Folders are host strings ending in "/" ("delimited"). On Linux the
// per-user application-data folder is $XDG_DATA_HOME (default
// ~/.local/share), the shared one the first folder of $XDG_DATA_DIRS
// (default /usr/local/share), and the documents folder the desktop's XDG
// documents folder (default ~/Documents). A folder that cannot be found is
// an empty text, and so a lone "/" once delimited.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/exception.h"
#include "platform/host_string.h"

namespace vdb::app {

using platform::String;

// The fixed texts of the build: the installation folder name inside the
// product sub-folder, and the title placed before the colon of the start-up
// messages.
String GetInstallationFolderName();
String GetInstallationTitle();

// Appends "/" unless the text ends in "/" already (so "" gives "/").
String IncludeTrailingPathDelimiter(const String& Path);
// Removes every trailing "/".
String ExcludeTrailingPathDelimiter(const String& Path);

String GetAppDataFolder();
String GetCommonAppDataFolder();
String GetDocumentsFolder();
// "Vantyx/" + the installation folder name + "/".
String GetProductSubFolder();
// U and C: the application-data folders + the product sub-folder.
String GetUserDataFolder();
String GetCommonDataFolder();
// U + "Settings/".
String GetUserSettingsFolder();
// C + "dbzips/".
String GetDBZipsFolder();

// True when Text is empty once the characters below code 33 are removed
// from both ends.
bool IsBlankText(const String& Text);

// The effective user's login name; empty when it cannot be read.
String GetWindowsUserName();
// The first label of the host name in upper case; empty when the host name
// cannot be read.
String GetWindowsComputerName();
// Test seam: replaces the reading of the host name (true and the name, or
// false for a failure); an empty function restores the system's.
using THostNameReader = std::function<bool(std::string& HostName)>;
void SetHostNameReader(THostNameReader Reader);

// The program's file version (the build's project version).
String GetProgramFileVersion();
// The running program's file name without its folder ("vanx_dbrepair5");
// empty when it cannot be read.
String GetProgramFileName();

// The open dialog of the user-interface services with no options set: the
// chosen file name, or empty when cancelled.
String ChooseFileName();

// Whether Folder is an existing directory ("" is the root).
bool DirectoryExists(const String& Folder);
// Creates Folder and every missing folder above it; true when it is a
// directory afterwards. On a failure Error, when given, receives the
// system's error number.
bool ForceDirectories(const String& Folder, int* Error = nullptr);

// The failure of a file operation, with the system's reason in its text.
class EInOutError : public platform::Exception {
 public:
  using platform::Exception::Exception;
};

// Deletes the engine's backup files of one database folder: the files
// directly in Folder whose extension is one of the engine's three backup
// extensions, compared without regard to case, in name order. Kept are
// every other file, sub-folders and their contents, the backups of a table
// that has a pending swap marker (they may be its only copy) or a kept
// marker (kept_tables.h), and the backups of the tables named in
// KeepTables. A damaged index file the engine set aside ("<index
// file>.damaged") goes only for a table of CleanTables that is not kept.
// Nothing happens when the folder does not exist. A backup that cannot be
// deleted raises EInOutError naming it with the system's reason; the files
// after it stay.
void DeleteDatabaseBackupFiles(const String& Folder, const std::vector<String>& KeepTables = {},
                               const std::vector<String>& CleanTables = {});

// What DeleteDatabaseBackupFiles does to Folder, without doing it: the
// files it deletes (names without folder, in name order), the tables whose
// backup files it keeps (as the files spell them, in name order; only
// tables that have one), and the set-aside damaged index files it keeps.
struct TDatabaseBackupFiles {
  std::vector<String> Deleted;
  std::vector<String> KeptTables;
  std::vector<String> KeptDamaged;
};
TDatabaseBackupFiles ListDatabaseBackupFiles(const String& Folder, const std::vector<String>& KeepTables = {},
                                             const std::vector<String>& CleanTables = {});
// Deletes one file of Folder; false and the reason when it cannot.
bool DeleteDatabaseBackupFile(const String& Folder, const String& Name, String* Reason = nullptr);

}  // namespace vdb::app
