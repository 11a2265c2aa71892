// The files of one table of a database folder as the check tool sees them
// before it opens the table itself: their names, what a plain open of the
// table would change in them, whether they can all be written, and a hold
// of the data file's exclusive share lock that keeps every other program
// off the table without opening it.
//
// The tool opens its lock tables and its test tables itself, also in a
// check that only verifies; a plain open of a table whose index file is
// missing makes a new one holding only the primary index, and one of a
// table with an unfinished operation completes or undoes it. The tool
// therefore asks first and, for such a table, holds its data file instead.
// Everything here goes through the engine's OS layer; nothing writes.
#pragma once

#include <string>

#include "engine/core/vdb_types.h"
#include "platform/host_string.h"

namespace vdb::app {

using platform::String;

// The engine's file extensions of a table (".dat", ".idx", ".blb" unless
// the engine was given others).
String DataFileExtension();
String IndexFileExtension();
String BlobFileExtension();

// Folder + the table's file of that extension: the existing file whose name
// matches without regard to case, else the name as spelled (the file
// system's bytes).
std::string TableFileName(const String& Folder, const String& TableName, const String& Extension);
// The name without its folder.
String BareFileName(const std::string& FileName);

// Why the table needs repair before the tool may open it, or empty when a
// plain open of it would write nothing: its index file does not exist, or
// an operation on its files did not finish (an optimise's swap, a change
// made in place, an index rebuild of this tool). A table without a data
// file is left to the open, which changes nothing and fails.
String TableNeedsRepairBeforeOpen(const String& Folder, const String& TableName);

// The log line of a table that needs repair: "Table <name> needs repair:
// reason".
String NeedsRepairLine(const String& TableName, const String& Reason);

// Whether a file of the table has none of its write bits set (which makes
// the table read-only to the engine, also for root).
bool TableFilesReadOnly(const String& Folder, const String& TableName);

// Refuses a table that cannot be repaired, with nothing changed: the
// engine's 11010 when it has no data file, 11013 when one of its files
// cannot be opened for writing or another program holds it.
void CheckTableWritable(const String& Folder, const String& TableName);

// The exclusive share lock of a table's data file, held without opening
// the table: no other program opens the table meanwhile, and nothing is
// read or written.
class TDataFileHold {
 public:
  TDataFileHold() = default;
  ~TDataFileHold() { Release(); }
  TDataFileHold(const TDataFileHold&) = delete;
  TDataFileHold& operator=(const TDataFileHold&) = delete;

  // Takes the hold (letting an earlier one go): the engine's 11013 when
  // another program has the data file open, 11010 when there is none.
  void Hold(const String& Folder, const String& TableName);
  void Release();
  bool Held() const { return FHandle != InvalidHandle; }

 private:
  static constexpr core::Integer InvalidHandle = -1;
  core::Integer FHandle = InvalidHandle;
};

}  // namespace vdb::app
