#include "engine/core/vdb_database_manager.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_file_registry.h"
#include "engine/core/vdb_flag_scope.h"
#include "engine/core/vdb_lock_manager.h"
#include "engine/core/vdb_os_files.h"
#include "engine/core/vdb_os_locale.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/core/vdb_text_routines.h"
#include "engine/sql/vdb_statement_manager.h"
#include "platform/string_list.h"

namespace vdb::core {

namespace {

// Runs Step and keeps the first exception it raises in First, so that a
// sequence of clean-up steps runs to its end.
template <class TStep>
void KeepFirstError(std::exception_ptr& First, TStep&& Step) {
  try {
    Step();
  } catch (...) {
    if (!First) First = std::current_exception();
  }
}

// Takes Object out of List without freeing it, unless the list is being
// cleared.
void ExtractObject(TVDBObjectList& List, const TVDBBaseObject* Object, bool Freeing) {
  if (Freeing) return;
  const Integer index = List.Find(Object);
  if (index >= 0) List.Extract(index);
}

// The data files (names without extension) of every folder in the parent of
// Directory whose name begins with Directory's own name, folders in name
// order.
void ListPartialDirectory(const AnsiString& Directory, const AnsiString& DataExtension,
                          platform::TStringList& TableNameList) {
  const AnsiString folder = NormalizePathDelimiters(ExcludeTrailingDelimiter(Directory));
  // The root folder's name is empty: every folder of the root begins with it.
  const std::size_t cut = folder.empty() ? 0 : folder.find_last_of(PathDelimiter);
  const AnsiString parent = folder.empty()
                                ? AnsiString(1, PathDelimiter)
                                : (cut == AnsiString::npos ? AnsiString(".") : folder.substr(0, cut + 1));
  const AnsiString prefix =
      folder.empty() ? AnsiString() : (cut == AnsiString::npos ? folder : folder.substr(cut + 1));

  std::vector<AnsiString> folders;
  std::error_code error;
  std::filesystem::directory_iterator it(parent, error);
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    std::error_code typeError;
    if (!it->is_directory(typeError) || typeError) continue;
    const AnsiString name = it->path().filename().string();
    if (name.size() < prefix.size() || CompareTextAnsi(name.substr(0, prefix.size()), prefix) != 0) continue;
    folders.push_back(name);
  }
  std::sort(folders.begin(), folders.end(),
            [](const AnsiString& A, const AnsiString& B) { return CompareTextAnsi(A, B) < 0; });

  const AnsiString base = !folder.empty() && cut == AnsiString::npos ? AnsiString() : parent;
  for (const AnsiString& name : folders) {
    std::vector<AnsiString> names;
    OSListFiles(names, base + name + PathDelimiter + "*" + DataExtension, false);
    for (const AnsiString& table : names) TableNameList.Add(table);
  }
}

// Whether the folder part of an in-memory file name is Folder (normal
// listing), or a folder beside it whose name begins with Folder's name
// (partial listing).
bool InMemoryFolderMatches(const AnsiString& FileFolder, const AnsiString& Folder, bool PartialDirectory) {
  const AnsiString file = ExcludeTrailingDelimiter(NormalizePathDelimiters(FileFolder));
  const AnsiString own = ExcludeTrailingDelimiter(NormalizePathDelimiters(Folder));
  if (!PartialDirectory) return CompareTextAnsi(file, own) == 0;
  if (file.size() < own.size() || CompareTextAnsi(file.substr(0, own.size()), own) != 0) return false;
  return file.find(PathDelimiter, own.size()) == AnsiString::npos;
}

}  // namespace

// --- Construction ------------------------------------------------------------

TVDBDatabaseManager::TVDBDatabaseManager(TVDBSessionManager* Owner, const AnsiString& NewName,
                                         const AnsiString& NewDirectory)
    : FSessionManager(Owner), FName(LeftStrAnsi(NewName, MaxDatabaseNameLength)), FDirectory(NewDirectory) {
  FLockManager = std::make_unique<TVDBDatabaseLockManager>(this);
  FLockManager->Open();
  FReadOnly = FLockManager->ReadOnly();
}

