// The table manager's files, opening, buffers, headers, passwords and
// pass-throughs. Locks, change detection and transactions are in
// vdb_table_locks.cpp.
#include "engine/core/vdb_table_manager.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_file_registry.h"
#include "engine/core/vdb_lock_manager.h"
#include "engine/core/vdb_os_files.h"
#include "engine/core/vdb_password.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/core/vdb_sparse_bitmap.h"
#include "engine/core/vdb_text_routines.h"

namespace vdb::core {

namespace {

// Record-lock bitmaps start with this bit count and grow with the records
// locked.
constexpr Integer InitialRecordLockBitCount = 8192;

// The text index slot of an index file made afresh.
constexpr const char* TextIndexName = "Sys Text";
constexpr Word TextIndexKeySize = 68;

// Appended to the name of an index file that a repair could not read.

void SetDefaultTextIndexDefinition(TVDBIndexDefinition& Definition) {
  Definition = TVDBIndexDefinition();
  Definition.IndexName = TextIndexName;
  Definition.KeySize = TextIndexKeySize;
  Definition.KeyUnique = false;
  Definition.KeyDescending = false;
  Definition.KeyCaseInsensitive = false;
  Definition.KeyCompressionType = 3;
  Definition.KeyFieldCount = 0;
  Definition.NoKeyStatistics = true;
  Definition.IndexChanged = false;
  Definition.RemoveIndex = false;
}

// Deletes one file by name, in memory or on disk; nothing when it does not
// exist.
void DeleteFileIfExists(const AnsiString& FileName, bool IsMemory) {
  TVDBEngineManager& engine = GetEngineManager();
  if (!FileExists(engine, FileName, IsMemory, false)) return;
  TVDBEngineFile file;
  file.SetFileName(FileName);
  file.SetInMemory(IsMemory);
  file.DeleteFile();
}

}  // namespace

// --- Lifecycle -----------------------------------------------------------------------

TVDBTableManager::TVDBTableManager(TVDBTableManagerOwner* Owner)
    : FDatabaseManager(Owner),
      FRecordLocks(std::make_unique<TVDBSparseBitmap>(true, true)),
      FTransactionRecordLocks(std::make_unique<TVDBSparseBitmap>(true, true)),
      FSemaphoreLocks(std::make_unique<TVDBSparseBitmap>(true, true)),
      FDataPassword(std::make_unique<TVDBPassword>(Owner != nullptr ? Owner->SessionManager() : nullptr)) {
  FRecordLocks->SetBitCount(InitialRecordLockBitCount);
  FTransactionRecordLocks->SetBitCount(InitialRecordLockBitCount);
  FSemaphoreLocks->SetBitCount(static_cast<Integer>(GetEngineManager().FSemaphoreLockRange));
  FDataFile = std::make_unique<TVDBDataFile>(this);
  FIndexFile = std::make_unique<TVDBIndexFile>(this);
  FBlobFile = std::make_unique<TVDBBlobFile>(this);
}

TVDBTableManager::~TVDBTableManager() {
  try {
    CloseTable(true, false);
  } catch (...) {
    // A destructor reports nothing; the files are closed below all the same.
  }
  CloseFiles();
  // The files go before the password whose key they use.
  FBlobFile.reset();
  FIndexFile.reset();
  FDataFile.reset();
}

void TVDBTableManager::Reset() {}

void TVDBTableManager::IncUseCount() {
  ++FUseCount;
}

void TVDBTableManager::DecUseCount() {
  if (FUseCount > 0) --FUseCount;
}

void TVDBTableManager::IncClientUseCount() {
  ++FClientUseCount;
}

void TVDBTableManager::DecClientUseCount() {
  if (FClientUseCount > 0) --FClientUseCount;
}

void TVDBTableManager::RaiseTableError(Word ErrorCode) const {
  GetEngineManager().RaiseError(ErrorCode, {.DatabaseName = ProperDatabaseName(), .TableName = ProperTableName()});
}

// --- Names and modes -----------------------------------------------------------------

AnsiString TVDBTableManager::TableFileName(const AnsiString& Folder, const AnsiString& Ext) const {
  return Folder + ForceFileExtension(FTableName, GetEngineManager().FDataExtension, Ext);
}

void TVDBTableManager::AssignTableParams(bool UseTemporaryFlag, bool IsResultSet) {
  const TVDBEngineManager& engine = GetEngineManager();
  const AnsiString& folder = FDatabaseManager->Directory();
  const bool inMemory = FDatabaseManager->InMemory();
  const bool temporary = UseTemporaryFlag && FTemporary;
  struct TFileParams {
    TVDBBufferedFile* File;
    const AnsiString& Extension;
    const AnsiString& TempExtension;
  };
  const TFileParams files[] = {
      {FDataFile.get(), engine.FDataExtension, engine.FDataTempExtension},
      {FIndexFile.get(), engine.FIndexExtension, engine.FIndexTempExtension},
      {FBlobFile.get(), engine.FBlobExtension, engine.FBlobTempExtension},
  };
  for (const TFileParams& params : files) {
    params.File->SetFileName(TableFileName(folder, FTemporary ? params.TempExtension : params.Extension));
    params.File->SetExclusive(FExclusive);
    params.File->SetReadOnly(FReadOnly);
    params.File->SetInMemory(inMemory);
    params.File->SetTemporary(temporary);
  }
  if (IsResultSet && !inMemory) FIndexFile->SetBufferAll(true);
}

// --- Opening and closing ---------------------------------------------------------------

void TVDBTableManager::OpenTable(bool SystemOpen, bool DoHeaderChecks, TVDBOpenPurpose Purpose) {
  if (!SystemOpen) IncUseCount();
  if (FIsOpen) return;
  try {
    FMissingIndex = false;
    FIndexFileReplaced = false;
    FIndexDefinitionsRecovered = false;
    FBlobFileLost = false;
    FBlobFileCreated = false;
    FOpenPurpose = Purpose;
    FIsOpen = true;
    AssignTableParams(true, false);
    FDataFile->SetRepairOpen(Purpose != opNormal);
    FDataFile->OpenFile();
    OpenIndexFile(Purpose);
    // A verification or repair opens the BLOB file in RepairHeaders, once
    // the definitions say whether the table has BLOB fields.
    if (Purpose == opNormal && HasBlobFields()) FBlobFile->OpenFile();

    const bool blobOpen = FBlobFile->IsOpen();
    if (FDataFile->ReadOnly() || FIndexFile->ReadOnly() || (blobOpen && FBlobFile->ReadOnly())) {
      FReadOnly = true;
    }
    if (FDataFile->MarkedReadOnly() || FIndexFile->MarkedReadOnly() || (blobOpen && FBlobFile->MarkedReadOnly())) {
      FMarkedReadOnly = true;
      FReadOnly = true;
    }

    // Every process names the table in the lock file without the data
    // extension, whichever way a caller spelled it, so that all of them
    // lock the same ranges.
    TVDBDatabaseLockManager* lockManager = FDatabaseManager->LockManager();
    FTableManagerLocks = nullptr;
    if (!FExclusive && !FMarkedReadOnly && lockManager != nullptr) {
      FTableManagerLocks =
          lockManager->AddTable(StripFileExtension(TrimAnsi(FTableName), GetEngineManager().FDataExtension));
    }

    // The headers are read again under the table's read lock, so that no
    // writer is half-way through them.
    const bool readLocked = FTableManagerLocks != nullptr && FTableManagerLocks->ReadLock();
    try {
      ReadHeaders();
      if (DoHeaderChecks) CheckHeaders();
    } catch (...) {
      if (readLocked) {
        try {
          FTableManagerLocks->ReadUnlock();
        } catch (...) {
        }
      }
      throw;
    }
    if (readLocked) FTableManagerLocks->ReadUnlock();
  } catch (...) {
    // The files close whether or not the database keeps tables open: a
    // table that failed to open must not look open to the next caller.
    if (!SystemOpen) DecUseCount();
    CloseFiles();
    throw;
  }
}

void TVDBTableManager::OpenIndexFile(TVDBOpenPurpose Purpose) {
  Word code = 0;
  try {
    FIndexFile->OpenFile();
    return;
  } catch (...) {
    code = TVDBEngineManager::ConvertExceptionToCode(std::current_exception());
    const bool missing = code == 11010;
    // A normal open replaces only a missing file: an unreadable one still
    // holds the secondary indexes' definitions, which only a repair may give
    // up. A verification writes nothing, and neither does a read-only table.
    const bool writable = !FReadOnly && !FDataFile->ReadOnly();
    const bool repairable = code == 9217 || code == 12035 || code == 12036 || code == 8961;
    // An invalid page size in the data header leaves nothing to rebuild with.
    const bool pageSizeValid = IsValidIndexPageSize(IndexPageSize());
    const bool rebuild =
        Purpose == opRepair ? (missing || (repairable && pageSizeValid)) : (Purpose == opNormal && missing);
    if (!rebuild || !writable) throw;
  }
  if (code == 11010) {
    RebuildIndexFile();
    return;
  }
  // A foreign version or signature over sound definitions: the repair takes
  // the file as it is and signs it anew.
  if (code == 12035 || code == 12036) {
    try {
      FIndexFile->OpenFileAsFound();
      FIndexFile->CheckHeader();
      return;
    } catch (...) {
      FIndexFile->CloseFile();
    }
  }
  ReplaceDamagedIndexFile();
}

void TVDBTableManager::ReplaceDamagedIndexFile() {
  TVDBEngineManager& engine = GetEngineManager();
  // The definitions of a file whose header and definitions can still be
  // read, taken as found; those that then pass the header check on the new
  // file are given back to it.
  std::vector<TVDBIndexDefinition> found;
  try {
    FIndexFile->CloseFile();
    FIndexFile->OpenFileAsFound();
    for (Byte slot = 0; slot <= FIndexFile->IndexCount(); ++slot) found.push_back(FIndexFile->GetIndexDefinition(slot));
    found.push_back(FIndexFile->GetIndexDefinition(TextIndexPos));
  } catch (...) {
    found.clear();
  }
  FIndexFile->CloseFile();
  const AnsiString name = FIndexFile->FileName();
  const AnsiString damaged = name + DamagedFileSuffix;
  const bool inMemory = FDatabaseManager->InMemory();
  // The file is kept beside the table for whoever wants to look at it; an
  // older copy gives way.
  if (FileExists(engine, damaged, inMemory, false)) {
    const Integer deleted = DeleteFile(engine, damaged, inMemory);
    if (deleted < 0) RaiseTableError(static_cast<Word>(-deleted));
  }
  const Integer renamed = RenameFile(engine, name, inMemory, damaged);
  if (renamed < 0) RaiseTableError(static_cast<Word>(-renamed));
  RebuildIndexFile();
  FIndexFileReplaced = true;
  if (found.size() < 2) return;
  const Byte count = static_cast<Byte>(found.size() - 2);
  const auto give = [&](Byte Count, std::span<const TVDBIndexDefinition> Definitions) {
    FIndexFile->SetIndexCount(Count);
    for (Byte slot = 0; slot <= Count; ++slot) FIndexFile->SetIndexDefinition(slot, Definitions[slot]);
    FIndexFile->SetIndexDefinition(TextIndexPos, Definitions.back());
  };
  try {
    give(count, found);
    FIndexFile->CheckHeader();
  } catch (...) {
    // The new file as RebuildIndexFile made it.
    RebuildIndexFile();
    FIndexFileReplaced = true;
    return;
  }
  FIndexFile->WriteHeader(true);
  FIndexFile->WriteIndexDefinitions(true);
  FIndexDefinitionsRecovered = true;
}

void TVDBTableManager::RebuildIndexFile() {
  FMissingIndex = true;
  FIndexFile->CloseFile();
  FIndexFile->CreateFile();
  SetAutoPrimaryIndexDefinition(FIndexFile->GetIndexDefinition(PrimaryIndexPos));
  SetDefaultTextIndexDefinition(FIndexFile->GetIndexDefinition(TextIndexPos));
  FIndexFile->WriteHeader(true);
  FIndexFile->WriteIndexDefinitions(true);
  FIndexFile->CloseFile();
  FIndexFile->OpenFile();
  FIndexFile->SetMadeAnew();
}

void TVDBTableManager::CloseTable(bool FreeIfTemporary, bool SystemOpen) {
  if (!FIsOpen) return;
  if (!SystemOpen) DecUseCount();
  if (FUseCount > 0 || FInTransaction) return;

  if (FExclusive && !FReadOnly) {
    if (FreeIfTemporary && FTemporary) {
      FreeBuffers(true, false, false);
    } else {
      FlushBuffers(true, false, false, false, false);
    }
  }

  UnlockAll(false);
  UnlockAllSemaphores();
  ReadUnlockTable();
  WriteUnlockTable();

  if (FDatabaseManager->KeepTablesOpen() && !SystemOpen && !FExclusive) return;
  CloseFiles();
}

void TVDBTableManager::CloseFiles() noexcept {
  if (!FIsOpen && !FDataFile->IsOpen() && !FIndexFile->IsOpen() && !FBlobFile->IsOpen()) return;
  // Locks still recorded here (only after a failure) go with the files.
  if (FDataFile->IsOpen()) {
    // Records covered by the lock of a transaction's unseen records have no
    // lock of their own.
    const auto unlockRecord = [&](Integer Number) {
      if (FUnseenLockStart == 0 || Number < FUnseenLockStart) FDataFile->UnlockRecord(Number);
    };
    Integer value = 0;
    while (FRecordLocks->NextBitSet(value)) unlockRecord(value);
    value = 0;
    while (FTransactionRecordLocks->NextBitSet(value)) unlockRecord(value);
    if (FUnseenLockStart != 0) FDataFile->UnlockRecordsFrom(FUnseenLockStart);
    if (FTableLock || FTransactionTableLock) FDataFile->UnlockTable();
    value = 0;
    while (FSemaphoreLocks->NextBitSet(value)) FDataFile->UnlockSemaphore(value);
  }
  FRecordLocks->ClearBits();
  FTransactionRecordLocks->ClearBits();
  FUnseenLockStart = 0;
  FSemaphoreLocks->ClearBits();
  FTableLock = false;
  FTransactionTableLock = false;
  if (FTableManagerLocks != nullptr && !FInTransaction) {
    try {
      FTableManagerLocks->ReadUnlock();
      FTableManagerLocks->WriteUnlock(true);
    } catch (...) {
    }
  }
  for (TVDBBufferedFile* file :
       {static_cast<TVDBBufferedFile*>(FIndexFile.get()), static_cast<TVDBBufferedFile*>(FBlobFile.get()),
        static_cast<TVDBBufferedFile*>(FDataFile.get())}) {
    try {
      if (file->IsOpen()) file->CloseFile();
    } catch (...) {
    }
  }
  FTableManagerLocks = nullptr;
  FCacheLimit = 0;
  FMissingIndex = false;
  FIndexFileReplaced = false;
  FIndexDefinitionsRecovered = false;
  FBlobFileLost = false;
  FBlobFileCreated = false;
  FOpenPurpose = opNormal;
  FWrittenTo = false;
  FIsOpen = false;
}

// --- Creating, deleting, renaming, emptying ----------------------------------------------

void TVDBTableManager::CreateTable(Integer NewLocaleID, Word NewUserMajorVersion, Word NewUserMinorVersion,
                                   bool NewEncrypted, const AnsiString& NewPassword,
                                   const AnsiString& NewDescription, Integer NewIndexPageSize,
                                   Integer NewBlobBlockSize, Integer NewLastAutoIncID, Word NumberOfFields,
                                   std::span<const TVDBFieldDefinition* const> FieldDefinitions,
                                   Byte NumberOfIndexes,
                                   std::span<const TVDBIndexDefinition* const> IndexDefinitions,
                                   bool UseTemporaryFlag, bool IsResultSet) {
  // Files an idle manager still keeps open are closed first: they are about
  // to be replaced.
  if (FIsOpen && FUseCount == 0 && !FInTransaction) CloseFiles();
  IncUseCount();
  FIsOpen = true;
  bool createdData = false;
  bool createdIndex = false;
  bool createdBlob = false;
  try {
    AssignTableParams(UseTemporaryFlag, IsResultSet);

    FDataFile->CreateFile();
    createdData = true;
    TMD5Digest digest;
    if (NewEncrypted) {
      FDatabaseManager->SessionManager()->AddPassword(NewPassword);
      digest = GetDigestForPassword(NewPassword);
    }
    FDataFile->UpdateHeader(NewLocaleID, NewUserMajorVersion, NewUserMinorVersion, NewEncrypted, digest,
                            NewDescription, NewIndexPageSize, NewBlobBlockSize,
                            NewLastAutoIncID == -1 ? 0 : NewLastAutoIncID);
    FDataFile->SetFieldDefinitions(NumberOfFields, FieldDefinitions);
    FDataFile->WriteHeader(true);
    FDataFile->WriteFieldDefinitions();
    FDataFile->InitializeBuffers();

    FIndexFile->CreateFile();
    createdIndex = true;
    const auto slot = [&](std::size_t Pos) -> const TVDBIndexDefinition* {
      return Pos < IndexDefinitions.size() ? IndexDefinitions[Pos] : nullptr;
    };
    if (const TVDBIndexDefinition* primary = slot(PrimaryIndexPos)) {
      FIndexFile->AddPrimaryIndex(*primary);
    } else {
      SetAutoPrimaryIndexDefinition(FIndexFile->GetIndexDefinition(PrimaryIndexPos));
    }
    for (std::size_t pos = 1; pos <= NumberOfIndexes; ++pos) {
      const TVDBIndexDefinition* secondary = slot(pos);
      // More than the slots can hold, or a slot left empty by the caller.
      if (pos > MaxSecondaryIndexCount || secondary == nullptr) RaiseTableError(9487);
      FIndexFile->AddSecondaryIndex(*secondary);
    }
    if (const TVDBIndexDefinition* text = slot(TextIndexPos)) {
      FIndexFile->SetIndexDefinition(TextIndexPos, *text);
    } else {
      SetDefaultTextIndexDefinition(FIndexFile->GetIndexDefinition(TextIndexPos));
    }
    FIndexFile->WriteHeader(true);
    FIndexFile->WriteIndexDefinitions(true);
    FIndexFile->InitializeBuffers();

    if (HasBlobFields()) {
      FBlobFile->CreateFile();
      createdBlob = true;
      FBlobFile->WriteHeader(true);
      FBlobFile->InitializeBuffers();
    }

    TVDBDatabaseLockManager* lockManager = FDatabaseManager->LockManager();
    FTableManagerLocks = nullptr;
    if (!FExclusive && lockManager != nullptr) {
      FTableManagerLocks =
          lockManager->AddTable(StripFileExtension(TrimAnsi(FTableName), GetEngineManager().FDataExtension));
    }
  } catch (...) {
    // Only what this call made goes: a file that could not be created may
    // be another table's or another user's.
    DecUseCount();
    CloseFiles();
    const std::pair<TVDBBufferedFile*, bool> files[] = {
        {FDataFile.get(), createdData}, {FIndexFile.get(), createdIndex}, {FBlobFile.get(), createdBlob}};
    for (const auto& [file, created] : files) {
      if (!created) continue;
      try {
        file->DeleteFile();
      } catch (...) {
      }
    }
    throw;
  }
}

void TVDBTableManager::DeleteTable() {
  AssignTableParams(false, false);
  // Nothing goes unless the table is whole: a table without its index file
  // can still be opened (and its index rebuilt) afterwards.
  if (!FDataFile->Exists() || !FIndexFile->Exists()) RaiseTableError(11010);
  FDataFile->DeleteFile();
  FIndexFile->DeleteFile();
  if (FBlobFile->Exists()) FBlobFile->DeleteFile();
}

bool TVDBTableManager::IndexFileMissing() {
  AssignTableParams(true, false);
  return FDataFile->Exists() && !FIndexFile->Exists();
}

void TVDBTableManager::RenameTable(TVDBTableManagerOwner* NewDatabaseManager, const AnsiString& NewTableName,
                                   bool BackupExtensions) {
  const TVDBEngineManager& engine = GetEngineManager();
  AssignTableParams(false, false);
  if (!FDataFile->Exists()) RaiseTableError(11010);

  const AnsiString baseName =
      NewDatabaseManager->Directory() + ExtractTableName(TrimAnsi(NewTableName), engine.FDataExtension);
  const bool newInMemory = NewDatabaseManager->InMemory();
  struct TRename {
    TVDBBufferedFile* File;
    AnsiString NewName;
  };
  const TRename renames[] = {
      {FDataFile.get(), baseName + (BackupExtensions ? engine.FDataBackupExtension : engine.FDataExtension)},
      {FIndexFile.get(), baseName + (BackupExtensions ? engine.FIndexBackupExtension : engine.FIndexExtension)},
      {FBlobFile.get(), baseName + (BackupExtensions ? engine.FBlobBackupExtension : engine.FBlobExtension)},
  };
  struct TDone {
    TVDBBufferedFile* File;
    AnsiString OldName;
  };
  std::vector<TDone> done;
  try {
    for (const TRename& rename : renames) {
      if (BackupExtensions) DeleteFileIfExists(rename.NewName, newInMemory);
      if (!rename.File->Exists()) continue;
      const AnsiString oldName = rename.File->FileName();
      rename.File->RenameFile(rename.NewName);
      done.push_back({rename.File, oldName});
    }
  } catch (...) {
    // The table keeps its old name as a whole rather than half of it.
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
      try {
        it->File->RenameFile(it->OldName);
      } catch (...) {
      }
    }
    throw;
  }
}

