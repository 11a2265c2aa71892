// The cursor object: creation and teardown, naming, opening and closing,
// change detection, the properties and the operations that forward to the
// table manager.
//
// The cursor may assume that its database manager outlives it (the manager
// owns its cursors) and that while the cursor is open FTableManager is the
// shared, use-counted table manager of its table. Opening releases, in the
// reverse order of taking them, everything it took when a later step fails.
#include "engine/cursor/vdb_cursor.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/core/vdb_text_routines.h"
#include "engine/cursor/vdb_table_restore_point.h"
#include "engine/core/vdb_table_swap.h"
#include "engine/cursor/vdb_cursor_expression_hooks.h"

namespace vdb::cursor {

using namespace vdb::core;

namespace {

// Longest table name kept.
constexpr std::size_t MaxStoredTableNameLength = 60;

}  // namespace

TVDBCursor::TVDBCursor(TVDBDatabaseManager* Owner, bool /*NoRemoteCall*/) : FDatabaseManager(Owner) {
  FReadAheadRecords = 1;
  InstallCursorExpressionHooks();
  CreateOwnObjects();
  if (FDatabaseManager != nullptr) FDatabaseManager->AddCursor(this);
}

void TVDBCursor::CreateOwnObjects() {
  FFilterBitmap = std::make_unique<TVDBSparseBitmap>(false, true, 0);
  FRangeBitmap = std::make_unique<TVDBSparseBitmap>(false, true, 0);
  FRecordIDBitmap = std::make_unique<TVDBSparseBitmap>(true, true, 0);
  FRecordIDBitmap->SetBitCount(2147483647);
  FBlockOffsetBitmap = std::make_unique<TVDBSparseBitmap>(true, true, 0);
  FBlockOffsetBitmap->SetBitCount(2147483647);
  FFilterHandles = std::make_unique<TVDBHandleObjects>(MaxFilterHandles, false);
  FFilters = std::make_unique<TVDBObjectList>(false);
  FTextStopWords = std::make_unique<TVDBLocaleStringList>();
  FBlobBuffers = std::make_unique<TVDBHandleObjects>(MaxBlobBuffers, false);
}

TVDBCursor::~TVDBCursor() {
  if (FDatabaseManager != nullptr) {
    try {
      FDatabaseManager->RemoveCursor(this);
    } catch (...) {
    }
  }
  try {
    Reset();
  } catch (...) {
  }
}

void TVDBCursor::Reset() {
  CloseCursor(true);
  FFilterBitmap.reset();
  FRangeBitmap.reset();
  FFilterKeys.clear();
  FRecordIDBitmap.reset();
  FBlockOffsetBitmap.reset();
  FBlobBuffers.reset();
  FTextStopWords.reset();
  FFilterExpressionParser.reset();
  FFilterExpressionVerifier.reset();
  FFilterHandles.reset();
  FFilters.reset();
}

// --- Naming -----------------------------------------------------------------

AnsiString TVDBCursor::NormalizeTableName(const AnsiString& Value) {
  AnsiString name = ExtractTableName(Value, GetEngineManager().FDataExtension);
  if (name.size() > MaxStoredTableNameLength) name.resize(MaxStoredTableNameLength);
  return name;
}

void TVDBCursor::SetTableName(const AnsiString& Value) {
  CheckNotOpen();
  if (Value != FTableName) FTableName = NormalizeTableName(Value);
}

void TVDBCursor::SetErrorTableName(const AnsiString& Value) {
  if (Value != FErrorTableName) FErrorTableName = NormalizeTableName(Value);
}

AnsiString TVDBCursor::GetProperTableName() const {
  return FErrorTableName.empty() ? FTableName : FErrorTableName;
}

AnsiString TVDBCursor::GetProperDatabaseName() const {
  return FDatabaseManager != nullptr ? FDatabaseManager->ProperDatabaseName() : AnsiString();
}

void TVDBCursor::CheckTableFileName(const AnsiString& Name) const {
  const AnsiString trimmed = TrimAnsi(Name);
  const bool controlChar = std::any_of(Name.begin(), Name.end(),
                                       [](char C) { return static_cast<unsigned char>(C) < 0x20; });
  if (trimmed.empty() || trimmed == "." || trimmed == ".." || controlChar) RaiseTableError(11010);
}

void TVDBCursor::CheckNotOpen() const {
  if (FIsOpen) RaiseTableError(10031);
}

void TVDBCursor::RaiseTableError(Word ErrorCode, const TVDBErrorContext& Extra) const {
  TVDBErrorContext context = Extra;
  context.TableName = GetProperTableName();
  context.DatabaseName = GetProperDatabaseName();
  GetEngineManager().RaiseError(ErrorCode, context);
}

void TVDBCursor::SetOpenPurpose(TVDBOpenPurpose Value) {
  CheckNotOpen();
  FOpenPurpose = Value;
  FRepairing = Value != opNormal;
}

// --- Opening and closing ------------------------------------------------------

void TVDBCursor::OpenCursor(bool /*NoRemoteCall*/, bool InitializeOnly) {
  if (FIsOpen) return;
  // A cursor whose database was reset has given up its own objects.
  if (FFilterBitmap == nullptr) CreateOwnObjects();
  FFieldDefinitions.clear();
  FIndexPos = NoIndexSelectedPos;

  if (!InitializeOnly) {
    CheckTableFileName(FTableName);
    // A swap of the table's files that an optimise left unfinished (the
    // process was killed) is completed or undone, and files a killed
    // alteration left half-changed are put back from their copies, before
    // the table opens; a verification writes nothing and finds them as they
    // are.
    if (FOpenPurpose != opVerify) FinishPendingTableWork();
    FTableManager = FDatabaseManager->OpenTable(FTableName, FErrorTableName, FExclusive, FTemporary, FResultSet,
                                                FSourceTable, FSystemOpen, !(FRepairing || FAlteringStructure),
                                                FOpenPurpose);
  } else if (FTableManager == nullptr) {
    // Only a table manager that the caller has already handed over can be
    // initialised.
    RaiseTableError(11010);
  }
  FIsOpen = true;
  const auto step = [](int Step) {
    if (OpenStepHook) OpenStepHook(Step);
  };
  try {
    step(1);
    // An exclusive open must hold the table's files exclusively: a manager
    // that a transaction kept open on shared files cannot serve it, since an
    // exclusive cursor takes no record or table locks.
    if (FExclusive && !FTableManager->Exclusive()) RaiseTableError(11013);
    if (FTableManager->ReadOnly()) FReadOnly = true;
    FMarkedReadOnly = FTableManager->MarkedReadOnly();
    if (FMarkedReadOnly) FReadOnly = true;
    FLocaleID = FTableManager->LocaleID();
    FCharMap = GetEngineManager().GetLocaleCharMap(FLocaleID);
    FFieldCount = FTableManager->FieldCount();
    FRecordSize = static_cast<Word>(FTableManager->RecordSize());
    SynchLastUpdateStamps();
    LoadFieldDefinitions();
    step(2);
    FCurrentRecord = CreateRecordBuffer();
    FLastRecord = CreateRecordBuffer();
    FScratchRecord = CreateRecordBuffer();
    FHashRecord = CreateRecordBuffer();
    FCurrentPage = CreatePageBuffer();
    step(3);
    FCurKeyCounter = 1;
    FSequenceNumber = 1;
    FBeginSequenceNumber = 1;
    FEndSequenceNumber = FTableManager->RecordCount();
    FRangeInEffect = false;
    FBeginBuffer.fill(0);
    FEndBuffer.fill(0);
    FFiltersInEffect = false;
    FFilterRecordCount = 0;
    FFilterKeyPos = 0;
    FBOF = false;
    FEOF = false;
    // A table whose index file had to be created anew gets its primary
    // index back from the records, which are counted again.
    if (FTableManager->MissingIndex()) {
      RebuildPrimaryIndex();
      FBeginSequenceNumber = 1;
      FEndSequenceNumber = FTableManager->RecordCount();
    }
    if (FRepairing) return;
    InternalSetIndexPos(FSourceTable ? NoIndexPos : PrimaryIndexPos);
    RefreshRangeAndFilters();
    step(4);
    SetToBegin();
    step(5);
  } catch (...) {
    try {
      CloseCursor(true);
    } catch (...) {
    }
    throw;
  }
}

void TVDBCursor::LoadFieldDefinitions() {
  FHasAutoIncFields = false;
  FHasValidityChecks = false;
  FHasDefaultValues = false;
  FHasExpressionFields = false;
  FFieldDefinitions.clear();
  const Word count = PhysicalFieldCount();
  FFieldDefinitions.reserve(count);
  const AnsiString directory = FDatabaseManager->Directory();
  for (Word position = 1; position <= count; ++position) {
    const TVDBFieldDefinition* stored = FTableManager->GetFieldDefinitionByPos(position);
    auto definition = std::make_unique<TVDBFieldDefinition>();
    if (stored != nullptr) *definition = *stored;
    if (definition->DataType == dtInteger && definition->SubType == sdtAutoInc) FHasAutoIncFields = true;
    if (definition->Required || !definition->Minimum.empty() || !definition->Maximum.empty())
      FHasValidityChecks = true;
    if (!definition->Default.empty()) FHasDefaultValues = true;
    if (!FResultSet) {
      definition->FieldOrigin = LeftStrAnsi(FTableName + "." + definition->FieldName, FieldTextCapacity);
      definition->OriginFieldNum = definition->FieldNum;
      definition->FieldDatabaseOrigin = LeftStrAnsi(directory, FieldTextCapacity);
    } else if (!FSourceTable) {
      definition->OriginFieldNum = definition->FieldNum;
    }
    FFieldDefinitions.push_back(std::move(definition));
  }
  FFieldCount = count;
}

void TVDBCursor::CloseCursor(bool FreeIfTemporary) {
  if (!FIsOpen) return;
  // Changed text-indexing parameters go back to the index file while the
  // cursor still has its buffers (the write lock may refresh the position);
  // a failure is passed on once the cursor is closed.
  std::exception_ptr paramsFailure;
  try {
    if (FTextParamsDirty && FTableManager != nullptr) WriteTextIndexParams();
  } catch (...) {
    paramsFailure = std::current_exception();
  }
  // The cached-updates copy goes with the cursor.
  try {
    FreeCachedUpdatesObjects();
  } catch (...) {
    if (!paramsFailure) paramsFailure = std::current_exception();
  }
  // The record views show this cursor's buffers: they go first.
  FCallbackRecordObject.reset();
  FCacheCallbackRecordObject.reset();
  FreeAllBlobs(true);
  // The filter list does not own the filters; their handle table does.
  if (FFilters != nullptr) FFilters->Clear();
  if (FFilterHandles != nullptr) FFilterHandles->FreeObjects();
  FFiltersInEffect = false;
  ClearFilterKeys();
  FRangeInEffect = false;
  FBeginBuffer.fill(0);
  FEndBuffer.fill(0);
  FreeRecordBuffer(FCurrentRecord);
  FreeRecordBuffer(FLastRecord);
  FreeRecordBuffer(FScratchRecord);
  FreeRecordBuffer(FHashRecord);
  FreePageBuffer(FCurrentPage);
  FCurKeyCounter = 0;
  FSequenceNumber = 0;
  FBeginSequenceNumber = 0;
  FEndSequenceNumber = 0;
  FFilterRecordCount = 0;
  FBOF = false;
  FEOF = false;
  // Whatever happens to the table manager's close, the cursor ends closed.
  struct CloseState {
    TVDBCursor& Cursor;
    ~CloseState() {
      Cursor.FTableManager = nullptr;
      Cursor.FLocaleID = 0;
      Cursor.FCharMap = nullptr;
      Cursor.FFieldDefinitions.clear();
      Cursor.FFieldCount = 0;
      Cursor.FRecordSize = 0;
      Cursor.FHasValidityChecks = false;
      Cursor.FHasDefaultValues = false;
      Cursor.FHasExpressionFields = false;
      Cursor.FHasAutoIncFields = false;
      Cursor.FOnSteppedProgress = nullptr;
      Cursor.FOnLog = nullptr;
      Cursor.FOnProgress = nullptr;
      Cursor.FOnDataLost = nullptr;
      Cursor.FIndexPos = NoIndexSelectedPos;
      Cursor.FTextParamsRead = false;
      Cursor.FTextParamsDirty = false;
      Cursor.LoadKeyLayout();
      Cursor.FIsOpen = false;
    }
  } state{*this};
  if (FTableManager != nullptr)
    FDatabaseManager->CloseTable(FTableManager, FreeIfTemporary, FResultSet, FSourceTable, FSystemOpen);
  if (paramsFailure) std::rethrow_exception(paramsFailure);
}

// --- Change detection ---------------------------------------------------------

void TVDBCursor::SynchLastUpdateStamps() {
  FLastDataUpdateStamp = FTableManager->LastDataUpdateStamp();
  FLastIndexUpdateStamp = FTableManager->LastIndexUpdateStamp();
  FLastBlobUpdateStamp = FTableManager->LastBlobUpdateStamp();
}

bool TVDBCursor::PerformChangeDetection() const {
  if (FExclusive || FMarkedReadOnly) return false;
  return FTableManager->LastDataUpdateStamp() != FLastDataUpdateStamp ||
         FTableManager->LastIndexUpdateStamp() != FLastIndexUpdateStamp ||
         FTableManager->LastBlobUpdateStamp() != FLastBlobUpdateStamp;
}

void TVDBCursor::DetectChanges() {
  if (FNoCursorChangeDetection) return;
  if (!PerformChangeDetection()) return;
  SynchLastUpdateStamps();
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
}

void TVDBCursor::ForceRefresh() {
  SynchLastUpdateStamps();
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
}

void TVDBCursor::Refresh() {
  ReadLockTable();
  ReadUnlockTable();
}

// --- Forwarding to the table manager --------------------------------------------

Integer TVDBCursor::GetNextFreePageNumber() const { return Table().GetNextFreePageNumber(); }
void TVDBCursor::SetNextFreePageNumber(Integer Value) { Table().SetNextFreePageNumber(Value); }
Integer TVDBCursor::GetRootPageNumber() const { return Table().GetRootPageNumber(FIndexPos); }
void TVDBCursor::SetRootPageNumber(Integer Value) { Table().SetRootPageNumber(FIndexPos, Value); }
Integer TVDBCursor::GetTextRootPageNumber() const { return Table().GetDataRootPageNumber(TextIndexPos); }
void TVDBCursor::SetTextRootPageNumber(Integer Value) { Table().SetDataRootPageNumber(TextIndexPos, Value); }

bool TVDBCursor::GetPage(Integer PageNum, TVDBPage*& Page) {
  return Table().GetPage(this, FIndexPos, PageNum, Page);
}

bool TVDBCursor::GetTextPage(Integer PageNum, TVDBPage*& Page) {
  return Table().GetPage(this, TextIndexPos, PageNum, Page);
}

void TVDBCursor::PutPage(TVDBPage* Page) { Table().PutPage(Page); }

namespace {

// Takes the head of the index file's free-page chain through Get (a page of
// the current slot or of the text index) and prepares it for Slot.
template <class TGet>
bool TakeFreePage(TVDBCursor& Cursor, Byte Slot, TVDBPage*& Page, TGet Get) {
  if (!Get(Cursor.GetNextFreePageNumber(), Page)) return false;
  const Integer next = Page->RightNumber();
  Cursor.SetNextFreePageNumber(next);
  const Integer number = Page->Number();
  Page->Initialize(Slot);
  Page->SetNumber(number);
  Page->SetIsDirty(true);
  return true;
}

}  // namespace

bool TVDBCursor::AllocatePage(TVDBPage*& Page) {
  return TakeFreePage(*this, FIndexPos, Page, [this](Integer Number, TVDBPage*& P) { return GetPage(Number, P); });
}

bool TVDBCursor::AllocateTextPage(TVDBPage*& Page) {
  return TakeFreePage(*this, TextIndexPos, Page,
                      [this](Integer Number, TVDBPage*& P) { return GetTextPage(Number, P); });
}

void TVDBCursor::ReleasePage(TVDBPage* Page) {
  const Integer head = GetNextFreePageNumber();
  Page->SetRightNumber(head == PhysicalPagesUsed() + 1 ? 0 : head);
  Page->SetNumberOfKeys(0);
  SetNextFreePageNumber(Page->Number());
}

bool TVDBCursor::GetRootPage(TVDBPage*& Page, bool& Retry) {
  Retry = false;
  const Integer root = GetRootPageNumber();
  if (root == 0) return false;
  // A root beyond the pages in use is 8965 (never an appended page).
  if (!GetTreePage(root, Page, Retry)) return false;
  const Byte type = Page->PageType();
  if ((type != ptRootPage && type != ptRootLeafPage) || Page->NumberOfKeys() == 0) {
    PutPage(Page);
    Page = nullptr;
    RaiseTableError(8965);
  }
  return true;
}

bool TVDBCursor::GetTextRootPage(TVDBPage*& Page) {
  const Integer root = GetTextRootPageNumber();
  if (root == 0) return false;
  // A refused page means another writer changed the table; the cache has
  // been dropped and the next request reads the page again.
  while (!GetTextPage(root, Page)) {
  }
  if (Page->PageType() != ptDataPage) {
    PutPage(Page);
    Page = nullptr;
    RaiseTableError(8965);
  }
  return true;
}

std::unique_ptr<TVDBPage> TVDBCursor::CreatePageBuffer() { return Table().CreatePage(FIndexPos); }
void TVDBCursor::FreePageBuffer(std::unique_ptr<TVDBPage>& Page) {
  if (Page != nullptr && FTableManager != nullptr) Table().FreePage(Page);
  Page.reset();
}

std::unique_ptr<TVDBRecord> TVDBCursor::CreateRecordBuffer() {
  std::unique_ptr<TVDBRecord> record = Table().CreateRecord();
  // Room for the expression fields that follow the physical record.
  record->SetBufferSize(FRecordSize);
  return record;
}

void TVDBCursor::SizeRecordBuffers() {
  for (TVDBRecord* record : {FCurrentRecord.get(), FLastRecord.get(), FScratchRecord.get(), FHashRecord.get()})
    if (record != nullptr) record->SetBufferSize(FRecordSize);
}
void TVDBCursor::FreeRecordBuffer(std::unique_ptr<TVDBRecord>& Record) {
  if (Record != nullptr && FTableManager != nullptr) Table().FreeRecord(Record);
  Record.reset();
}

Integer TVDBCursor::GetParentPage() const { return FParentPages[FCurIndexLevel - 1]; }
void TVDBCursor::SetParentPage(Integer Value) { FParentPages[FCurIndexLevel - 1] = Value; }
void TVDBCursor::ClearParentPages() { FParentPages.fill(0); }
Integer TVDBCursor::GetLevelKeyCounter() const { return FIndexKeyCounters[FCurIndexLevel - 1]; }
void TVDBCursor::SetLevelKeyCounter(Integer Value) { FIndexKeyCounters[FCurIndexLevel - 1] = Value; }
void TVDBCursor::ClearLevelKeyCounters() { FIndexKeyCounters.fill(0); }
void TVDBCursor::IncIndexLevel() {
  if (FCurIndexLevel < MaxIndexLevels) ++FCurIndexLevel;
}
void TVDBCursor::DecIndexLevel() {
  if (FCurIndexLevel > 1) --FCurIndexLevel;
}

void TVDBCursor::ClearFilterKeys() { FFilterKeys.clear(); }

Integer TVDBCursor::GetNextFreeBlockNumber() const { return Table().GetNextFreeBlockNumber(); }
void TVDBCursor::SetNextFreeBlockNumber(Integer Value) { Table().SetNextFreeBlockNumber(Value); }

void TVDBCursor::FlushBuffers(bool ForceFlush, bool AdjustBuffers, bool ForceDataHeader, bool ForceIndexHeader,
                              bool ForceBlobHeader) {
  if (ForceFlush || !FExclusive)
    Table().FlushBuffers(AdjustBuffers, ForceDataHeader, ForceIndexHeader, ForceBlobHeader, false);
  else
    Table().UpdateHeaderStamps(ForceDataHeader, ForceIndexHeader, ForceBlobHeader);
  SynchLastUpdateStamps();
}

void TVDBCursor::FlushOSBuffers() { Table().FlushOSBuffers(); }

void TVDBCursor::FreeBuffers(bool AdjustBuffers, bool ReadHeaders, bool ReadIndexes) {
  Table().FreeBuffers(AdjustBuffers, ReadHeaders, ReadIndexes);
}

// --- Properties -------------------------------------------------------------------

Word TVDBCursor::ProgressPercent() const { return FDatabaseManager->ProgressPercent(); }
Byte* TVDBCursor::CurrentRecordBuffer() const {
  return FCurrentRecord != nullptr ? FCurrentRecord->Buffer() : nullptr;
}
Word TVDBCursor::PhysicalRecordSize() const { return static_cast<Word>(Table().RecordSize()); }
// A damaged header may count more definitions than a table can hold: no more
// are ever loaded.
Word TVDBCursor::PhysicalFieldCount() const { return std::min<Word>(Table().FieldCount(), MaxFieldDefinitions); }
Word TVDBCursor::BlobFieldCount() const { return Table().BlobFieldCount(); }
Integer TVDBCursor::PhysicalRecordsUsed() const { return Table().PhysicalRecordsUsed(); }
Integer TVDBCursor::PhysicalPagesUsed() const { return Table().PhysicalPagesUsed(); }
Integer TVDBCursor::PhysicalBlocksUsed() const { return Table().PhysicalBlocksUsed(); }
Integer TVDBCursor::LastRecordID() const { return Table().GetLastRecordID(); }
void TVDBCursor::SetLastRecordID(Integer Value) { Table().SetLastRecordID(Value); }
Integer TVDBCursor::NextRecordID() { return Table().GetNextRecordID(); }
Integer TVDBCursor::LastBlobSignature() const { return Table().GetLastBlobSignature(); }
void TVDBCursor::SetLastBlobSignature(Integer Value) { Table().SetLastBlobSignature(Value); }
Integer TVDBCursor::NextBlobSignature() { return Table().GetNextBlobSignature(); }
Integer TVDBCursor::NextFreeRecordNumber() const { return Table().GetNextFreeRecordNumber(); }
void TVDBCursor::SetNextFreeRecordNumber(Integer Value) { Table().SetNextFreeRecordNumber(Value); }
Integer TVDBCursor::GetTotalRecordCount() const { return Table().RecordCount(); }
void TVDBCursor::SetTotalRecordCount(Integer Value) { Table().SetRecordCount(Value); }
void TVDBCursor::IncRecordCount() { Table().IncRecordCount(); }
void TVDBCursor::DecRecordCount() { Table().DecRecordCount(); }
bool TVDBCursor::InTransaction() const { return Table().InTransaction(); }
Int64 TVDBCursor::DataFileSize() const { return Table().DataFileSize(); }
Int64 TVDBCursor::IndexFileSize() const { return Table().IndexFileSize(); }
Int64 TVDBCursor::BlobFileSize() const { return Table().BlobFileSize(); }

Int64 TVDBCursor::TableSize() const {
  if (!FIsOpen) return 0;
  return DataFileSize() + IndexFileSize() + BlobFileSize();
}

// The properties that a closed cursor reads from the table's data header.

Integer TVDBCursor::LastAutoIncID() {
  if (FIsOpen) return Table().GetLastAutoIncID();
  TVDBDataHeader header;
  AnsiString password;
  GetDataHeader(header, password);
  return header.LastAutoIncID;
}

void TVDBCursor::SetLastAutoIncID(Integer Value) { Table().SetLastAutoIncID(Value); }

Integer TVDBCursor::BlobBlockSize() {
  if (FIsOpen) return Table().BlobBlockSize();
  TVDBDataHeader header;
  AnsiString password;
  GetDataHeader(header, password);
  return header.BlobBlockSize;
}

Integer TVDBCursor::BlobBlockBufferSize() { return BlobBlockSize() - 18; }

Integer TVDBCursor::IndexPageSize() {
  if (FIsOpen) return Table().IndexPageSize();
  TVDBDataHeader header;
  AnsiString password;
  GetDataHeader(header, password);
  return header.IndexPageSize;
}

Integer TVDBCursor::IndexPageBufferSize() { return IndexPageSize() - 13; }

Integer TVDBCursor::LocaleID() {
  if (FIsOpen) return FLocaleID;
  TVDBDataHeader header;
  AnsiString password;
  GetDataHeader(header, password);
  return header.LocaleID;
}

Word TVDBCursor::UserMajorVersion() {
  if (FIsOpen) return Table().UserMajorVersion();
  TVDBDataHeader header;
  AnsiString password;
  GetDataHeader(header, password);
  return header.UserMajorVersion;
}

Word TVDBCursor::UserMinorVersion() {
  if (FIsOpen) return Table().UserMinorVersion();
  TVDBDataHeader header;
  AnsiString password;
  GetDataHeader(header, password);
  return header.UserMinorVersion;
}

AnsiString TVDBCursor::VersionNum() {
  if (FIsOpen) return TVDBEngineManager::VersionToStr(Table().VersionNum());
  TVDBDataHeader header;
  AnsiString password;
  GetDataHeader(header, password);
  return TVDBEngineManager::VersionToStr(header.VersionNum);
}

AnsiString TVDBCursor::Description() {
  if (FIsOpen) return Table().Description();
  TVDBDataHeader header;
  AnsiString password;
  GetDataHeader(header, password);
  return header.Description;
}

bool TVDBCursor::Encrypted() {
  if (FIsOpen) return Table().Encrypted();
  TVDBDataHeader header;
  AnsiString password;
  GetDataHeader(header, password);
  return header.Encrypted;
}

AnsiString TVDBCursor::Password() {
  if (FIsOpen) return Table().Password();
  TVDBDataHeader header;
  AnsiString password;
  GetDataHeader(header, password);
  return password;
}

double TVDBCursor::LastUpdated() {
  if (FIsOpen) return Table().LastUpdated();
  TVDBDataHeader header;
  AnsiString password;
  GetDataHeader(header, password);
  return header.LastUpdated + LastUpdatedDelta;
}

}  // namespace vdb::cursor
