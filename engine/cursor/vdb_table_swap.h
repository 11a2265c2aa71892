// Putting a rewritten copy of a table in the table's place so that a failure
// or a killed process at any moment leaves the table openable with all its
// records.
//
// The copy is first staged in the table's own database folder (the same file
// system as the table) under the staged extensions and flushed. Before the
// first rename a marker file "<table>.swp" is written and flushed: it names
// the staged files, the table's files and where the table's files are set
// aside (the backup files, or the held files when no backup is kept). Its
// extension does not end in "K", so the clean-up of "*.??K" backup files
// never takes it. The swap then sets the table's files aside, renames the
// staged files to the table's names, deletes the held files (no backup
// kept) and removes the marker last.
//
// The marker stays open exclusively while the swap runs, so that no other
// process acts on a swap in progress. Whoever finds a marker with no holder
// (the swapping process was killed, or could not undo a failure) completes
// the swap when the whole copy is still there, and undoes it otherwise;
// both are decided from which files exist, so that doing them again after
// another interruption is harmless.
#pragma once

#include <array>
#include <functional>

#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_types.h"

namespace vdb::cursor {

using core::AnsiString;

// Extension of the marker file of an unfinished swap.
inline constexpr const char* SwapMarkerExtension = ".swp";
// Extensions of the staged copy's data, index and BLOB files, and of the
// table's own files held while a swap that keeps no backup runs.
inline constexpr std::array<const char*, 3> StagedExtensions = {".dsg", ".isg", ".bsg"};
inline constexpr std::array<const char*, 3> HeldExtensions = {".dhl", ".ihl", ".bhl"};

class TVDBTableSwap {
 public:
  // The swap of table TableName (a bare name) in the database folder
  // Directory (ending in a delimiter; InMemory for the in-memory database).
  TVDBTableSwap(const AnsiString& Directory, bool InMemory, const AnsiString& TableName);
  explicit TVDBTableSwap(const core::TVDBDatabaseManager& Database, const AnsiString& TableName);

  // Moves the files of the closed table CopyTableName of the folder
  // CopyDirectory into the database folder under the staged names (a copy
  // when the folders lie on different file systems), then flushes them. A
  // failure removes what was staged and leaves the rest of the copy where
  // it was.
  void StageCopy(const AnsiString& CopyDirectory, bool CopyInMemory, const AnsiString& CopyTableName);
  // Swaps the staged copy in. With SuppressBackups the table's files are
  // deleted once the copy is in place; otherwise they become the backup
  // files. A failure is undone at once (the table as before, the staged
  // copy removed) and passes on; when even the undo fails the marker stays
  // for the next open to finish.
  void Run(bool SuppressBackups);
  // Removes the staged files of a copy that never reached the swap.
  void RemoveStagedCopy() const;
  // Completes or undoes a swap that an earlier run left unfinished; false
  // when there is none. 11013 when another process is running the swap;
  // 8961 for a marker that cannot be read.
  bool FinishPending();

  AnsiString TableFileName(int Kind) const;
  AnsiString StagedFileName(int Kind) const;
  AnsiString AsideFileName(int Kind, bool SuppressBackups) const;
  AnsiString MarkerFileName() const;

  // Test seam: called with the number of each rename of a swap (from 1, the
  // table's files first, then the staged ones) before it is made; a hook
  // that throws makes that rename fail.
  static inline std::function<void(int Step)> RenameHook;

 private:
  // What the marker records.
  struct TState {
    bool SuppressBackups = false;
    std::array<bool, 3> Source{};
    std::array<bool, 3> Staged{};
  };
  bool Exists(const AnsiString& FileName) const;
  // With Step the rename counts as a step of the swap (see RenameHook).
  void Rename(const AnsiString& FileName, const AnsiString& NewName, int* Step) const;
  void DeleteIfExists(const AnsiString& FileName) const;
  AnsiString MarkerText(const TState& State) const;
  TState ParseMarker(const AnsiString& Text) const;
  // The renames still to do, from the files that exist; then the held
  // files go. Raises the failure of a rename.
  void Complete(const TState& State) const;
  // Puts the table's files back from where they were set aside and removes
  // the staged copy.
  void Undo(const TState& State) const;
  // Whether the copy is whole: each staged file in its staged or its final
  // place.
  bool CopyComplete(const TState& State) const;
  [[noreturn]] void RaiseTableError(core::Word ErrorCode) const;

  AnsiString FDirectory;
  bool FInMemory = false;
  AnsiString FTableName;
};

// The open-side hook: completes or undoes an unfinished swap of the table
// before the table is opened (nothing when the database holds the table
// open already).
void FinishPendingTableSwap(core::TVDBDatabaseManager& Database, const AnsiString& TableName);

}  // namespace vdb::cursor