void TVDBTableManager::EmptyTable() {
  ClearHeaders();
  FreeBuffers(true, false, false);
}

void TVDBTableManager::EmptyIndex() {
  FIndexFile->ClearHeader();
  FIndexFile->FreeBuffers();
}

// --- Index backup -----------------------------------------------------------------------

void TVDBTableManager::InternalBackupIndex(TVDBTableManagerOwner* TempDatabaseManager) {
  FlushBuffers(false, false, false, false, false);
  FIndexFile->CopyToFile(TableFileName(TempDatabaseManager->Directory(), GetEngineManager().FIndexBackupExtension),
                         0, TVDBCopyFileEvent(), 0);
}

void TVDBTableManager::InternalRestoreIndex(TVDBTableManagerOwner* TempDatabaseManager, bool RemoveOnly,
                                            bool RemoveBackup) {
  const TVDBEngineManager& engine = GetEngineManager();
  const AnsiString backupName = TableFileName(TempDatabaseManager->Directory(), engine.FIndexBackupExtension);
  const bool backupInMemory = TempDatabaseManager->InMemory();
  if (!RemoveOnly) FIndexFile->CopyFromFile(backupName, TVDBCopyFileEvent(), 0);
  if (RemoveBackup) {
    DeleteFileIfExists(backupName, backupInMemory);
    return;
  }
  if (TempDatabaseManager == FDatabaseManager) return;
  if (!FileExists(GetEngineManager(), backupName, backupInMemory, false)) return;

  TVDBEngineFile backup;
  backup.SetFileName(backupName);
  backup.SetInMemory(backupInMemory);
  backup.SetExclusive(true);
  backup.OpenFile();
  try {
    backup.CopyToFile(TableFileName(FDatabaseManager->Directory(), engine.FIndexBackupExtension), 0,
                      TVDBCopyFileEvent(), 0);
  } catch (...) {
    // The backup may be the only good copy of the index: it stays where it
    // is when it cannot be moved.
    backup.CloseFile();
    throw;
  }
  backup.CloseFile();
  backup.DeleteFile();
}

