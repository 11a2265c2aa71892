// Files of the engine.
//
// Two layers:
// - TVDBFile and its kinds TVDBPhysicalFile (a file on disk) and
//   TVDBMemoryFile (a file of the in-memory database): one shared object per
//   file name and process, kept in the engine manager's file registry. All
//   users of the file share the object, its operating-system handle and its
//   in-process byte-range locks. These objects never raise for
//   operating-system failures: Open, CreateNew, Rename and Delete return a
//   handle number or 0 on success and a negated engine error code on failure;
//   Read and Write return -1 on failure.
// - TVDBEngineFile: one object per user of a file, with its own handle number
//   on the shared object. It raises engine errors (naming ProperFileName)
//   where the lower layer returns codes, and is the base of the buffered
//   table files.
//
// A disk file has one operating-system position for all its handle numbers:
// a caller that seeks and then reads or writes holds the file section across
// both steps (TVDBEngineFile::LockFile / UnlockFile). The sections are
// re-entrant within a thread.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/vdb_sync.h"
#include "engine/core/vdb_types.h"

namespace vdb::core {

class TVDBEngineManager;

// Progress of a file copy: the name of the file being copied and the share
// copied so far in percent (0 first, 100 last).
using TVDBCopyFileEvent = std::function<void(const AnsiString& FileName, Word PercentDone)>;

// Origins of Seek.
inline constexpr Word soFromBeginning = 0;
inline constexpr Word soFromCurrent = 1;
inline constexpr Word soFromEnd = 2;

// Size of one chunk of a memory file.
inline constexpr Integer MemoryFileChunkSize = 65536;

// Capacities of the lists of a shared file object.
inline constexpr Integer InitialLocksCapacity = 8192;
inline constexpr Integer LocksCapacityStep = 1024;
inline constexpr Integer InitialHandlesCapacity = 64;

// One handle number given out by a shared file object, and its position.
struct TVDBFileHandleRecord {
  Integer Handle = 0;
  Int64 Position = 0;
};

// One byte range held in the process: Offset to LastByte (= Offset + Length - 1).
struct TVDBFileLockEntry {
  Int64 Offset = 0;
  Int64 LastByte = 0;
  Int64 Length = 0;
};

// The shared file object of one file name. The base behaviour is that of a
// file without contents of its own (sizes and positions only); the memory
// file keeps it and adds the bytes.
class TVDBFile : public TVDBBaseObject {
 public:
  explicit TVDBFile(TVDBEngineManager* Owner);
  ~TVDBFile() override;

  // The logical size (memory files); a disk file asks the operating system.
  virtual Int64 GetFileSize();
  // Resets the handles and the size for a new, empty file; result the new
  // handle number or a negated engine error code.
  virtual Integer CreateNew();
  // Adds a handle; result its number or a negated engine error code. The
  // caller sets FReadOnly to the requested state first; afterwards it holds
  // the actual one.
  virtual Integer Open();
  // Frees the handle; an unknown number changes nothing.
  virtual void Close(Integer FileHandle);
  // 0 on success, else a negated engine error code.
  virtual Integer Rename(const AnsiString& NewName);
  virtual Integer Delete();
  // Bytes transferred at the handle's position, which advances by them;
  // -1 on failure. Write of 0 bytes ends the file at the position.
  virtual Integer Read(Integer FileHandle, void* Buffer, Integer NumBytes);
  virtual Integer Write(Integer FileHandle, const void* Buffer, Integer NumBytes);
  virtual bool Flush(Integer FileHandle);
  // From: soFromBeginning, soFromCurrent, soFromEnd. Result the new position.
  virtual Int64 Seek(Integer FileHandle, Int64 Position, Word From);
  // Byte-range locks, never waiting. Overlapping ranges are refused whoever
  // holds them; an unlock removes the range that starts at Offset (its length
  // is not compared).
  virtual bool Lock(Int64 Offset, Int64 LockLength);
  virtual bool Unlock(Int64 Offset, Int64 LockLength);
  // Converts the open file's share lock to exclusive (Exclusive) or back to
  // shared, without waiting. A file of this process alone has none: true.
  virtual bool ConvertShareLock(bool Exclusive);
  // Gives the open file the owner group and permission bits of the file
  // ModelName (OSTakeGroupAndMode); 0, or a negated engine error code. A
  // file of this process alone has neither: 0.
  virtual Integer TakeGroupAndModeOf(const AnsiString& ModelName);

