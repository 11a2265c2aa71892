#include "engine/core/vdb_file_registry.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_key_encodings.h"
#include "engine/core/vdb_object_list.h"
#include "engine/core/vdb_os_files.h"
#include "engine/core/vdb_os_locale.h"
#include "engine/core/vdb_os_system.h"
#include "engine/core/vdb_sync.h"
#include "engine/core/vdb_text_routines.h"
#include "platform/string_list.h"

namespace vdb::core {

namespace {

constexpr Integer kAccessDenied = -11013;
constexpr Integer kDoesNotExist = -11010;

TVDBObjectList& Registry(TVDBEngineManager& EngineManager, bool IsMemory) {
  return IsMemory ? *EngineManager.FMemoryFileList : *EngineManager.FPhysicalFileList;
}

TVDBReadWriteLock& RegistryLock(TVDBEngineManager& EngineManager, bool IsMemory) {
  return IsMemory ? *EngineManager.FMemoryFileListSection : *EngineManager.FPhysicalFileListSection;
}

// Holds a registry's write (Write) or read lock for a scope.
template <bool Write>
class TRegistryGuard {
 public:
  explicit TRegistryGuard(TVDBReadWriteLock& Lock) : FLock(Lock) {
    Write ? FLock.EnterWrite(VDBInfiniteWait) : FLock.EnterRead(VDBInfiniteWait);
  }
  ~TRegistryGuard() { Write ? FLock.LeaveWrite() : FLock.LeaveRead(); }
  TRegistryGuard(const TRegistryGuard&) = delete;
  TRegistryGuard& operator=(const TRegistryGuard&) = delete;

