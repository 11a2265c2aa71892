#include "app/reports/report_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/reports/report_errors.h"
#include "engine/core/vdb_os_files.h"

namespace vdb::app::reports {

namespace {

constexpr int MaxTempNameTries = 100;

String Reason(int Error) {
  if (Error == core::OSErrorSharingViolation) return u"the file is in use by another program";
  return platform::Utf8ToHost(platform::OSErrorText(Error));
}

// Gives NewFile the owner group (where the process may set it) and the
// permission bits of Replaced, the file it is about to replace; nothing
// when there is none. False with errno on a failure.
// The engine's OS layer is to hold the one routine that does this for
// every file written anew over another; this one moves there then.
bool KeepGroupAndMode(const std::string& NewFile, const std::string& Replaced) {
  std::string Existing;
  if (!core::OSResolveFileName(Replaced, Existing)) return true;
  struct stat Old {};
  if (::stat(Existing.c_str(), &Old) != 0) return errno == ENOENT;
  const int Fd = ::open(NewFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (Fd < 0) return false;
  bool Done = (::fchown(Fd, static_cast<uid_t>(-1), Old.st_gid) == 0 || errno == EPERM) &&
              ::fchmod(Fd, Old.st_mode & 0777) == 0;
  const int Error = errno;
  ::close(Fd);
  errno = Error;
  return Done;
}

}  // namespace

TReportFileWriter::TReportFileWriter(const String& FileName)
    : FFileName(FileName), FPath(platform::HostToPath(FileName)) {
  const std::size_t Slash = FPath.rfind('/');
  const std::string Folder = Slash == std::string::npos ? std::string() : FPath.substr(0, Slash + 1);
  for (int Try = 0; Try < MaxTempNameTries; ++Try) {
    FTempPath = Folder + ".~report-" + std::to_string(::getpid()) + "-" + std::to_string(Try) + ".tmp";
    if (FFile.Open(FTempPath, platform::TOSFile::omCreateNew)) return;
    if (errno != EEXIST) {
      const int Error = errno;
      FTempPath.clear();
      Fail(Error);
    }
  }
  FTempPath.clear();
  Fail(EEXIST);
}

TReportFileWriter::~TReportFileWriter() {
  FFile.Close();
  if (!FCommitted && !FTempPath.empty()) platform::OSDeleteFile(FTempPath);
}

bool TReportFileWriter::Write(const void* Data, std::size_t Count) {
  if (FWriteError != 0) return false;
  const auto Wanted = static_cast<std::int64_t>(Count);
  if (FFile.Write(Data, Wanted) == Wanted) return true;
  FWriteError = errno != 0 ? errno : ENOSPC;
  return false;
}

void TReportFileWriter::Commit() {
  if (FWriteError != 0) Fail(FWriteError);
  if (!FFile.Sync() || !FFile.Close()) Fail(errno);
  if (!KeepGroupAndMode(FTempPath, FPath)) Fail(errno);
  if (!core::OSReplaceFile(FTempPath, FPath)) Fail(static_cast<int>(core::OSLastError()));
  FCommitted = true;
  // The file is in place; a folder that cannot be synced leaves it there.
  core::OSSyncFolderOf(FPath);
}

void TReportFileWriter::Fail(int Error) const {
  throw EReportFileError(FFileName, Reason(Error));
}

}  // namespace vdb::app::reports