  void LockFileSection() { FFileSection.Enter(); }
  void UnlockFileSection() { FFileSection.Leave(); }
  void LockLockSection() { FLockSection.Enter(); }
  void UnlockLockSection() { FLockSection.Leave(); }

  // List index of the handle number; -1 when no handle is open or the number
  // is unknown.
  Integer FindHandle(Integer FileHandle) const;
  // Binary search by start offset: true with Index the entry that starts at
  // Offset, else false with Index the insertion position.
  bool FindLock(Int64 Offset, Integer& Index) const;
  void ClearLocks();
  void ClearHandles();

  // Properties.
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool Value) { FTemporary = Value; }
  bool Hidden() const { return FHidden; }
  void SetHidden(bool Value) { FHidden = Value; }
  const AnsiString& FileName() const { return FFileName; }
  void SetFileName(const AnsiString& Value) { FFileName = Value; }
  bool MarkedReadOnly() const { return FMarkedReadOnly; }
  Word UseCount() const { return FUseCount; }
  Int64 FileSize() { return GetFileSize(); }

  // The in-process lock list (for inspection).
  Integer LockCount() const { return static_cast<Integer>(FLocksList.size()); }
  Integer LockCapacity() const { return FLocksCapacity; }
  const TVDBFileLockEntry& LockEntry(Integer Index) const {
    return FLocksList[static_cast<std::size_t>(Index)];
  }

  // Fields (the registry reads and sets the open-mode fields directly).
  TVDBEngineManager* FEngineManager;
  TVDBCriticalSection FLockSection;
  TVDBCriticalSection FFileSection;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FMarkedReadOnly = false;
  bool FTemporary = false;
  bool FHidden = false;
  AnsiString FFileName;
  Int64 FFileSize = 0;
  // A deque rather than a vector: record locks sit at descending offsets, so
  // the locks a transaction holds are added at the front of the list, which a
  // deque does in constant time (a vector would move every held entry).
  std::deque<TVDBFileLockEntry> FLocksList;
  // The list's nominal capacity: 8192 at creation, raised by 1024 whenever
  // the list is full.
  Integer FLocksCapacity = InitialLocksCapacity;
  Word FUseCount = 0;
  std::vector<TVDBFileHandleRecord> FHandlesList;
  Integer FLastHandle = 0;

 protected:
  // The in-process list rules of Lock and Unlock, under the lock section.
  // InsertLock: false when the range overlaps a held one (or is not a valid
  // range), else the range is inserted and Index receives its position.
  bool InsertLock(Int64 Offset, Int64 LockLength, Integer& Index);
  // Removes the range that starts at Offset; false when there is none.
  bool RemoveLock(Int64 Offset);
  // A new handle record; result its number.
  Integer AddHandle();
};

// A file of the in-memory database: the bytes live in 64 KiB chunks; byte p
// is byte p mod 65536 of chunk p div 65536. Locks, open, close, seek,
// rename, delete and flush are the base behaviour (in-process locks only).
class TVDBMemoryFile : public TVDBFile {
 public:
  explicit TVDBMemoryFile(TVDBEngineManager* Owner);
  ~TVDBMemoryFile() override;

  // 0 or less frees every chunk; otherwise the allocation grows to NewSize
  // rounded up to a multiple of 65536 (it never shrinks otherwise). New
  // chunks are zero-filled.
  void ResizeFileBuffer(Int64 NewSize);

  Integer CreateNew() override;
  Integer Read(Integer FileHandle, void* Buffer, Integer NumBytes) override;
  Integer Write(Integer FileHandle, const void* Buffer, Integer NumBytes) override;