TVDBDatabaseManager::~TVDBDatabaseManager() {
  // A failure while resetting cannot leave a destructor; what the database
  // owns is freed all the same.
  try {
    Reset(false);
  } catch (...) {
  }
  {
    TFlagScope freeing(FFreeing);
    FStatementManagerList.Clear();
  }
  {
    TFlagScope freeing(FFreeing);
    FCursorList.Clear();
  }
  // Not owning: cleared before the managers it names are freed.
  FTransactionTableManagers.Clear();
  {
    TFlagScope freeing(FFreeing);
    FTableManagers.Clear();
  }
  FLockManager.reset();
}

void TVDBDatabaseManager::Reset(bool AResetCursors) {
  TFlagScope resetting(FResetting);
  // Every step runs even when an earlier one fails; the first failure is
  // raised at the end.
  std::exception_ptr first;
  FCallbackDatabaseObject.reset();
  KeepFirstError(first, [&] { RollbackTransaction(false); });
  for (Integer i = 0; i < FStatementManagerList.Count(); ++i)
    FStatementManagerList.Get<sql::TVDBStatementManager>(i)->Reset();
  if (AResetCursors) {
    for (Integer i = 0; i < FCursorList.Count(); ++i)
      KeepFirstError(first, [&] { FCursorList.Get<TVDBDatabaseCursor>(i)->Reset(); });
    for (Integer i = 0; i < FTableManagers.Count(); ++i) TableManagerAt(i)->Reset();
  }
  if (first) std::rethrow_exception(first);
}

void TVDBDatabaseManager::IncUseCount() {
  ++FUseCount;
}

void TVDBDatabaseManager::DecUseCount() {
  if (FUseCount > 0) --FUseCount;
}

// --- Cursor and statement registry ---------------------------------------------

void TVDBDatabaseManager::AddCursor(TVDBDatabaseCursor* CursorToAdd) {
  FCursorList.Add(CursorToAdd);
}

void TVDBDatabaseManager::AddStatementManager(sql::TVDBStatementManager* StatementManagerToAdd) {
  FStatementManagerList.Add(StatementManagerToAdd);
}

void TVDBDatabaseManager::RemoveCursor(TVDBDatabaseCursor* CursorToRemove) {
  // The object leaves the list even when the session's notification fails:
  // it is being destroyed.
  try {
    if (FSessionManager != nullptr) FSessionManager->DoRemoveCursor(CursorToRemove);
  } catch (...) {
    ExtractObject(FCursorList, CursorToRemove, FFreeing);
    throw;
  }
  ExtractObject(FCursorList, CursorToRemove, FFreeing);
}

void TVDBDatabaseManager::RemoveStatementManager(sql::TVDBStatementManager* StatementManagerToRemove) {
  try {
    if (FSessionManager != nullptr) FSessionManager->DoRemoveStatementManager(StatementManagerToRemove);
  } catch (...) {
    ExtractObject(FStatementManagerList, StatementManagerToRemove, FFreeing);
    throw;
  }
  ExtractObject(FStatementManagerList, StatementManagerToRemove, FFreeing);
}

// --- Table names -------------------------------------------------------------

Integer TVDBDatabaseManager::CompareTableNames(const AnsiString& First, const AnsiString& Second) {
  const AnsiString& extension = GetEngineManager().FDataExtension;
  return CompareTextAnsi(TrimAnsi(StripFileExtension(TrimAnsi(First), extension)),
                         TrimAnsi(StripFileExtension(TrimAnsi(Second), extension)));
}

bool TVDBDatabaseManager::FindTableManager(const AnsiString& TableName, Integer& Index) const {
  Integer low = 0;
  Integer high = FTableManagers.Count() - 1;
  while (low <= high) {
    const Integer middle = low + (high - low) / 2;
    const Integer result = CompareTableNames(TableManagerAt(middle)->TableName(), TableName);
    if (result < 0) {
      low = middle + 1;
    } else if (result > 0) {
      high = middle - 1;
    } else {
      Index = middle;
      return true;
    }
  }
  Index = low;
  return false;
}

void TVDBDatabaseManager::RaiseTableError(Word ErrorCode, const AnsiString& TableName) const {
  GetEngineManager().RaiseError(ErrorCode, {.DatabaseName = ProperDatabaseName(), .TableName = TableName});
}

