// Database backup and restore: the backup file's writer and reader (see the
// header for the format) and the database manager's Backup, BackupInfo and
// Restore.
//
// A backup holds the database's transaction lock for its whole run, and
// copies each table under the table's read lock, taken before the data
// file's size and held to the end of its last file, so that no writer in
// another process grows a file between its size and its copy. Before a
// table is opened for a backup, or replaced by a restore, a table swap that
// an earlier run left unfinished is completed or undone.
//
// A restore also holds the database's transaction write lock. It writes
// each table's files under the swap's staged names in the database folder,
// flushes them, and has the table swap (vdb_table_swap.h) put them in place,
// so that every table is either as it was or wholly restored, whatever
// fails or whenever the process dies. The files a restore replaces are not
// kept.
#include "engine/core/vdb_database_backup.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/vdb_blob_file.h"
#include "engine/core/vdb_byte_order.h"
#include "engine/core/vdb_data_file.h"
#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_file_copy.h"
#include "engine/core/vdb_file_registry.h"
#include "engine/core/vdb_index_file.h"
#include "engine/core/vdb_key_encodings.h"
#include "engine/core/vdb_lock_manager.h"
#include "engine/core/vdb_md5.h"
#include "engine/core/vdb_os_files.h"
#include "engine/core/vdb_os_locale.h"
#include "engine/core/vdb_table_file_signature.h"
#include "engine/core/vdb_table_swap.h"
#include "engine/core/vdb_text_routines.h"
#include "platform/string_list.h"

namespace vdb::core {

namespace {

constexpr Word ErrorNotValid = 12036;
constexpr Integer CopyCorrupt = -12036;
constexpr Integer CopyReadError = -9217;

// The folder part of a path, with its delimiter; empty for a bare name.
AnsiString FolderOf(const AnsiString& Path) {
  const std::size_t cut = Path.find_last_of("/\\");
  return cut == AnsiString::npos ? AnsiString() : Path.substr(0, cut + 1);
}

// The file-name part of a path.
AnsiString FilePartOf(const AnsiString& Path) {
  const std::size_t cut = Path.find_last_of("/\\");
  return cut == AnsiString::npos ? Path : Path.substr(cut + 1);
}

// The extension of a file name, from its last "." on; empty without one.
AnsiString ExtensionOf(const AnsiString& FileName) {
  const AnsiString name = FilePartOf(FileName);
  const std::size_t dot = name.rfind(ExtensionSeparator);
  return dot == AnsiString::npos ? AnsiString() : name.substr(dot);
}

AnsiString TimeText() {
  return FormatDateTime("c", CurrentDateTime(), GetEngineManager().FormatSettings());
}

// The message of an exception, for a failure line.
AnsiString MessageOf(const std::exception& E) {
  return E.what();
}

// Whether FileName names a file that a table of its folder has: one that
// exists under an extension of the engine's table files (data, index and
// BLOB files, their temporary, backup and upgrade forms).
bool NamesTableFile(const AnsiString& FileName) {
  TVDBEngineManager& engine = GetEngineManager();
  const AnsiString extension = ExtensionOf(FileName);
  if (extension.empty()) return false;
  const AnsiString* const extensions[] = {
      &engine.FDataExtension,        &engine.FIndexExtension,        &engine.FBlobExtension,
      &engine.FDataTempExtension,    &engine.FIndexTempExtension,    &engine.FBlobTempExtension,
      &engine.FDataBackupExtension,  &engine.FIndexBackupExtension,  &engine.FBlobBackupExtension,
      &engine.FDataUpgradeExtension, &engine.FIndexUpgradeExtension, &engine.FBlobUpgradeExtension,
  };
  const bool tableExtension =
      std::any_of(std::begin(extensions), std::end(extensions),
                  [&](const AnsiString* E) { return CompareTextAnsi(extension, *E) == 0; });
  return tableExtension && FileExists(engine, FileName, false, false);
}

// Removes the temporary files that killed backups left in the folder of
// BackupName (names of digits and the temporary extension), BackupName
// itself aside. The file of a backup still being written stays: its writer
// holds it under its exclusive share lock, and its delete fails.
void RemoveLeftTempFiles(const AnsiString& BackupName) {
  TVDBEngineManager& engine = GetEngineManager();
  const AnsiString folder = FolderOf(BackupName);
  platform::TStringList names;
  GetFileNames(engine, false, folder + "*" + BackupTempExtension, false, true, names);
  for (int i = 0; i < names.Count(); ++i) {
    const AnsiString& name = names.Strings(i);
    const AnsiString extension = ExtensionOf(name);
    const AnsiString stem = name.substr(0, name.size() - extension.size());
    const bool temporary = CompareTextAnsi(extension, BackupTempExtension) == 0 && !stem.empty() &&
                           std::all_of(stem.begin(), stem.end(), IsDigitChar);
    if (!temporary || CompareTextAnsi(name, FilePartOf(BackupName)) == 0) continue;
    try {
      DeleteFile(engine, folder + name, false);
    } catch (...) {
    }
  }
}

// The database's transaction lock (and, with Write, its transaction write
// lock) for a scope.
class TDatabaseLockScope {
 public:
  TDatabaseLockScope(TVDBDatabaseLockManager& Locks, bool Write) : FLocks(Locks), FWrite(Write) {
    if (FWrite)
      FLocks.TransWriteLockDatabase();
    else
      FLocks.TransLockDatabase();
  }
  ~TDatabaseLockScope() {
    try {
      if (FWrite)
        FLocks.TransWriteUnlockDatabase();
      else
        FLocks.TransUnlockDatabase();
    } catch (...) {
    }
  }
  TDatabaseLockScope(const TDatabaseLockScope&) = delete;
  TDatabaseLockScope& operator=(const TDatabaseLockScope&) = delete;

