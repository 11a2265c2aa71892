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
// - Exclusive opening is a share lock taken with flock on the open file,
//   through read-only and read-write descriptors alike: every open takes it
//   shared, an exclusive open takes it exclusively, so an exclusive open
//   excludes every other opener. A conflict is a sharing violation, recorded
//   as OSErrorSharingViolation. The lock goes only when the descriptor is
//   closed; every descriptor is close-on-exec.
// - Open and lock are one step: once the share lock is held, the name must
//   still lead to the locked file (same device and inode, still linked);
//   otherwise the open starts again from the name, a bounded number of
//   times, so that nobody holds a file that a delete or rename took away.
// - Creating a file and renaming onto a name hold an exclusive flock on the
//   target folder across the check for another spelling and the create or
//   rename, so that two processes cannot make two spellings of one name.
// - Byte-range locks are exclusive open-file-description locks taken
//   without waiting. The layer also keeps the ranges each handle holds, so
//   an overlapping lock is refused even through the same handle. A handle
//   opened read-only cannot lock (OSErrorLockReadOnly).
// - Names are trimmed as the file registry trims them, and may use "\" as
//   delimiter; it is turned into "/". The last
//   component of a name resolves to the file whose name matches exactly, or
//   else to the single file of the folder whose name matches without regard
//   to case.
// - Renames never replace an existing file; a move to another file system is
//   a copy that keeps the source until the copy is in place.
// - A file is read-only when none of its write permission bits is set, also
//   for root.
// - A file written anew in the place of another keeps the other's group and
//   permission bits (OSTakeGroupAndMode), given before it takes the name.
//
// The layer is the whole system's one way to the file system: it installs
// itself as the class library's file system (platform/os_file.h) as it is
// loaded, so that the class library's file streams and INI files use these
// same routines without knowing the engine.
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

// The OS layer's own error value for an exclusive byte-range lock asked
// through a handle opened read-only: never a lock conflict, so that no
// retry loop waits for it.
inline constexpr Integer OSErrorLockReadOnly = 0x10021;