void TVDBDatabaseManager::CheckNotReadOnly(const AnsiString& TableName) const {
  if (FReadOnly) RaiseTableError(11013, TableName);
}

// --- Opening and closing tables ------------------------------------------------

TVDBTableManager* TVDBDatabaseManager::OpenTable(const AnsiString& ExistingTableName,
                                                 const AnsiString& ExistingErrorTableName, bool IsExclusive,
                                                 bool IsTemporary, bool IsResultSet, bool IsSourceTable,
                                                 bool IsSystemOpen, bool DoHeaderChecks,
                                                 TVDBOpenPurpose Purpose) {
  // The sources a query opens, and result sets that are not also sources,
  // are not client uses.
  const bool clientUse = IsSourceTable == IsResultSet;
  const bool joinTransaction = FInTransaction && !FRestrictedTransaction && !IsResultSet;

  Integer index = 0;
  if (FindTableManager(ExistingTableName, index)) {
    TVDBTableManager* manager = TableManagerAt(index);
    if (IsSystemOpen) return manager;

    if (manager->UseCount() > 0 || manager->InTransaction() || FKeepTablesOpen) {
      // Its files are open: exclusive access is possible only for a table
      // that a transaction keeps open with no use left.
      if ((manager->Exclusive() || IsExclusive) && (manager->UseCount() > 0 || !manager->InTransaction()))
        RaiseTableError(11013, ExistingTableName);
      manager->OpenTable(false, DoHeaderChecks, Purpose);
      if (clientUse) manager->IncClientUseCount();
      return manager;
    }

    // Idle: this open decides how the files are opened.
    manager->SetExclusive(IsExclusive);
    manager->SetTemporary(IsTemporary);
    manager->OpenTable(false, DoHeaderChecks, Purpose);
    if (clientUse) manager->IncClientUseCount();
    if (joinTransaction) {
      try {
        manager->StartTransaction();
      } catch (...) {
        // The caller gets no manager, so this open is taken back.
        if (clientUse) manager->DecClientUseCount();
        try {
          manager->CloseTable(true, false);
        } catch (...) {
        }
        throw;
      }
    }
    return manager;
  }

  auto manager = std::make_unique<TVDBTableManager>(this);
  manager->SetTableName(ExistingTableName);
  manager->SetErrorTableName(ExistingErrorTableName);
  manager->SetExclusive(IsExclusive);
  manager->SetTemporary(IsTemporary);
  manager->SetReadOnly(FReadOnly);
  manager->OpenTable(IsSystemOpen, DoHeaderChecks, Purpose);
  if (!IsSystemOpen && clientUse) manager->IncClientUseCount();
  if (joinTransaction) manager->StartTransaction();
  FTableManagers.Insert(index, manager.get());
  return manager.release();
}

void TVDBDatabaseManager::CloseTable(TVDBTableManager* ExistingTableManager, bool FreeIfTemporary,
                                     bool IsResultSet, bool IsSourceTable, bool IsSystemOpen) {
  Integer index = FTableManagers.Find(ExistingTableManager);
  if (index < 0)
    RaiseTableError(11010,
                    ExistingTableManager != nullptr ? ExistingTableManager->ProperTableName() : AnsiString());
  TVDBTableManager* manager = ExistingTableManager;

  if (IsSystemOpen) {
    manager->CloseTable(FreeIfTemporary, true);
    if (manager->UseCount() == 0 && !manager->InTransaction()) {
      index = FTableManagers.Find(manager);
      if (index >= 0) FTableManagers.Delete(index);
    }
    return;
  }

  if (manager->UseCount() > 0) manager->CloseTable(FreeIfTemporary, false);
  if (manager->UseCount() == 0 && !manager->InTransaction() && (!FKeepTablesOpen || manager->Exclusive())) {
    index = FTableManagers.Find(manager);
    if (index >= 0) FTableManagers.Delete(index);
  } else if (IsSourceTable == IsResultSet) {
    manager->DecClientUseCount();
  }
}

