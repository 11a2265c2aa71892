// The text file of an EXPORT TABLE or IMPORT TABLE statement: where a
// statement may name one, and the new file an export writes.
//
// A statement reads and writes text files only in the folder of its own
// database and in its session's private folder. A name without a folder is
// taken from the database's folder (the private folder for the in-memory
// database); the folder part of any other name must resolve (links, "."
// and ".." resolved, as the session compares database folders) to one of
// the two; and the file itself may not be a symbolic link. Any other name
// is refused before a table is opened or a file made, so that no statement
// text reads or writes files elsewhere.
//
// An export never writes into the file it replaces: it writes a new file
// beside it, made exclusively and open to its owner alone, which takes the
// old file's place in one rename once the last row is in, with the group
// and permission bits of the file it replaces (of a file that did not
// exist: the folder's group and its read and write bits, as the lock file
// takes them). Until then the old file stays as it was, and an export that
// fails removes the new file.
#pragma once

#include <optional>

#include "engine/core/vdb_types.h"

namespace vdb::core {
class TVDBDatabaseManager;
}

namespace vdb::sql {

// The path of FileName (as a statement wrote it) for a statement of
// Database; nothing when it lies outside the two folders or is a symbolic
// link.
std::optional<core::AnsiString> TransferFilePath(const core::AnsiString& FileName,
                                                 const core::TVDBDatabaseManager& Database);

// The text of the error that refuses FileName (as the statement wrote it).
core::AnsiString OutsideTransferFoldersMessage(const core::AnsiString& FileName);

class TVDBExportFile {
 public:
  // Makes the new file beside Target (a path TransferFilePath gave); the
  // engine error of the failure, naming Target, when it cannot be made.
  explicit TVDBExportFile(const core::AnsiString& Target);
  // Removes the new file unless it took the target's place.
  ~TVDBExportFile();
  TVDBExportFile(const TVDBExportFile&) = delete;
  TVDBExportFile& operator=(const TVDBExportFile&) = delete;

  // The new file, closed, for the export to write.
  const core::AnsiString& Name() const { return FName; }
  // Writes the new file to the disk, gives it the group and mode it takes
  // and puts it in the target's place; the engine error of a failure,
  // naming the target, with the target as it was.
  void Commit();

 private:
  [[noreturn]] void RaiseError(core::Integer OSErrorValue) const;

  core::AnsiString FTarget;
  core::AnsiString FName;
  bool FPlaced = false;
};

}  // namespace vdb::sql