// Opens an existing file. ReadOnly opens for reading only, else for reading
// and writing. Exclusive excludes every other opener; otherwise the file is
// shared. Temporary and Hidden have no effect on Linux. Result: the handle,
// or -1 (last error: errno, or OSErrorSharingViolation).
Integer OSOpenFile(const AnsiString& FileName, bool ReadOnly, bool Exclusive, bool Temporary, bool Hidden);
// Opens an existing regular file for reading only, shared, as OSOpenFile
// does. A pipe, a device or a socket in its place is never waited on: it is
// refused with EINVAL (a folder with EISDIR). For files whose name comes
// from outside.
Integer OSOpenRegularFile(const AnsiString& FileName);
// Creates the file, or truncates an existing one when no other opener holds
// it; opened for reading and writing, exclusively. An existing file without
// write permission is refused; a name that matches another spelling in the
// folder opens that file.
Integer OSCreateFile(const AnsiString& FileName, bool Temporary, bool Hidden);
// Takes a new name: creates the file empty and closes it again, only when
// no file of that name exists in any spelling (EEXIST otherwise), never
// through a link. The check and the create are one step between processes.
bool OSReserveFileName(const AnsiString& FileName);
bool OSCloseFile(Integer Handle);
// Deletes the file; refused while another opener holds it, and for a file
// without write permission.
bool OSDeleteFile(const AnsiString& FileName);
// Renames or moves the file. Never replaces an existing file; refused while
// another opener holds the source.
bool OSRenameFile(const AnsiString& FileName, const AnsiString& NewName);
// Puts FileName in the place of NewName in one rename, replacing a file of
// that name (resolved as above); both in one folder (EXDEV otherwise).
// Refused while another opener holds either file, and for a file to be
// replaced without write permission. The caller flushes FileName first and
// syncs the folder after.
bool OSReplaceFile(const AnsiString& FileName, const AnsiString& NewName);
// Creates FileName, which must not exist (EEXIST also when another
// spelling of it does), never through a link, with the permission bits
// Mode (before the umask); opened for reading and writing, exclusively
// unless Exclusive is false (a file that others may open at once).
Integer OSCreateNewFile(const AnsiString& FileName, Cardinal Mode = 0666, bool Exclusive = true);
// Creates a new file beside FileName, in its folder, under a free name
// FileName + "." + a number + ".tmp" found in a bounded search, as
// OSCreateNewFile does. Result the handle with TempName its name, or -1.
Integer OSCreateFileBeside(const AnsiString& FileName, AnsiString& TempName, Cardinal Mode = 0666);
// Gives the file open as Handle the owner group and the permission bits of
// ModelName (a file or a folder), as a file written anew in the place of
// another, or as a copy of one, must keep them: several users share the
// database folders through a group. The group is set where the process
// may; a process that may not (neither root nor a member of that group)
// keeps its own, without failing. Of the permission bits only those in
// ModeMask are given, so that a caller can keep a file from ever being
// opened wider than it may. True, changing nothing, when ModelName does not
// exist; false with the last error when the model cannot be read or the
// file cannot take its mode.
bool OSTakeGroupAndMode(Integer Handle, const AnsiString& ModelName, Cardinal ModeMask = 0777);
// Moves the handle's position: Origin 0 from the start, 1 from the current
// position, 2 from the end. Result: the new position, or -1 when the handle is
// unknown or the position would be negative (the position is then unchanged).
// A handle that holds the file exclusively asks the system for the end only
// once: after that the end follows the handle's own writes and truncations
// (no other opener can change the file), until a failed write or a
// conversion of its share lock.
Int64 OSSeekFile(Integer Handle, Word Origin, Int64 Offset);
// Reads (writes) up to Count bytes at the handle's position and advances it.
// Result: the bytes transferred, or -1 on failure.
Integer OSReadFile(Integer Handle, void* Buffer, Integer Count);
Integer OSWriteFile(Integer Handle, const void* Buffer, Integer Count);
// Ends the file at the handle's position.
bool OSTruncateFile(Integer Handle);
// The size of the open file (the position stays); -1 on a failure.
Int64 OSFileSize(Integer Handle);
bool OSFlushFile(Integer Handle);
// Writes the folder holding FileName (its entries: creates, renames and
// deletes made in it) to the disk. False, with the last error, when the
// folder cannot be opened or synced.
bool OSSyncFolderOf(const AnsiString& FileName);
// Locks Length bytes at Offset exclusively without waiting; fails when any
// part of the range is held by another handle, another process, or already
// by this handle. Through a handle opened read-only it fails at once with
// OSErrorLockReadOnly.
bool OSLockFile(Integer Handle, Int64 Offset, Int64 Length);
// Releases the range held through Handle that starts at Offset (Length is
// not compared).
bool OSUnlockFile(Integer Handle, Int64 Offset, Int64 Length);
// Converts the handle's share lock to exclusive (Exclusive) or back to
// shared, without waiting; a conflict is a sharing violation. When the
// conversion to exclusive fails the OS has already dropped the shared lock:
// the caller takes it shared again at once.
bool OSConvertShareLock(Integer Handle, bool Exclusive);
// 1 when no write permission bit is set, 0 when one is; -1 when the file
// cannot be found (last error ENOENT).
Integer OSFileIsReadOnly(const AnsiString& FileName);
// Last-write time of the file as a local DOS date-time; -1 when there is no
// such file or it is a directory.
Integer OSFileAge(const AnsiString& FileName);
// Whether the file exists (a directory does not count).
bool OSFileExists(const AnsiString& FileName);
// Whether the folder exists (names resolve as for files).
bool OSFolderExists(const AnsiString& FolderName);
// Whether the name (resolved as above) is a symbolic link, whatever it
// leads to or whether it leads anywhere; false when nothing has the name.
bool OSIsSymbolicLink(const AnsiString& FileName);
// Whether the two names lead to one file (the same device and inode).
bool OSSameFile(const AnsiString& FileName, const AnsiString& OtherName);
// Makes the folder and every missing folder above it, each with the
// permission bits Mode (before the umask). True when the folder exists
// afterwards; false with the last error otherwise.
bool OSForceFolders(const AnsiString& FolderName, Cardinal Mode = 0777);
// Gives the folder the permission bits Mode.
bool OSSetFolderMode(const AnsiString& FolderName, Cardinal Mode);
// Makes a new folder Stem + six characters chosen to make the name free,
// mode 0700. True with FolderName its name (no trailing delimiter).
bool OSCreateUniqueFolder(const AnsiString& Stem, AnsiString& FolderName);
// Renames the folder; never replaces an existing file or folder.
bool OSRenameFolder(const AnsiString& FolderName, const AnsiString& NewName);
// Removes the folder with everything in it; links are removed, never
// followed. False with the last error when anything stays.
bool OSRemoveFolderTree(const AnsiString& FolderName);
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
// The text of an OS error value (an errno value, or one of this layer's
// own), as a reason in a message.
AnsiString OSErrorText(Integer OSErrorValue);
// OSLastError (or OSErrorValue) mapped to an engine error code: 11010 not
// found, 11012 too many open files, 11013 access denied, sharing violation,
// lock conflict, lock through a read-only handle or already exists, 11014 invalid handle, 11016 out of memory,
// 11023 invalid device, 11025 other device, else 11047.
Integer MapOSError();
Integer MapOSError(Integer OSErrorValue);

// The process's current directory, as the OS gives it.
AnsiString GetCurrentDirectoryPath();
// The private per-user temporary folder (created mode 0700 under the
// system's temporary folder), with a trailing delimiter.
AnsiString GetTempDirectory();

// Test seam: when set, it is called before each step of OSRenameFile
// ("rename", "copy", "sync", "place", "remove"), before the rename of
// OSReplaceFile ("replace") and, in every open, create,
// delete and rename, between opening the file and taking its share lock
// ("share"), before each write of bytes to a file ("write"), and before
// the sync of OSSyncFolderOf ("sync folder"). A non-zero
// result makes that step fail with that errno value
// (EINVAL at "rename" or "place": the file system lacks renameat2, so
// link + unlink is used). The hook may also act on the files, to hold the
// moment between the steps open.
using TOSFaultHook = std::function<int(const char* Step)>;
void SetOSFaultHook(TOSFaultHook Hook);

}  // namespace vdb::core