void TVDBDatabaseManager::CloseUnusedTableManagers() {
  for (Integer i = FTableManagers.Count() - 1; i >= 0; --i) {
    if (i >= FTableManagers.Count()) continue;
    TVDBTableManager* manager = TableManagerAt(i);
    if (manager->UseCount() == 0) CloseTable(manager, true, false, false, false);
  }
}

void TVDBDatabaseManager::CloseKeptOpenFiles(TVDBTableManager* Manager) {
  if (!Manager->IsOpen()) return;
  // Without the keep-open setting the close really closes the files; the
  // setting comes back also when the close fails.
  TValueScope<bool> keep(FKeepTablesOpen, false);
  Manager->CloseTable(true, false);
}

// --- Creating, renaming and deleting tables -------------------------------------

TVDBTableManager* TVDBDatabaseManager::CreateTable(
    const AnsiString& NewTableName, Integer NewLocaleID, Word NewUserMajorVersion, Word NewUserMinorVersion,
    bool NewEncrypted, const AnsiString& NewPassword, const AnsiString& NewDescription,
    Integer NewIndexPageSize, Integer NewBlobBlockSize, Integer NewLastAutoIncID, Word NumberOfFields,
    std::span<const TVDBFieldDefinition* const> FieldDefinitions, Byte NumberOfIndexes,
    std::span<const TVDBIndexDefinition* const> IndexDefinitions, bool IsTemporary, bool UseTemporaryFlag,
    bool IsResultSet) {
  CheckNotReadOnly(NewTableName);

  Integer index = 0;
  if (FindTableManager(NewTableName, index)) {
    TVDBTableManager* manager = TableManagerAt(index);
    if (manager->UseCount() > 0 || manager->InTransaction()) RaiseTableError(11013, NewTableName);
    // An idle manager whose files are kept open closes them first: the new
    // files replace them.
    CloseKeptOpenFiles(manager);
    manager->SetTableName(NewTableName);
    manager->SetErrorTableName(AnsiString());
    manager->SetExclusive(true);
    manager->SetTemporary(IsTemporary);
    manager->CreateTable(NewLocaleID, NewUserMajorVersion, NewUserMinorVersion, NewEncrypted, NewPassword,
                         NewDescription, NewIndexPageSize, NewBlobBlockSize, NewLastAutoIncID, NumberOfFields,
                         FieldDefinitions, NumberOfIndexes, IndexDefinitions, UseTemporaryFlag, IsResultSet);
    return manager;
  }

  auto manager = std::make_unique<TVDBTableManager>(this);
  manager->SetTableName(NewTableName);
  manager->SetExclusive(true);
  manager->SetTemporary(IsTemporary);
  manager->SetReadOnly(FReadOnly);
  manager->CreateTable(NewLocaleID, NewUserMajorVersion, NewUserMinorVersion, NewEncrypted, NewPassword,
                       NewDescription, NewIndexPageSize, NewBlobBlockSize, NewLastAutoIncID, NumberOfFields,
                       FieldDefinitions, NumberOfIndexes, IndexDefinitions, UseTemporaryFlag, IsResultSet);
  FTableManagers.Insert(index, manager.get());
  return manager.release();
}

void TVDBDatabaseManager::RenameTable(const AnsiString& ExistingTableName,
                                      TVDBDatabaseManager* NewDatabaseManager, const AnsiString& NewTableName,
                                      bool BackupExtensions) {
  CheckNotReadOnly(ExistingTableName);
  TVDBDatabaseManager* target = NewDatabaseManager != nullptr ? NewDatabaseManager : this;

  Integer index = 0;
  if (!FindTableManager(ExistingTableName, index)) {
    TVDBTableManager transient(this);
    transient.SetTableName(ExistingTableName);
    transient.SetReadOnly(FReadOnly);
    transient.RenameTable(target, NewTableName, BackupExtensions);
    return;
  }

  TVDBTableManager* manager = TableManagerAt(index);
  if (manager->UseCount() > 0 || manager->InTransaction()) RaiseTableError(11013, ExistingTableName);
  CloseKeptOpenFiles(manager);
  manager->RenameTable(target, NewTableName, BackupExtensions);

  // The manager now names the renamed table. It stays in this database's
  // list under its new name only when the files stayed in this folder as a
  // table; files moved to another folder or renamed to backup names leave
  // no table behind for it to name.
  index = FTableManagers.Find(manager);
  if (index < 0) return;
  if (target != this || BackupExtensions) {
    FTableManagers.Delete(index);
    return;
  }
  std::unique_ptr<TVDBTableManager> moving(static_cast<TVDBTableManager*>(FTableManagers.Extract(index)));
  moving->SetTableName(ExtractTableName(NewTableName, GetEngineManager().FDataExtension));
  moving->SetErrorTableName(AnsiString());
  Integer newIndex = 0;
  if (FindTableManager(moving->TableName(), newIndex)) {
    // A manager left over under the new name names no files any more (the
    // rename could not have replaced them otherwise): it goes, unless it is
    // somehow in use, in which case the renamed one is not filed twice.
    TVDBTableManager* stale = TableManagerAt(newIndex);
    if (stale->UseCount() > 0 || stale->InTransaction()) return;
    FTableManagers.Delete(newIndex);
  }
  FTableManagers.Insert(newIndex, moving.get());
  moving.release();
}

