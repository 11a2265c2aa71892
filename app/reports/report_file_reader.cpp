#include "app/reports/report_file_reader.h"

#include <cerrno>

#include "engine/core/vdb_os_files.h"
#include "engine/core/vdb_os_system.h"
#include "platform/os_file.h"

namespace vdb::app::reports {

namespace {
constexpr core::Int64 SharingWaitMs = 1000;
}  // namespace

String TFileBytes::Reason() const {
  if (Error == core::OSErrorSharingViolation) return u"the file is in use by another program";
  return platform::Utf8ToHost(platform::OSErrorText(Error));
}

TFileBytes ReadFileBytes(const String& FileName, std::size_t Limit) {
  TFileBytes Result;
  platform::TOSFile File;
  const std::string Path = platform::HostToPath(FileName);
  // Another process that puts a new copy in place holds the file for the
  // moment of its rename: a reader waits for it, a bounded time.
  const core::Int64 Start = core::TickCount();
  for (core::Integer Attempt = 0;
       !File.Open(Path, platform::TOSFile::omRead) && File.Error() == core::OSErrorSharingViolation &&
       core::ElapsedTicks(Start, core::TickCount()) < SharingWaitMs;
       ++Attempt)
    core::BackOffSleep(Attempt);
  if (!File.IsOpen()) {
    Result.Error = File.Error();
    Result.Outcome = Result.Error == ENOENT || Result.Error == ENOTDIR ? TFileReadOutcome::frMissing
                                                                       : TFileReadOutcome::frFailed;
    return Result;
  }
  std::string Chunk(65536, '\0');
  for (;;) {
    const std::int64_t Read = File.Read(Chunk.data(), static_cast<std::int64_t>(Chunk.size()));
    if (Read < 0) {
      Result.Bytes.clear();
      Result.Error = File.Error();
      return Result;
    }
    if (Read == 0) break;
    if (Result.Bytes.size() + static_cast<std::size_t>(Read) > Limit) {
      Result.Bytes.clear();
      Result.Outcome = TFileReadOutcome::frTooLarge;
      return Result;
    }
    Result.Bytes.append(Chunk.data(), static_cast<std::size_t>(Read));
  }
  Result.Outcome = TFileReadOutcome::frRead;
  return Result;
}

}  // namespace vdb::app::reports