// --- Buffers --------------------------------------------------------------------------------

void TVDBTableManager::FlushBuffers(bool AdjustBuffers, bool ForceDataHeader, bool ForceIndexHeader,
                                    bool ForceBlobHeader, bool ForceOSFlush) {
  if (FReadOnly) return;
  if (FInTransaction) {
    UpdateHeaderStamps(ForceDataHeader, ForceIndexHeader, ForceBlobHeader);
    return;
  }
  const bool osFlush = ForceOSFlush || ForceBufferFlush();

  bool dataHeaderWritten = false;
  if (FDataFile->IsOpen()) {
    const bool written = FDataFile->FlushBuffers(FCommitting);
    dataHeaderWritten = FDataFile->WriteHeader(written || ForceDataHeader);
    const bool definitions = FDataFile->WriteFieldDefinitions();
    if ((written || dataHeaderWritten || definitions) && osFlush) FDataFile->Flush();
    if (AdjustBuffers) FDataFile->AdjustBuffers();
  }

  bool otherHeaderWritten = false;
  if (FIndexFile->IsOpen()) {
    const bool written = FIndexFile->FlushBuffers(FCommitting);
    const bool header = FIndexFile->WriteHeader(written || ForceIndexHeader);
    const bool definitions = FIndexFile->WriteIndexDefinitions(false);
    if ((written || header || definitions) && osFlush) FIndexFile->Flush();
    if (AdjustBuffers) FIndexFile->AdjustBuffers();
    otherHeaderWritten = header;
  }

  if (FBlobFile->IsOpen() && HasBlobFields()) {
    const bool written = FBlobFile->FlushBuffers(FCommitting);
    const bool header = FBlobFile->WriteHeader(written || ForceBlobHeader);
    if ((written || header) && osFlush) FBlobFile->Flush();
    if (AdjustBuffers) FBlobFile->AdjustBuffers();
    otherHeaderWritten = otherHeaderWritten || header;
  }

  // The data header's stamp is the one sign of change for the whole table.
  if (FDataFile->IsOpen() && !dataHeaderWritten && otherHeaderWritten) {
    FDataFile->WriteHeader(true);
    if (osFlush) FDataFile->Flush();
  }
}

