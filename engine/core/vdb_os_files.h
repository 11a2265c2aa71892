// Operating-system file services: files by handle with 64-bit positions and
// byte-range locks, file names and attributes, directories.
//
// Every routine returns its failure as a result (a handle of -1, false, -1)
// and records the failure in the calling thread's last OS error, which
// MapOSError turns into an engine error code. Nothing here raises an engine
// error.
//
// On Linux:
// - A handle is a file descriptor. The layer keeps each handle's position and
//   reads and writes at it (pread/pwrite), so a transfer never depends on a
//   separate seek.
// - Exclusive opening is a lock on the reserved byte at offset 2^63-1: every
//   open takes it shared, an exclusive open takes it exclusively. A conflict
//   is a sharing violation, recorded as OSErrorSharingViolation.
// - Byte-range locks are open-file-description locks taken without waiting.
//   The layer also keeps the ranges each handle holds, so an overlapping lock
//   is refused even through the same handle.
// - Names may use "\" as delimiter; it is turned into "/". The last
//   component of a name resolves to the file whose name matches exactly, or
//   else to the single file of the folder whose name matches without regard
//   to case.
// - Renames never replace an existing file; a move to another file system is
//   a copy that keeps the source until the copy is in place.
// - A file is read-only when none of its write permission bits is set, also
//   for root.
#pragma once

#include <functional>
#include <vector>

#include "engine/core/vdb_types.h"
#include "platform/string_list.h"

namespace vdb::core {

// Name delimiters. A name is "with a path" when it holds PathDelimiter,
// AltPathDelimiter or DriveDelimiter.
inline constexpr char PathDelimiter = '/';
inline constexpr char AltPathDelimiter = '\\';
inline constexpr char DriveDelimiter = ':';
inline constexpr char ExtensionSeparator = '.';

// "No handle".
inline constexpr Integer InvalidOSHandle = -1;

// The OS layer's own error value for a sharing violation (another opener
// holds the file in a way that excludes this access). errno cannot tell it
// from a lock conflict, so it lies outside every errno value.
inline constexpr Integer OSErrorSharingViolation = 0x10020;

// Offset of the reserved byte that carries the share lock.
inline constexpr Int64 OSShareLockOffset = 0x7FFFFFFFFFFFFFFFLL;

// Opens an existing file. ReadOnly opens for reading only, else for reading
// and writing. Exclusive excludes every other opener; otherwise the file is
// shared. Temporary and Hidden have no effect on Linux. Result: the handle,
// or -1 (last error: errno, or OSErrorSharingViolation).
Integer OSOpenFile(const AnsiString& FileName, bool ReadOnly, bool Exclusive, bool Temporary, bool Hidden);
// Creates the file, or truncates an existing one when no other opener holds
// it; opened for reading and writing, exclusively. An existing file without
// write permission is refused.
Integer OSCreateFile(const AnsiString& FileName, bool Temporary, bool Hidden);
bool OSCloseFile(Integer Handle);
// Deletes the file; refused while another opener holds it, and for a file
// without write permission.
bool OSDeleteFile(const AnsiString& FileName);
// Renames or moves the file. Never replaces an existing file; refused while
// another opener holds the source.
bool OSRenameFile(const AnsiString& FileName, const AnsiString& NewName);
// Moves the handle's position: Origin 0 from the start, 1 from the current
// position, 2 from the end. Result: the new position, or -1 when the handle is
// unknown or the position would be negative (the position is then unchanged).
Int64 OSSeekFile(Integer Handle, Word Origin, Int64 Offset);
// Reads (writes) up to Count bytes at the handle's position and advances it.
// Result: the bytes transferred, or -1 on failure.
Integer OSReadFile(Integer Handle, void* Buffer, Integer Count);
Integer OSWriteFile(Integer Handle, const void* Buffer, Integer Count);
// Ends the file at the handle's position.
bool OSTruncateFile(Integer Handle);
bool OSFlushFile(Integer Handle);
// Locks Length bytes at Offset without waiting; fails when any part of the
// range is held by another handle, another process, or already by this
// handle. The range must lie below OSShareLockOffset. A handle opened
// read-only takes read locks.
bool OSLockFile(Integer Handle, Int64 Offset, Int64 Length);
// Releases the range held through Handle that starts at Offset (Length is
// not compared).
bool OSUnlockFile(Integer Handle, Int64 Offset, Int64 Length);
// 1 when no write permission bit is set, 0 when one is; -1 when the file
// cannot be found (last error ENOENT).
Integer OSFileIsReadOnly(const AnsiString& FileName);
// Last-write time of the file as a local DOS date-time; -1 when there is no
// such file or it is a directory.
Integer OSFileAge(const AnsiString& FileName);
// Whether the file exists (a directory does not count).
bool OSFileExists(const AnsiString& FileName);
// Clears List and adds the name of every file (not directory) in the folder
// of Mask whose name matches the last component of Mask ("*" any run),
// without regard to case; names without path, and without extension unless
// IncludeExtensions. Sorted without regard to case.
void OSListFiles(vdb::platform::TStringList& List, const AnsiString& Mask, bool IncludeExtensions);
void OSListFiles(std::vector<AnsiString>& List, const AnsiString& Mask, bool IncludeExtensions);

// Resolves FileName to an existing file as described above. True with
// ResolvedName the file's name; false (ResolvedName the name as given, with
// delimiters normalised) when no file or several files match.
bool OSResolveFileName(const AnsiString& FileName, AnsiString& ResolvedName);

// The calling thread's last OS error (an errno value or
// OSErrorSharingViolation), and its setter for code that makes OS calls of
// its own.
Integer OSLastError();
void SetOSLastError(Integer Value);
// OSLastError (or OSErrorValue) mapped to an engine error code: 11010 not
// found, 11012 too many open files, 11013 access denied, sharing violation,
// lock conflict or already exists, 11014 invalid handle, 11016 out of memory,
// 11023 invalid device, 11025 other device, else 11047.
Integer MapOSError();
Integer MapOSError(Integer OSErrorValue);

// The process's current directory, as the OS gives it.
AnsiString GetCurrentDirectoryPath();
// The private per-user temporary folder (created mode 0700 under the
// system's temporary folder), with a trailing delimiter.
AnsiString GetTempDirectory();

// Test seam for moves across file systems: when set, it is called before each
// step of OSRenameFile ("rename", "copy", "sync", "place", "remove") and a
// non-zero result makes that step fail with that errno value (EINVAL at
// "rename" or "place": the file system lacks renameat2, so link + unlink is
// used).
using TOSFaultHook = std::function<int(const char* Step)>;
void SetOSFaultHook(TOSFaultHook Hook);

}  // namespace vdb::core
