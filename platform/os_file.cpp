#include "platform/os_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vdb::platform {

TOSFile::~TOSFile() { Close(); }

bool TOSFile::Open(const std::string& Path, TOpenMode Mode, unsigned Permissions) {
  Close();
  int Flags = O_CLOEXEC;
  switch (Mode) {
    case omRead: Flags |= O_RDONLY; break;
    case omWrite: Flags |= O_WRONLY; break;
    case omReadWrite: Flags |= O_RDWR; break;
    case omCreate: Flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case omCreateNew: Flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW; break;
  }
  do {
    FHandle = ::open(Path.c_str(), Flags, static_cast<mode_t>(Permissions));
  } while (FHandle < 0 && errno == EINTR);
  return FHandle >= 0;
}

bool TOSFile::Close() {
  if (FHandle < 0) return true;
  const int Result = ::close(FHandle);
  FHandle = -1;
  return Result == 0;
}

std::int64_t TOSFile::Read(void* Buffer, std::int64_t Count) {
  auto* P = static_cast<char*>(Buffer);
  std::int64_t Done = 0;
  while (Done < Count) {
    const ssize_t N = ::read(FHandle, P + Done, static_cast<std::size_t>(Count - Done));
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) return Done > 0 ? Done : -1;
    if (N == 0) break;
    Done += N;
  }
  return Done;
}

std::int64_t TOSFile::Write(const void* Buffer, std::int64_t Count) {
  const auto* P = static_cast<const char*>(Buffer);
  std::int64_t Done = 0;
  while (Done < Count) {
    const ssize_t N = ::write(FHandle, P + Done, static_cast<std::size_t>(Count - Done));
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) break;
    Done += N;
  }
  return Done;
}

std::int64_t TOSFile::Seek(std::int64_t Offset, int Origin) {
  const int Whence = Origin == 1 ? SEEK_CUR : Origin == 2 ? SEEK_END : SEEK_SET;
  return ::lseek(FHandle, static_cast<off_t>(Offset), Whence);
}

std::int64_t TOSFile::Size() {
  struct stat St {};
  if (::fstat(FHandle, &St) != 0) return -1;
  return St.st_size;
}

bool TOSFile::Truncate(std::int64_t Size) {
  int Result;
  do {
    Result = ::ftruncate(FHandle, static_cast<off_t>(Size));
  } while (Result != 0 && errno == EINTR);
  return Result == 0;
}

bool TOSFile::Sync() { return ::fsync(FHandle) == 0; }

std::string OSErrorText(int Error) {
  char Buffer[256];
  return ::strerror_r(Error, Buffer, sizeof Buffer);
}

bool OSReplaceFile(const std::string& From, const std::string& To) { return ::rename(From.c_str(), To.c_str()) == 0; }

bool OSDeleteFile(const std::string& Path) { return ::unlink(Path.c_str()) == 0; }

}  // namespace vdb::platform