void TVDBTableManager::FreeBuffers(bool AdjustBuffers, bool ReadHeaders, bool ReadIndexes) {
  if (FDataFile->IsOpen()) {
    FDataFile->FreeBuffers();
    if (AdjustBuffers) FDataFile->AdjustBuffers();
    if (ReadHeaders) FDataFile->ReadHeader();
  }
  if (FIndexFile->IsOpen()) {
    FIndexFile->FreeBuffers();
    if (AdjustBuffers) FIndexFile->AdjustBuffers();
    if (ReadHeaders) FIndexFile->ReadHeader();
    if (ReadIndexes) FIndexFile->ReadIndexDefinitions();
  }
  if (FBlobFile->IsOpen() && HasBlobFields()) {
    FBlobFile->FreeBuffers();
    if (AdjustBuffers) FBlobFile->AdjustBuffers();
    if (ReadHeaders) FBlobFile->ReadHeader();
  }
}

void TVDBTableManager::FlushOSBuffers() {
  if (FReadOnly || ForceBufferFlush()) return;
  if (FDataFile->IsOpen()) FDataFile->Flush();
  if (FIndexFile->IsOpen()) FIndexFile->Flush();
  if (FBlobFile->IsOpen() && HasBlobFields()) FBlobFile->Flush();
}

