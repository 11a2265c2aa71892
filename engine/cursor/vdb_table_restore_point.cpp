// The restore point of a table whose files an operation changes in place
// (see the header for the marker and its recovery).
//
// The unit works on file names through the engine's file registry, so that
// the in-memory database and disk folders take the same path. While an
// operation runs, the table is open exclusively in this process and the
// kept files are that table manager's own open files: the copies are taken
// from and put back through them. A pending restore point is finished only
// while no one in this process holds the table open, with files opened
// exclusively for the moment. The marker is untrusted input like every
// file: it is read only for the lines it may hold, the names in it must be
// the names this unit derives, and a marker that does not read as one is
// refused with 8961 and nothing is moved.
#include "engine/cursor/vdb_table_restore_point.h"

#include <exception>
#include <sstream>
#include <string>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_file_registry.h"
#include "engine/core/vdb_os_files.h"
#include "engine/core/vdb_os_locale.h"
#include "engine/core/vdb_text_routines.h"

namespace vdb::cursor {

using namespace vdb::core;

namespace {

constexpr const char* MarkerSignature = "VDB restore point";
constexpr const char* DoneKeepingBackup = "done backups yes";
constexpr const char* DoneWithoutBackup = "done backups no";
constexpr std::array<const char*, 3> KindNames = {"data", "index", "blob"};
// Largest marker read: it holds a few short lines.
constexpr Int64 MaxMarkerSize = 4096;
constexpr Word AccessDenied = 11013;
constexpr Word MarkerUnreadable = 8961;

const AnsiString& TableExtension(int Kind) {
  const TVDBEngineManager& engine = GetEngineManager();
  return Kind == TVDBTableRestorePoint::DataKind    ? engine.FDataExtension
         : Kind == TVDBTableRestorePoint::IndexKind ? engine.FIndexExtension
                                                    : engine.FBlobExtension;
}

// The file-name part of a path.
AnsiString FilePart(const AnsiString& Name) {
  const std::size_t last = Name.find_last_of("/\\");
  return last == AnsiString::npos ? Name : Name.substr(last + 1);
}

}  // namespace

TVDBTableRestorePoint::TVDBTableRestorePoint(const TVDBDatabaseManager& Database, const AnsiString& TableName)
    : TVDBTableRestorePoint(Database.Directory(), Database.InMemory(), TableName) {}

TVDBTableRestorePoint::TVDBTableRestorePoint(const AnsiString& Directory, bool InMemory,
                                             const AnsiString& TableName)
    : FDirectory(Directory), FInMemory(InMemory), FTableName(TableName) {
  FMarker.SetFileName(MarkerFileName());
  FMarker.SetInMemory(FInMemory);
  FMarker.SetExclusive(true);
}

TVDBTableRestorePoint::~TVDBTableRestorePoint() { CloseMarker(); }

// --- Names ------------------------------------------------------------------------------

namespace {

AnsiString NameWith(const AnsiString& Directory, const AnsiString& TableName, const AnsiString& Extension) {
  return Directory + ForceFileExtension(TableName, GetEngineManager().FDataExtension, Extension);
}

}  // namespace

AnsiString TVDBTableRestorePoint::MarkerFileName() const {
  return NameWith(FDirectory, FTableName, RestorePointExtension);
}

AnsiString TVDBTableRestorePoint::TableFileName(int Kind) const {
  return NameWith(FDirectory, FTableName, TableExtension(Kind));
}

AnsiString TVDBTableRestorePoint::CopyFileName(int Kind) const {
  return NameWith(FDirectory, FTableName, RestoreCopyExtensions.at(static_cast<std::size_t>(Kind)));
}

AnsiString TVDBTableRestorePoint::IndexBackupFileName() const {
  return NameWith(FDirectory, FTableName, GetEngineManager().FIndexBackupExtension);
}

// --- File steps -------------------------------------------------------------------------

bool TVDBTableRestorePoint::Exists(const AnsiString& FileName) const {
  return FileExists(GetEngineManager(), FileName, FInMemory, false);
}

void TVDBTableRestorePoint::DeleteIfExists(const AnsiString& FileName) const {
  if (!Exists(FileName)) return;
  TVDBEngineFile file;
  file.SetFileName(FileName);
  file.SetInMemory(FInMemory);
  file.DeleteFile();
}

void TVDBTableRestorePoint::RemoveCopies() const {
  for (int kind = 0; kind < 3; ++kind) DeleteIfExists(CopyFileName(kind));
}

void TVDBTableRestorePoint::CloseMarker() {
  try {
    FMarker.CloseFile();
  } catch (...) {
  }
}

void TVDBTableRestorePoint::RaiseTableError(Word ErrorCode) const {
  GetEngineManager().RaiseError(
      ErrorCode, {.DatabaseName = ExcludeTrailingDelimiter(FDirectory), .TableName = FTableName});
}

void TVDBTableRestorePoint::AppendLine(const AnsiString& Line) {
  const AnsiString text = Line + "\n";
  FMarker.Seek(0, soFromEnd);
  FMarker.Write(text.data(), static_cast<Integer>(text.size()));
  FMarker.Flush();
}

// --- The marker -------------------------------------------------------------------------

TVDBTableRestorePoint::TState TVDBTableRestorePoint::ParseMarker(const AnsiString& Text) const {
  TState state;
  std::istringstream lines(Text);
  std::string line;
  bool first = true;
  // Only whole lines count: the last one may have been cut by a kill.
  while (std::getline(lines, line) && !lines.eof()) {
    if (first) {
      if (line != MarkerSignature) RaiseTableError(MarkerUnreadable);
      first = false;
      continue;
    }
    // Nothing may follow the end line.
    if (state.Done) RaiseTableError(MarkerUnreadable);
    if (line == DoneKeepingBackup || line == DoneWithoutBackup) {
      state.Done = true;
      state.KeepIndexBackup = line == DoneKeepingBackup;
      continue;
    }
    // "copy <kind> <file name>"; the name may hold spaces.
    const std::size_t firstSpace = line.find(' ');
    const std::size_t second = firstSpace == std::string::npos ? firstSpace : line.find(' ', firstSpace + 1);
    if (second == std::string::npos || line.substr(0, firstSpace) != "copy") RaiseTableError(MarkerUnreadable);
    const std::string kindName = line.substr(firstSpace + 1, second - firstSpace - 1);
    int kind = -1;
    for (int k = 0; k < 3; ++k)
      if (kindName == KindNames[static_cast<std::size_t>(k)]) kind = k;
    if (kind < 0 || CompareTextAnsi(line.substr(second + 1), FilePart(CopyFileName(kind))) != 0)
      RaiseTableError(MarkerUnreadable);
    state.Copied[static_cast<std::size_t>(kind)] = true;
  }
  // A marker cut inside its first line records nothing; anything else
  // there is not one of ours.
  if (first && AnsiString(MarkerSignature).compare(0, Text.size(), Text) != 0) RaiseTableError(MarkerUnreadable);
  return state;
}

// --- Running ----------------------------------------------------------------------------

void TVDBTableRestorePoint::Begin() {
  if (Exists(MarkerFileName())) {
    // Only a finished marker outlives the open that precedes this (an
    // earlier run's clean-up that failed); it must go before a new run.
    FinishPending();
    if (Exists(MarkerFileName())) RaiseTableError(AccessDenied);
  }
  RemoveCopies();
  FMarker.CreateFile();
  try {
    AppendLine(MarkerSignature);
  } catch (...) {
    try {
      FMarker.CloseFile();
      FMarker.DeleteFile();
    } catch (...) {
    }
    throw;
  }
}

void TVDBTableRestorePoint::Keep(int Kind, TVDBEngineFile& File) {
  const auto k = static_cast<std::size_t>(Kind);
  if (FKept.at(k) != nullptr) return;
  const AnsiString copyName = CopyFileName(Kind);
  try {
    File.CopyToFile(copyName, 0, TVDBCopyFileEvent(), 0);
    TVDBEngineFile copy;
    copy.SetFileName(copyName);
    copy.SetInMemory(FInMemory);
    copy.SetExclusive(true);
    copy.OpenFile();
    TVDBEngineFileCloser close(copy);
    copy.Flush();
  } catch (...) {
    try {
      DeleteIfExists(copyName);
    } catch (...) {
    }
    throw;
  }
  AppendLine(AnsiString("copy ") + KindNames[k] + " " + FilePart(copyName));
  FKept[k] = &File;
}

void TVDBTableRestorePoint::Restore() {
  for (int kind = 0; kind < 3; ++kind) {
    TVDBEngineFile* file = FKept[static_cast<std::size_t>(kind)];
    if (file == nullptr) continue;
    file->CopyFromFile(CopyFileName(kind), TVDBCopyFileEvent(), 0);
    file->Flush();
  }
  // Every file is back: the copies and then the marker go.
  RemoveCopies();
  FKept = {};
  FMarker.CloseFile();
  FMarker.DeleteFile();
}

void TVDBTableRestorePoint::Commit(bool KeepIndexBackup) {
  AppendLine(KeepIndexBackup ? DoneKeepingBackup : DoneWithoutBackup);
  FKeepIndexBackup = KeepIndexBackup;
  FKept = {};
}

void TVDBTableRestorePoint::Finish() {
  CloseMarker();
  CleanUp(FKeepIndexBackup, true);
}

bool TVDBTableRestorePoint::CleanUp(bool KeepIndexBackup, bool Raise) {
  const AnsiString copy = CopyFileName(IndexKind);
  const AnsiString backup = IndexBackupFileName();
  if (Exists(copy)) {
    try {
      if (KeepIndexBackup) {
        // An older backup gives way to the new one. Each failure names the
        // backup file.
        DeleteIfExists(backup);
        const Integer result = RenameFile(GetEngineManager(), copy, FInMemory, backup);
        if (result < 0) GetEngineManager().RaiseError(static_cast<Word>(-result), {.TableName = backup});
      } else {
        DeleteIfExists(copy);
      }
    } catch (...) {
      // The table is whole; only its backup is missing. The copy stays with
      // the marker for the next open to put in place.
      if (Raise && KeepIndexBackup) throw;
      return false;
    }
  }
  try {
    RemoveCopies();
    TVDBEngineFile marker;
    marker.SetFileName(MarkerFileName());
    marker.SetInMemory(FInMemory);
    marker.DeleteFile();
  } catch (...) {
    return false;
  }
  return true;
}

// --- Finishing an earlier run -----------------------------------------------------------

bool TVDBTableRestorePoint::OpenPending(TVDBEngineFile& Marker, TState& State) const {
  if (!Exists(MarkerFileName())) return false;
  Marker.SetFileName(MarkerFileName());
  Marker.SetInMemory(FInMemory);
  Marker.SetExclusive(true);
  // Another process holding the marker is running the operation: the table
  // is in use.
  try {
    Marker.OpenFile();
  } catch (const std::exception&) {
    if (!Exists(MarkerFileName())) return false;
    RaiseTableError(AccessDenied);
  }
  try {
    const Int64 size = Marker.GetSize();
    if (size < 0 || size > MaxMarkerSize) RaiseTableError(MarkerUnreadable);
    AnsiString text(static_cast<std::size_t>(size), '\0');
    Marker.Seek(0, soFromBeginning);
    if (size > 0) Marker.Read(text.data(), static_cast<Integer>(size), false);
    State = ParseMarker(text);
  } catch (...) {
    Marker.CloseFile();
    throw;
  }
  return true;
}

bool TVDBTableRestorePoint::FinishPending(AnsiString* Report) {
  TVDBEngineFile marker;
  TState state;
  if (!OpenPending(marker, state)) return false;
  TVDBEngineFileCloser close(marker);
  const auto report = [&](const AnsiString& Line) {
    if (Report != nullptr) *Report = Line;
  };

  if (state.Done) {
    marker.CloseFile();
    // A clean-up that fails now is tried again at the next open.
    const bool cleared = CleanUp(state.KeepIndexBackup, false);
    AnsiString line = "The changes to the table " + FTableName + " were complete: its copies were removed";
    if (state.KeepIndexBackup) line += ", the index copy kept as " + FilePart(IndexBackupFileName());
    if (!cleared)
      line = "The changes to the table " + FTableName + " were complete; " + LeftFileNames() +
             " could not all be cleared and are tried again at the next open";
    report(line);
    return true;
  }
  AnsiString putBack;
  const bool tableExists = Exists(TableFileName(DataKind));
  if (tableExists) {
    for (int kind = 0; kind < 3; ++kind) {
      if (!state.Copied[static_cast<std::size_t>(kind)]) continue;
      TVDBEngineFile file;
      file.SetFileName(TableFileName(kind));
      file.SetInMemory(FInMemory);
      file.SetExclusive(true);
      if (Exists(TableFileName(kind)))
        file.OpenFile();
      else
        file.CreateFile();
      TVDBEngineFileCloser closeFile(file);
      file.CopyFromFile(CopyFileName(kind), TVDBCopyFileEvent(), 0);
      file.Flush();
      putBack += (putBack.empty() ? "" : ", ") + FilePart(TableFileName(kind));
    }
  }
  // Every file is back (or the table is gone): the copies, then the marker.
  RemoveCopies();
  marker.CloseFile();
  marker.DeleteFile();
  if (!tableExists)
    report("The copies left of the deleted table " + FTableName + " were removed");
  else if (putBack.empty())
    report("The changes to the table " + FTableName +
           " had not begun: the marker and its copies were removed");
  else
    report("The table " + FTableName + " was put back as it was before changes that did not finish (" +
           putBack + " from their copies)");
  return true;
}

bool TVDBTableRestorePoint::ReplacePendingCopy(int Kind, const AnsiString& FileName) {
  if (FInMemory) return false;
  TVDBEngineFile marker;
  TState state;
  if (!OpenPending(marker, state)) return false;
  TVDBEngineFileCloser close(marker);
  const AnsiString copy = CopyFileName(Kind);
  if (state.Done || !state.Copied.at(static_cast<std::size_t>(Kind)) || !Exists(copy)) return false;
  if (!OSReplaceFile(FileName, copy)) RaiseTableError(static_cast<Word>(MapOSError()));
  OSSyncFolderOf(copy);
  return true;
}

AnsiString TVDBTableRestorePoint::LeftFileNames() const {
  AnsiString names;
  const auto add = [&](const AnsiString& Name) {
    if (Exists(Name)) names += (names.empty() ? "" : ", ") + FilePart(Name);
  };
  add(MarkerFileName());
  for (int kind = 0; kind < 3; ++kind) add(CopyFileName(kind));
  return names;
}

AnsiString FinishPendingRestorePoint(TVDBDatabaseManager& Database, const AnsiString& TableName) {
  if (Database.TableExists(TableName, true, false)) return {};
  AnsiString report;
  TVDBTableRestorePoint(Database, TableName).FinishPending(&report);
  return report;
}

}  // namespace vdb::cursor
