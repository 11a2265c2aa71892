// Copies of a table's files kept beside the table while an operation changes
// those files in place, so that a failure, or a process killed at any
// moment, leaves the table either as it was before the operation or as the
// operation finished it, never half-changed.
//
// The record is a marker file "<table>.rsp" in the table's folder, created
// before anything is copied and held exclusively while the operation runs,
// so that no other process acts on it meanwhile. Its extension does not end
// in "K", so the clean-up of "*.??K" backup files never takes it. It holds
// lines, each appended and flushed on its own:
//   VDB restore point          written when the marker is created
//   copy <kind> <file name>    a whole, flushed copy of the table's data,
//                              index or blob file exists under that name
//   done backups yes|no        the operation's changes are written and
//                              flushed; whether the index copy is kept as
//                              the table's index backup
// A table file is changed only after the line naming its copy is on disk,
// so a copy without its line is one that nothing relies on. A line cut
// short (no line end) counts as not written.
//
// Whoever finds a marker that no process holds (the operation's process was
// killed, or could not put the files back) finishes it before the table is
// opened: without "done", every copy named is copied back over its table
// file, then the copies go and the marker last; with "done", the index copy
// becomes the index backup (or goes), the other copies go, the marker last.
// Both can be done again after another interruption. A marker whose table
// no longer has a data file belongs to a table that was deleted: it goes
// with its copies. What was done is told in one line for the log of the
// open that found the marker.
#pragma once

#include <array>

#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_file.h"
#include "engine/core/vdb_types.h"

namespace vdb::cursor {

using core::AnsiString;

// Extension of the marker of a table's restore point.
inline constexpr const char* RestorePointExtension = ".rsp";
// Extensions of the copies of the table's data, index and blob files.
inline constexpr std::array<const char*, 3> RestoreCopyExtensions = {".dcp", ".icp", ".bcp"};

class TVDBTableRestorePoint {
 public:
  // The kinds of the table's files.
  static constexpr int DataKind = 0;
  static constexpr int IndexKind = 1;
  static constexpr int BlobKind = 2;

  // The restore point of table TableName (a bare name) of Database, or of
  // the database folder Directory (ending in a delimiter; InMemory for the
  // in-memory database).
  TVDBTableRestorePoint(const core::TVDBDatabaseManager& Database, const AnsiString& TableName);
  TVDBTableRestorePoint(const AnsiString& Directory, bool InMemory, const AnsiString& TableName);
  // Lets the marker go when the operation did neither Restore nor Finish:
  // the next open puts the files back.
  ~TVDBTableRestorePoint();
  TVDBTableRestorePoint(const TVDBTableRestorePoint&) = delete;
  TVDBTableRestorePoint& operator=(const TVDBTableRestorePoint&) = delete;

  // Creates and holds the marker. The caller holds the table open
  // exclusively; copies that no marker names are removed first, and a
  // finished marker an earlier run could not clear is cleared (its failure
  // raises, nothing changed).
  void Begin();
  // Copies File, the table's file of Kind (open in this process, its
  // buffers written), beside the table, flushes the copy and names it in
  // the marker. Nothing when that kind is kept already. A failure removes
  // the copy and changes nothing else.
  void Keep(int Kind, core::TVDBEngineFile& File);
  bool Kept(int Kind) const { return FKept[static_cast<std::size_t>(Kind)] != nullptr; }
  // Copies every kept copy back over the file it was taken from, then
  // removes the copies and the marker. The caller drops the table's buffers
  // afterwards. A failure leaves the copies and the marker to the next open.
  void Restore();
  // Records that the operation's changes are written and flushed; from here
  // on the table is the operation's.
  void Commit(bool KeepIndexBackup);
  // After Commit: the index copy becomes the table's index backup (replacing
  // an older one) or goes, the other copies go, the marker last. A backup
  // that cannot be put in place raises that failure's engine error naming
  // the backup file; the copy then stays with the marker, which the next
  // open finishes. Other clean-up failures only leave files to the next
  // open.
  void Finish();

  // Finishes a restore point that an earlier run left (see above); false
  // when there is none. 11013 when another process holds its marker, 8961
  // for a marker that does not read as one (nothing is changed then).
  // Report, when given, receives the line that tells what was done.
  bool FinishPending(AnsiString* Report = nullptr);

  // For a caller that replaced a table file just before an operation took
  // its copy here, and must have the file it replaced back when the
  // operation fails: when a restore point that an earlier operation left
  // unfinished names a copy of Kind, FileName (a file of the table's folder,
  // flushed) takes that copy's place in one rename, so that finishing the
  // restore point puts FileName's bytes back. False, and nothing moved,
  // when there is no such restore point, it is done (the operation's
  // changes are the table's), or the database is in memory. 11013 while
  // another process holds the marker; 8961 for a marker that does not read.
  bool ReplacePendingCopy(int Kind, const AnsiString& FileName);

  // The file names (without folder) of the marker and the copies that are
  // on disk, separated by ", ": what a failed Restore leaves for the next
  // open.
  AnsiString LeftFileNames() const;

  AnsiString MarkerFileName() const;
  AnsiString TableFileName(int Kind) const;
  AnsiString CopyFileName(int Kind) const;
  AnsiString IndexBackupFileName() const;

 private:
  // What a marker records.
  struct TState {
    std::array<bool, 3> Copied{};
    bool Done = false;
    bool KeepIndexBackup = false;
  };
  bool Exists(const AnsiString& FileName) const;
  void DeleteIfExists(const AnsiString& FileName) const;
  void AppendLine(const AnsiString& Line);
  TState ParseMarker(const AnsiString& Text) const;
  // Opens the marker of a restore point an earlier run left into Marker,
  // exclusively, and reads its State; false when there is none.
  bool OpenPending(core::TVDBEngineFile& Marker, TState& State) const;
  // The clean-up after "done". With Raise a failure of the backup raises
  // (naming the backup file) and leaves the marker; any other failure only
  // leaves the marker. True when the marker is gone.
  bool CleanUp(bool KeepIndexBackup, bool Raise);
  void RemoveCopies() const;
  void CloseMarker();
  [[noreturn]] void RaiseTableError(core::Word ErrorCode) const;

  AnsiString FDirectory;
  bool FInMemory = false;
  AnsiString FTableName;
  core::TVDBEngineFile FMarker;
  // The file each kept copy was taken from.
  std::array<core::TVDBEngineFile*, 3> FKept{};
  bool FKeepIndexBackup = false;
};

// The open-side hook: finishes a restore point of the table that an earlier
// run left, before the table is opened (nothing when the database holds the
// table open already). The result tells what was done, for the log of the
// open; empty when there was nothing to do.
AnsiString FinishPendingRestorePoint(core::TVDBDatabaseManager& Database, const AnsiString& TableName);

}  // namespace vdb::cursor
