// The text file of EXPORT and IMPORT: the folder rule and the export's new
// file. Everything reaches the file system through the engine's OS layer.
#include "engine/sql/vdb_transfer_file.h"

#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_os_files.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/core/vdb_text_routines.h"

namespace vdb::sql {

using core::AnsiString;

namespace {

// The permission bits a new file takes of its folder: read and write, never
// execute or the folder's own bits.
constexpr core::Cardinal FolderFileModeMask = 0666;

// The folder of an absolute file path, without its trailing delimiter
// (the root stays "/").
AnsiString FolderOf(const AnsiString& Path) {
  const std::size_t last = Path.find_last_of(core::PathDelimiter);
  return Path.substr(0, last == 0 ? 1 : last);
}

}  // namespace

std::optional<AnsiString> TransferFilePath(const AnsiString& FileName,
                                           const core::TVDBDatabaseManager& Database) {
  const AnsiString privateFolder =
      core::ResolveDatabaseDirectory(Database.SessionManager()->PrivateDirectory());
  const AnsiString databaseFolder = Database.InMemory() ? AnsiString() : Database.Directory();
  AnsiString name = core::TrimAnsi(core::NormalizePathDelimiters(FileName));
  if (name.empty() || name.front() != core::PathDelimiter)
    name = (databaseFolder.empty() ? privateFolder : databaseFolder) + name;
  const std::size_t last = name.find_last_of(core::PathDelimiter);
  const AnsiString base = name.substr(last + 1);
  // "." and ".." name folders, not files in one.
  if (base == "." || base == "..") return std::nullopt;
  const AnsiString folder = core::ResolveDatabaseDirectory(name.substr(0, last + 1));
  if (folder != privateFolder && (databaseFolder.empty() || folder != databaseFolder)) return std::nullopt;
  const AnsiString path = folder + base;
  if (core::OSIsSymbolicLink(path)) return std::nullopt;
  return path;
}

AnsiString OutsideTransferFoldersMessage(const AnsiString& FileName) {
  return "File '" + FileName + "' lies outside the database and private folders";
}

TVDBExportFile::TVDBExportFile(const AnsiString& Target) : FTarget(Target) {
  const core::Integer handle = core::OSCreateFileBeside(FTarget, FName, 0600);
  if (handle == core::InvalidOSHandle) {
    FName.clear();
    RaiseError(core::OSLastError());
  }
  // The export opens the file by its name.
  core::OSCloseFile(handle);
}

TVDBExportFile::~TVDBExportFile() {
  if (!FPlaced && !FName.empty()) core::OSDeleteFile(FName);
}

void TVDBExportFile::Commit() {
  const core::Integer handle = core::OSOpenFile(FName, false, true, false, false);
  if (handle == core::InvalidOSHandle) RaiseError(core::OSLastError());
  const bool replaces = core::OSFileExists(FTarget);
  const AnsiString model = replaces ? FTarget : FolderOf(FTarget);
  const bool ready = core::OSFlushFile(handle) &&
                     core::OSTakeGroupAndMode(handle, model, replaces ? 0777 : FolderFileModeMask);
  const core::Integer error = core::OSLastError();
  core::OSCloseFile(handle);
  if (!ready) RaiseError(error);
  if (!core::OSReplaceFile(FName, FTarget)) RaiseError(core::OSLastError());
  FPlaced = true;
  // The file is in place; a folder that cannot be synced leaves it there.
  core::OSSyncFolderOf(FTarget);
}

void TVDBExportFile::RaiseError(core::Integer OSErrorValue) const {
  core::GetEngineManager().RaiseError(static_cast<core::Word>(core::MapOSError(OSErrorValue)),
                                      {.TableName = FTarget});
}

}  // namespace vdb::sql
