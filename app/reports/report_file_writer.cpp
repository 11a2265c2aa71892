#include "app/reports/report_file_writer.h"

#include <algorithm>
#include <cerrno>

#include "app/reports/report_errors.h"
#include "engine/core/vdb_os_files.h"
#include "platform/os_file.h"

namespace vdb::app::reports {

namespace {

// The most one write of the OS layer takes.
constexpr std::size_t MaxWrite = 1 << 30;

String Reason(core::Integer Error) {
  if (Error == core::OSErrorSharingViolation) return u"the file is in use by another program";
  return platform::Utf8ToHost(platform::OSErrorText(static_cast<int>(Error)));
}

}  // namespace

TReportFileWriter::TReportFileWriter(const String& FileName)
    : FFileName(FileName), FPath(platform::HostToPath(FileName)) {
  if (core::OSFileIsReadOnly(FPath) == 1) throw EReportFileError(FFileName, u"the file is read-only");
  FHandle = core::OSCreateFileBeside(FPath, FTempPath);
  if (FHandle < 0) {
    FTempPath.clear();
    Fail(core::OSLastError());
  }
}

TReportFileWriter::~TReportFileWriter() {
  if (FHandle >= 0) core::OSCloseFile(FHandle);
  if (!FCommitted && !FTempPath.empty()) core::OSDeleteFile(FTempPath);
}

bool TReportFileWriter::Write(const void* Data, std::size_t Count) {
  if (FWriteError != 0) return false;
  const auto* Bytes = static_cast<const char*>(Data);
  while (Count > 0) {
    const auto Chunk = static_cast<core::Integer>(std::min(Count, MaxWrite));
    if (core::OSWriteFile(FHandle, Bytes, Chunk) != Chunk) {
      FWriteError = core::OSLastError() != 0 ? core::OSLastError() : ENOSPC;
      return false;
    }
    Bytes += Chunk;
    Count -= static_cast<std::size_t>(Chunk);
  }
  return true;
}

void TReportFileWriter::Commit() {
  if (FWriteError != 0) Fail(FWriteError);
  if (!core::OSFlushFile(FHandle) || !core::OSTakeGroupAndMode(FHandle, FPath)) Fail(core::OSLastError());
  const core::Integer Handle = FHandle;
  FHandle = -1;
  if (!core::OSCloseFile(Handle)) Fail(core::OSLastError());
  if (!core::OSReplaceFile(FTempPath, FPath)) Fail(core::OSLastError());
  FCommitted = true;
  // The file is in place; a folder that cannot be synced leaves it there.
  core::OSSyncFolderOf(FPath);
}

void TReportFileWriter::Fail(core::Integer Error) const {
  throw EReportFileError(FFileName, Reason(Error));
}

}  // namespace vdb::app::reports