void TVDBTableManager::UpdateHeaderStamps(bool UpdateDataHeader, bool UpdateIndexHeader, bool UpdateBlobHeader) {
  if (UpdateDataHeader && FDataFile->IsOpen()) FDataFile->UpdateHeaderStamp();
  if (UpdateIndexHeader && FIndexFile->IsOpen()) FIndexFile->UpdateHeaderStamp();
  if (UpdateBlobHeader && FBlobFile->IsOpen() && HasBlobFields()) FBlobFile->UpdateHeaderStamp();
}

// --- Headers --------------------------------------------------------------------------------

void TVDBTableManager::ReadHeaders() {
  FDataFile->ReadHeader();
  FIndexFile->ReadHeader();
  if (HasBlobFields()) FBlobFile->ReadHeader();
}

void TVDBTableManager::CheckHeaders() {
  FDataFile->CheckHeader();
  if (!FMissingIndex) FIndexFile->CheckHeader();
  if (HasBlobFields()) FBlobFile->CheckHeader();
}

void TVDBTableManager::ClearHeaders() {
  if (FDataFile->IsOpen()) FDataFile->ClearHeader();
  if (FIndexFile->IsOpen()) FIndexFile->ClearHeader();
  if (FBlobFile->IsOpen() && HasBlobFields()) FBlobFile->ClearHeader();
}

void TVDBTableManager::ClearIndexHeader() {
  FIndexFile->ClearHeader();
}

void TVDBTableManager::RepairHeaders(const TVDBRepairLogEvent& OnLog, bool VerifyOnly, bool& DataValid,
                                     bool& IndexValid, bool& BlobValid, bool& Fixable,
                                     const std::function<void()>& BeforeWrite) {
  FBlobFileLost = false;
  FBlobFileCreated = false;
  // A repair that would meet what cannot be fixed corrects nothing at all: a
  // silent verification finds out first, and the pass that is logged then
  // reports every finding as not fixed. The index file that the repair open
  // had to replace is reported first, and one it had to make anew without
  // the definitions of the old one.
  if (!VerifyOnly) {
    HeaderPass(TVDBRepairLogEvent{}, true, DataValid, IndexValid, BlobValid, Fixable);
    // The silent pass opened the BLOB file, once the definitions told that
    // the table has BLOB fields: a read-only one makes the table read-only,
    // and a read-only table is not repaired.
    if (FBlobFile->IsOpen() && FBlobFile->ReadOnly()) {
      FReadOnly = true;
      RaiseTableError(11013);
    }
    if (BeforeWrite) BeforeWrite();
    if (FIndexFileReplaced && OnLog) OnLog(TVDBRepairLine::Finding(header_findings::IndexFileRebuilt()));
    if (FMissingIndex && !FIndexDefinitionsRecovered && OnLog) {
      OnLog(TVDBRepairLine::Finding(false, header_findings::IndexDefinitionsLost(), reCannotBeFixed));
    }
    if (Fixable) {
      HeaderPass(OnLog, false, DataValid, IndexValid, BlobValid, Fixable);
    } else {
      const TVDBRepairLogEvent notFixed = [&OnLog](const TVDBRepairLine& Line) {
        if (OnLog) OnLog(TVDBRepairLine::Finding(false, Line.Text, reCannotBeFixed));
      };
      HeaderPass(notFixed, true, DataValid, IndexValid, BlobValid, Fixable);
    }
    if (FIndexFileReplaced) IndexValid = false;
    if (FMissingIndex && !FIndexDefinitionsRecovered) IndexValid = false;
    return;
  }
  HeaderPass(OnLog, true, DataValid, IndexValid, BlobValid, Fixable);
}