 private:
  TVDBDatabaseLockManager& FLocks;
  bool FWrite;
};

// A table opened through its database for a backup, closed on every exit.
class TBackupTableScope {
 public:
  TBackupTableScope(TVDBDatabaseManager& Database, const AnsiString& TableName) : FDatabase(Database) {
    FTable = FDatabase.OpenTable(TableName, TableName, false, false, false, false, false, true);
  }
  ~TBackupTableScope() {
    try {
      if (FReadLocked) FTable->ReadUnlockTable();
    } catch (...) {
    }
    try {
      FDatabase.CloseTable(FTable, false, false, false, false);
    } catch (...) {
    }
  }
  TBackupTableScope(const TBackupTableScope&) = delete;
  TBackupTableScope& operator=(const TBackupTableScope&) = delete;

  void ReadLock() {
    FTable->ReadLockTable();
    FReadLocked = true;
  }
  TVDBTableManager& Table() const { return *FTable; }

 private:
  TVDBDatabaseManager& FDatabase;
  TVDBTableManager* FTable = nullptr;
  bool FReadLocked = false;
};

}  // namespace

// --- The writer ----------------------------------------------------------------------------

TVDBBackupFileWriter::TVDBBackupFileWriter(const AnsiString& BackupName) : FBackupName(TrimAnsi(BackupName)) {
  TVDBEngineManager& engine = GetEngineManager();
  // A name of nothing but a folder is no file to write; a table's file is
  // never replaced by a backup.
  if (FilePartOf(FBackupName).empty()) engine.RaiseError(11010, {.TableName = FBackupName});
  if (NamesTableFile(FBackupName)) engine.RaiseError(11013, {.TableName = FBackupName});
  RemoveLeftTempFiles(FBackupName);
  FTempName = GetTempFileName(engine, FolderOf(FBackupName), BackupTempExtension, false, false);
  if (FTempName.empty()) engine.RaiseError(static_cast<Word>(engine.OSError()), {.TableName = FBackupName});
  FFile.SetFileName(FTempName);
  FFile.SetInMemory(false);
  FFile.SetExclusive(true);
  try {
    FFile.CreateFile();
  } catch (...) {
    Discard();
    throw;
  }
}

TVDBBackupFileWriter::~TVDBBackupFileWriter() {
  if (!FCommitted) Discard();
}

void TVDBBackupFileWriter::Discard() noexcept {
  try {
    FFile.CloseFile();
  } catch (...) {
  }
  try {
    if (FileExists(GetEngineManager(), FTempName, false, false)) DeleteFile(GetEngineManager(), FTempName, false);
  } catch (...) {
  }
}

void TVDBBackupFileWriter::WriteShortString(const AnsiString& Value) { FFile.WriteString(Value); }

void TVDBBackupFileWriter::WriteInteger(Integer Value) {
  Byte bytes[4];
  PutInteger(bytes, 0, Value);
  FFile.Write(bytes, 4);
}

void TVDBBackupFileWriter::WriteInt64(Int64 Value) {
  Byte bytes[8];
  PutInt64(bytes, 0, Value);
  FFile.Write(bytes, 8);
}

void TVDBBackupFileWriter::WriteHeader(const TVDBBackupHeader& Header) {
  Byte fixed[32];
  PutDigest(fixed, 0, GetEngineManager().FSignatureDigest);
  PutInt64(fixed, 16, BackupFormatVersion);
  PutDouble(fixed, 24, Header.BackupTime);
  FFile.Write(fixed, sizeof fixed);
  WriteShortString(Header.Description);
  WriteInteger(static_cast<Integer>(Header.TableNames.size()));
  for (const AnsiString& name : Header.TableNames) WriteShortString(name);
}

void TVDBBackupFileWriter::WriteBody(TVDBEngineFile& Source, Int64 Size, Byte Compression,
                                     const TVDBCopyFileEvent& OnCopyFile, Word ProgressPercent) {
  const Integer result = CopyToHandle(GetEngineManager(), Source.BaseFile(), Source.Handle(), FFile.BaseFile(),
                                      FFile.Handle(), Compression, OnCopyFile, ProgressPercent, Size);
  if (result >= 0) return;
  // A read names the table's file, a write the backup.
  const AnsiString name = result == CopyReadError ? Source.FileName() : FBackupName;
  GetEngineManager().RaiseError(static_cast<Word>(-result), {.TableName = name});
}

void TVDBBackupFileWriter::Commit() {
  FFile.Flush();
  // A backup written over an older one keeps who may read it.
  FFile.TakeGroupAndModeOf(FBackupName);
  FFile.CloseFile();
  TVDBEngineManager& engine = GetEngineManager();
  const Integer result = ReplaceFile(engine, FTempName, FBackupName);
  if (result < 0) engine.RaiseError(static_cast<Word>(-result), {.TableName = FBackupName});
  FCommitted = true;
  // The new backup is whole under its name; a sync that fails leaves it so.
  OSSyncFolderOf(FBackupName);
}

// --- The reader ----------------------------------------------------------------------------

TVDBBackupFileReader::TVDBBackupFileReader(const AnsiString& BackupName, const AnsiString& DatabaseName)
    : FBackupName(TrimAnsi(BackupName)), FDatabaseName(DatabaseName) {
  FFile.SetFileName(FBackupName);
  FFile.SetInMemory(false);
  FFile.SetExclusive(true);
  FFile.SetReadOnly(true);
  FFile.OpenFile();
  FSize = FFile.GetSize();
  FFile.Seek(0, soFromBeginning);
}

TVDBBackupFileReader::~TVDBBackupFileReader() {
  try {
    FFile.CloseFile();
  } catch (...) {
  }
}

void TVDBBackupFileReader::RaiseDamaged() const {
  GetEngineManager().RaiseError(ErrorNotValid, {.DatabaseName = FDatabaseName, .TableName = FBackupName});
}

Int64 TVDBBackupFileReader::BytesLeft() {
  const Int64 position = FFile.Seek(0, soFromCurrent);
  return position < 0 || position > FSize ? 0 : FSize - position;
}

void TVDBBackupFileReader::ReadBytes(void* Buffer, Integer Count) {
  if (Count < 0 || Count > BytesLeft()) RaiseDamaged();
  if (Count > 0 && FFile.Read(Buffer, Count, true) != Count) RaiseDamaged();
}

AnsiString TVDBBackupFileReader::ReadShortString() {
  Byte length = 0;
  ReadBytes(&length, 1);
  AnsiString value(length, '\0');
  ReadBytes(value.data(), length);
  return value;
}

Integer TVDBBackupFileReader::ReadInteger() {
  Byte bytes[4];
  ReadBytes(bytes, 4);
  return GetInteger(bytes, 0);
}

Int64 TVDBBackupFileReader::ReadSize() {
  Byte bytes[8];
  ReadBytes(bytes, 8);
  const Int64 size = GetInt64(bytes, 0);
  if (size < 0) RaiseDamaged();
  return size;
}

Integer TVDBBackupFileReader::ReadBlobFieldCount() {
  const Integer count = ReadInteger();
  if (count < 0 || count > MaxBackupBlobFields) RaiseDamaged();
  return count;
}

TVDBBackupHeader TVDBBackupFileReader::ReadHeader() {
  Byte fixed[32];
  ReadBytes(fixed, sizeof fixed);
  TMD5Digest signature;
  GetDigest(fixed, 0, signature);
  if (!AcceptedSignature(signature)) RaiseDamaged();
  TVDBBackupHeader header;
  header.BackupTime = GetDouble(fixed, 24);
  if (!std::isfinite(header.BackupTime)) RaiseDamaged();
  header.Description = ReadShortString();
  const Integer count = ReadInteger();
  // Every name takes at least its length byte.
  if (count < 0 || count > BytesLeft()) RaiseDamaged();
  header.TableNames.reserve(static_cast<std::size_t>(count));
  for (Integer i = 0; i < count; ++i) header.TableNames.push_back(ReadShortString());
  return header;
}

void TVDBBackupFileReader::CheckStoredName(const AnsiString& FileName, const AnsiString& Extension,
                                           const AnsiString& TableName) {
  const bool bare = !FileName.empty() && FileName == TrimAnsi(FileName) && !HasPath(FileName) &&
                    FileName.find('\0') == AnsiString::npos && FileName.find("..") == AnsiString::npos;
  if (!bare) RaiseDamaged();
  const AnsiString extension = ExtensionOf(FileName);
  if (extension.empty() || CompareTextAnsi(extension, Extension) != 0) RaiseDamaged();
  const AnsiString name = FileName.substr(0, FileName.size() - extension.size());
  if (name.empty() || CompareTextAnsi(name, TableName) != 0) RaiseDamaged();
}

void TVDBBackupFileReader::ReadBody(TVDBEngineFile* Target, Int64 Size, const TVDBCopyFileEvent& OnCopyFile,
                                    Word ProgressPercent) {
  if (Size < 0) RaiseDamaged();
  // A raw body holds Size bytes: the file must still hold them. A body
  // that starts with the compressed marker is bounded by its chunks.
  const Int64 left = BytesLeft();
  bool compressed = false;
  if (left >= CompressedCopyMarkerSize) {
    const Int64 start = FFile.Seek(0, soFromCurrent);
    Byte marker[CompressedCopyMarkerSize];
    ReadBytes(marker, CompressedCopyMarkerSize);
    TMD5Digest expected;
    MD5OfString(CompressedCopyMarkerText, expected);
    Byte expectedBytes[CompressedCopyMarkerSize];
    MD5DigestToBytes(expected, expectedBytes);
    compressed = std::equal(marker, marker + CompressedCopyMarkerSize, expectedBytes);
    FFile.Seek(start, soFromBeginning);
  }
  if (!compressed && Size > left) RaiseDamaged();
  TVDBEngineManager& engine = GetEngineManager();
  const Integer result =
      Target == nullptr
          ? SkipFromHandle(engine, FFile.BaseFile(), FFile.Handle(), Size)
          : CopyFromHandle(engine, Target->BaseFile(), Target->Handle(), FFile.BaseFile(), FFile.Handle(), Size,
                           OnCopyFile, ProgressPercent);
  if (result >= 0) return;
  if (result == CopyCorrupt) RaiseDamaged();
  // A read error names the backup, a write error the file written.
  const AnsiString name = result == CopyReadError || Target == nullptr ? FBackupName : Target->FileName();
  engine.RaiseError(static_cast<Word>(-result), {.DatabaseName = FDatabaseName, .TableName = name});
}

// --- The database manager ------------------------------------------------------------------

void TVDBDatabaseManager::DoLog(const AnsiString& LogMessage) {
  if (FOnLog) FOnLog(LogMessage);
}

void TVDBDatabaseManager::CopyFileProgress(const AnsiString& FileName, Word PercentDone) {
  if (!FOnSteppedProgress) return;
  const TVDBEngineManager& engine = GetEngineManager();
  const AnsiString extension = ExtensionOf(FileName);
  const char* kind = nullptr;
  if (CompareTextAnsi(extension, engine.FDataExtension) == 0)
    kind = " (data)";
  else if (CompareTextAnsi(extension, engine.FIndexExtension) == 0)
    kind = " (indexes)";
  else if (CompareTextAnsi(extension, engine.FBlobExtension) == 0)
    kind = " (BLOBs)";
  if (kind == nullptr || extension.empty()) return;
  FOnSteppedProgress(ExtractTableName(FileName, extension) + kind, PercentDone);
}

void TVDBDatabaseManager::BackupTable(TVDBBackupFileWriter& Writer, const AnsiString& TableName,
                                      Byte Compression) {
  DoLog("Starting backup of table " + TableName);
  FinishPendingTableSwap(*this, TableName);
  TBackupTableScope scope(*this, TableName);
  TVDBTableManager& table = scope.Table();
  // From the data file's size to the end of the last file, no writer of
  // another process changes the table.
  scope.ReadLock();
  const Integer blobFields = table.HasBlobFields() ? static_cast<Integer>(table.BlobFieldCount()) : 0;
  const TVDBCopyFileEvent progress = [this](const AnsiString& FileName, Word PercentDone) {
    CopyFileProgress(FileName, PercentDone);
  };
  const auto storedName = [this](const TVDBEngineFile& File) {
    // The spelling on disk, as a restore will recreate it.
    AnsiString resolved = File.FileName();
    if (!InMemory()) OSResolveFileName(File.FileName(), resolved);
    return FilePartOf(resolved);
  };
  struct TPart {
    TVDBEngineFile* File;
    const char* Label;
  };
  std::vector<TPart> parts = {{table.DataFile(), " (data) "}, {table.IndexFile(), " (index) "}};
  if (blobFields > 0) parts.push_back({table.BlobFile(), " (BLOBs) "});
  bool first = true;
  for (const TPart& part : parts) {
    if (part.File == nullptr || !part.File->IsOpen()) RaiseTableError(11010, TableName);
    Writer.WriteShortString(storedName(*part.File));
    if (first) Writer.WriteInteger(blobFields);
    first = false;
    const Int64 size = part.File->GetSize();
    Writer.WriteInt64(size);
    DoLog("Backing up table " + TableName + part.Label + std::to_string(size) + " bytes");
    Writer.WriteBody(*part.File, size, Compression, progress, ProgressPercent());
  }
  DoLog("Backup of table " + TableName + " completed");
}

bool TVDBDatabaseManager::Backup(const AnsiString& BackupName, const AnsiString& BackupDescription,
                                 Byte Compression, const platform::TStringList& BackupTables,
                                 [[maybe_unused]] bool SendProgress, [[maybe_unused]] bool SendLog) {
  CheckTransaction();
  const AnsiString database = ProperDatabaseName();
  DoLog("Backup of database " + database + " started at " + TimeText());
  try {
    TVDBEngineManager& engine = GetEngineManager();
    // The compression hook takes levels 1 to 9; a higher one fails before
    // any file is made.
    if (Compression > 9) engine.RaiseError(15001, {.DatabaseName = database});
    TDatabaseLockScope locks(*FLockManager, false);
    TVDBBackupFileWriter writer(BackupName);
    DoLog("Backup file " + BackupName + " created");
    TVDBBackupHeader header;
    header.BackupTime = CurrentDateTime();
    header.Description = BackupDescription;
    for (int i = 0; i < BackupTables.Count(); ++i)
      header.TableNames.push_back(ExtractTableName(BackupTables.Strings(i), engine.FDataExtension));
    writer.WriteHeader(header);
    for (const AnsiString& name : header.TableNames) BackupTable(writer, name, Compression);
    writer.Commit();
  } catch (const std::exception& E) {
    DoLog("Error during backup of database " + database + " - " + MessageOf(E));
    return false;
  }
  DoLog("Backup of database " + database + " completed at " + TimeText());
  return true;
}

bool TVDBDatabaseManager::BackupInfo(const AnsiString& BackupName, AnsiString& BackupDescription,
                                     TDateTime& BackupDateTime, platform::TStringList& BackupTables) {
  BackupTables.Clear();
  try {
    TVDBBackupFileReader reader(BackupName, ProperDatabaseName());
    TVDBBackupHeader header = reader.ReadHeader();
    BackupDateTime = header.BackupTime;
    BackupDescription = header.Description;
    for (const AnsiString& name : header.TableNames) BackupTables.Add(name);
  } catch (const std::exception&) {
    BackupTables.Clear();
    return false;
  }
  return true;
}

void TVDBDatabaseManager::ReleaseIdleTable(const AnsiString& TableName) {
  Integer index = 0;
  if (!FindTableManager(TableName, index)) return;
  TVDBTableManager* manager = TableManagerAt(index);
  if (manager->UseCount() > 0 || manager->InTransaction()) RaiseTableError(11013, TableName);
  // Its cached headers would describe the files replaced.
  CloseKeptOpenFiles(manager);
  index = FTableManagers.Find(manager);
  if (index >= 0) FTableManagers.Delete(index);
}

void TVDBDatabaseManager::RestoreTable(TVDBBackupFileReader& Reader, const AnsiString& Entry,
                                       const AnsiString& TableName, Integer BlobFieldCount, Int64 DataSize,
                                       const std::function<void()>& BeforeSwap) {
  const TVDBEngineManager& engine = GetEngineManager();
  DoLog("Starting restore of table " + Entry);
  CheckNotReadOnly(TableName);
  ReleaseIdleTable(TableName);
  FinishPendingTableSwap(*this, TableName);
  TVDBTableSwap swap(*this, TableName);
  swap.Begin();
  const auto restoreFile = [&](int Kind, const char* Label, Int64 Size) {
    // The stored name was checked to be a bare name of this table: the
    // file lands in the database folder.
    const AnsiString target = swap.TableFileName(Kind);
    if (FolderOf(target) != FDirectory) Reader.RaiseDamaged();
    TVDBEngineFile file;
    file.SetFileName(swap.StagedFileName(Kind));
    file.SetInMemory(InMemory());
    file.SetExclusive(true);
    file.CreateFile();
    DoLog("Restoring table " + Entry + Label + std::to_string(Size) + " bytes");
    const TVDBCopyFileEvent progress = [this, &target](const AnsiString&, Word PercentDone) {
      CopyFileProgress(target, PercentDone);
    };
    Reader.ReadBody(&file, Size, progress, ProgressPercent());
    file.Flush();
    file.CloseFile();
  };
  restoreFile(0, " (data) ", DataSize);
  const AnsiString indexName = Reader.ReadShortString();
  const Int64 indexSize = Reader.ReadSize();
  Reader.CheckStoredName(indexName, engine.FIndexExtension, TableName);
  restoreFile(1, " (indexes) ", indexSize);
  if (BlobFieldCount > 0) {
    const AnsiString blobName = Reader.ReadShortString();
    const Int64 blobSize = Reader.ReadSize();
    Reader.CheckStoredName(blobName, engine.FBlobExtension, TableName);
    restoreFile(2, " (BLOBs) ", blobSize);
  }
  if (BlobFieldCount > 0)
    swap.StageFiles({0, 1, 2});
  else
    swap.StageFiles({0, 1});
  // A size that is wrong but fits shows only where the next field should
  // begin: that is read before the table is touched.
  BeforeSwap();
  // The table's files go; it takes the restored ones whole, or stays as it
  // was.
  swap.Run(true, true);
  DoLog("Restore of table " + Entry + " completed");
}

bool TVDBDatabaseManager::Restore(const AnsiString& BackupName, const platform::TStringList& BackupTables,
                                  [[maybe_unused]] bool SendProgress, [[maybe_unused]] bool SendLog) {
  CheckTransaction();
  const AnsiString database = ProperDatabaseName();
  DoLog("Restore of database " + database + " started at " + TimeText());
  const TVDBEngineManager& engine = GetEngineManager();
  std::vector<bool> found(static_cast<std::size_t>(BackupTables.Count()), false);
  try {
    TDatabaseLockScope locks(*FLockManager, false);
    RemoveLeftTempFiles(TrimAnsi(BackupName));
    TVDBBackupFileReader reader(BackupName, database);
    DoLog("Backup file " + BackupName + " read");
    TDatabaseLockScope writeLocks(*FLockManager, true);
    const TVDBBackupHeader header = reader.ReadHeader();
    // The fields that open a section; after the last section the file ends.
    struct TSectionHead {
      AnsiString DataName;
      Integer BlobFields = 0;
      Int64 DataSize = 0;
    };
    const std::size_t count = header.TableNames.size();
    TSectionHead head;
    const auto readHead = [&](std::size_t Section) {
      if (Section >= count) {
        if (reader.BytesLeft() != 0) reader.RaiseDamaged();
        return;
      }
      head.DataName = reader.ReadShortString();
      head.BlobFields = reader.ReadBlobFieldCount();
      head.DataSize = reader.ReadSize();
      reader.CheckStoredName(head.DataName, engine.FDataExtension, header.TableNames[Section]);
    };
    readHead(0);
    for (std::size_t section = 0; section < count; ++section) {
      const TSectionHead current = head;
      const AnsiString& sectionTable = header.TableNames[section];
      const AnsiString tableName = StripFileExtension(current.DataName, engine.FDataExtension);
      int entry = -1;
      for (int i = 0; i < BackupTables.Count() && entry < 0; ++i)
        if (CompareTextAnsi(TrimAnsi(BackupTables.Strings(i)), tableName) == 0) entry = i;
      if (entry >= 0) {
        found[static_cast<std::size_t>(entry)] = true;
        RestoreTable(reader, BackupTables.Strings(entry), tableName, current.BlobFields, current.DataSize,
                     [&] { readHead(section + 1); });
        continue;
      }
      // Skipped: exactly its bodies are consumed.
      reader.ReadBody(nullptr, current.DataSize, nullptr, 0);
      const AnsiString indexName = reader.ReadShortString();
      const Int64 indexSize = reader.ReadSize();
      reader.CheckStoredName(indexName, engine.FIndexExtension, sectionTable);
      reader.ReadBody(nullptr, indexSize, nullptr, 0);
      if (current.BlobFields > 0) {
        const AnsiString blobName = reader.ReadShortString();
        const Int64 blobSize = reader.ReadSize();
        reader.CheckStoredName(blobName, engine.FBlobExtension, sectionTable);
        reader.ReadBody(nullptr, blobSize, nullptr, 0);
      }
      readHead(section + 1);
    }
  } catch (const std::exception& E) {
    DoLog("Error during restore of database " + database + " - " + MessageOf(E));
    return false;
  }
  // A table asked for and not in the backup was not restored.
  bool complete = true;
  for (int i = 0; i < BackupTables.Count(); ++i) {
    if (found[static_cast<std::size_t>(i)]) continue;
    complete = false;
    try {
      RaiseTableError(11010, TrimAnsi(BackupTables.Strings(i)));
    } catch (const std::exception& E) {
      DoLog("Error during restore of database " + database + " - " + MessageOf(E));
    }
  }
  if (!complete) return false;
  DoLog("Restore of database " + database + " completed at " + TimeText());
  return true;
}

}  // namespace vdb::core
