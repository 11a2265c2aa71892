// The structural table operations of the cursor: creating a table from its
// definitions, deleting and renaming a closed table, emptying an open one,
// and the moves of table and index files that optimise, alter and repair
// build on; with the precondition tests every maintenance operation runs.
//
// The files themselves are the database and table managers' business: they
// refuse a rename onto an existing table, undo a half-done rename and delete
// only what a failed create made. What the cursor adds is the order of the
// checks, and that a create failing after its files exist removes them, so
// that no half-made table stays behind to refuse the next try.
#include <algorithm>
#include <vector>

#include "engine/core/vdb_blob_file.h"
#include "engine/core/vdb_buffered_file.h"
#include "engine/core/vdb_byte_order.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_file_registry.h"
#include "engine/core/vdb_text_routines.h"
#include "engine/core/vdb_os_system.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/cursor/vdb_table_restore_point.h"
#include "engine/core/vdb_table_swap.h"

namespace vdb::cursor {

using namespace vdb::core;

namespace {

// Index page sizes and BLOB block sizes are multiples of this.
constexpr Integer SizeStep = 8;

// Added to a table's name while its files are set aside to be deleted.
constexpr const char* DeletingSuffix = ".deleting";

}  // namespace

// --- Preconditions ------------------------------------------------------------------

void TVDBCursor::CheckTransaction() {
  if (!FResultSet || FSourceTable) FDatabaseManager->CheckTransaction();
}

void TVDBCursor::CheckExclusive() const {
  if (!FExclusive) RaiseTableError(10253);
}

void TVDBCursor::CheckNotReadOnly() const {
  if (FReadOnly) RaiseTableError(11013);
}

void TVDBCursor::FinishPendingTableWork() {
  FinishPendingTableSwap(*FDatabaseManager, FTableName);
  // What was put back or finished goes to the cursor's log.
  const AnsiString restored = FinishPendingRestorePoint(*FDatabaseManager, FTableName);
  if (!restored.empty()) DoLog(restored);
}

// --- Creating -------------------------------------------------------------------------

void TVDBCursor::CreateTable(
    Integer NewLocaleID, Word NewUserMajorVersion, Word NewUserMinorVersion, bool NewEncrypted,
    const AnsiString& NewPassword, const AnsiString& NewDescription, Integer NewIndexPageSize,
    Integer NewBlobBlockSize, Integer NewLastAutoIncID, const platform::TStringList* NewTextIndexStopWords,
    const TVDBCharSet& NewTextIndexSpaceChars, const TVDBCharSet& NewTextIndexIncludeChars,
    bool OverwriteExisting, Word NumberOfFields, std::span<TVDBFieldDefinition> FieldDefinitions,
    Byte NumberOfIndexes, std::span<TVDBIndexDefinition> IndexDefinitions, bool LeaveOpen) {
  CheckTransaction();
  CheckExclusive();
  CheckNotReadOnly();
  CheckNotOpen();
  CheckTableFileName(FTableName);
  const Integer pageSize = RoundUpToMultiple(NewIndexPageSize, SizeStep);
  const Integer blockSize = RoundUpToMultiple(NewBlobBlockSize, SizeStep);
  CheckTableDefinitions(NewLocaleID, NewEncrypted, NewPassword, pageSize, blockSize, NewLastAutoIncID,
                        NumberOfFields, FieldDefinitions, NumberOfIndexes, IndexDefinitions, false);
  if (!OverwriteExisting && FDatabaseManager->TableExists(FTableName, false, FTemporary))
    RaiseTableError(13060);
  // What an earlier swap or alteration left must not come back over the
  // new table.
  FinishPendingTableWork();

  std::vector<const TVDBFieldDefinition*> fields;
  fields.reserve(NumberOfFields);
  for (Word i = 0; i < NumberOfFields; ++i) fields.push_back(&FieldDefinitions[i]);
  std::vector<const TVDBIndexDefinition*> indexes(IndexDefinitionSlots, nullptr);
  for (std::size_t slot = 0; slot <= NumberOfIndexes; ++slot) indexes[slot] = &IndexDefinitions[slot];
  indexes[TextIndexPos] = &IndexDefinitions[TextIndexPos];

  FTableManager = FDatabaseManager->CreateTable(
      FTableName, NewLocaleID, NewUserMajorVersion, NewUserMinorVersion, NewEncrypted, NewPassword,
      NewDescription, pageSize, blockSize, NewLastAutoIncID, NumberOfFields, fields, NumberOfIndexes, indexes,
      FTemporary, FTemporary, FResultSet);
  FIsOpen = true;
  try {
    // The BLOB file of a replaced table is no part of a new one without
    // BLOB fields.
    TVDBBlobFile* blobFile = Table().BlobFile();
    if (!Table().HasBlobFields() && blobFile != nullptr && blobFile->Exists()) blobFile->DeleteFile();
    if (CreateFilesMadeHook) CreateFilesMadeHook();
    TVDBLocaleStringList stopWords;
    stopWords.SetLocaleID(NewLocaleID);
    TVDBCharSet spaceChars;
    TVDBCharSet includeChars;
    GetEngineManager().GetDefaultTextIndexParams(stopWords, spaceChars, includeChars);
    if (NewTextIndexStopWords != nullptr) stopWords.Assign(*NewTextIndexStopWords);
    if (!NewTextIndexSpaceChars.Empty()) spaceChars = NewTextIndexSpaceChars;
    if (!NewTextIndexIncludeChars.Empty()) includeChars = NewTextIndexIncludeChars;
    SetTextIndexParams(&stopWords, spaceChars, includeChars);
    WriteTextIndexParams();
    if (LeaveOpen) {
      // The open initialises the cursor on the table manager it holds.
      FIsOpen = false;
      OpenCursor(false, true);
    } else {
      CloseCursor(false);
    }
  } catch (...) {
    try {
      if (FIsOpen) {
        CloseCursor(true);
      } else if (FTableManager != nullptr) {
        FDatabaseManager->CloseTable(FTableManager, true, FResultSet, FSourceTable, FSystemOpen);
        FTableManager = nullptr;
      }
      FDatabaseManager->DeleteTable(FTableName);
    } catch (...) {
    }
    throw;
  }
}

// --- Deleting, renaming, moving -------------------------------------------------------

void TVDBCursor::DeleteTable() {
  CheckTransaction();
  CheckNotOpen();
  TVDBDataHeader header;
  AnsiString password;
  GetDataHeader(header, password);
  FinishPendingTableWork();
  const TVDBEngineManager& engine = GetEngineManager();
  const AnsiString base = FDatabaseManager->Directory() + ExtractTableName(TrimAnsi(FTableName), engine.FDataExtension);
  const bool inMemory = FDatabaseManager->InMemory();
  // A table without its index file is refused as it is, before anything
  // moves.
  if (FTemporary || !FileExists(GetEngineManager(), base + engine.FIndexExtension, inMemory, false)) {
    FDatabaseManager->DeleteTable(FTableName);
    return;
  }
  // The files are set aside together first (a half-done rename is put back
  // by the table manager): a file that will not move leaves the table
  // whole, and the call reports it.
  const AnsiString aside = NormalizeTableName(FTableName) + DeletingSuffix;
  FDatabaseManager->RenameTable(FTableName, FDatabaseManager, aside, false);
  try {
    FDatabaseManager->DeleteTable(aside);
  } catch (...) {
    // Nothing was deleted yet when the data file is still there: the table
    // goes back under its name.
    try {
      const AnsiString asideBase = FDatabaseManager->Directory() + aside;
      if (FileExists(GetEngineManager(), asideBase + engine.FDataExtension, inMemory, false))
        FDatabaseManager->RenameTable(aside, FDatabaseManager, NormalizeTableName(FTableName), false);
    } catch (...) {
    }
    throw;
  }
}

void TVDBCursor::RenameTable(const AnsiString& NewTableName) {
  CheckTransaction();
  CheckNotOpen();
  CheckTableFileName(NewTableName);
  TVDBDataHeader header;
  AnsiString password;
  GetDataHeader(header, password);
  FinishPendingTableWork();
  FDatabaseManager->RenameTable(FTableName, FDatabaseManager, NormalizeTableName(NewTableName), false);
}

void TVDBCursor::InternalBackupTable() {
  FDatabaseManager->RenameTable(FTableName, FDatabaseManager, FTableName, true);
}

void TVDBCursor::InternalRestoreTable(TVDBDatabaseManager* ActualDatabaseManager,
                                      const AnsiString& ActualTableName) {
  FDatabaseManager->RenameTable(FTableName, ActualDatabaseManager, ActualTableName, false);
}

void TVDBCursor::InternalBackupIndex(TVDBDatabaseManager* TempDatabaseManager) {
  if (FTableManager == nullptr) RaiseTableError(11010);
  Table().InternalBackupIndex(TempDatabaseManager);
}

void TVDBCursor::InternalRestoreIndex(TVDBDatabaseManager* TempDatabaseManager, bool RemoveOnly,
                                      bool RemoveBackup) {
  if (FTableManager == nullptr) RaiseTableError(11010);
  Table().InternalRestoreIndex(TempDatabaseManager, RemoveOnly, RemoveBackup);
}

// --- Emptying -------------------------------------------------------------------------

void TVDBCursor::EmptyTable() {
  CheckTransaction();
  CheckExclusive();
  CheckNotReadOnly();
  if (!FIsOpen || FTableManager == nullptr) RaiseTableError(11010);
  GetTextIndexParams();
  Table().EmptyTable();
  FTextParamsDirty = true;
  WriteTextIndexParams();
  SynchLastUpdateStamps();
  RefreshRangeAndFilters();
  SetToBegin();
}

void TVDBCursor::EmptyIndex() {
  if (!FIsOpen || FTableManager == nullptr) RaiseTableError(11010);
  Table().EmptyIndex();
}

// --- BLOB space ----------------------------------------------------------------------

Int64 TVDBCursor::GetBlobSpaceUsed() {
  if (!FIsOpen || FTableManager == nullptr) RaiseTableError(11010);
  if (BlobFieldCount() == 0) return 0;
  ReadCheckScope check(*this);
  const Int64 blockSize = Table().BlobBlockSize();
  const Int64 dataSize = blockSize - BlockHeaderSize;
  const Integer blocksUsed = PhysicalBlocksUsed();
  const auto validBlock = [&](Integer Number) { return Number >= 1 && Number <= blocksUsed; };
  // The header of block Number; asked again when the cache refuses the
  // request for a change it detected.
  const auto blockHeader = [&](Integer Number) {
    TVDBBlock* block = nullptr;
    for (int attempt = 0; attempt < 2 && block == nullptr; ++attempt)
      Table().GetBlock(this, Number, false, rdNone, block);
    if (block == nullptr) RaiseTableError(9217);
    const TVDBBlockHeader header = block->Header();
    Table().PutBlock(block);
    return header;
  };
  Int64 used = 0;

  std::vector<const TVDBFieldDefinition*> blobFields;
  for (Word position = 1; position <= PhysicalFieldCount(); ++position) {
    const TVDBFieldDefinition* field = Table().GetFieldDefinitionByPos(position);
    if (field != nullptr && field->DataType == dtBlob) blobFields.push_back(field);
  }
  std::vector<Byte> record(PhysicalRecordSize());
  const Integer records = PhysicalRecordsUsed();
  for (Integer number = 1; number <= records; ++number) {
    if (!ReadRecordToBuffer(number, false, DirectionNone, record.data(), false)) continue;
    for (const TVDBFieldDefinition* field : blobFields) {
      // The flag byte and the first block number must lie in the record.
      if (static_cast<std::size_t>(field->Offset) + 5 > record.size() || record[field->Offset] != 1) continue;
      const Integer first = GetInteger(record, field->Offset + 1u);
      // A block number the file cannot hold is a damaged record: it takes
      // no space of the file.
      if (!validBlock(first)) continue;
      const Int64 total = std::max<Integer>(blockHeader(first).TotalLength, 0);
      used += (total + dataSize - 1) / dataSize * blockSize;
    }
  }

  // The free chain, walked at most once over every block: a damaged chain
  // that loops or leaves the file ends the walk.
  Integer next = GetNextFreeBlockNumber();
  if (next == blocksUsed + 1) return used;
  for (Integer steps = 0; next != 0 && validBlock(next) && steps < blocksUsed; ++steps) {
    used += blockSize;
    next = blockHeader(next).NextNumber;
  }
  return used;
}

}  // namespace vdb::cursor