 private:
  TVDBReadWriteLock& FLock;
};

using TRegistryWriteGuard = TRegistryGuard<true>;
using TRegistryReadGuard = TRegistryGuard<false>;

// The registry order: trimmed names compared without regard to case.
Integer CompareFileNames(const AnsiString& First, const AnsiString& Second) {
  return CompareTextAnsi(TrimAnsi(First), TrimAnsi(Second));
}

std::unique_ptr<TVDBFile> NewFileObject(TVDBEngineManager& EngineManager, bool IsMemory,
                                        const AnsiString& FileName) {
  std::unique_ptr<TVDBFile> file;
  if (IsMemory) {
    file = std::make_unique<TVDBMemoryFile>(&EngineManager);
  } else {
    file = std::make_unique<TVDBPhysicalFile>(&EngineManager);
  }
  file->FFileName = FileName;
  return file;
}

// The open mode of a file about to be created or opened for its first user.
void SetOpenMode(TVDBFile& File, bool IsExclusive, bool IsTemporary, bool IsHidden) {
  File.FExclusive = IsExclusive;
  File.FTemporary = IsTemporary;
  File.FHidden = IsHidden;
}

// Hands an opened file to the caller with the read-only state it has.
void ReportOpened(TVDBFile* File, TVDBFile*& NewFile, bool& IsMarkedReadOnly, bool& IsReadOnly) {
  NewFile = File;
  IsReadOnly = File->FReadOnly;
  IsMarkedReadOnly = File->FMarkedReadOnly;
}

// The folder part of a name (up to its last delimiter) and the rest.
void SplitFileName(const AnsiString& Name, AnsiString& Folder, AnsiString& File) {
  const auto pos = Name.find_last_of("/\\:");
  if (pos == AnsiString::npos) {
    Folder.clear();
    File = Name;
  } else {
    Folder = Name.substr(0, pos + 1);
    File = Name.substr(pos + 1);
  }
}

}  // namespace

bool FindFile(TVDBEngineManager& EngineManager, const AnsiString& Value, bool IsMemory, Integer& IndexPos) {
  TVDBObjectList& list = Registry(EngineManager, IsMemory);
  Integer low = 0;
  Integer high = list.Count() - 1;
  while (low <= high) {
    const Integer middle = low + (high - low) / 2;
    const Integer order = CompareFileNames(list.Get<TVDBFile>(middle)->FFileName, Value);
    if (order == 0) {
      IndexPos = middle;
      return true;
    }
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  IndexPos = low;
  return false;
}

bool FileExists(TVDBEngineManager& EngineManager, const AnsiString& Value, bool IsMemory, bool /*IsHidden*/) {
  if (!IsMemory) {
    TRegistryWriteGuard guard(RegistryLock(EngineManager, false));
    return OSFileExists(Value);
  }
  TRegistryReadGuard guard(RegistryLock(EngineManager, true));
  Integer index = 0;
  return FindFile(EngineManager, Value, true, index);
}

void GetFileNames(TVDBEngineManager& EngineManager, bool IsMemory, const AnsiString& DirMask,
                  bool IncludePath, bool IncludeExtensions, vdb::platform::TStringList& List) {
  List.Clear();
  if (!IsMemory) {
    TRegistryWriteGuard guard(RegistryLock(EngineManager, false));
    OSListFiles(List, DirMask, IncludeExtensions);
    return;
  }
  TRegistryReadGuard guard(RegistryLock(EngineManager, true));
  const AnsiString mask = NormalizePathDelimiters(TrimAnsi(DirMask));
  TVDBObjectList& list = Registry(EngineManager, true);
  for (Integer i = 0; i < list.Count(); ++i) {
    const AnsiString name = NormalizePathDelimiters(TrimAnsi(list.Get<TVDBFile>(i)->FFileName));
    if (!WildcardMatches(name, mask, false, false, AnsiString())) continue;
    AnsiString folder;
    AnsiString file;
    SplitFileName(name, folder, file);
    AnsiString entry = IncludePath ? IncludeTrailingDelimiter(folder) : AnsiString();
    entry += IncludeExtensions ? file : StripFileExtension(file, AnsiString());
    List.Add(entry);
  }
}

AnsiString GetTempFileName(TVDBEngineManager& EngineManager, const AnsiString& TempDirectory,
                           const AnsiString& Extension, bool IsMemory, bool /*IsHidden*/) {
  const Int64 threadID = static_cast<Integer>(CurrentThreadID());
  const AnsiString prefix = std::to_string(threadID < 0 ? -threadID : threadID).substr(0, 5);
  const AnsiString folder = IncludeTrailingDelimiter(TempDirectory);
  for (Integer i = 0; i < MaxTempFileCandidates; ++i) {
    const AnsiString name = folder + prefix + std::to_string(i) + Extension;
    if (IsMemory) {
      // Found and taken under one hold of the registry's write lock: an
      // empty memory file, not in use, that the caller's create replaces.
      TRegistryWriteGuard guard(RegistryLock(EngineManager, true));
      Integer index = 0;
      if (FindFile(EngineManager, name, true, index)) continue;
      auto file = NewFileObject(EngineManager, true, name);
      Registry(EngineManager, true).Insert(index, file.release());
      return name;
    }
    // Taken on disk by creating it: never an existing file in any
    // spelling, never through a link. Another thread or process that raced
    // for it moves on.
    if (OSReserveFileName(name)) return NormalizePathDelimiters(name);
    if (OSLastError() == EEXIST) continue;
    return AnsiString();
  }
  SetOSLastError(EEXIST);
  return AnsiString();
}

Integer CreateFile(TVDBEngineManager& EngineManager, const AnsiString& Value, bool IsMemory,
                   TVDBFile*& NewFile, bool IsTemporary, bool IsHidden) {
  TRegistryWriteGuard guard(RegistryLock(EngineManager, IsMemory));
  TVDBObjectList& list = Registry(EngineManager, IsMemory);
  Integer index = 0;
  if (FindFile(EngineManager, Value, IsMemory, index)) {
    TVDBFile* file = list.Get<TVDBFile>(index);
    if (file->FUseCount != 0) return kAccessDenied;
    SetOpenMode(*file, true, IsTemporary, IsHidden);
    NewFile = file;
    const Integer result = file->CreateNew();
    // A disk file is registered only while open.
    if (result < 0 && !IsMemory) {
      NewFile = nullptr;
      list.Delete(index);
    }
    return result;
  }
  auto file = NewFileObject(EngineManager, IsMemory, Value);
  SetOpenMode(*file, true, IsTemporary, IsHidden);
  const Integer result = file->CreateNew();
  if (result < 0) return result;
  NewFile = file.get();
  list.Insert(index, file.release());
  return result;
}

Integer OpenFile(TVDBEngineManager& EngineManager, const AnsiString& Value, bool IsMemory, TVDBFile*& NewFile,
                 bool& IsMarkedReadOnly, bool& IsReadOnly, bool IsExclusive, bool IsTemporary,
                 bool IsHidden) {
  TRegistryWriteGuard guard(RegistryLock(EngineManager, IsMemory));
  TVDBObjectList& list = Registry(EngineManager, IsMemory);
  Integer index = 0;
  if (FindFile(EngineManager, Value, IsMemory, index)) {
    TVDBFile* file = list.Get<TVDBFile>(index);
    if (file->FUseCount != 0) {
      if (file->FExclusive || IsExclusive) return kAccessDenied;
      // A second shared open. The object's read-only state describes the
      // open operating-system handle and stays as it is; the new user is
      // read-only when it asked to be or when the handle is.
      const Integer result = file->Open();
      if (result < 0) return result;
      NewFile = file;
      IsReadOnly = IsReadOnly || file->FReadOnly;
      IsMarkedReadOnly = file->FMarkedReadOnly;
      return result;
    }
    SetOpenMode(*file, IsExclusive, IsTemporary, IsHidden);
    file->FReadOnly = IsReadOnly;
    const Integer result = file->Open();
    if (result < 0) {
      if (!IsMemory) list.Delete(index);
      return result;
    }
    ReportOpened(file, NewFile, IsMarkedReadOnly, IsReadOnly);
    return result;
  }
  // Memory files exist only in the registry.
  if (IsMemory) return kDoesNotExist;
  auto file = NewFileObject(EngineManager, false, Value);
  SetOpenMode(*file, IsExclusive, IsTemporary, IsHidden);
  file->FReadOnly = IsReadOnly;
  const Integer result = file->Open();
  if (result < 0) return result;
  ReportOpened(file.get(), NewFile, IsMarkedReadOnly, IsReadOnly);
  list.Insert(index, file.release());
  return result;
}

Integer CloseFile(TVDBEngineManager& EngineManager, TVDBFile* ExistingFile, bool IsMemory,
                  Integer FileHandle) {
  if (ExistingFile == nullptr) return kDoesNotExist;
  TRegistryWriteGuard guard(RegistryLock(EngineManager, IsMemory));
  TVDBObjectList& list = Registry(EngineManager, IsMemory);
  Integer index = 0;
  if (!FindFile(EngineManager, ExistingFile->FFileName, IsMemory, index)) return kDoesNotExist;
  TVDBFile* file = list.Get<TVDBFile>(index);
  if (file != ExistingFile || file->FUseCount == 0) return kDoesNotExist;
  file->Close(FileHandle);
  if (file->FUseCount == 0) {
    if (IsMemory) {
      // Other memory files keep their contents until deleted or reset.
      if (file->FTemporary) {
        file->Delete();
        list.Delete(index);
      }
    } else {
      if (file->FTemporary) file->Delete();
      list.Delete(index);
    }
  }
  return 0;
}

Integer RenameFile(TVDBEngineManager& EngineManager, const AnsiString& Value, bool IsMemory,
                   const AnsiString& NewName) {
  TRegistryWriteGuard guard(RegistryLock(EngineManager, IsMemory));
  TVDBObjectList& list = Registry(EngineManager, IsMemory);
  Integer index = 0;
  if (FindFile(EngineManager, NewName, IsMemory, index)) return kAccessDenied;
  if (FindFile(EngineManager, Value, IsMemory, index)) {
    TVDBFile* file = list.Get<TVDBFile>(index);
    if (file->FUseCount != 0) return kAccessDenied;
    const Integer result = file->Rename(NewName);
    if (result == 0) {
      list.Extract(index);
      std::unique_ptr<TVDBFile> moved(file);
      Integer newIndex = 0;
      FindFile(EngineManager, NewName, IsMemory, newIndex);
      list.Insert(newIndex, moved.release());
    }
    return result;
  }
  if (IsMemory) return kDoesNotExist;
  auto file = NewFileObject(EngineManager, false, Value);
  return file->Rename(NewName);
}

Integer ReplaceFile(TVDBEngineManager& EngineManager, const AnsiString& Value, const AnsiString& NewName) {
  TRegistryWriteGuard guard(RegistryLock(EngineManager, false));
  Integer index = 0;
  if (FindFile(EngineManager, NewName, false, index) || FindFile(EngineManager, Value, false, index))
    return kAccessDenied;
  if (!OSReplaceFile(Value, NewName)) return -MapOSError();
  return 0;
}

Integer DeleteFile(TVDBEngineManager& EngineManager, const AnsiString& Value, bool IsMemory) {
  TRegistryWriteGuard guard(RegistryLock(EngineManager, IsMemory));
  TVDBObjectList& list = Registry(EngineManager, IsMemory);
  Integer index = 0;
  if (FindFile(EngineManager, Value, IsMemory, index)) {
    TVDBFile* file = list.Get<TVDBFile>(index);
    if (file->FUseCount != 0) return kAccessDenied;
    Integer result = 0;
    try {
      result = file->Delete();
    } catch (...) {
      list.Delete(index);
      throw;
    }
    list.Delete(index);
    return result;
  }
  if (IsMemory) return kDoesNotExist;
  auto file = NewFileObject(EngineManager, false, Value);
  return file->Delete();
}

}  // namespace vdb::core