  // Bytes allocated, a multiple of 65536.
  Int64 FileBufferSize() const { return FFileBufferSize; }

  std::vector<std::unique_ptr<Byte[]>> FFileBuffers;
  Int64 FFileBufferSize = 0;
};

// A file on disk: one operating-system handle and position shared by all
// handle numbers of the object. Byte-range locks are the operating system's
// (conflicting between processes) and are also kept in the in-process list,
// so that an overlapping range is refused within the process too.
class TVDBPhysicalFile : public TVDBFile {
 public:
  explicit TVDBPhysicalFile(TVDBEngineManager* Owner);
  ~TVDBPhysicalFile() override;

  // The size from the operating system; the position is left where it was.
  Int64 GetFileSize() override;
  // Opens the disk file on the first open only. A file without write
  // permission opens read-only (FReadOnly and FMarkedReadOnly set); a
  // read-write open refused for lack of permission is retried once
  // read-only (never after a sharing violation).
  Integer Open() override;
  // Creates or truncates the file, read-write and exclusive.
  Integer CreateNew() override;
  // The disk file is closed when the last handle closes.
  void Close(Integer FileHandle) override;
  Integer Rename(const AnsiString& NewName) override;
  Integer Delete() override;
  // Act on the shared handle and position; FileHandle is not consulted.
  Integer Read(Integer FileHandle, void* Buffer, Integer NumBytes) override;
  Integer Write(Integer FileHandle, const void* Buffer, Integer NumBytes) override;
  bool Flush(Integer FileHandle) override;
  Int64 Seek(Integer FileHandle, Int64 Position, Word From) override;
  bool Lock(Int64 Offset, Int64 LockLength) override;
  bool Unlock(Int64 Offset, Int64 LockLength) override;
  // The operating system's share lock. A failed conversion to exclusive has
  // dropped the shared lock already (see OSConvertShareLock).
  bool ConvertShareLock(bool Exclusive) override;
  Integer TakeGroupAndModeOf(const AnsiString& ModelName) override;

  // The operating-system handle, -1 while closed.
  Integer PhysicalHandle() const { return FPhysicalHandle; }

  Integer FPhysicalHandle = -1;

 private:
  void CloseHandle();
};

// One user's open file over a shared file object. Every failure raises an
// engine error naming ProperFileName, except where said otherwise.
class TVDBEngineFile : public TVDBBaseObject {
 public:
  explicit TVDBEngineFile(TVDBBaseObject* Owner = nullptr);
  ~TVDBEngineFile() override;

  // The name used in error messages.
  virtual AnsiString GetProperFileName() const;
  // Opens the file through the registry: 11010 when it does not exist.
  virtual void OpenFile();
  virtual void CloseFile();
  // Creates the file (exclusively opened).
  virtual void CreateFile();
  virtual void DeleteFile();
  virtual void RenameFile(const AnsiString& NewName);
  // Copies this file into a new file NewName (Compression 0: plain bytes,
  // 1 to 9: the compressed chunk format at that level).
  virtual void CopyToFile(const AnsiString& NewName, Byte Compression, const TVDBCopyFileEvent& OnCopyFile,
                          Word ProgressPercent);
  // Copies the file FromName (plain or compressed) over this file; errors
  // name FileName.
  virtual void CopyFromFile(const AnsiString& FromName, const TVDBCopyFileEvent& OnCopyFile,
                            Word ProgressPercent);
  // Writes this file at the current position of EngineFile.
  virtual void CopyTo(TVDBEngineFile& EngineFile, Byte Compression, const TVDBCopyFileEvent& OnCopyFile,
                      Word ProgressPercent);
  // Reads one stored file of TotalBytes bytes from the current position of
  // EngineFile over this file.
  virtual void CopyFrom(TVDBEngineFile& EngineFile, Int64 TotalBytes, const TVDBCopyFileEvent& OnCopyFile,
                        Word ProgressPercent);
  // Moves EngineFile's position past one stored file of TotalBytes bytes.
  virtual void SkipFrom(TVDBEngineFile& EngineFile, Int64 TotalBytes);
  // Reads NumBytes at the current position; fewer raises 9217 unless
  // IgnoreLessBytes. Result the bytes read.
  virtual Integer Read(void* Buffer, Integer NumBytes, bool IgnoreLessBytes);
  // A length byte, then that many characters.
  virtual Integer ReadString(AnsiString& Buffer, bool IgnoreLessBytes);
  // Writes NumBytes at the current position (9218 when not all were
  // written); 0 bytes ends the file at the current position.
  virtual void Write(const void* Buffer, Integer NumBytes);
  virtual void Flush();
  // The open file takes the owner group and permission bits of the file
  // ModelName, as a file written to replace it or copied from it; nothing
  // when ModelName does not exist, or for a memory file.
  void TakeGroupAndModeOf(const AnsiString& ModelName);

