// The class library's way to the file system. The class library makes no
// system call of its own: its file streams and INI files reach their files
// through the one file system installed here, an interface that the
// engine's OS layer implements and installs as it is loaded (names trimmed
// and resolved without regard to case, share locks, a replace in one
// rename, the group and mode of a replaced file kept). With none installed
// every call fails with ENOSYS.
//
// A handle is the file system's number for an open file, or -1; every
// failure leaves its error value (an errno value, or one of the file
// system's own) for LastError, which ErrorText turns into a reason.
#pragma once

#include <cstdint>
#include <string>

namespace vdb::platform {

class TFileSystem {
 public:
  virtual ~TFileSystem() = default;

  // Opens an existing file for reading, or for reading and writing.
  virtual int Open(const std::string& Path, bool Write) = 0;
  // Creates the file, or empties an existing one; read-write.
  virtual int Create(const std::string& Path) = 0;
  // Creates a file that must not exist, never through a link, with the
  // permission bits Permissions (before the umask); read-write.
  virtual int CreateNew(const std::string& Path, unsigned Permissions) = 0;
  virtual bool Close(int Handle) = 0;
  // Bytes read at the handle's position (0 at the end), -1 on a failure.
  virtual std::int64_t Read(int Handle, void* Buffer, std::int64_t Count) = 0;
  // Bytes written at the handle's position, -1 on a failure.
  virtual std::int64_t Write(int Handle, const void* Buffer, std::int64_t Count) = 0;
  // The new position, -1 on a failure (origins 0 to 2: from the start, the
  // position, the end).
  virtual std::int64_t Seek(int Handle, std::int64_t Offset, int Origin) = 0;
  virtual std::int64_t Size(int Handle) = 0;
  // Cuts or extends the file to Size bytes; the position stays.
  virtual bool Truncate(int Handle, std::int64_t Size) = 0;
  virtual bool Flush(int Handle) = 0;
  // Gives the open file the owner group and the permission bits (those of
  // ModeMask) of the file Model, as a file written to replace it.
  virtual bool TakeGroupAndMode(int Handle, const std::string& Model, unsigned ModeMask) = 0;
  // Puts From in the place of To in one rename, both in one folder.
  virtual bool Replace(const std::string& From, const std::string& To) = 0;
  virtual bool Delete(const std::string& Path) = 0;
  // 1 when the file has no write permission bit, 0 when it has one, -1
  // when it cannot be found.
  virtual int ReadOnly(const std::string& Path) = 0;
  virtual int LastError() const = 0;
  virtual std::string ErrorText(int Error) const = 0;
};

// The installed file system.
TFileSystem& FileSystem();
// Installs Value (nothing: none) and returns the one it replaces.
TFileSystem* SetFileSystem(TFileSystem* Value);

// One open file of the installed file system, closed with the object. A
// failed call gives false (-1 for counts and positions) and keeps the file
// system's error value in Error().
class TOSFile {
 public:
  enum TOpenMode { omRead, omWrite, omReadWrite, omCreate, omCreateNew };

  TOSFile() = default;
  TOSFile(const TOSFile&) = delete;
  TOSFile& operator=(const TOSFile&) = delete;
  ~TOSFile();

  // Path is the file system's bytes. omWrite opens for reading and writing;
  // omCreate creates or empties the file; omCreateNew creates a file that
  // must not exist and follows no link.
  bool Open(const std::string& Path, TOpenMode Mode, unsigned Permissions = 0666);
  bool IsOpen() const { return FHandle >= 0; }
  bool Close();

  // Bytes read (0 at the end), or -1 on a failure.
  std::int64_t Read(void* Buffer, std::int64_t Count);
  // Bytes written; fewer than Count on a failure.
  std::int64_t Write(const void* Buffer, std::int64_t Count);
  // The new position, or -1 on a failure (origins 0 to 2 as SEEK_SET,
  // SEEK_CUR and SEEK_END).
  std::int64_t Seek(std::int64_t Offset, int Origin);
  std::int64_t Size();
  bool Truncate(std::int64_t Size);
  bool Sync();
  // The owner group and permission bits of Model, before this file takes
  // its place.
  bool TakeGroupAndMode(const std::string& Model, unsigned ModeMask = 0777);

  // The error value of the last failed call.
  int Error() const { return FError; }

 private:
  bool Failed();
  int FHandle = -1;
  int FError = 0;
};

// The installed file system's text for an error value.
std::string OSErrorText(int Error);

}  // namespace vdb::platform
