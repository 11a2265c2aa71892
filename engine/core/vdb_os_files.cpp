#include "engine/core/vdb_os_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "engine/core/vdb_key_encodings.h"
#include "engine/core/vdb_os_locale.h"
#include "engine/core/vdb_text_routines.h"
#include "platform/os_file.h"

namespace vdb::core {

namespace {

// ---------------------------------------------------------------------------
// Last error

thread_local Integer tLastError = 0;

void Fail(Integer Value) {
  tLastError = Value;
}
void FailErrno() {
  tLastError = errno;
}

// ---------------------------------------------------------------------------
// Fault seam

std::mutex gHookMutex;
TOSFaultHook gFaultHook;

// errno to inject before Step, or 0.
// The hook runs outside the mutex, so that it may itself call the layer.
int InjectedFault(const char* Step) {
  TOSFaultHook hook;
  {
    std::lock_guard<std::mutex> lock(gHookMutex);
    hook = gFaultHook;
  }
  return hook ? hook(Step) : 0;
}

// True, with the injected errno as the last error, when Step is to fail.
bool FailInjected(const char* Step) {
  const int injected = InjectedFault(Step);
  if (injected != 0) Fail(injected);
  return injected != 0;
}

// ---------------------------------------------------------------------------
// Open files

struct TOSFile {
  int Fd = -1;
  bool Writable = false;
  std::mutex PositionMutex;  // guards Position, Sole, KnownSize and every transfer at Position
  Int64 Position = 0;
  // The handle holds the exclusive share lock: no other opener changes the
  // file, so that its size, once looked up, follows the handle's own writes
  // and truncations (KnownSize, -1 until looked up or after a failed
  // transfer) and is not asked of the system again.
  bool Sole = false;
  Int64 KnownSize = -1;
  std::mutex RangesMutex;         // guards Ranges
  std::map<Int64, Int64> Ranges;  // ranges held through this handle: offset -> length
};

std::shared_mutex gFilesMutex;
std::unordered_map<int, std::shared_ptr<TOSFile>> gFiles;

std::shared_ptr<TOSFile> FindFile(Integer Handle) {
  std::shared_lock<std::shared_mutex> lock(gFilesMutex);
  auto it = gFiles.find(Handle);
  if (it == gFiles.end()) return nullptr;
  return it->second;
}

// The open file of Handle; nil (EBADF) when the layer has none.
std::shared_ptr<TOSFile> FindOpenFile(Integer Handle) {
  auto file = FindFile(Handle);
  if (!file) Fail(EBADF);
  return file;
}

// The open file for a transfer of Count bytes at Buffer; nil when the
// handle (EBADF) or the request (EINVAL) is not valid.
std::shared_ptr<TOSFile> FindTransferFile(Integer Handle, const void* Buffer, Integer Count) {
  auto file = FindOpenFile(Handle);
  if (file && (Count < 0 || (Count > 0 && Buffer == nullptr))) {
    Fail(EINVAL);
    return nullptr;
  }
  return file;
}

void RegisterFile(int Fd, bool Writable, bool Sole) {
  auto file = std::make_shared<TOSFile>();
  file->Fd = Fd;
  file->Writable = Writable;
  file->Sole = Sole;
  std::unique_lock<std::shared_mutex> lock(gFilesMutex);
  gFiles[Fd] = std::move(file);
}

// Closes a descriptor the layer does not register, keeping the last error.
void CloseQuietly(int Fd) {
  if (Fd >= 0) ::close(Fd);
}

// Owns a descriptor for the length of an operation.
class TFdGuard {
 public:
  explicit TFdGuard(int Fd = -1) : FFd(Fd) {}
  ~TFdGuard() { CloseQuietly(FFd); }
  TFdGuard(const TFdGuard&) = delete;
  TFdGuard& operator=(const TFdGuard&) = delete;
  int Get() const { return FFd; }
  int Release() {
    int fd = FFd;
    FFd = -1;
    return fd;
  }