void TVDBTableManager::HeaderPass(const TVDBRepairLogEvent& OnLog, bool VerifyOnly, bool& DataValid,
                                  bool& IndexValid, bool& BlobValid, bool& Fixable) {
  TVDBEngineManager& engine = GetEngineManager();
  const bool inMemory = FDatabaseManager->InMemory();
  const bool blobFileFound = FBlobFile->IsOpen() || FileExists(engine, FBlobFile->FileName(), inMemory, false);
  FDataFile->SetBlobFileFound(blobFileFound || FBlobFileLost);
  DataValid = FDataFile->RepairHeader(OnLog, VerifyOnly);
  // The definitions, as the repair leaves them, decide whether the table
  // has BLOB fields; the BLOB file is then judged by its own evidence. One
  // that is missing, or too short to hold its header, holds no block: it
  // is made anew from the data header's block size.
  const bool blobFields = FDataFile->RepairedBlobFieldCount() > 0;
  bool headerCut = false;
  if (FOpenPurpose != opNormal && blobFields && !FBlobFile->IsOpen()) {
    if (blobFileFound) {
      try {
        FBlobFile->OpenFileForRepair();
      } catch (...) {
        if (TVDBEngineManager::ConvertExceptionToCode(std::current_exception()) != 9217 ||
            !IsValidBlobBlockSize(BlobBlockSize()))
          throw;
        headerCut = true;
      }
      if (headerCut) FBlobFile->OpenWithHeaderLost();
    }
    FBlobFileLost = headerCut || !blobFileFound;
  }
  IndexValid = FIndexFile->RepairHeader(OnLog, VerifyOnly);
  // An index over the text of another locale is rebuilt whole.
  if (FDataFile->LocaleReset()) IndexValid = false;
  BlobValid = true;
  bool blobFixable = true;
  if (FBlobFileLost && blobFields) {
    const AnsiString& path = FBlobFile->FileName();
    const std::size_t cut = path.find_last_of(PathDelimiter);
    const AnsiString name = cut == AnsiString::npos ? path : path.substr(cut + 1);
    blobFixable = IsValidBlobBlockSize(BlobBlockSize());
    const AnsiString line =
        FBlobFile->IsOpen() ? header_findings::BlobFileHeaderCut(name) : header_findings::BlobFileMissing(name);
    if (OnLog) OnLog(TVDBRepairLine::Finding(VerifyOnly, line, blobFixable ? reFixed : reCannotBeFixed));
    BlobValid = false;
    if (!VerifyOnly && blobFixable) {
      if (FBlobFile->IsOpen()) {
        FBlobFile->RenewHeader();
      } else {
        FBlobFile->CreateFile();
        FBlobFileCreated = true;
        FBlobFile->WriteHeader(true);
        FBlobFile->InitializeBuffers();
      }
    }
  } else if (FBlobFile->IsOpen()) {
    BlobValid = FBlobFile->RepairHeader(OnLog, VerifyOnly);
    blobFixable = !FBlobFile->BlockSizeNotFixable();
    if (!VerifyOnly && FBlobFile->BlockSizeMended()) FDataFile->SetBlobBlockSize(FBlobFile->BlobBlockSize());
  }
  Fixable = FDataFile->LayoutFixable() && blobFixable;
}

void TVDBTableManager::UpdateDataHeader(Integer NewLocaleID, Word NewUserMajorVersion, Word NewUserMinorVersion,
                                        bool NewEncrypted, const AnsiString& NewPassword,
                                        const AnsiString& NewDescription, Integer NewIndexPageSize,
                                        Integer NewBlobBlockSize, Integer NewLastAutoIncID) {
  TMD5Digest digest;
  if (NewEncrypted) digest = GetDigestForPassword(NewPassword);
  FDataFile->UpdateHeader(NewLocaleID, NewUserMajorVersion, NewUserMinorVersion, NewEncrypted, digest,
                          NewDescription, NewIndexPageSize, NewBlobBlockSize, NewLastAutoIncID);
}

void TVDBTableManager::GetDataHeader(TVDBDataHeader& Header) const {
  FDataFile->GetHeader(Header);
}

void TVDBTableManager::GetIndexHeader(TVDBIndexHeader& Header) const {
  FIndexFile->GetHeader(Header);
}

void TVDBTableManager::GetBlobHeader(TVDBBlobHeader& Header) const {
  if (HasBlobFields()) FBlobFile->GetHeader(Header);
}

// --- Passwords and encryption -------------------------------------------------------------

TMD5Digest TVDBTableManager::GetDigestForPassword(const AnsiString& Value) {
  for (;;) {
    if (TVDBPassword* password = GetDataPassword(Value)) {
      FDataPassword->Copy(*password);
      Byte bytes[MD5DigestSize];
      MD5DigestToBytes(password->FDigest, bytes);
      GetEngineManager().Encrypt(password->FData, bytes, static_cast<Integer>(MD5DigestSize));
      TMD5Digest digest;
      MD5DigestFromBytes(bytes, digest);
      return digest;
    }
    if (!AskForPassword()) RaiseTableError(10498);
  }
}

void TVDBTableManager::VerifyDigest(const TMD5Digest& Value) {
  for (;;) {
    if (TVDBPassword* password = CheckForDigest(Value)) {
      FDataPassword->Copy(*password);
      return;
    }
    if (!AskForPassword()) RaiseTableError(10498);
  }
}

TVDBPassword* TVDBTableManager::CheckForDigest(const TMD5Digest& Value) const {
  TVDBSessionManager* session = FDatabaseManager->SessionManager();
  return session != nullptr ? session->FindPasswordByDigest(Value) : nullptr;
}

TVDBPassword* TVDBTableManager::GetDataPassword(const AnsiString& Value) const {
  TVDBSessionManager* session = FDatabaseManager->SessionManager();
  return session != nullptr ? session->GetDataPassword(Value) : nullptr;
}

bool TVDBTableManager::AskForPassword() {
  TVDBSessionManager* session = FDatabaseManager->SessionManager();
  return session != nullptr && session->AskForPassword();
}

void TVDBTableManager::Encrypt(void* Buffer, Integer BufferSize) {
  // Without a key nothing of an encrypted table can be written.
  if (FDataPassword->FData == nullptr) RaiseTableError(10498);
  GetEngineManager().Encrypt(FDataPassword->FData, Buffer, BufferSize);
}

void TVDBTableManager::Decrypt(void* Buffer, Integer BufferSize) {
  if (FDataPassword->FData == nullptr) RaiseTableError(10498);
  GetEngineManager().Decrypt(FDataPassword->FData, Buffer, BufferSize);
}

AnsiString TVDBTableManager::Password() const {
  return FDataPassword->FPassword;
}

// --- Pass-throughs -----------------------------------------------------------------------

bool TVDBTableManager::GetRecord(TVDBBufferedFileClient* Cursor, Integer RecordNum, bool ReadAhead,
                                 Byte Direction, TVDBRecord*& RecordToGet) {
  TVDBBuffer* buffer = nullptr;
  const bool result = FDataFile->GetBuffer(Cursor, 0, RecordNum, ReadAhead, Direction, buffer);
  RecordToGet = static_cast<TVDBRecord*>(buffer);
  return result;
}

void TVDBTableManager::PutRecord(TVDBRecord* RecordToRelease) {
  FDataFile->PutBuffer(RecordToRelease);
}

std::unique_ptr<TVDBRecord> TVDBTableManager::CreateRecord() {
  auto record = std::make_unique<TVDBRecord>(FDataFile.get());
  record->Initialize(0);
  return record;
}

void TVDBTableManager::FreeRecord(std::unique_ptr<TVDBRecord>& ExistingRecord) {
  ExistingRecord.reset();
}

bool TVDBTableManager::GetPage(TVDBBufferedFileClient* Cursor, Byte DefinitionPos, Integer PageNum,
                               TVDBPage*& PageToGet) {
  TVDBBuffer* buffer = nullptr;
  const bool result = FIndexFile->GetBuffer(Cursor, DefinitionPos, PageNum, false, rdNone, buffer);
  PageToGet = static_cast<TVDBPage*>(buffer);
  return result;
}