  // A length byte and at most 255 characters.
  void WriteString(const AnsiString& Buffer);
  // 0 without a base file.
  Int64 Seek(Int64 Position, Word From);
  Int64 GetPos();
  // The size; the position is left where it was.
  Int64 GetSize();
  bool Exists();
  // Holds the base file's file section (nothing without a base file).
  void LockFile();
  void UnlockFile();
  // Lock (LockIt) or unlock a byte range of the base file; false without one.
  bool LockRegion(Int64 Offset, Int64 LockLength, bool LockIt);

  // Properties.
  bool InMemory() const { return FInMemory; }
  void SetInMemory(bool Value) { FInMemory = Value; }
  const AnsiString& FileName() const { return FFileName; }
  void SetFileName(const AnsiString& Value) { FFileName = Value; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool Value) { FTemporary = Value; }
  bool Hidden() const { return FHidden; }
  void SetHidden(bool Value) { FHidden = Value; }
  TVDBFile* BaseFile() const { return FBaseFile; }
  Integer Handle() const { return FHandle; }
  bool MarkedReadOnly() const { return FMarkedReadOnly; }
  bool IsOpen() const { return FIsOpen; }
  AnsiString ProperFileName() const { return GetProperFileName(); }

 protected:
  // Raises ErrorCode naming ProperFileName.
  [[noreturn]] void RaiseFileError(Integer ErrorCode) const;

  bool FInMemory = false;
  TVDBFile* FBaseFile = nullptr;
  AnsiString FFileName;
  Integer FHandle = 0;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FMarkedReadOnly = false;
  bool FIsOpen = false;
  bool FTemporary = false;
  bool FHidden = false;
};

// Closes an engine file when the scope ends, on every exit path; an error of
// the close is dropped there (a scope that must know of it closes the file
// itself before it ends).
class TVDBEngineFileCloser {
 public:
  explicit TVDBEngineFileCloser(TVDBEngineFile& File) : FFile(File) {}
  ~TVDBEngineFileCloser() {
    try {
      FFile.CloseFile();
    } catch (...) {
    }
  }
  TVDBEngineFileCloser(const TVDBEngineFileCloser&) = delete;
  TVDBEngineFileCloser& operator=(const TVDBEngineFileCloser&) = delete;

 private:
  TVDBEngineFile& FFile;
};

// Holds an engine file's file section for a scope.
// The section left is the one entered, even when the engine file is closed
// inside the scope.
class TVDBEngineFileGuard {
 public:
  explicit TVDBEngineFileGuard(TVDBEngineFile& File) : FBaseFile(File.BaseFile()) {
    if (FBaseFile != nullptr) FBaseFile->LockFileSection();
  }
  ~TVDBEngineFileGuard() {
    if (FBaseFile != nullptr) FBaseFile->UnlockFileSection();
  }
  TVDBEngineFileGuard(const TVDBEngineFileGuard&) = delete;
  TVDBEngineFileGuard& operator=(const TVDBEngineFileGuard&) = delete;

 private:
  TVDBFile* FBaseFile;
};

}  // namespace vdb::core