void TVDBDatabaseManager::DeleteTable(const AnsiString& ExistingTableName) {
  CheckNotReadOnly(ExistingTableName);

  Integer index = 0;
  if (!FindTableManager(ExistingTableName, index)) {
    TVDBTableManager transient(this);
    transient.SetTableName(ExistingTableName);
    transient.SetReadOnly(FReadOnly);
    transient.DeleteTable();
    return;
  }

  TVDBTableManager* manager = TableManagerAt(index);
  if (manager->UseCount() > 0 || manager->InTransaction()) RaiseTableError(11013, ExistingTableName);
  CloseKeptOpenFiles(manager);
  manager->DeleteTable();
  index = FTableManagers.Find(manager);
  if (index >= 0) FTableManagers.Delete(index);
}

// --- Questions about tables -------------------------------------------------------

bool TVDBDatabaseManager::TableExists(const AnsiString& SearchTableName, bool OpenOnly, bool IsTemporary) {
  TVDBEngineManager& engine = GetEngineManager();
  const AnsiString& extension = IsTemporary ? engine.FDataTempExtension : engine.FDataExtension;
  const AnsiString lookup = LeftStrAnsi(ExtractTableName(SearchTableName, extension), MaxTableNameLength);
  Integer index = 0;
  if (FindTableManager(lookup, index)) return true;
  if (OpenOnly) return false;
  const AnsiString fileName =
      FDirectory + ForceFileExtension(SearchTableName, engine.FDataExtension, extension);
  return FileExists(engine, fileName, InMemory(), false);
}

AnsiString TVDBDatabaseManager::GetTempTableName(bool IsTemporary) {
  TVDBEngineManager& engine = GetEngineManager();
  const AnsiString& extension = IsTemporary ? engine.FDataTempExtension : engine.FDataExtension;
  // The registry takes the first free data file name of the caller's kind
  // by creating the file. A name that an open table uses (its data file gone) is kept
  // taken while the search goes on, so that the next search passes it, and
  // given back at the end; there are at most as many of those as open
  // tables.
  std::vector<AnsiString> passed;
  auto givePassedBack = [&]() noexcept {
    for (const AnsiString& name : passed) {
      try {
        DeleteFile(engine, name, InMemory());
      } catch (...) {
      }
    }
  };
  for (Integer attempt = 0; attempt <= FTableManagers.Count(); ++attempt) {
    const AnsiString taken = GetTempFileName(engine, FDirectory, extension, InMemory(), false);
    if (taken.empty()) {
      const Integer code = engine.OSError();
      givePassedBack();
      GetEngineManager().RaiseError(static_cast<Word>(code), {.DatabaseName = ProperDatabaseName()});
    }
    const AnsiString name = ExtractTableName(taken, extension) + engine.FDataExtension;
    if (!TableExists(name, true, IsTemporary)) {
      givePassedBack();
      return name;
    }
    passed.push_back(taken);
  }
  givePassedBack();
  RaiseTableError(11013, AnsiString());
}