void TVDBTableManager::PutPage(TVDBPage* PageToRelease) {
  FIndexFile->PutBuffer(PageToRelease);
}

void TVDBTableManager::ReadAheadPages(Byte DefinitionPos, Integer First, Integer Count) {
  FIndexFile->ReadAheadBuffers(DefinitionPos, First, Count);
}

bool TVDBTableManager::ReadListedRecords(TVDBBufferedFileClient* Cursor, const std::vector<Integer>& Numbers) {
  return FDataFile->ReadListedBuffers(Cursor, 0, Numbers);
}

std::unique_ptr<TVDBPage> TVDBTableManager::CreatePage(Byte IndexPos) {
  auto page = std::make_unique<TVDBPage>(FIndexFile.get());
  page->Initialize(IndexPos);
  return page;
}

void TVDBTableManager::FreePage(std::unique_ptr<TVDBPage>& ExistingPage) {
  ExistingPage.reset();
}

bool TVDBTableManager::GetBlock(TVDBBufferedFileClient* Cursor, Integer BlockNum, bool ReadAhead, Byte Direction,
                                TVDBBlock*& BlockToGet) {
  TVDBBuffer* buffer = nullptr;
  const bool result = FBlobFile->GetBuffer(Cursor, 0, BlockNum, ReadAhead, Direction, buffer);
  BlockToGet = static_cast<TVDBBlock*>(buffer);
  return result;
}

void TVDBTableManager::PutBlock(TVDBBlock* BlockToRelease) {
  FBlobFile->PutBuffer(BlockToRelease);
}

TVDBFieldDefinition* TVDBTableManager::GetFieldDefinitionByPos(Word FieldIndex) {
  return FDataFile->GetFieldDefinitionByPos(FieldIndex);
}

void TVDBTableManager::UpdateFieldDefinitionByPos(Word FieldIndex, const TVDBFieldDefinition& Buffer) {
  FDataFile->UpdateFieldDefinitionByPos(FieldIndex, Buffer);
}

TVDBFieldDefinition* TVDBTableManager::GetFieldDefinitionByNumber(Word FieldNum) {
  return FDataFile->GetFieldDefinitionByNumber(FieldNum);
}

TVDBFieldDefinition* TVDBTableManager::GetFieldDefinitionByName(const AnsiString& NameOfField) {
  return FDataFile->GetFieldDefinitionByName(NameOfField);
}

Word TVDBTableManager::GetFieldNumber(const AnsiString& NameOfField) {
  return FDataFile->GetFieldNumber(NameOfField);
}

TVDBIndexDefinition* TVDBTableManager::GetIndexDefinition(Byte CurIndexPos) {
  if (CurIndexPos >= IndexDefinitionSlots) return nullptr;
  return &FIndexFile->GetIndexDefinition(CurIndexPos);
}

void TVDBTableManager::SetIndexDefinition(Byte CurIndexPos, const TVDBIndexDefinition& Buffer) {
  FIndexFile->SetIndexDefinition(CurIndexPos, Buffer);
}

void TVDBTableManager::UpdateIndexDefinition(Byte CurIndexPos, const TVDBIndexDefinition& Buffer) {
  FIndexFile->UpdateIndexDefinition(CurIndexPos, Buffer);
}

bool TVDBTableManager::IndexExists(const AnsiString& NewName) const {
  return FIndexFile->IndexExists(NewName);
}

void TVDBTableManager::AddPrimaryIndex(const TVDBIndexDefinition& NewIndexDefinition) {
  FIndexFile->AddPrimaryIndex(NewIndexDefinition);
}

void TVDBTableManager::AddSecondaryIndex(const TVDBIndexDefinition& NewIndexDefinition) {
  FIndexFile->AddSecondaryIndex(NewIndexDefinition);
}

void TVDBTableManager::DeleteIndex(Byte CurIndexPos, bool AdjustIndexDefinitions) {
  FIndexFile->DeleteIndex(CurIndexPos, AdjustIndexDefinitions);
}

Integer TVDBTableManager::GetRootPageNumber(Byte IndexPos) const {
  return FIndexFile->GetRootPageNumber(IndexPos);
}

void TVDBTableManager::SetRootPageNumber(Byte IndexPos, Integer Value) {
  FIndexFile->SetRootPageNumber(IndexPos, Value);
}

Integer TVDBTableManager::GetDataRootPageNumber(Byte IndexPos) const {
  return FIndexFile->GetDataRootPageNumber(IndexPos);
}

void TVDBTableManager::SetDataRootPageNumber(Byte IndexPos, Integer Value) {
  FIndexFile->SetDataRootPageNumber(IndexPos, Value);
}

Integer TVDBTableManager::GetNextFreePageNumber() const {
  return FIndexFile->GetNextFreePageNumber();
}

void TVDBTableManager::SetNextFreePageNumber(Integer Value) {
  FIndexFile->SetNextFreePageNumber(Value);
}

Integer TVDBTableManager::GetNextFreeRecordNumber() const {
  return FDataFile->GetNextFreeRecordNumber();
}

void TVDBTableManager::SetNextFreeRecordNumber(Integer Value) {
  FDataFile->SetNextFreeRecordNumber(Value);
}

void TVDBTableManager::IncRecordCount() {
  FDataFile->IncRecordCount();
}

void TVDBTableManager::DecRecordCount() {
  FDataFile->DecRecordCount();
}

Integer TVDBTableManager::GetLastRecordID() const {
  return FDataFile->GetLastRecordID();
}

void TVDBTableManager::SetLastRecordID(Integer Value) {
  FDataFile->SetLastRecordID(Value);
}

Integer TVDBTableManager::GetNextRecordID() {
  return FDataFile->GetNextRecordID();
}

Integer TVDBTableManager::GetLastAutoIncID() const {
  return FDataFile->GetLastAutoIncID();
}

void TVDBTableManager::SetLastAutoIncID(Integer Value) {
  FDataFile->SetLastAutoIncID(Value);
}

Integer TVDBTableManager::GetLastBlobSignature() const {
  return FDataFile->GetLastBlobSignature();
}

void TVDBTableManager::SetLastBlobSignature(Integer Value) {
  FDataFile->SetLastBlobSignature(Value);
}

Integer TVDBTableManager::GetNextBlobSignature() {
  return FDataFile->GetNextBlobSignature();
}

Integer TVDBTableManager::GetNextFreeBlockNumber() const {
  return FBlobFile->GetNextFreeBlockNumber();
}

