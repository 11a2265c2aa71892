#include "engine/core/vdb_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_file_copy.h"
#include "engine/core/vdb_file_registry.h"
#include "engine/core/vdb_os_files.h"

namespace vdb::core {

namespace {

constexpr Int64 kMaxInt64 = std::numeric_limits<Int64>::max();

// The engine code of the calling thread's last OS error, recorded with the
// engine manager when there is one.
Integer LastOSErrorCode(TVDBEngineManager* EngineManager) {
  return EngineManager != nullptr ? EngineManager->OSError() : MapOSError();
}

// A read-write open refused for lack of permission may be retried read-only;
// a sharing violation (another opener holds the file) never is.
bool IsPermissionFailure(Integer OSErrorValue) {
  return OSErrorValue == EACCES || OSErrorValue == EPERM || OSErrorValue == EROFS;
}

// Walks Count bytes of a memory file's chunks from Position on, one part per
// chunk: Part(the bytes at the position within the chunk, the part's length).
template <class TPart>
void ForEachChunkPart(std::vector<std::unique_ptr<Byte[]>>& Chunks, Int64 Position, Int64 Count,
                      TPart&& Part) {
  while (Count > 0) {
    const auto chunk = static_cast<std::size_t>(Position / MemoryFileChunkSize);
    const auto within = static_cast<Integer>(Position % MemoryFileChunkSize);
    const auto part = static_cast<Integer>(std::min<Int64>(MemoryFileChunkSize - within, Count));
    Part(Chunks[chunk].get() + within, static_cast<std::size_t>(part));
    Position += part;
    Count -= part;
  }
}

}  // namespace

// --- TVDBFile ----------------------------------------------------------------

TVDBFile::TVDBFile(TVDBEngineManager* Owner) : FEngineManager(Owner) {
  FHandlesList.reserve(InitialHandlesCapacity);
}

TVDBFile::~TVDBFile() {
  ClearLocks();
  ClearHandles();
}

Int64 TVDBFile::GetFileSize() {
  return FFileSize;
}

Integer TVDBFile::AddHandle() {
  ++FUseCount;
  ++FLastHandle;
  FHandlesList.push_back(TVDBFileHandleRecord{FLastHandle, 0});
  return FLastHandle;
}

Integer TVDBFile::CreateNew() {
  TVDBCriticalSectionGuard guard(FFileSection);
  Integer handle = AddHandle();
  FFileSize = 0;
  return handle;
}

Integer TVDBFile::Open() {
  TVDBCriticalSectionGuard guard(FFileSection);
  return AddHandle();
}

void TVDBFile::Close(Integer FileHandle) {
  TVDBCriticalSectionGuard guard(FFileSection);
  Integer index = FindHandle(FileHandle);
  if (index < 0) return;
  FHandlesList.erase(FHandlesList.begin() + index);
  --FUseCount;
}

Integer TVDBFile::Rename(const AnsiString& NewName) {
  FFileName = NewName;
  return 0;
}

Integer TVDBFile::Delete() {
  return 0;
}

Integer TVDBFile::Read(Integer FileHandle, void* /*Buffer*/, Integer NumBytes) {
  TVDBCriticalSectionGuard guard(FFileSection);
  Integer index = FindHandle(FileHandle);
  if (index < 0 || NumBytes <= 0) return 0;
  TVDBFileHandleRecord& record = FHandlesList[static_cast<std::size_t>(index)];
  if (record.Position < 0 || record.Position >= FFileSize) return 0;
  Integer count = static_cast<Integer>(std::min<Int64>(NumBytes, FFileSize - record.Position));
  record.Position += count;
  return count;
}

Integer TVDBFile::Write(Integer FileHandle, const void* /*Buffer*/, Integer NumBytes) {
  TVDBCriticalSectionGuard guard(FFileSection);
  Integer index = FindHandle(FileHandle);
  if (index < 0 || NumBytes < 0) return 0;
  TVDBFileHandleRecord& record = FHandlesList[static_cast<std::size_t>(index)];
  if (record.Position < 0 || record.Position > kMaxInt64 - NumBytes) return -1;
  if (NumBytes == 0) {
    FFileSize = record.Position;
    return 0;
  }
  record.Position += NumBytes;
  if (record.Position > FFileSize) FFileSize = record.Position;
  return NumBytes;
}

bool TVDBFile::Flush(Integer /*FileHandle*/) {
  return true;
}

Int64 TVDBFile::Seek(Integer FileHandle, Int64 Position, Word From) {
  TVDBCriticalSectionGuard guard(FFileSection);
  Integer index = FindHandle(FileHandle);
  if (index < 0) return 0;
  TVDBFileHandleRecord& record = FHandlesList[static_cast<std::size_t>(index)];
  Int64 base = 0;
  switch (From) {
    case soFromBeginning:
      base = 0;
      break;
    case soFromCurrent:
      base = record.Position;
      break;
    case soFromEnd:
      base = FFileSize;
      break;
    default:
      return record.Position;
  }
  Int64 target = 0;
  if (__builtin_add_overflow(base, Position, &target)) return record.Position;
  record.Position = target;
  return target;
}

Integer TVDBFile::FindHandle(Integer FileHandle) const {
  if (FUseCount == 0) return -1;
  for (std::size_t i = 0; i < FHandlesList.size(); ++i) {
    if (FHandlesList[i].Handle == FileHandle) return static_cast<Integer>(i);
  }
  return -1;
}

bool TVDBFile::FindLock(Int64 Offset, Integer& Index) const {
  auto it =
      std::lower_bound(FLocksList.begin(), FLocksList.end(), Offset,
                       [](const TVDBFileLockEntry& Entry, Int64 Value) { return Entry.Offset < Value; });
  Index = static_cast<Integer>(it - FLocksList.begin());
  return it != FLocksList.end() && it->Offset == Offset;
}

void TVDBFile::ClearLocks() {
  TVDBCriticalSectionGuard guard(FLockSection);
  FLocksList.clear();
}

void TVDBFile::ClearHandles() {
  TVDBCriticalSectionGuard guard(FFileSection);
  FHandlesList.clear();
}

bool TVDBFile::InsertLock(Int64 Offset, Int64 LockLength, Integer& Index) {
  // A range must cover at least one byte at a non-negative offset, and its
  // last byte must be representable.
  if (Offset < 0 || LockLength < 1 || Offset > kMaxInt64 - (LockLength - 1)) return false;
  const Int64 lastByte = Offset + (LockLength - 1);
  if (FindLock(Offset, Index)) return false;
  const auto index = static_cast<std::size_t>(Index);
  if (index > 0 && FLocksList[index - 1].LastByte >= Offset) return false;
  if (index < FLocksList.size() && FLocksList[index].Offset <= lastByte) return false;
  if (FLocksList.size() >= static_cast<std::size_t>(FLocksCapacity)) FLocksCapacity += LocksCapacityStep;
  FLocksList.insert(FLocksList.begin() + Index, TVDBFileLockEntry{Offset, lastByte, LockLength});
  return true;
}

bool TVDBFile::RemoveLock(Int64 Offset) {
  Integer index = 0;
  if (!FindLock(Offset, index)) return false;
  FLocksList.erase(FLocksList.begin() + index);
  return true;
}

bool TVDBFile::Lock(Int64 Offset, Int64 LockLength) {
  TVDBCriticalSectionGuard guard(FLockSection);
  Integer index = 0;
  return InsertLock(Offset, LockLength, index);
}

bool TVDBFile::Unlock(Int64 Offset, Int64 /*LockLength*/) {
  TVDBCriticalSectionGuard guard(FLockSection);
  return RemoveLock(Offset);
}

bool TVDBFile::ConvertShareLock(bool /*Exclusive*/) {
  return true;
}

Integer TVDBFile::TakeGroupAndModeOf(const AnsiString& /*ModelName*/) {
  return 0;
}

// --- TVDBMemoryFile ----------------------------------------------------------

TVDBMemoryFile::TVDBMemoryFile(TVDBEngineManager* Owner) : TVDBFile(Owner) {}

TVDBMemoryFile::~TVDBMemoryFile() {
  ResizeFileBuffer(0);
}

void TVDBMemoryFile::ResizeFileBuffer(Int64 NewSize) {
  if (NewSize <= 0) {
    FFileBuffers.clear();
    FFileBuffers.shrink_to_fit();
    FFileBufferSize = 0;
    return;
  }
  if (NewSize > kMaxInt64 - MemoryFileChunkSize) throw std::length_error("memory file too large");
  const Int64 rounded = (NewSize + MemoryFileChunkSize - 1) / MemoryFileChunkSize * MemoryFileChunkSize;
  if (FFileBufferSize >= rounded) return;
  const auto chunks = static_cast<std::size_t>(rounded / MemoryFileChunkSize);
  if (chunks > FFileBuffers.max_size()) throw std::length_error("memory file too large");
  FFileBuffers.reserve(chunks);
  try {
    while (FFileBuffers.size() < chunks) {
      FFileBuffers.push_back(std::make_unique<Byte[]>(MemoryFileChunkSize));
    }
  } catch (...) {
    FFileBufferSize = static_cast<Int64>(FFileBuffers.size()) * MemoryFileChunkSize;
    throw;
  }
  FFileBufferSize = rounded;
}

Integer TVDBMemoryFile::CreateNew() {
  TVDBCriticalSectionGuard guard(FFileSection);
  ResizeFileBuffer(0);
  return TVDBFile::CreateNew();
}

Integer TVDBMemoryFile::Read(Integer FileHandle, void* Buffer, Integer NumBytes) {
  TVDBCriticalSectionGuard guard(FFileSection);
  Integer count = TVDBFile::Read(FileHandle, Buffer, NumBytes);
  if (count <= 0) return count;
  const Int64 position = Seek(FileHandle, 0, soFromCurrent) - count;
  auto* out = static_cast<Byte*>(Buffer);
  ForEachChunkPart(FFileBuffers, position, count, [&](Byte* Bytes, std::size_t Part) {
    std::memcpy(out, Bytes, Part);
    out += Part;
  });
  return count;
}

Integer TVDBMemoryFile::Write(Integer FileHandle, const void* Buffer, Integer NumBytes) {
  TVDBCriticalSectionGuard guard(FFileSection);
  Integer index = FindHandle(FileHandle);
  if (index < 0 || NumBytes < 0) return 0;
  const Int64 position = FHandlesList[static_cast<std::size_t>(index)].Position;
  if (position < 0 || position > kMaxInt64 - MemoryFileChunkSize - NumBytes) return -1;
  const Int64 end = position + NumBytes;
  const Int64 oldSize = FFileSize;
  const Int64 oldAllocated = FFileBufferSize;
  // Room first, so that a failed allocation leaves the file as it was.
  try {
    ResizeFileBuffer(end);
  } catch (const std::bad_alloc&) {
    return -1;
  } catch (const std::length_error&) {
    return -1;
  }
  // Bytes between the old end and the new data read back as zeros, also
  // where a cut left older contents in the chunks (new chunks are zeroed).
  ForEachChunkPart(FFileBuffers, oldSize, std::min(position, oldAllocated) - oldSize,
                   [](Byte* Bytes, std::size_t Part) { std::memset(Bytes, 0, Part); });
  Integer written = TVDBFile::Write(FileHandle, Buffer, NumBytes);
  if (written <= 0) return written;
  const auto* in = static_cast<const Byte*>(Buffer);
  ForEachChunkPart(FFileBuffers, position, written, [&](Byte* Bytes, std::size_t Part) {
    std::memcpy(Bytes, in, Part);
    in += Part;
  });
  return written;
}

// --- TVDBPhysicalFile --------------------------------------------------------

TVDBPhysicalFile::TVDBPhysicalFile(TVDBEngineManager* Owner) : TVDBFile(Owner) {}

TVDBPhysicalFile::~TVDBPhysicalFile() {
  CloseHandle();
}

void TVDBPhysicalFile::CloseHandle() {
  if (FPhysicalHandle < 0) return;
  OSCloseFile(FPhysicalHandle);
  FPhysicalHandle = InvalidOSHandle;
  // The operating system released every range with the handle.
  ClearLocks();
}

Int64 TVDBPhysicalFile::GetFileSize() {
  TVDBCriticalSectionGuard guard(FFileSection);
  const Int64 current = OSSeekFile(FPhysicalHandle, soFromCurrent, 0);
  if (current < 0) return -1;
  const Int64 size = OSSeekFile(FPhysicalHandle, soFromEnd, 0);
  OSSeekFile(FPhysicalHandle, soFromBeginning, current);
  return size;
}

Integer TVDBPhysicalFile::Open() {
  TVDBCriticalSectionGuard guard(FFileSection);
  if (FUseCount == 0) {
    CloseHandle();
    FMarkedReadOnly = false;
    const Integer readOnly = OSFileIsReadOnly(FFileName);
    if (readOnly < 0) return -LastOSErrorCode(FEngineManager);
    if (readOnly == 1) {
      FReadOnly = true;
      FMarkedReadOnly = true;
    }
    Integer handle = OSOpenFile(FFileName, FReadOnly, FExclusive, FTemporary, FHidden);
    if (handle < 0 && !FReadOnly && IsPermissionFailure(OSLastError())) {
      handle = OSOpenFile(FFileName, true, FExclusive, FTemporary, FHidden);
      if (handle >= 0) FReadOnly = true;
    }
    if (handle < 0) return -LastOSErrorCode(FEngineManager);
    FPhysicalHandle = handle;
  }
  return TVDBFile::Open();
}

Integer TVDBPhysicalFile::CreateNew() {
  TVDBCriticalSectionGuard guard(FFileSection);
  CloseHandle();
  const Integer handle = OSCreateFile(FFileName, FTemporary, FHidden);
  if (handle < 0) return -LastOSErrorCode(FEngineManager);
  FPhysicalHandle = handle;
  FReadOnly = false;
  FMarkedReadOnly = false;
  return TVDBFile::CreateNew();
}

void TVDBPhysicalFile::Close(Integer FileHandle) {
  TVDBCriticalSectionGuard guard(FFileSection);
  TVDBFile::Close(FileHandle);
  if (FUseCount == 0) CloseHandle();
}

Integer TVDBPhysicalFile::Rename(const AnsiString& NewName) {
  TVDBCriticalSectionGuard guard(FFileSection);
  if (!OSRenameFile(FFileName, NewName)) return -LastOSErrorCode(FEngineManager);
  return TVDBFile::Rename(NewName);
}

Integer TVDBPhysicalFile::Delete() {
  TVDBCriticalSectionGuard guard(FFileSection);
  if (!OSDeleteFile(FFileName)) return -LastOSErrorCode(FEngineManager);
  return 0;
}

Integer TVDBPhysicalFile::Read(Integer /*FileHandle*/, void* Buffer, Integer NumBytes) {
  TVDBCriticalSectionGuard guard(FFileSection);
  if (NumBytes == 0) return 0;
  return OSReadFile(FPhysicalHandle, Buffer, NumBytes);
}

Integer TVDBPhysicalFile::Write(Integer /*FileHandle*/, const void* Buffer, Integer NumBytes) {
  TVDBCriticalSectionGuard guard(FFileSection);
  if (NumBytes == 0) return OSTruncateFile(FPhysicalHandle) ? 0 : -1;
  return OSWriteFile(FPhysicalHandle, Buffer, NumBytes);
}

bool TVDBPhysicalFile::Flush(Integer /*FileHandle*/) {
  TVDBCriticalSectionGuard guard(FFileSection);
  return OSFlushFile(FPhysicalHandle);
}

Int64 TVDBPhysicalFile::Seek(Integer /*FileHandle*/, Int64 Position, Word From) {
  TVDBCriticalSectionGuard guard(FFileSection);
  if (From > soFromEnd) return OSSeekFile(FPhysicalHandle, soFromCurrent, 0);
  return OSSeekFile(FPhysicalHandle, From, Position);
}

bool TVDBPhysicalFile::Lock(Int64 Offset, Int64 LockLength) {
  TVDBCriticalSectionGuard guard(FLockSection);
  if (FPhysicalHandle < 0) {
    SetOSLastError(EBADF);
    return false;
  }
  Integer index = 0;
  if (!InsertLock(Offset, LockLength, index)) {
    SetOSLastError(EAGAIN);
    return false;
  }
  if (!OSLockFile(FPhysicalHandle, Offset, LockLength)) {
    FLocksList.erase(FLocksList.begin() + index);
    return false;
  }
  return true;
}

bool TVDBPhysicalFile::Unlock(Int64 Offset, Int64 /*LockLength*/) {
  TVDBCriticalSectionGuard guard(FLockSection);
  Integer index = 0;
  if (!FindLock(Offset, index)) return false;
  const Int64 length = FLocksList[static_cast<std::size_t>(index)].Length;
  if (!OSUnlockFile(FPhysicalHandle, Offset, length)) return false;
  FLocksList.erase(FLocksList.begin() + index);
  return true;
}

bool TVDBPhysicalFile::ConvertShareLock(bool Exclusive) {
  TVDBCriticalSectionGuard guard(FFileSection);
  return OSConvertShareLock(FPhysicalHandle, Exclusive);
}

Integer TVDBPhysicalFile::TakeGroupAndModeOf(const AnsiString& ModelName) {
  TVDBCriticalSectionGuard guard(FFileSection);
  return OSTakeGroupAndMode(FPhysicalHandle, ModelName) ? 0 : -LastOSErrorCode(FEngineManager);
}

// --- TVDBEngineFile ----------------------------------------------------------

TVDBEngineFile::TVDBEngineFile(TVDBBaseObject* /*Owner*/) {}

TVDBEngineFile::~TVDBEngineFile() {
  if (FIsOpen) {
    try {
      TVDBEngineFile::CloseFile();
    } catch (...) {
      // A destructor reports nothing; the registry stays consistent.
    }
  }
}

AnsiString TVDBEngineFile::GetProperFileName() const {
  return FFileName;
}

void TVDBEngineFile::RaiseFileError(Integer ErrorCode) const {
  GetEngineManager().RaiseError(static_cast<Word>(ErrorCode), {.TableName = GetProperFileName()});
}

void TVDBEngineFile::OpenFile() {
  if (!Exists()) RaiseFileError(11010);
  FMarkedReadOnly = false;
  TVDBFile* newFile = nullptr;
  bool markedReadOnly = false;
  bool readOnly = FReadOnly;
  const Integer result = core::OpenFile(GetEngineManager(), FFileName, FInMemory, newFile, markedReadOnly,
                                        readOnly, FExclusive, FTemporary, FHidden);
  if (result < 0) RaiseFileError(-result);
  FBaseFile = newFile;
  FHandle = result;
  FReadOnly = readOnly;
  FMarkedReadOnly = markedReadOnly;
  FIsOpen = true;
}

void TVDBEngineFile::CloseFile() {
  if (FHandle > 0 && FBaseFile != nullptr) {
    TVDBFile* file = FBaseFile;
    const Integer handle = FHandle;
    FBaseFile = nullptr;
    FHandle = 0;
    FIsOpen = false;
    core::CloseFile(GetEngineManager(), file, FInMemory, handle);
  }
  FIsOpen = false;
}

void TVDBEngineFile::CreateFile() {
  TVDBFile* newFile = nullptr;
  const Integer result =
      core::CreateFile(GetEngineManager(), FFileName, FInMemory, newFile, FTemporary, FHidden);
  if (result < 0) RaiseFileError(-result);
  FBaseFile = newFile;
  FHandle = result;
  FIsOpen = true;
}

void TVDBEngineFile::DeleteFile() {
  const Integer result = core::DeleteFile(GetEngineManager(), FFileName, FInMemory);
  if (result < 0) RaiseFileError(-result);
}

void TVDBEngineFile::RenameFile(const AnsiString& NewName) {
  const Integer result = core::RenameFile(GetEngineManager(), FFileName, FInMemory, NewName);
  if (result < 0) RaiseFileError(-result);
  FFileName = NewName;
}

void TVDBEngineFile::CopyToFile(const AnsiString& NewName, Byte Compression,
                                const TVDBCopyFileEvent& OnCopyFile, Word ProgressPercent) {
  const Integer result = core::CopyToFile(GetEngineManager(), FBaseFile, FHandle, FInMemory, NewName,
                                          Compression, OnCopyFile, ProgressPercent);
  if (result < 0) RaiseFileError(-result);
}

void TVDBEngineFile::CopyFromFile(const AnsiString& FromName, const TVDBCopyFileEvent& OnCopyFile,
                                  Word ProgressPercent) {
  const Integer result = core::CopyFromFile(GetEngineManager(), FBaseFile, FHandle, FInMemory, FromName,
                                            OnCopyFile, ProgressPercent);
  if (result < 0) {
    GetEngineManager().RaiseError(static_cast<Word>(-result), {.TableName = FFileName});
  }
}

void TVDBEngineFile::CopyTo(TVDBEngineFile& EngineFile, Byte Compression, const TVDBCopyFileEvent& OnCopyFile,
                            Word ProgressPercent) {
  const Integer result = CopyToHandle(GetEngineManager(), FBaseFile, FHandle, EngineFile.FBaseFile,
                                      EngineFile.FHandle, Compression, OnCopyFile, ProgressPercent);
  if (result < 0) RaiseFileError(-result);
}

void TVDBEngineFile::CopyFrom(TVDBEngineFile& EngineFile, Int64 TotalBytes,
                              const TVDBCopyFileEvent& OnCopyFile, Word ProgressPercent) {
  const Integer result = CopyFromHandle(GetEngineManager(), FBaseFile, FHandle, EngineFile.FBaseFile,
                                        EngineFile.FHandle, TotalBytes, OnCopyFile, ProgressPercent);
  if (result < 0) RaiseFileError(-result);
}

void TVDBEngineFile::SkipFrom(TVDBEngineFile& EngineFile, Int64 TotalBytes) {
  const Integer result =
      SkipFromHandle(GetEngineManager(), EngineFile.FBaseFile, EngineFile.FHandle, TotalBytes);
  if (result < 0) RaiseFileError(-result);
}

Integer TVDBEngineFile::Read(void* Buffer, Integer NumBytes, bool IgnoreLessBytes) {
  if (FBaseFile == nullptr) RaiseFileError(9217);
  const Integer count = FBaseFile->Read(FHandle, Buffer, NumBytes);
  // A failed read is an error even when a short count would be accepted.
  if (count < 0 || (count < NumBytes && !IgnoreLessBytes)) RaiseFileError(9217);
  return count;
}

Integer TVDBEngineFile::ReadString(AnsiString& Buffer, bool IgnoreLessBytes) {
  Byte length = 0;
  Read(&length, 1, false);
  Buffer.assign(length, '\0');
  if (length == 0) return 0;
  const Integer count = Read(Buffer.data(), length, IgnoreLessBytes);
  Buffer.resize(static_cast<std::size_t>(count));
  return count;
}

void TVDBEngineFile::Write(const void* Buffer, Integer NumBytes) {
  if (FBaseFile == nullptr) RaiseFileError(9218);
  if (FBaseFile->Write(FHandle, Buffer, NumBytes) != NumBytes) RaiseFileError(9218);
}

void TVDBEngineFile::WriteString(const AnsiString& Buffer) {
  const auto length = static_cast<Byte>(std::min<std::size_t>(Buffer.size(), 255));
  Write(&length, 1);
  if (length > 0) Write(Buffer.data(), length);
}

void TVDBEngineFile::Flush() {
  if (FBaseFile == nullptr) return;
  // Data that cannot be made durable is a write error.
  if (!FBaseFile->Flush(FHandle)) RaiseFileError(9218);
}

void TVDBEngineFile::TakeGroupAndModeOf(const AnsiString& ModelName) {
  if (FBaseFile == nullptr) return;
  const Integer result = FBaseFile->TakeGroupAndModeOf(ModelName);
  if (result < 0) RaiseFileError(-result);
}

Int64 TVDBEngineFile::Seek(Int64 Position, Word From) {
  if (FBaseFile == nullptr) return 0;
  return FBaseFile->Seek(FHandle, Position, From);
}

Int64 TVDBEngineFile::GetPos() {
  return Seek(0, soFromCurrent);
}

Int64 TVDBEngineFile::GetSize() {
  if (FBaseFile == nullptr) return 0;
  TVDBCriticalSectionGuard guard(FBaseFile->FFileSection);
  const Int64 position = Seek(0, soFromCurrent);
  const Int64 size = Seek(0, soFromEnd);
  Seek(position, soFromBeginning);
  return size;
}

bool TVDBEngineFile::Exists() {
  return FileExists(GetEngineManager(), FFileName, FInMemory, FHidden);
}

void TVDBEngineFile::LockFile() {
  if (FBaseFile != nullptr) FBaseFile->LockFileSection();
}

void TVDBEngineFile::UnlockFile() {
  if (FBaseFile != nullptr) FBaseFile->UnlockFileSection();
}

bool TVDBEngineFile::LockRegion(Int64 Offset, Int64 LockLength, bool LockIt) {
  if (FBaseFile == nullptr) return false;
  return LockIt ? FBaseFile->Lock(Offset, LockLength) : FBaseFile->Unlock(Offset, LockLength);
}

}  // namespace vdb::core