void TVDBDatabaseManager::ListTableNames(platform::TStringList& TableNameList, bool PartialDirectory) {
  TableNameList.Clear();
  TVDBEngineManager& engine = GetEngineManager();
  const AnsiString& extension = engine.FDataExtension;
  if (!InMemory()) {
    if (PartialDirectory) {
      ListPartialDirectory(FDirectory, extension, TableNameList);
    } else {
      GetFileNames(engine, false, FDirectory + "*" + extension, false, false, TableNameList);
    }
    return;
  }
  // In memory a wildcard also matches the delimiters of other folders'
  // files: every data file is listed with its folder, and only this
  // database's folder (or, partially, the folders beside it whose names
  // begin with its name) counts.
  platform::TStringList names;
  GetFileNames(engine, true, "*" + extension, true, true, names);
  for (int i = 0; i < names.Count(); ++i) {
    const AnsiString& name = names.Strings(i);
    const std::size_t cut = name.find_last_of(PathDelimiter);
    const AnsiString folder = cut == AnsiString::npos ? AnsiString() : name.substr(0, cut + 1);
    const AnsiString file = cut == AnsiString::npos ? name : name.substr(cut + 1);
    if (InMemoryFolderMatches(folder, FDirectory, PartialDirectory))
      TableNameList.Add(StripFileExtension(file, AnsiString()));
  }
}

void TVDBDatabaseManager::CheckTransaction() {
  if (FInTransaction) CommitTransaction(true, true, false);
}

// --- Transactions ----------------------------------------------------------------

void TVDBDatabaseManager::FireTransactionTrigger(Byte TriggerType, platform::TStringList* Tables) {
  if (!FSuppressTriggers) GetEngineManager().TransactionTrigger(TriggerType, FSessionManager, this, Tables);
}

void TVDBDatabaseManager::StartTransaction([[maybe_unused]] bool NoRemoteCall,
                                           platform::TStringList* TablesList) {
  if (FReadOnly || FInTransaction) return;
  if (TablesList != nullptr && TablesList->Count() > 0) {
    StartRestrictedTransaction(*TablesList);
  } else {
    StartUnrestrictedTransaction();
  }
}

void TVDBDatabaseManager::StartRestrictedTransaction(platform::TStringList& TablesList) {
  const AnsiString& extension = GetEngineManager().FDataExtension;
  FRestrictedTransaction = true;
  try {
    // A table that is not open is opened for the transaction alone: a system
    // open counts no use, so the manager goes when the transaction ends.
    for (int i = 0; i < TablesList.Count(); ++i) {
      const AnsiString name = ExtractTableName(TablesList.Strings(i), extension);
      Integer index = 0;
      if (!FindTableManager(name, index)) OpenTable(name, name, false, false, false, false, true, true);
    }

    FTransactionTableManagers.Clear();
    std::vector<TVDBTableManager*> members;
    for (Integer m = 0; m < FTableManagers.Count(); ++m) {
      TVDBTableManager* manager = TableManagerAt(m);
      for (int i = 0; i < TablesList.Count(); ++i) {
        const AnsiString name =
            LeftStrAnsi(ExtractTableName(TablesList.Strings(i), extension), MaxTableNameLength);
        if (CompareTableNames(manager->TableName(), name) == 0) {
          members.push_back(manager);
          break;
        }
      }
    }
    // Lock order: tables without a lock-file entry (exclusive or marked
    // read-only) first, then ascending by their id in the lock file.
    auto lockKey = [](const TVDBTableManager* Manager) {
      const TVDBTableLockManager* locks = Manager->TableLockManager();
      return locks == nullptr ? Integer(0) : locks->TableID();
    };
    std::stable_sort(
        members.begin(), members.end(),
        [&](const TVDBTableManager* A, const TVDBTableManager* B) { return lockKey(A) < lockKey(B); });
    for (TVDBTableManager* manager : members) FTransactionTableManagers.Add(manager);

    for (Integer i = 0; i < FTransactionTableManagers.Count(); ++i)
      FTransactionTableManagers.Get<TVDBTableManager>(i)->StartTransaction();
    FInTransaction = true;
    FireTransactionTrigger(0, &TablesList);
  } catch (...) {
    for (Integer i = FTransactionTableManagers.Count() - 1; i >= 0; --i) {
      try {
        FTransactionTableManagers.Get<TVDBTableManager>(i)->RollbackTransaction();
      } catch (...) {
      }
    }
    FInTransaction = false;
    FTransactionTableManagers.Clear();
    // The tables opened for this transaction alone are closed again.
    try {
      CloseUnusedTableManagers();
    } catch (...) {
    }
    throw;
  }
}