 private:
  int FFd;
};

int OpenRetry(const char* Path, int Flags, mode_t Mode = 0) {
  int fd;
  do {
    fd = ::open(Path, Flags, Mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Cuts or extends the file to Length bytes; false (errno) on a failure.
bool TruncateRetry(int Fd, Int64 Length) {
  int rc;
  do {
    rc = ::ftruncate(Fd, static_cast<off_t>(Length));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    FailErrno();
    return false;
  }
  return true;
}

// The lock record of Length bytes at Offset (open-file-description locks
// take l_pid 0).
struct flock RangeLock(short Type, Int64 Offset, Int64 Length) {
  struct flock fl {};
  fl.l_type = Type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(Offset);
  fl.l_len = static_cast<off_t>(Length);
  fl.l_pid = 0;
  return fl;
}

// One open-file-description lock request without waiting.
bool OFDLock(int Fd, short Type, Int64 Offset, Int64 Length) {
  struct flock fl = RangeLock(Type, Offset, Length);
  return ::fcntl(Fd, F_OFD_SETLK, &fl) == 0;
}

// Takes or converts the share lock of an open file description without
// waiting: shared, or exclusive when Exclusive. A conflict is a sharing
// violation. The lock goes only with the last descriptor of the
// description, never by an unlock: a child that inherited a descriptor
// would otherwise release its parent's lock.
bool TakeShareLock(int Fd, bool Exclusive) {
  int rc;
  do {
    rc = ::flock(Fd, (Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return true;
  if (errno == EWOULDBLOCK)
    Fail(OSErrorSharingViolation);
  else
    FailErrno();
  return false;
}

// ---------------------------------------------------------------------------
// Names

bool IsWritableMode(mode_t Mode) {
  return (Mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

// The name trimmed (as the file registry compares names) and with "\"
// turned into "/"; false (EINVAL, ENOENT) for names the OS cannot take.
bool NormalizeName(const AnsiString& FileName, AnsiString& Name) {
  if (FileName.find('\0') != AnsiString::npos) {
    Fail(EINVAL);
    return false;
  }
  Name = TrimAnsi(FileName);
  if (Name.empty()) {
    Fail(ENOENT);
    return false;
  }
  std::replace(Name.begin(), Name.end(), AltPathDelimiter, PathDelimiter);
  return true;
}

void SplitName(const AnsiString& Name, AnsiString& Dir, AnsiString& Base) {
  auto pos = Name.rfind(PathDelimiter);
  if (pos == AnsiString::npos) {
    Dir.clear();
    Base = Name;
  } else {
    Dir = Name.substr(0, pos + 1);  // with its delimiter ("/" for the root)
    Base = Name.substr(pos + 1);
  }
}

// The folder Dir as SplitName gives it, for opendir and open: "." for a
// name without a folder.
const char* FolderPath(const AnsiString& Dir) {
  return Dir.empty() ? "." : Dir.c_str();
}

AnsiString UpperName(AnsiString S) {
  LocaleUpperCase(0, S);
  return S;
}

enum class TResolve { Found, NotFound, Ambiguous, Error };

// Resolves the last component of Name (already normalised) as the platform
// requires: the exact name, else the single entry of the folder that matches
// without case. Error and NotFound set the last error.
TResolve Resolve(const AnsiString& Name, AnsiString& Resolved) {
  struct stat st {};
  if (::stat(Name.c_str(), &st) == 0) {
    Resolved = Name;
    return TResolve::Found;
  }
  if (errno != ENOENT) {
    FailErrno();
    return TResolve::Error;
  }
  AnsiString dir, base;
  SplitName(Name, dir, base);
  if (base.empty() || base == "." || base == "..") {
    Fail(ENOENT);
    return TResolve::NotFound;
  }
  DIR* d = ::opendir(FolderPath(dir));
  if (d == nullptr) {
    FailErrno();
    return TResolve::Error;
  }
  const AnsiString wanted = UpperName(base);
  AnsiString match;
  int matches = 0;
  while (dirent* e = ::readdir(d)) {
    const char* n = e->d_name;
    if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) continue;
    if (std::strlen(n) != wanted.size()) continue;
    if (UpperName(n) == wanted) {
      ++matches;
      match = n;
    }
  }
  ::closedir(d);
  if (matches == 1) {
    Resolved = dir + match;
    return TResolve::Found;
  }
  Resolved = Name;
  Fail(ENOENT);
  return matches == 0 ? TResolve::NotFound : TResolve::Ambiguous;
}

// Whether no spelling of Name (already normalised) exists: false with
// EEXIST when one does, with the error of the look-up when it fails. The
// caller holds the folder lock for as long as the answer must stay true.
bool NameIsFree(const AnsiString& Name) {
  AnsiString existing;
  switch (Resolve(Name, existing)) {
    case TResolve::NotFound:
      return true;
    case TResolve::Found:
    case TResolve::Ambiguous:
      Fail(EEXIST);
      return false;
    case TResolve::Error:
      break;
  }
  return false;
}

// Normalises and resolves a name that must exist.
bool ResolveExisting(const AnsiString& FileName, AnsiString& Resolved) {
  AnsiString name;
  if (!NormalizeName(FileName, name)) return false;
  return Resolve(name, Resolved) == TResolve::Found;
}

// The status of Path (errno as the last error on a failure).
bool StatPath(const AnsiString& Path, struct stat& Status) {
  if (::stat(Path.c_str(), &Status) == 0) return true;
  FailErrno();
  return false;
}

// Resolves a name that must exist and gives its status.
bool StatExisting(const AnsiString& FileName, AnsiString& Resolved, struct stat& Status) {
  return ResolveExisting(FileName, Resolved) && StatPath(Resolved, Status);
}

// Path is a file that may be written over or removed: not a folder
// (EISDIR), with a write permission bit (EACCES).
bool CheckWritableFile(const AnsiString& Path) {
  struct stat st {};
  if (!StatPath(Path, st)) return false;
  if (S_ISDIR(st.st_mode)) {
    Fail(EISDIR);
    return false;
  }
  if (!IsWritableMode(st.st_mode)) {
    Fail(EACCES);
    return false;
  }
  return true;
}

// Gives the open file Fd the owner group and the permission bits (those of
// Mask) of Model. A group the process may not give (it is neither root nor
// a member) is left as it is; the mode is given in any case, after the
// group, whose change may clear bits.
bool GiveGroupAndMode(int Fd, const struct stat& Model, mode_t Mask) {
  struct stat own {};
  if (::fstat(Fd, &own) != 0) {
    FailErrno();
    return false;
  }
  if (own.st_gid != Model.st_gid && ::fchown(Fd, static_cast<uid_t>(-1), Model.st_gid) != 0 && errno != EPERM) {
    FailErrno();
    return false;
  }
  if (::fchmod(Fd, Model.st_mode & Mask) != 0) {
    FailErrno();
    return false;
  }
  return true;
}

// How often an open starts again from the name when the name no longer led
// to the file it had locked.
constexpr int kOpenAttempts = 16;

// How many names a search for a free temporary name beside a file tries.
constexpr int kTempNameAttempts = 1000;

// Whether Name (normalised) still resolves to the file Fd holds, and that
// file is still linked.
bool NameLeadsTo(const AnsiString& Name, int Fd) {
  struct stat held {}, named {};
  AnsiString resolved;
  if (::fstat(Fd, &held) != 0 || held.st_nlink == 0) return false;
  if (Resolve(Name, resolved) != TResolve::Found || ::stat(resolved.c_str(), &named) != 0) return false;
  return named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

// What OpenHeld is to open, and how.
struct TOpenRequest {
  int Flags = O_RDONLY;     // access mode and extra flags of open()
  bool Exclusive = false;   // the share lock taken exclusively
  bool Create = false;      // a missing name is created as spelled
  bool Writable = false;    // an existing file must be writable (not a folder)
  bool Regular = false;     // only a regular file (EINVAL for any other kind)
};

// Open and lock as one step: resolves Name (normalised), opens the file,
// takes its share lock and then checks that the name still leads to the
// locked file. When a delete or rename took the name away in between, the
// descriptor is closed and the open starts again from the name; after
// kOpenAttempts tries it fails with a sharing violation. Result the
// descriptor (Path the name it was opened by), or -1 with the last error.
int OpenHeld(const AnsiString& Name, const TOpenRequest& Request, AnsiString& Path) {
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    switch (Resolve(Name, Path)) {
      case TResolve::Found:
        if (Request.Writable && !CheckWritableFile(Path)) return -1;
        break;
      case TResolve::NotFound:
        if (!Request.Create) return -1;
        Path = Name;  // created as the caller spelled it
        break;
      case TResolve::Ambiguous:
        if (Request.Create) Fail(EEXIST);
        return -1;
      case TResolve::Error:
        return -1;
    }
    const int flags = Request.Flags | O_CLOEXEC | O_NOCTTY | (Request.Create ? O_CREAT : 0);
    TFdGuard fd(OpenRetry(Path.c_str(), flags, 0666));
    if (fd.Get() < 0) {
      FailErrno();
      return -1;
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) {
      FailErrno();
      return -1;
    }
    if (S_ISDIR(st.st_mode)) {
      Fail(EISDIR);
      return -1;
    }
    if (Request.Regular && !S_ISREG(st.st_mode)) {
      Fail(EINVAL);
      return -1;
    }
    if (FailInjected("share") || !TakeShareLock(fd.Get(), Request.Exclusive)) return -1;
    if (NameLeadsTo(Name, fd.Get())) return fd.Release();
  }
  Fail(OSErrorSharingViolation);
  return -1;
}

// Opens the existing file Name (normalised) read-only and holds its share
// lock exclusively, so that no other opener has it: the step before a
// delete or a rename. Path receives the name it resolved to.
int AcquireExclusive(const AnsiString& Name, bool Writable, AnsiString& Path) {
  return OpenHeld(Name, {.Flags = O_RDONLY | O_NONBLOCK, .Exclusive = true, .Writable = Writable}, Path);
}

// The exclusive lock on a folder that makes the case-insensitive check for
// another spelling and the one create or rename after it a single step
// between processes. It is waited for, and is held for nothing else; no
// code holds two.
class TFolderLock {
 public:
  TFolderLock() = default;
  ~TFolderLock() { CloseQuietly(FFd); }
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;

  // Locks the folder of Name (normalised); false with the last error when
  // the folder cannot be opened or locked.
  bool Acquire(const AnsiString& Name) {
    AnsiString dir, base;
    SplitName(Name, dir, base);
    FFd = OpenRetry(FolderPath(dir), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FFd < 0) {
      FailErrno();
      return false;
    }
    int rc;
    do {
      rc = ::flock(FFd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      FailErrno();
      return false;
    }
    return true;
  }

 private:
  int FFd = -1;
};

// ---------------------------------------------------------------------------
// Renames

// Renames without replacing: renameat2(RENAME_NOREPLACE), or link + unlink
// where the file system lacks it. Fault injection under Step.
bool RenameNoReplace(const AnsiString& From, const AnsiString& To, const char* Step) {
  // An injected EINVAL stands for a file system without renameat2.
  int injected = InjectedFault(Step);
  if (injected != 0 && injected != EINVAL) {
    errno = injected;
    return false;
  }
  if (injected == 0) {
    if (::renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  }
  if (::link(From.c_str(), To.c_str()) != 0) return false;
  if (::unlink(From.c_str()) != 0) {
    int e = errno;
    ::unlink(To.c_str());
    errno = e;
    return false;
  }
  return true;
}

void SyncDirectoryOf(const AnsiString& Name) {
  AnsiString dir, base;
  SplitName(Name, dir, base);
  int fd = OpenRetry(FolderPath(dir), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

bool WriteAll(int Fd, const char* Data, std::size_t Count) {
  while (Count > 0) {
    ssize_t n = ::write(Fd, Data, Count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    Data += n;
    Count -= static_cast<std::size_t>(n);
  }
  return true;
}

// Moves Source (held open as SourceFd) to Target on another file system: a
// copy to a temporary name in the target folder, an fsync, a rename without
// replace, then the removal of the source. When any step fails the source
// stays and the temporary copy is removed.
bool MoveAcrossFileSystems(const AnsiString& Source, int SourceFd, const AnsiString& Target) {
  struct stat st {};
  if (::fstat(SourceFd, &st) != 0) {
    FailErrno();
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    Fail(EXDEV);
    return false;
  }
  AnsiString dir, base;
  SplitName(Target, dir, base);
  AnsiString temp;
  int tempFd = -1;
  for (int attempt = 0; attempt < 100 && tempFd < 0; ++attempt) {
    temp = dir + "." + base + "." + std::to_string(::getpid()) + "." + std::to_string(attempt) + ".tmp";
    tempFd = OpenRetry(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (tempFd < 0 && errno != EEXIST) {
      FailErrno();
      return false;
    }
  }
  if (tempFd < 0) {
    Fail(EEXIST);
    return false;
  }
  TFdGuard tempGuard(tempFd);
  bool tempInPlace = false;
  struct TTempRemover {
    const AnsiString& Name;
    bool& Keep;
    ~TTempRemover() {
      if (!Keep) ::unlink(Name.c_str());
    }
  } remover{temp, tempInPlace};

  if (FailInjected("copy")) return false;
  std::unique_ptr<char[]> buffer(new char[65536]);
  Int64 offset = 0;
  for (;;) {
    ssize_t n = ::pread(SourceFd, buffer.get(), 65536, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      FailErrno();
      return false;
    }
    if (n == 0) break;
    if (!WriteAll(tempFd, buffer.get(), static_cast<std::size_t>(n))) {
      FailErrno();
      return false;
    }
    offset += n;
  }
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (!GiveGroupAndMode(tempFd, st, 07777)) return false;
  if (::futimens(tempFd, times) != 0) {
    FailErrno();
    return false;
  }
  if (FailInjected("sync")) return false;
  if (::fsync(tempFd) != 0) {
    FailErrno();
    return false;
  }
  if (::close(tempGuard.Release()) != 0) {
    FailErrno();
    return false;
  }
  {
    // The copy and its sync ran outside the folder lock; the final check for
    // another spelling and the rename hold it.
    TFolderLock folder;
    if (!folder.Acquire(Target) || !NameIsFree(Target)) return false;
    if (!RenameNoReplace(temp, Target, "place")) {
      FailErrno();
      return false;
    }
  }
  tempInPlace = true;
  SyncDirectoryOf(Target);
  int injected = InjectedFault("remove");
  if (injected != 0 || ::unlink(Source.c_str()) != 0) {
    // The source could not be removed: take the copy back so that the file
    // exists exactly once, where it was.
    Fail(injected != 0 ? injected : errno);
    ::unlink(Target.c_str());
    return false;
  }
  SyncDirectoryOf(Source);
  return true;
}

// ---------------------------------------------------------------------------
// Directories

AnsiString SystemTempDirectory() {
  const char* env = std::getenv("TMPDIR");
  if (env != nullptr && env[0] == '/') {
    struct stat st {};
    if (::stat(env, &st) == 0 && S_ISDIR(st.st_mode)) {
      AnsiString dir = env;
      while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
      return dir;
    }
  }
  return "/tmp";
}

// A folder that only this user can reach: a real directory (no link), owned
// by the user, mode 0700.
bool IsPrivateFolder(const AnsiString& Path) {
  struct stat st {};
  if (::lstat(Path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 07777) != 0700 && ::chmod(Path.c_str(), 0700) != 0) return false;
  return true;
}

std::mutex gTempMutex;
AnsiString gTempFolder;

// How deep a removed folder tree may go.
constexpr int kMaxTreeDepth = 64;

// Removes Name (relative to the folder Parent) and, when it is a folder,
// everything in it first; a link is removed itself, never followed.
bool RemoveTree(int Parent, const char* Name, int Depth) {
  struct stat st {};
  if (::fstatat(Parent, Name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    FailErrno();
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    if (::unlinkat(Parent, Name, 0) == 0) return true;
    FailErrno();
    return false;
  }
  if (Depth >= kMaxTreeDepth) {
    Fail(ELOOP);
    return false;
  }
  const int fd = ::openat(Parent, Name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    FailErrno();
    return false;
  }
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    FailErrno();
    ::close(fd);
    return false;
  }
  std::vector<AnsiString> entries;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) entries.emplace_back(e->d_name);
  }
  bool removed = true;
  for (const AnsiString& entry : entries) removed = RemoveTree(::dirfd(d), entry.c_str(), Depth + 1) && removed;
  ::closedir(d);
  if (!removed) return false;
  if (::unlinkat(Parent, Name, AT_REMOVEDIR) == 0) return true;
  FailErrno();
  return false;
}

void ListFilesInto(std::vector<AnsiString>& List, const AnsiString& Mask, bool IncludeExtensions);

}  // namespace

// ---------------------------------------------------------------------------
// Public routines

Integer OSLastError() {
  return tLastError;
}

void SetOSLastError(Integer Value) {
  tLastError = Value;
}

AnsiString OSErrorText(Integer OSErrorValue) {
  if (OSErrorValue == OSErrorSharingViolation) return "The file is in use by another program";
  if (OSErrorValue == OSErrorLockReadOnly) return "The file is open for reading only";
  char buffer[256];
  return ::strerror_r(static_cast<int>(OSErrorValue), buffer, sizeof buffer);
}

Integer MapOSError(Integer OSErrorValue) {
  if (OSErrorValue == OSErrorSharingViolation || OSErrorValue == OSErrorLockReadOnly) return 11013;
  switch (OSErrorValue) {
    case ENOENT:
    case ENOTDIR:
      return 11010;
    case EMFILE:
    case ENFILE:
      return 11012;
    case EACCES:
    case EPERM:
    case EEXIST:
    case EAGAIN:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
    case ENOTEMPTY:
      return 11013;
    case EBADF:
      return 11014;
    case ENOMEM:
      return 11016;
    case ENODEV:
    case ENXIO:
      return 11023;
    case EXDEV:
      return 11025;
    default:
      return 11047;
  }
}

Integer MapOSError() {
  return MapOSError(OSLastError());
}

void SetOSFaultHook(TOSFaultHook Hook) {
  std::lock_guard<std::mutex> lock(gHookMutex);
  gFaultHook = std::move(Hook);
}

bool OSResolveFileName(const AnsiString& FileName, AnsiString& ResolvedName) {
  AnsiString name;
  if (!NormalizeName(FileName, name)) {
    ResolvedName = FileName;
    return false;
  }
  return Resolve(name, ResolvedName) == TResolve::Found;
}

Integer OSOpenFile(const AnsiString& FileName, bool ReadOnly, bool Exclusive, bool /*Temporary*/,
                   bool /*Hidden*/) {
  AnsiString name, path;
  if (!NormalizeName(FileName, name)) return InvalidOSHandle;
  const int fd = OpenHeld(name, {.Flags = ReadOnly ? O_RDONLY : O_RDWR, .Exclusive = Exclusive}, path);
  if (fd < 0) return InvalidOSHandle;
  RegisterFile(fd, !ReadOnly, Exclusive);
  return fd;
}

Integer OSOpenRegularFile(const AnsiString& FileName) {
  AnsiString name, path;
  if (!NormalizeName(FileName, name)) return InvalidOSHandle;
  // Opened without waiting, so that a pipe or a device in the file's place
  // is refused rather than waited on.
  TFdGuard guard(OpenHeld(name, {.Flags = O_RDONLY | O_NONBLOCK, .Regular = true}, path));
  if (guard.Get() < 0) return InvalidOSHandle;
  const int flags = ::fcntl(guard.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(guard.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    FailErrno();
    return InvalidOSHandle;
  }
  const int fd = guard.Release();
  RegisterFile(fd, false, false);
  return fd;
}

Integer OSCreateFile(const AnsiString& FileName, bool /*Temporary*/, bool /*Hidden*/) {
  AnsiString name, path;
  if (!NormalizeName(FileName, name)) return InvalidOSHandle;
  TFolderLock folder;
  if (!folder.Acquire(name)) return InvalidOSHandle;
  // Nothing is truncated before the share lock is held and the name is
  // known to lead to the locked file: a file another opener holds, or one
  // that a rename just took away, stays as it is.
  TFdGuard guard(OpenHeld(name, {.Flags = O_RDWR, .Exclusive = true, .Create = true, .Writable = true}, path));
  if (guard.Get() < 0 || !TruncateRetry(guard.Get(), 0)) return InvalidOSHandle;
  const int fd = guard.Release();
  RegisterFile(fd, true, true);
  return fd;
}

Integer OSCreateNewFile(const AnsiString& FileName, Cardinal Mode, bool Exclusive) {
  AnsiString name;
  if (!NormalizeName(FileName, name)) return InvalidOSHandle;
  TFolderLock folder;
  if (!folder.Acquire(name) || !NameIsFree(name)) return InvalidOSHandle;
  TFdGuard fd(OpenRetry(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                        static_cast<mode_t>(Mode & 07777)));
  if (fd.Get() < 0) {
    FailErrno();
    return InvalidOSHandle;
  }
  if (FailInjected("share") || !TakeShareLock(fd.Get(), Exclusive)) {
    // The file this call made goes again; the failure stays the one to
    // report.
    const Integer error = OSLastError();
    ::unlink(name.c_str());
    SetOSLastError(error);
    return InvalidOSHandle;
  }
  const int handle = fd.Release();
  RegisterFile(handle, true, Exclusive);
  return handle;
}

bool OSReserveFileName(const AnsiString& FileName) {
  const Integer handle = OSCreateNewFile(FileName, 0666, false);
  return handle >= 0 && OSCloseFile(handle);
}

Integer OSCreateFileBeside(const AnsiString& FileName, AnsiString& TempName, Cardinal Mode) {
  AnsiString name;
  if (!NormalizeName(FileName, name)) return InvalidOSHandle;
  const AnsiString stem = name + "." + std::to_string(::getpid()) + "-";
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    TempName = stem + std::to_string(attempt) + ".tmp";
    const Integer handle = OSCreateNewFile(TempName, Mode);
    if (handle >= 0 || OSLastError() != EEXIST) return handle;
  }
  Fail(EEXIST);
  return InvalidOSHandle;
}

bool OSTakeGroupAndMode(Integer Handle, const AnsiString& ModelName, Cardinal ModeMask) {
  auto file = FindOpenFile(Handle);
  if (!file) return false;
  AnsiString name, path;
  if (!NormalizeName(ModelName, name)) return false;
  struct stat model {};
  switch (Resolve(name, path)) {
    case TResolve::Found:
      if (!StatPath(path, model)) return false;
      return GiveGroupAndMode(file->Fd, model, static_cast<mode_t>(ModeMask & 07777));
    case TResolve::NotFound:
    case TResolve::Ambiguous:
      // Nothing it replaces, or nothing that can be told apart.
      return true;
    case TResolve::Error:
      break;
  }
  return false;
}

bool OSCloseFile(Integer Handle) {
  std::shared_ptr<TOSFile> file;
  {
    std::unique_lock<std::shared_mutex> lock(gFilesMutex);
    auto it = gFiles.find(Handle);
    if (it == gFiles.end()) {
      Fail(EBADF);
      return false;
    }
    file = std::move(it->second);
    gFiles.erase(it);
  }
  // Closing the descriptor releases its locks, the share lock included.
  if (::close(file->Fd) != 0 && errno != EINTR) {
    FailErrno();
    return false;
  }
  return true;
}

bool OSDeleteFile(const AnsiString& FileName) {
  AnsiString name, path;
  if (!NormalizeName(FileName, name)) return false;
  TFdGuard held(AcquireExclusive(name, true, path));
  if (held.Get() < 0) return false;
  if (::unlink(path.c_str()) != 0) {
    FailErrno();
    return false;
  }
  return true;
}

bool OSRenameFile(const AnsiString& FileName, const AnsiString& NewName) {
  AnsiString name, source, target;
  if (!NormalizeName(FileName, name) || !NormalizeName(NewName, target)) return false;
  TFdGuard held(AcquireExclusive(name, false, source));
  if (held.Get() < 0) return false;
  struct stat sourceStat {};
  if (::fstat(held.Get(), &sourceStat) != 0) {
    FailErrno();
    return false;
  }
  {
    TFolderLock folder;
    if (!folder.Acquire(target)) return false;
    AnsiString existing;
    switch (Resolve(target, existing)) {
      case TResolve::Found: {
        // Only the source itself may match: a rename that changes the case.
        struct stat targetStat {};
        if (existing != source || ::stat(existing.c_str(), &targetStat) != 0 ||
            targetStat.st_ino != sourceStat.st_ino || targetStat.st_dev != sourceStat.st_dev) {
          Fail(EEXIST);
          return false;
        }
        if (target == source) return true;
        break;
      }
      case TResolve::NotFound:
        break;
      case TResolve::Ambiguous:
        Fail(EEXIST);
        return false;
      case TResolve::Error:
        return false;
    }
    if (RenameNoReplace(source, target, "rename")) return true;
    if (errno != EXDEV) {
      FailErrno();
      return false;
    }
  }
  return MoveAcrossFileSystems(source, held.Get(), target);
}

bool OSReplaceFile(const AnsiString& FileName, const AnsiString& NewName) {
  AnsiString name, source, target;
  if (!NormalizeName(FileName, name) || !NormalizeName(NewName, target)) return false;
  AnsiString sourceDir, sourceBase, targetDir, targetBase;
  SplitName(name, sourceDir, sourceBase);
  SplitName(target, targetDir, targetBase);
  // One rename within one folder: nothing in between can be seen.
  if (sourceDir != targetDir) {
    Fail(EXDEV);
    return false;
  }
  TFdGuard held(AcquireExclusive(name, false, source));
  if (held.Get() < 0) return false;
  TFolderLock folder;
  if (!folder.Acquire(target)) return false;
  // The file replaced is held exclusively across the rename, so that no
  // other opener loses it from under its feet.
  AnsiString existing, path;
  const TResolve found = Resolve(target, existing);
  if (found == TResolve::Ambiguous) {
    Fail(EEXIST);
    return false;
  }
  if (found == TResolve::Error) return false;
  TFdGuard replaced(found == TResolve::Found ? AcquireExclusive(existing, true, path) : -1);
  if (found == TResolve::Found) {
    if (replaced.Get() < 0) return false;
    target = path;
  }
  if (target == source) {
    Fail(EEXIST);
    return false;
  }
  if (FailInjected("replace")) return false;
  if (::rename(source.c_str(), target.c_str()) != 0) {
    FailErrno();
    return false;
  }
  return true;
}

bool OSConvertShareLock(Integer Handle, bool Exclusive) {
  auto file = FindOpenFile(Handle);
  if (!file) return false;
  std::lock_guard<std::mutex> lock(file->PositionMutex);
  const bool taken = TakeShareLock(file->Fd, Exclusive);
  // A failed conversion holds no share lock at all.
  file->Sole = taken && Exclusive;
  file->KnownSize = -1;
  return taken;
}

Int64 OSSeekFile(Integer Handle, Word Origin, Int64 Offset) {
  auto file = FindOpenFile(Handle);
  if (!file) return -1;
  std::lock_guard<std::mutex> lock(file->PositionMutex);
  Int64 base = 0;
  switch (Origin) {
    case 0:
      base = 0;
      break;
    case 1:
      base = file->Position;
      break;
    case 2: {
      if (file->Sole && file->KnownSize >= 0) {
        base = file->KnownSize;
        break;
      }
      struct stat st {};
      if (::fstat(file->Fd, &st) != 0) {
        FailErrno();
        return -1;
      }
      base = static_cast<Int64>(st.st_size);
      if (file->Sole) file->KnownSize = base;
      break;
    }
    default:
      Fail(EINVAL);
      return -1;
  }
  Int64 position = 0;
  if (__builtin_add_overflow(base, Offset, &position) || position < 0) {
    Fail(EINVAL);
    return -1;
  }
  file->Position = position;
  return position;
}

Integer OSReadFile(Integer Handle, void* Buffer, Integer Count) {
  auto file = FindTransferFile(Handle, Buffer, Count);
  if (!file) return -1;
  std::lock_guard<std::mutex> lock(file->PositionMutex);
  auto* p = static_cast<char*>(Buffer);
  Integer done = 0;
  while (done < Count) {
    ssize_t n = ::pread(file->Fd, p + done, static_cast<std::size_t>(Count - done),
                        static_cast<off_t>(file->Position + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      FailErrno();
      return -1;
    }
    if (n == 0) break;
    done += static_cast<Integer>(n);
  }
  file->Position += done;
  return done;
}

Integer OSWriteFile(Integer Handle, const void* Buffer, Integer Count) {
  auto file = FindTransferFile(Handle, Buffer, Count);
  if (!file) return -1;
  if (Count > 0 && FailInjected("write")) return -1;
  std::lock_guard<std::mutex> lock(file->PositionMutex);
  const auto* p = static_cast<const char*>(Buffer);
  Integer done = 0;
  while (done < Count) {
    ssize_t n = ::pwrite(file->Fd, p + done, static_cast<std::size_t>(Count - done),
                         static_cast<off_t>(file->Position + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      file->KnownSize = -1;
      FailErrno();
      return -1;
    }
    if (n == 0) {
      file->KnownSize = -1;
      Fail(ENOSPC);
      return -1;
    }
    done += static_cast<Integer>(n);
  }
  file->Position += done;
  if (file->KnownSize >= 0) file->KnownSize = std::max(file->KnownSize, file->Position);
  return done;
}

bool OSTruncateFile(Integer Handle) {
  auto file = FindOpenFile(Handle);
  if (!file) return false;
  std::lock_guard<std::mutex> lock(file->PositionMutex);
  const bool cut = TruncateRetry(file->Fd, file->Position);
  file->KnownSize = cut ? file->Position : -1;
  return cut;
}

Int64 OSFileSize(Integer Handle) {
  auto file = FindOpenFile(Handle);
  if (!file) return -1;
  struct stat st {};
  if (::fstat(file->Fd, &st) != 0) {
    FailErrno();
    return -1;
  }
  return static_cast<Int64>(st.st_size);
}

bool OSFlushFile(Integer Handle) {
  auto file = FindOpenFile(Handle);
  if (!file) return false;
  if (::fsync(file->Fd) != 0) {
    FailErrno();
    return false;
  }
  return true;
}

bool OSSyncFolderOf(const AnsiString& FileName) {
  AnsiString name, dir, base;
  if (!NormalizeName(FileName, name)) return false;
  SplitName(name, dir, base);
  if (FailInjected("sync folder")) return false;
  const int fd = OpenRetry(FolderPath(dir), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    FailErrno();
    return false;
  }
  const bool synced = ::fsync(fd) == 0;
  if (!synced) FailErrno();
  ::close(fd);
  return synced;
}

bool OSLockFile(Integer Handle, Int64 Offset, Int64 Length) {
  auto file = FindOpenFile(Handle);
  if (!file) return false;
  // A range covers at least one byte, and its last byte is representable.
  if (Offset < 0 || Length <= 0 || Offset > std::numeric_limits<Int64>::max() - (Length - 1)) {
    Fail(EINVAL);
    return false;
  }
  // Every engine lock is exclusive; a descriptor opened for reading only
  // cannot hold one, and must not be given a shared lock in its place.
  if (!file->Writable) {
    Fail(OSErrorLockReadOnly);
    return false;
  }
  const Int64 last = Offset + (Length - 1);
  std::lock_guard<std::mutex> lock(file->RangesMutex);
  auto next = file->Ranges.upper_bound(Offset);
  if (next != file->Ranges.begin()) {
    auto prior = std::prev(next);
    if (prior->first + (prior->second - 1) >= Offset) {
      Fail(EAGAIN);
      return false;
    }
  }
  if (next != file->Ranges.end() && next->first <= last) {
    Fail(EAGAIN);
    return false;
  }
  if (!OFDLock(file->Fd, F_WRLCK, Offset, Length)) {
    FailErrno();
    return false;
  }
  file->Ranges.emplace(Offset, Length);
  return true;
}

bool OSUnlockFile(Integer Handle, Int64 Offset, Int64 /*Length*/) {
  auto file = FindOpenFile(Handle);
  if (!file) return false;
  std::lock_guard<std::mutex> lock(file->RangesMutex);
  auto it = file->Ranges.find(Offset);
  if (it == file->Ranges.end()) {
    Fail(ENOLCK);
    return false;
  }
  if (!OFDLock(file->Fd, F_UNLCK, it->first, it->second)) {
    FailErrno();
    return false;
  }
  file->Ranges.erase(it);
  return true;
}

Integer OSFileIsReadOnly(const AnsiString& FileName) {
  AnsiString path;
  struct stat st {};
  if (!ResolveExisting(FileName, path) || ::stat(path.c_str(), &st) != 0) {
    Fail(ENOENT);
    return -1;
  }
  return IsWritableMode(st.st_mode) ? 0 : 1;
}

Integer OSFileAge(const AnsiString& FileName) {
  AnsiString path;
  struct stat st {};
  if (!StatExisting(FileName, path, st)) return -1;
  if (S_ISDIR(st.st_mode)) {
    Fail(ENOENT);
    return -1;
  }
  time_t t = st.st_mtim.tv_sec;
  std::tm tmv{};
  if (localtime_r(&t, &tmv) == nullptr) {
    Fail(EOVERFLOW);
    return -1;
  }
  int year = tmv.tm_year + 1900;
  // A DOS date-time holds the years 1980 to 2107; other times are clamped so
  // that -1 keeps meaning "no such file".
  if (year < 1980) return (0 << 25) | (1 << 21) | (1 << 16);
  if (year > 2107)
    return static_cast<Integer>((127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u);
  Cardinal date = (static_cast<Cardinal>(year - 1980) << 9) | (static_cast<Cardinal>(tmv.tm_mon + 1) << 5) |
                  static_cast<Cardinal>(tmv.tm_mday);
  Cardinal timev = (static_cast<Cardinal>(tmv.tm_hour) << 11) | (static_cast<Cardinal>(tmv.tm_min) << 5) |
                   static_cast<Cardinal>(std::min(tmv.tm_sec, 59) / 2);
  return static_cast<Integer>((date << 16) | timev);
}

bool OSFileExists(const AnsiString& FileName) {
  // Tested directly rather than through OSFileAge, so that a file with a
  // time outside the DOS range still exists.
  AnsiString path;
  struct stat st {};
  return StatExisting(FileName, path, st) && !S_ISDIR(st.st_mode);
}

bool OSFolderExists(const AnsiString& FolderName) {
  AnsiString path;
  struct stat st {};
  return StatExisting(FolderName, path, st) && S_ISDIR(st.st_mode);
}

bool OSIsSymbolicLink(const AnsiString& FileName) {
  // A link that leads nowhere resolves by the folder's entry of its name.
  AnsiString path;
  struct stat st {};
  if (!ResolveExisting(FileName, path)) return false;
  if (::lstat(path.c_str(), &st) != 0) {
    FailErrno();
    return false;
  }
  return S_ISLNK(st.st_mode);
}

bool OSSameFile(const AnsiString& FileName, const AnsiString& OtherName) {
  AnsiString path, otherPath;
  struct stat st {}, other {};
  return StatExisting(FileName, path, st) && StatExisting(OtherName, otherPath, other) &&
         st.st_dev == other.st_dev && st.st_ino == other.st_ino;
}

bool OSForceFolders(const AnsiString& FolderName, Cardinal Mode) {
  AnsiString name;
  if (!NormalizeName(FolderName, name)) return false;
  while (name.size() > 1 && name.back() == PathDelimiter) name.pop_back();
  // Each folder of the path in turn, from the top: an existing one by the
  // name it resolves to, a missing one made as spelled.
  AnsiString path = name.front() == PathDelimiter ? AnsiString(1, PathDelimiter) : AnsiString();
  std::size_t start = path.size();
  while (start < name.size()) {
    std::size_t end = name.find(PathDelimiter, start);
    if (end == AnsiString::npos) end = name.size();
    const AnsiString part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    AnsiString next = path.empty() || path.back() == PathDelimiter ? path + part : path + PathDelimiter + part;
    AnsiString resolved;
    switch (Resolve(next, resolved)) {
      case TResolve::Found:
        next = resolved;
        break;
      case TResolve::NotFound:
        if (::mkdir(next.c_str(), static_cast<mode_t>(Mode & 07777)) != 0 && errno != EEXIST) {
          FailErrno();
          return false;
        }
        break;
      case TResolve::Ambiguous:
        Fail(EEXIST);
        return false;
      case TResolve::Error:
        return false;
    }
    path = next;
  }
  if (OSFolderExists(path)) return true;
  Fail(ENOTDIR);
  return false;
}

bool OSSetFolderMode(const AnsiString& FolderName, Cardinal Mode) {
  AnsiString path;
  struct stat st {};
  if (!StatExisting(FolderName, path, st)) return false;
  if (!S_ISDIR(st.st_mode)) {
    Fail(ENOTDIR);
    return false;
  }
  if (::chmod(path.c_str(), static_cast<mode_t>(Mode & 07777)) != 0) {
    FailErrno();
    return false;
  }
  return true;
}

bool OSCreateUniqueFolder(const AnsiString& Stem, AnsiString& FolderName) {
  AnsiString name;
  if (!NormalizeName(Stem, name)) return false;
  name += "XXXXXX";
  if (::mkdtemp(name.data()) == nullptr) {
    FailErrno();
    return false;
  }
  FolderName = name;
  return true;
}

bool OSRenameFolder(const AnsiString& FolderName, const AnsiString& NewName) {
  AnsiString source, target;
  if (!ResolveExisting(FolderName, source) || !NormalizeName(NewName, target)) return false;
  while (source.size() > 1 && source.back() == PathDelimiter) source.pop_back();
  while (target.size() > 1 && target.back() == PathDelimiter) target.pop_back();
  TFolderLock folder;
  if (!folder.Acquire(target) || !NameIsFree(target)) return false;
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    FailErrno();
    return false;
  }
  return true;
}

bool OSRemoveFolderTree(const AnsiString& FolderName) {
  AnsiString name;
  if (!NormalizeName(FolderName, name)) return false;
  while (name.size() > 1 && name.back() == PathDelimiter) name.pop_back();
  return RemoveTree(AT_FDCWD, name.c_str(), 0);
}

void OSListFiles(std::vector<AnsiString>& List, const AnsiString& Mask, bool IncludeExtensions) {
  List.clear();
  ListFilesInto(List, Mask, IncludeExtensions);
}

void OSListFiles(vdb::platform::TStringList& List, const AnsiString& Mask, bool IncludeExtensions) {
  List.Clear();
  std::vector<AnsiString> names;
  ListFilesInto(names, Mask, IncludeExtensions);
  for (const AnsiString& name : names) List.Add(name);
}

AnsiString GetCurrentDirectoryPath() {
  std::vector<char> buffer(PATH_MAX + 1, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
    if (errno != ERANGE || buffer.size() > (1u << 20)) {
      FailErrno();
      return {};
    }
    buffer.assign(buffer.size() * 2, '\0');
  }
}

AnsiString GetTempDirectory() {
  std::lock_guard<std::mutex> lock(gTempMutex);
  if (!gTempFolder.empty() && IsPrivateFolder(gTempFolder)) return gTempFolder + PathDelimiter;
  const AnsiString base = SystemTempDirectory();
  const AnsiString stem = (base == "/" ? AnsiString() : base) + "/vdb-" + std::to_string(::geteuid());
  // Bounded search: a name taken by someone else (or not a private folder)
  // moves on to the next.
  for (int attempt = 0; attempt < 100; ++attempt) {
    AnsiString folder = attempt == 0 ? stem : stem + "-" + std::to_string(attempt);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      FailErrno();
      break;
    }
    if (IsPrivateFolder(folder)) {
      gTempFolder = folder;
      return gTempFolder + PathDelimiter;
    }
  }
  // No private folder could be made: the system's folder itself.
  return base == "/" ? base : base + PathDelimiter;
}

namespace {

void ListFilesInto(std::vector<AnsiString>& List, const AnsiString& Mask, bool IncludeExtensions) {
  AnsiString mask;
  if (!NormalizeName(Mask, mask)) return;
  AnsiString dir, pattern;
  SplitName(mask, dir, pattern);
  if (pattern.empty()) return;
  if (pattern == "*.*") pattern = "*";  // the OS's mask for every file
  DIR* d = ::opendir(FolderPath(dir));
  if (d == nullptr) {
    FailErrno();
    return;
  }
  while (dirent* e = ::readdir(d)) {
    AnsiString name = e->d_name;
    if (name == "." || name == "..") continue;
    // File masks: not SQL style, without regard to case, no escape.
    if (!WildcardMatches(name, pattern, false, false, "")) continue;
    struct stat st {};
    if (::stat((dir + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (!IncludeExtensions) name = StripFileExtension(name, "");
    List.push_back(std::move(name));
  }
  ::closedir(d);
  std::sort(List.begin(), List.end(), [](const AnsiString& a, const AnsiString& b) {
    AnsiString ua = UpperName(a), ub = UpperName(b);
    return ua != ub ? ua < ub : a < b;
  });
}

// ---------------------------------------------------------------------------
// The class library's file system: these same routines.

// The largest count one call of the layer transfers.
constexpr std::int64_t kLargestTransfer = 1 << 30;

class TClassLibraryFileSystem final : public platform::TFileSystem {
 public:
  int Open(const std::string& Path, bool Write) override { return OSOpenFile(Path, !Write, false, false, false); }
  int Create(const std::string& Path) override { return OSCreateFile(Path, false, false); }
  int CreateNew(const std::string& Path, unsigned Permissions) override { return OSCreateNewFile(Path, Permissions); }
  bool Close(int Handle) override { return OSCloseFile(Handle); }
  std::int64_t Read(int Handle, void* Buffer, std::int64_t Count) override {
    return Transfer(Count, [&](std::int64_t Done, Integer Part) {
      return OSReadFile(Handle, static_cast<char*>(Buffer) + Done, Part);
    });
  }
  std::int64_t Write(int Handle, const void* Buffer, std::int64_t Count) override {
    return Transfer(Count, [&](std::int64_t Done, Integer Part) {
      return OSWriteFile(Handle, static_cast<const char*>(Buffer) + Done, Part);
    });
  }
  std::int64_t Seek(int Handle, std::int64_t Offset, int Origin) override {
    if (Origin < 0 || Origin > 2) {
      Fail(EINVAL);
      return -1;
    }
    return OSSeekFile(Handle, static_cast<Word>(Origin), Offset);
  }
  std::int64_t Size(int Handle) override { return OSFileSize(Handle); }
  bool Truncate(int Handle, std::int64_t Size) override {
    const Int64 position = OSSeekFile(Handle, 1, 0);
    if (position < 0 || OSSeekFile(Handle, 0, Size) < 0) return false;
    const bool cut = OSTruncateFile(Handle);
    const Integer error = OSLastError();
    OSSeekFile(Handle, 0, position);
    SetOSLastError(error);
    return cut;
  }
  bool Flush(int Handle) override { return OSFlushFile(Handle); }
  bool TakeGroupAndMode(int Handle, const std::string& Model, unsigned ModeMask) override {
    return OSTakeGroupAndMode(Handle, Model, ModeMask);
  }
  bool Replace(const std::string& From, const std::string& To) override { return OSReplaceFile(From, To); }
  bool Delete(const std::string& Path) override { return OSDeleteFile(Path); }
  int ReadOnly(const std::string& Path) override { return OSFileIsReadOnly(Path); }
  int LastError() const override { return OSLastError(); }
  std::string ErrorText(int Error) const override { return OSErrorText(Error); }

 private:
  // Count bytes in parts the layer takes; stops at the end of the file.
  template <class TPart>
  static std::int64_t Transfer(std::int64_t Count, TPart Part) {
    std::int64_t done = 0;
    while (done < Count) {
      const auto size = static_cast<Integer>(std::min(Count - done, kLargestTransfer));
      const Integer got = Part(done, size);
      if (got < 0) return done > 0 ? done : -1;
      done += got;
      if (got < size) break;
    }
    return done;
  }
};

TClassLibraryFileSystem gClassLibraryFileSystem;
[[maybe_unused]] const bool gClassLibraryFileSystemInstalled =
    (platform::SetFileSystem(&gClassLibraryFileSystem), true);

}  // namespace

}  // namespace vdb::core
