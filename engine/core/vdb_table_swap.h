// Putting a rewritten copy of a table in the table's place so that a failure
// or a killed process at any moment leaves either the old table or the new
// one whole, and the next open finishes what was begun. Optimise and alter
// stage a copy they built elsewhere; a database restore writes the staged
// files itself, and may give a table its first files.
//
// A marker file "<table>.swp" in the table's folder is created and held
// exclusively before anything is staged, and stays held while the swap
// runs, so that no other process acts on the table's files meanwhile (its
// opens and its own swaps are refused with 11013). Its extension does not
// end in "K", so the clean-up of "*.??K" backup files never takes it. The
// marker records the swap's progress, one line appended and flushed per
// step:
//   VDB table swap          the marker is created; nothing is staged yet
//   staged <kind> <file>    the copy's file of that kind is staged, flushed
//   backups yes|no|upgrade  the table's files become the backup files, are
//                           held until the copy is in place, or become the
//                           upgrade files (an upgrade keeps the old tables)
//   source <kind> <file>    a file of the table that is to be set aside
//   swap                    the renames begin
//   aside <kind> <file>     the table's file is set aside under that name
//   placed <kind> <file>    the staged file took the table's name
//   done                    the copy is in place; only clean-up is left
//   undo                    the renames made are being undone
//   unplaced <kind> <file>  a placed file is back under its staged name
//   restored <kind> <file>  a file set aside is back under the table's name
// The renames run in a fixed order (every source set aside in kind order,
// then every staged file placed; an undo reverses the recorded ones, last
// first), so the record says where every file is. Only the rename after
// the last recorded one may have happened without its line: it is judged
// by its own two names (a rename never replaces, so exactly one of them
// exists); when both or neither exist nothing can be told, and every file
// and the marker stay (8961). A line cut short (no line end) counts as not
// written.
//
// Whoever finds a marker that no process holds finishes it by its record:
// before "swap" nothing was moved, so the staged files and the marker go;
// after "swap" the swap is completed, and undone when a rename of the
// completion fails; after "undo" the undo goes on; after "done" the
// clean-up is left. Staged files go only once every file set aside is back
// in its place. Removing the held files after "done" is clean-up: it is
// never undone, and a failure leaves them with the marker to the next open.
// The folder is synced after staging, after the marker is created, after
// the last rename and after the marker is removed. Each staged file takes
// the owner group and permission bits of the table's file it is to replace
// before it is recorded.
#pragma once

#include <array>
#include <functional>
#include <initializer_list>
#include <vector>

#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_file.h"
#include "engine/core/vdb_types.h"

namespace vdb::core {

// Extension of the marker file of an unfinished swap.
inline constexpr const char* SwapMarkerExtension = ".swp";
// Extensions of the staged copy's data, index and BLOB files, and of the
// table's own files held while a swap that keeps no backup runs.
inline constexpr std::array<const char*, 3> StagedExtensions = {".dsg", ".isg", ".bsg"};
inline constexpr std::array<const char*, 3> HeldExtensions = {".dhl", ".ihl", ".bhl"};

class TVDBTableSwap {
 public:
  // What becomes of the table's own files once the copy is in place: they
  // take the backup extensions, are deleted, or take the upgrade
  // extensions.
  enum class TAside { Backup, Delete, Upgrade };

  // The swap of table TableName (a bare name) in the database folder
  // Directory (ending in a delimiter; InMemory for the in-memory database).
  TVDBTableSwap(const AnsiString& Directory, bool InMemory, const AnsiString& TableName);
  explicit TVDBTableSwap(const TVDBDatabaseManager& Database, const AnsiString& TableName);
  // A swap begun and never run takes its staged files and its marker with
  // it; one whose failure could not be undone leaves the marker to the next
  // open.
  ~TVDBTableSwap();
  TVDBTableSwap(const TVDBTableSwap&) = delete;
  TVDBTableSwap& operator=(const TVDBTableSwap&) = delete;

