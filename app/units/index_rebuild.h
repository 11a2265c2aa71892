// The record of one index rebuild of the physical check: before the blank
// index file of a blank-database ZIP goes over a table's index file, the
// old index file is set aside, and it comes back when the extraction or the
// repair that follows fails, or, when the process was killed in between,
// at the table's next turn. A blank index over a full data file reads as an
// empty table without any error, so it is never left behind.
//
// The record is a marker file "<table>.ixr" beside the table, created and
// held exclusively before anything moves, each line flushed on its own:
//   VDB index rebuild        written with the next line when it is created
//   index <file>             the table's index file, set aside next; or
//   no index                 the table had none (the placed one goes again)
//   aside                    the index file is now "<file>.old"
//   done                     the repair completed: the old file may go
// The folder is synced after the marker is created, after each rename and
// after the marker is removed. Only the step after the last recorded one
// may have happened without its line: it is judged by its own two names (a
// rename never replaces, so exactly one of them exists). Neither extension
// is a backup extension: the clean-up of backup files keeps both.
//
// Putting the old file back: when the repair left its own restore point
// unfinished (it could not put its files back, or its process was killed),
// the old file takes the place of that restore point's index copy, so that
// finishing it, now or at the next open of the table, brings back the data
// file as it was and the old index with it; otherwise the old file is
// renamed over the index file. A marker is untrusted input: the index file
// it names must be the table's own.
#pragma once

#include <string>

#include "engine/core/vdb_file.h"
#include "platform/host_string.h"

namespace vdb::app {

using platform::String;

inline constexpr char IndexRebuildMarkerExtension[] = ".ixr";
inline constexpr char SetAsideSuffix[] = ".old";

class TIndexRebuild {
 public:
  // The rebuild of table TableName of the database folder Folder.
  TIndexRebuild(const String& Folder, const String& TableName);
  // A record that neither finished nor was put back stays for the next run.
  ~TIndexRebuild();
  TIndexRebuild(const TIndexRebuild&) = delete;
  TIndexRebuild& operator=(const TIndexRebuild&) = delete;

  // Whether an earlier run left a record of the table.
  static bool Pending(const String& Folder, const String& TableName);

  // Creates the record and sets the table's index file IndexFileName (a
  // bare name; absent: the table has none) aside. A failure raises with
  // the table's files as they were and no record left, as far as the file
  // system lets it undo what it did.
  void Begin(const String& IndexFileName);
  // The repair completed: the old index file and the record go.
  void Finish();
  // The extraction or the repair failed: the old index file is back as
  // described above and the record goes. A failure raises and leaves the
  // record to the next run.
  void PutBack();
  // Finishes the record an earlier run left: put back unless it says the
  // repair was done. True when the table's index file was put back; false
  // when there is no record, or it records nothing moved or a finished
  // repair (it is removed then).
  bool FinishPending();

  std::string MarkerFileName() const;

 private:
  struct TState {
    bool HadIndex = false;
    std::string IndexFileName;  // bare
    bool Aside = false;
    bool Done = false;
  };
  std::string InFolder(const std::string& Name) const;
  std::string IndexPath() const { return InFolder(FState.IndexFileName); }
  std::string AsidePath() const { return InFolder(FState.IndexFileName + SetAsideSuffix); }
  void AppendLine(const std::string& Line);
  TState ReadMarker();
  // The old index file back, and the record gone.
  void PutBackAndDrop();
  void Drop();
  [[noreturn]] void RaiseOSError(const std::string& FileName) const;

  std::string FFolder;  // delimited
  String FTableName;
  core::TVDBEngineFile FMarker;
  TState FState;
};

}  // namespace vdb::app