void TVDBDatabaseManager::StartUnrestrictedTransaction() {
  FRestrictedTransaction = false;
  FLockManager->TransLockDatabase();
  try {
    for (Integer i = 0; i < FTableManagers.Count(); ++i) TableManagerAt(i)->StartTransaction();
    FInTransaction = true;
    FireTransactionTrigger(0, nullptr);
  } catch (...) {
    for (Integer i = 0; i < FTableManagers.Count(); ++i) {
      try {
        TableManagerAt(i)->RollbackTransaction();
      } catch (...) {
      }
    }
    try {
      FLockManager->TransUnlockDatabase();
    } catch (...) {
    }
    FInTransaction = false;
    throw;
  }
}

void TVDBDatabaseManager::CommitTransaction(bool ForceFlush, bool ReleaseLocks,
                                            [[maybe_unused]] bool NoRemoteCall) {
  if (FReadOnly || !FInTransaction) return;
  if (FRestrictedTransaction) {
    // Each table takes its own write lock around writing its buffers.
    for (Integer i = FTransactionTableManagers.Count() - 1; i >= 0; --i)
      FTransactionTableManagers.Get<TVDBTableManager>(i)->CommitTransaction(ForceFlush, ReleaseLocks);
  } else {
    FLockManager->TransWriteLockDatabase();
    try {
      for (Integer i = FTableManagers.Count() - 1; i >= 0; --i)
        TableManagerAt(i)->CommitTransaction(ForceFlush, ReleaseLocks);
    } catch (...) {
      try {
        FLockManager->TransWriteUnlockDatabase();
      } catch (...) {
      }
      throw;
    }
    FLockManager->TransWriteUnlockDatabase();
    if (ReleaseLocks) FLockManager->TransUnlockDatabase();
  }
  // Without released locks the transaction goes on: its changes so far are
  // written and its locks stay held.
  if (!ReleaseLocks) return;

  FInTransaction = false;
  FTransactionTableManagers.Clear();
  std::exception_ptr first;
  KeepFirstError(first, [&] { FireTransactionTrigger(1, nullptr); });
  KeepFirstError(first, [&] { CloseUnusedTableManagers(); });
  if (first) std::rethrow_exception(first);
}

void TVDBDatabaseManager::RollbackTransaction([[maybe_unused]] bool NoRemoteCall) {
  if (FReadOnly || !FInTransaction) return;
  // Every table is rolled back and every lock released even when one step
  // fails; the first failure is raised at the end.
  std::exception_ptr first;
  if (FRestrictedTransaction) {
    for (Integer i = FTransactionTableManagers.Count() - 1; i >= 0; --i)
      KeepFirstError(first,
                     [&] { FTransactionTableManagers.Get<TVDBTableManager>(i)->RollbackTransaction(); });
  } else {
    for (Integer i = FTableManagers.Count() - 1; i >= 0; --i)
      KeepFirstError(first, [&] { TableManagerAt(i)->RollbackTransaction(); });
    KeepFirstError(first, [&] { FLockManager->TransUnlockDatabase(); });
  }
  FInTransaction = false;
  FTransactionTableManagers.Clear();
  KeepFirstError(first, [&] { FireTransactionTrigger(2, nullptr); });
  KeepFirstError(first, [&] { CloseUnusedTableManagers(); });
  if (first) std::rethrow_exception(first);
}

// --- Properties --------------------------------------------------------------------

AnsiString TVDBDatabaseManager::ProperDatabaseName() const {
  return ExcludeTrailingDelimiter(FDirectory);
}

bool TVDBDatabaseManager::InMemory() const {
  return CompareTextAnsi(FName, "Memory") == 0;
}

Word TVDBDatabaseManager::ProgressPercent() const {
  return FSessionManager != nullptr ? FSessionManager->ProgressPercent() : Word(100);
}

}  // namespace vdb::core