  // Finishes a swap an earlier run left, then creates and holds the marker
  // and removes staged files no swap uses. 11013 while another process
  // holds the marker.
  void Begin();
  // After Begin: moves the files of the closed table CopyTableName of the
  // folder CopyDirectory into the database folder under the staged names (a
  // copy when the folders lie on different file systems), flushes each and
  // records it. A failure removes what was staged and leaves the rest of
  // the copy where it was.
  void StageCopy(const AnsiString& CopyDirectory, bool CopyInMemory, const AnsiString& CopyTableName);
  // After Begin: records the files of those kinds (0 data, 1 index, 2 BLOB)
  // that the caller wrote under StagedFileName(Kind) and closed, each once
  // it is flushed, and then syncs the folder once. A failure leaves the
  // files to the swap's own clean-up.
  void StageFiles(std::initializer_list<int> Kinds);
  // Swaps the staged copy in. With SuppressBackups the table's files are
  // deleted once the copy is in place; otherwise they become the backup
  // files. A failure before the copy is in place is undone at once (the
  // table as before, the staged copy removed) and passes on; when even the
  // undo fails the marker stays for the next open to finish. With NewTable
  // the table need not exist yet: what it has is set aside, and a table
  // without files simply receives the copy.
  void Run(bool SuppressBackups, bool NewTable = false);
  // The same, the table's files set aside as Aside says.
  void Run(TAside Aside, bool NewTable);
  // Completes or undoes a swap that an earlier run left unfinished; false
  // when there is none. 11013 when another process holds the marker; 8961
  // for a marker that cannot be read or whose state cannot be told.
  bool FinishPending();
  // Whether a swap the table's files depend on is unfinished (reads only):
  // a marker without its end line, one another process holds, or one that
  // does not read.
  bool Unfinished() const;

  AnsiString TableFileName(int Kind) const;
  AnsiString StagedFileName(int Kind) const;
  AnsiString AsideFileName(int Kind, TAside Aside) const;
  AnsiString MarkerFileName() const;
  // The file whose owner group and permission bits a staged file of that
  // kind takes, so that the users who share the table keep their access.
  AnsiString ModelFileName(int Kind) const;

  // Test seam: called with the number of each rename that completes a swap
  // (from 1, the table's files first, then the staged ones) before it is
  // made; a hook that throws makes that rename fail.
  static inline std::function<void(int Step)> RenameHook;
  // Test seam: called before every rename, delete and folder sync of a swap
  // ("rename", "delete", "sync") with its number (from 1, over all three)
  // and the file it acts on (the marker for a sync); a hook that throws
  // makes that operation fail.
  static inline std::function<void(const char* Operation, int Number, const AnsiString& FileName)> StepHook;

 private:
  enum class TPhase { Staging, Planned, Swapping, Undoing, Done };
  // What the marker records.
  struct TState {
    TPhase Phase = TPhase::Staging;
    TAside Aside = TAside::Backup;
    std::array<bool, 3> Staged{};
    std::array<bool, 3> Source{};
    // Renames recorded: of the completion, and of the undo.
    std::size_t Forward = 0;
    std::size_t Backward = 0;
  };
  // One rename of the swap and the line that records it.
  struct TMove {
    AnsiString From;
    AnsiString To;
    AnsiString Line;
  };
  std::vector<TMove> ForwardMoves(const TState& State) const;
  std::vector<TMove> BackwardMoves(const TState& State) const;

  bool Exists(const AnsiString& FileName) const;
  void Operation(const char* Name, const AnsiString& FileName) const;
  void Rename(const AnsiString& FileName, const AnsiString& NewName) const;
  void DeleteIfExists(const AnsiString& FileName) const;
  void SyncFolder() const;
  void RemoveStagedFiles() const;
  void AppendLine(const AnsiString& Line);
  TState ParseMarker(const AnsiString& Text) const;
  // Reads the marker through File (open); 8961 when it does not read.
  TState ReadMarker(TVDBEngineFile& File) const;
  // Records the rename after the last recorded one when it was made
  // without its line; 8961 when that cannot be told.
  void Resolve(const std::vector<TMove>& Moves, std::size_t& Count);
  // The renames still to do, then the folder sync and the end line.
  void Complete();
  // The recorded renames undone, last first; then the staged files go.
  void Undo();
  // After the end line: the held files go, then the marker.
  void CleanUp();
  // The marker closed and removed, the folder synced; failures only leave
  // it to the next open.
  void DropMarker();
  void Release();
  [[noreturn]] void RaiseTableError(Word ErrorCode) const;

  AnsiString FDirectory;
  bool FInMemory = false;
  AnsiString FTableName;
  TVDBEngineFile FMarker;
  bool FHeld = false;
  TState FState;
  mutable int FOperations = 0;
  int FRenames = 0;
};

// The open-side hook: completes or undoes an unfinished swap of the table
// before the table is opened (nothing when the database holds the table
// open already, or this process runs the swap).
void FinishPendingTableSwap(TVDBDatabaseManager& Database, const AnsiString& TableName);
// Whether the table has an unfinished swap (reads only).
bool TableSwapUnfinished(const TVDBDatabaseManager& Database, const AnsiString& TableName);

}  // namespace vdb::core
