// The engine manager's shared file registries.
//
// Within one process every file the engine uses is one shared base file
// object (TVDBPhysicalFile on disk, TVDBMemoryFile in memory), however many
// users open it. The engine manager keeps them in two registries
// (FPhysicalFileList, FMemoryFileList), sorted by file name (trimmed,
// compared without regard to case), each guarded by its readers/writer lock.
// Every create, open, close, rename and delete passes through here, so that
// sharing and exclusivity are decided in one place and a file that one user
// holds is never deleted or renamed under another.
//
// Results are Integers: a file handle or 0 on success, otherwise the negated
// engine error code: -11010 (does not exist), -11013 (in use or name taken),
// or what the base file returned. Exceptions of a base file pass through
// with the registry left consistent.
//
// Lock order: a registry's lock is taken before a file's section (an open
// or close enters the file's section under the registry lock), so no caller
// holds a file section while it calls these operations.
#pragma once

#include "engine/core/vdb_file.h"
#include "engine/core/vdb_types.h"

namespace vdb::platform {
class TStringList;
}

namespace vdb::core {

class TVDBEngineManager;

// Largest number of candidates GetTempFileName tries.
inline constexpr Integer MaxTempFileCandidates = 65536;

// Binary search of a registry (no locking: the caller holds its lock).
// Found: true and the entry's index; else false and the insertion index.
bool FindFile(TVDBEngineManager& EngineManager, const AnsiString& Value, bool IsMemory, Integer& IndexPos);

// A disk name is looked up on disk (IsHidden has no effect); a memory name in
// the memory registry.
bool FileExists(TVDBEngineManager& EngineManager, const AnsiString& Value, bool IsMemory, bool IsHidden);

// Clears List, then adds the names of the files that match DirMask. Disk:
// names without path, with or without extension. Memory: each registered
// file whose name matches DirMask ("*" any run, without regard to case), in
// registry order, with its folder and a trailing delimiter when IncludePath,
// with its extension unless IncludeExtensions is false.
void GetFileNames(TVDBEngineManager& EngineManager, bool IsMemory, const AnsiString& DirMask,
                  bool IncludePath, bool IncludeExtensions, vdb::platform::TStringList& List);

// A free name TempDirectory + prefix + counter + Extension, the prefix being
// the first 5 digits of the thread id. The name is taken in the same step
// that finds it: a disk name by creating the empty file (never following a
// link, never reusing an existing file of that name in any spelling), a memory name by registering an
// empty memory file, so that no other thread or process gets it too; the
// caller then creates the file under that name. The search is bounded by
// MaxTempFileCandidates; empty text when no name could be taken (the last OS
// error tells why).
AnsiString GetTempFileName(TVDBEngineManager& EngineManager, const AnsiString& TempDirectory,
                           const AnsiString& Extension, bool IsMemory, bool IsHidden);

// Creates the file (anew when registered and not in use; -11013 when in
// use), opened exclusively. NewFile receives the object.
Integer CreateFile(TVDBEngineManager& EngineManager, const AnsiString& Value, bool IsMemory,
                   TVDBFile*& NewFile, bool IsTemporary, bool IsHidden);

// Opens the file. A file already open is opened a second time only when
// neither that open nor this request is exclusive (else -11013). An
// unregistered memory name is -11010. IsReadOnly is the requested state on
// entry; on return IsReadOnly and IsMarkedReadOnly hold the actual state (a
// disk file without write permission comes back read-only).
Integer OpenFile(TVDBEngineManager& EngineManager, const AnsiString& Value, bool IsMemory, TVDBFile*& NewFile,
                 bool& IsMarkedReadOnly, bool& IsReadOnly, bool IsExclusive, bool IsTemporary, bool IsHidden);

// Closes one handle. When the last handle closes: a temporary memory file is
// deleted and unregistered (other memory files stay registered with their
// contents); a disk file is unregistered, and deleted when temporary.
// -11010 when the object is not registered or not open.
Integer CloseFile(TVDBEngineManager& EngineManager, TVDBFile* ExistingFile, bool IsMemory,
                  Integer FileHandle);

// -11013 when NewName is registered or Value is in use.
Integer RenameFile(TVDBEngineManager& EngineManager, const AnsiString& Value, bool IsMemory,
                   const AnsiString& NewName);

// Puts the disk file Value in the place of NewName in one step, replacing
// a file of that name (OSReplaceFile). -11013 when either is open in this
// process.
Integer ReplaceFile(TVDBEngineManager& EngineManager, const AnsiString& Value, const AnsiString& NewName);

// -11013 when Value is in use.
Integer DeleteFile(TVDBEngineManager& EngineManager, const AnsiString& Value, bool IsMemory);

}  // namespace vdb::core
