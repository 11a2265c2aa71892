// The database backup file: its writer and its reader. The database
// manager's Backup, BackupInfo and Restore (vdb_database_backup.cpp) are
// built on them.
//
// A backup file holds chosen tables of one database, every file of a table
// as it stands on disk. All integers are little-endian; a short string is a
// length byte (0 to 255) and that many 8-bit characters.
//   header   16  the MD5 digest of the engine signature
//             8  the format version, 45000 (readers skip it)
//             8  the time of the backup, a floating day count
//         1 + n  the description (its first 255 characters)
//             4  the table count N
//      N short strings: the table names, without the data extension
//   N sections, in the header's order:
//         1 + n  the data file's name (file-name part, with extension)
//             4  the table's BLOB field count
//             8  the data file's size when its copy began
//             …  the data file, as a copy body
//         1 + n  the index file's name, 8 its size, its body
//         1 + n  the BLOB file's name, 8 its size, its body: only when the
//                BLOB field count is above 0
// A body is exactly the file's bytes (raw) or the compressed copy form of
// vdb_file_copy.h (marker, level, chunks), which inflates to exactly the
// size written before it. The file ends with its last section.
//
// Everything read is untrusted: counts and sizes are checked against the
// bytes the file still holds before anything is allocated or written, and
// a stored name must be a bare name of the file its place in the section
// calls for. A raw size that is wrong but fits the file shows only where
// the next field should begin, so a restore reads the next section's first
// fields (or finds the end of the file) before it puts a table in place.
// Any violation is engine error 12036 naming the backup file.
//
// The writer never writes under the backup's own name: it writes a fresh
// temporary file in the same folder and, once the file is whole and
// flushed, puts it in the place of the backup's name in one step, so that
// a failure or a killed process leaves an older backup of that name as it
// was. It never takes the place of a table's file (a name of the folder
// under a table file's extension). The temporary files that killed backups
// left in a folder go at the next backup or restore there; the one a
// backup in another process still writes is held under its share lock and
// stays.
#pragma once

#include <vector>

#include "engine/core/vdb_file.h"
#include "engine/core/vdb_types.h"

namespace vdb::core {

// The format version written into every backup file.
inline constexpr Int64 BackupFormatVersion = 45000;
// Most BLOB fields a table of a backup may claim.
inline constexpr Integer MaxBackupBlobFields = 1024;
// Extension of the temporary file a backup is written to.
inline constexpr const char* BackupTempExtension = ".vbt";

// The header of a backup file as read.
struct TVDBBackupHeader {
  double BackupTime = 0;
  AnsiString Description;
  std::vector<AnsiString> TableNames;
};

// Writes a backup file: the header, then the sections' fields and bodies in
// order, then Commit. A writer destroyed before Commit removes what it wrote.
class TVDBBackupFileWriter {
 public:
  // Creates the temporary file beside BackupName (on disk, exclusively),
  // once the temporary files killed backups left there are gone. 11013
  // naming BackupName when it names an existing table file.
  explicit TVDBBackupFileWriter(const AnsiString& BackupName);
  ~TVDBBackupFileWriter();
  TVDBBackupFileWriter(const TVDBBackupFileWriter&) = delete;
  TVDBBackupFileWriter& operator=(const TVDBBackupFileWriter&) = delete;

  void WriteHeader(const TVDBBackupHeader& Header);
  void WriteShortString(const AnsiString& Value);
  void WriteInteger(Integer Value);
  void WriteInt64(Int64 Value);
  // Writes exactly the first Size bytes of Source (open) as a body, raw
  // (Compression 0) or compressed at that level.
  void WriteBody(TVDBEngineFile& Source, Int64 Size, Byte Compression, const TVDBCopyFileEvent& OnCopyFile,
                 Word ProgressPercent);
  // Flushes and closes the file and puts it in the place of BackupName,
  // replacing an older file there; then syncs the folder.
  void Commit();

  const AnsiString& TempName() const { return FTempName; }

 private:
  void Discard() noexcept;

  AnsiString FBackupName;
  AnsiString FTempName;
  TVDBEngineFile FFile;
  bool FCommitted = false;
};

// Reads a backup file from its start, field by field. Every read past the
// end of the file, and every count, size or name that the file cannot hold,
// raises 12036 naming the backup file and DatabaseName.
class TVDBBackupFileReader {
 public:
  // Opens BackupName exclusively, read-only.
  TVDBBackupFileReader(const AnsiString& BackupName, const AnsiString& DatabaseName);
  ~TVDBBackupFileReader();
  TVDBBackupFileReader(const TVDBBackupFileReader&) = delete;
  TVDBBackupFileReader& operator=(const TVDBBackupFileReader&) = delete;

  // The signature must be this engine's or the default one's.
  TVDBBackupHeader ReadHeader();
  AnsiString ReadShortString();
  Integer ReadInteger();
  // A size: at least 0.
  Int64 ReadSize();
  // A BLOB field count: 0 to MaxBackupBlobFields.
  Integer ReadBlobFieldCount();
  // Checks a stored file name: a bare name (not empty, no "/", "\", ":",
  // "..", NUL or outer blanks) whose extension is Extension and whose name
  // part is TableName, both without regard to case.
  void CheckStoredName(const AnsiString& FileName, const AnsiString& Extension, const AnsiString& TableName);
  // Writes the body of a stored file of Size bytes over Target (open,
  // empty) and ends Target there; nil Target skips the body. A raw body
  // longer than the bytes left, or a compressed one that does not inflate
  // to exactly Size bytes, is 12036; a chunk that does not inflate 15002.
  void ReadBody(TVDBEngineFile* Target, Int64 Size, const TVDBCopyFileEvent& OnCopyFile, Word ProgressPercent);

  Int64 BytesLeft();
  [[noreturn]] void RaiseDamaged() const;

 private:
  void ReadBytes(void* Buffer, Integer Count);

  AnsiString FBackupName;
  AnsiString FDatabaseName;
  TVDBEngineFile FFile;
  Int64 FSize = 0;
};

}  // namespace vdb::core