void TVDBTableManager::SetNextFreeBlockNumber(Integer Value) {
  FBlobFile->SetNextFreeBlockNumber(Value);
}

// --- Buffered file owner and properties -------------------------------------------------------

AnsiString TVDBTableManager::ProperTableName() const {
  return FErrorTableName.empty() ? FTableName : FErrorTableName;
}

AnsiString TVDBTableManager::ProperDatabaseName() const {
  return FDatabaseManager->ProperDatabaseName();
}

bool TVDBTableManager::Encrypted() const {
  return FDataFile->Encrypted();
}

bool TVDBTableManager::ForceBufferFlush() const {
  const TVDBSessionManager* session = FDatabaseManager->SessionManager();
  return session != nullptr && session->ForceBufferFlush();
}

bool TVDBTableManager::StrictChangeDetection() const {
  const TVDBSessionManager* session = FDatabaseManager->SessionManager();
  return session != nullptr && session->StrictChangeDetection();
}

Integer TVDBTableManager::BlobBlockSize() const {
  return FDataFile->BlobBlockSize();
}

Integer TVDBTableManager::IndexPageSize() const {
  return FDataFile->IndexPageSize();
}

void TVDBTableManager::LimitCache(Integer Bytes) {
  FCacheLimit = std::max(Bytes, 0);
  if (FDataFile->IsOpen()) FDataFile->AdjustBuffers();
  if (FIndexFile->IsOpen()) FIndexFile->AdjustBuffers();
}

bool TVDBTableManager::HasBlobFields() const {
  // A verification or repair goes by the BLOB file that RepairHeaders
  // opened, whatever a damaged header count says.
  if (FOpenPurpose != opNormal) return FBlobFile->IsOpen();
  return FDataFile->BlobFieldCount() > 0;
}

Integer TVDBTableManager::RecordCount() const {
  return FDataFile->RecordCount();
}

void TVDBTableManager::SetRecordCount(Integer Value) {
  FDataFile->SetRecordCount(Value);
}

Word TVDBTableManager::FieldCount() const {
  return FDataFile->FieldCount();
}

Word TVDBTableManager::BlobFieldCount() const {
  return FDataFile->BlobFieldCount();
}

Integer TVDBTableManager::LocaleID() const {
  return FDataFile->LocaleID();
}

Word TVDBTableManager::UserMajorVersion() const {
  return FDataFile->UserMajorVersion();
}

Word TVDBTableManager::UserMinorVersion() const {
  return FDataFile->UserMinorVersion();
}

Byte TVDBTableManager::VersionNum() const {
  return FDataFile->VersionNum();
}

const AnsiString& TVDBTableManager::Description() const {
  return FDataFile->Description();
}

double TVDBTableManager::LastUpdated() const {
  return FDataFile->LastUpdated();
}

Byte TVDBTableManager::IndexCount() const {
  return FIndexFile->IndexCount();
}

void TVDBTableManager::SetIndexCount(Byte Value) {
  FIndexFile->SetIndexCount(Value);
}

bool TVDBTableManager::AutoPrimaryIndex() const {
  return FIndexFile->AutoPrimaryIndex();
}

Integer TVDBTableManager::RecordSize() const {
  return FDataFile->IOBlockSize();
}

Integer TVDBTableManager::RecordBufferSize() const {
  return FDataFile->BufferSize();
}

Integer TVDBTableManager::IndexPageBufferSize() const {
  return FIndexFile->BufferSize();
}

Integer TVDBTableManager::BlobBlockBufferSize() const {
  return FBlobFile->BufferSize();
}

Integer TVDBTableManager::PhysicalRecordsUsed() const {
  return FDataFile->IOBlocksUsed();
}

Integer TVDBTableManager::PhysicalPagesUsed() const {
  return FIndexFile->IOBlocksUsed();
}

Integer TVDBTableManager::BlobBlocksInFile() const {
  if (!FBlobFile->IsOpen() || FBlobFile->IOBlockSize() <= 0) return 0;
  const Int64 inFile = std::max<Int64>(FBlobFile->GetSize() - FBlobFile->HeaderSize(), 0) / FBlobFile->IOBlockSize();
  return static_cast<Integer>(std::min<Int64>(FBlobFile->IOBlocksUsed(), inFile));
}

bool TVDBTableManager::BlobBlockLost(Integer Number) const {
  return FBlobFile->IsOpen() && Number > BlobBlocksInFile() && Number <= FBlobFile->CountedBlocks();
}

Integer TVDBTableManager::PhysicalBlocksUsed() const {
  return FBlobFile->IOBlocksUsed();
}

Integer TVDBTableManager::LastDataUpdateStamp() const {
  return FDataFile->LastUpdateStamp();
}

Integer TVDBTableManager::LastIndexUpdateStamp() const {
  return FIndexFile->LastUpdateStamp();
}

Integer TVDBTableManager::LastBlobUpdateStamp() const {
  return HasBlobFields() ? FBlobFile->LastUpdateStamp() : 0;
}

Int64 TVDBTableManager::DataFileSize() const {
  return FDataFile->FileSize();
}

Int64 TVDBTableManager::IndexFileSize() const {
  return FIndexFile->FileSize();
}

Int64 TVDBTableManager::BlobFileSize() const {
  return HasBlobFields() ? FBlobFile->FileSize() : 0;
}

Int64 TVDBTableManager::DataCacheHits() const {
  return FDataFile->CacheHits();
}

Int64 TVDBTableManager::DataCacheMisses() const {
  return FDataFile->CacheMisses();
}

Int64 TVDBTableManager::DataReads() const {
  return FDataFile->Reads();
}

Int64 TVDBTableManager::DataWrites() const {
  return FDataFile->Writes();
}

Int64 TVDBTableManager::IndexCacheHits() const {
  return FIndexFile->CacheHits();
}

Int64 TVDBTableManager::IndexCacheMisses() const {
  return FIndexFile->CacheMisses();
}

Int64 TVDBTableManager::IndexReads() const {
  return FIndexFile->Reads();
}

Int64 TVDBTableManager::IndexWrites() const {
  return FIndexFile->Writes();
}

Int64 TVDBTableManager::BlobCacheHits() const {
  return FBlobFile->CacheHits();
}

Int64 TVDBTableManager::BlobCacheMisses() const {
  return FBlobFile->CacheMisses();
}

Int64 TVDBTableManager::BlobReads() const {
  return FBlobFile->Reads();
}

Int64 TVDBTableManager::BlobWrites() const {
  return FBlobFile->Writes();
}

}  // namespace vdb::core
