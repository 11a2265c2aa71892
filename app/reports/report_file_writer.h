// Writes an exported report over the file the user chose, never in place.
// The bytes go to a new file under a temporary name beside the chosen file
// (created exclusively, never through a link), which Commit flushes, gives
// the owner group and the permission bits of the file it replaces (several
// users share these folders through a group), and renames over the chosen
// file in one step; the folder is synced afterwards. Until Commit succeeds
// the chosen file is untouched, and a writer that goes away uncommitted
// removes its temporary file, so that a failure anywhere leaves the older
// file whole and nothing beside it. A chosen file without write permission
// is refused before anything is written. All of it goes through the
// engine's OS layer.
//
// A failed write is kept and raised by Commit, for writers (QPdfWriter's
// output device) that cannot report one themselves. Failures raise
// EReportFileError with the chosen file's name and the system's reason.
#pragma once

#include <cstddef>
#include <string>

#include "engine/core/vdb_types.h"
#include "platform/host_string.h"

namespace vdb::app::reports {

using platform::String;

class TReportFileWriter {
 public:
  explicit TReportFileWriter(const String& FileName);
  ~TReportFileWriter();
  TReportFileWriter(const TReportFileWriter&) = delete;
  TReportFileWriter& operator=(const TReportFileWriter&) = delete;

  // False once a write failed; later writes are ignored.
  bool Write(const void* Data, std::size_t Count);
  void Commit();

  const String& FileName() const { return FFileName; }
  const std::string& TempPath() const { return FTempPath; }

 private:
  [[noreturn]] void Fail(core::Integer Error) const;
  String FFileName;
  std::string FPath;
  std::string FTempPath;
  core::Integer FHandle = -1;
  core::Integer FWriteError = 0;
  bool FCommitted = false;
};

}  // namespace vdb::app::reports
