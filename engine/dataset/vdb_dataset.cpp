#include "engine/dataset/vdb_dataset.h"

#include <cstring>
#include <exception>
#include <string>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_md5.h"
#include "engine/dataset/vdb_blob_stream.h"
#include "engine/dataset/vdb_engine_instance.h"
#include "engine/dataset/vdb_field_defs.h"
#include "platform/db_error.h"
#include "platform/field_classes.h"
#include "platform/exception.h"

namespace vdb::dataset {

using platform::DatabaseError;
using platform::DatabaseErrorFmt;
using platform::HostText;
using platform::TDataSetState;
using platform::TField;
using platform::TFieldType;

namespace {

// The bookmark flag bytes of the record info.
constexpr Byte FlagCurrent = 0;
constexpr Byte FlagInserted = 3;

bool FilterRecordCountsOn() {
  const TVDBEngineInstance* instance = GetEngineInstance();
  return instance == nullptr || instance->FilterRecordCounts();
}

// The message an exception carries, in the engine's 8-bit form.
core::AnsiString ExceptionMessage(const std::exception& E) {
  if (const auto* error = dynamic_cast<const platform::Exception*>(&E)) return platform::HostToAnsi(error->Message());
  return E.what();
}

}  // namespace

// --- TVDBBaseDataSet --------------------------------------------------------------

void TVDBBaseDataSet::AddFieldDesc(const String& Name, TFieldType DataType, Integer Size, bool Required,
                                   Integer FieldNo) {
  if (DataType == platform::ftUnknown) return;
  platform::TFieldDefs& defs = FieldDefs();
  defs.BeginUpdate();
  try {
    new platform::TFieldDef(&defs, Name, DataType, Size, DataType == platform::ftAutoInc ? false : Required,
                            FieldNo);
  } catch (...) {
    defs.EndUpdate();
    throw;
  }
  defs.EndUpdate();
}

void TVDBBaseDataSet::AddCursorFieldDescs() {
  if (FHandle == nullptr) return;
  const bool physical = UsePhysicalFields();
  const Word count = physical ? FHandle->PhysicalFieldCount() : FHandle->FieldCount();
  for (Word number = 1; number <= count; ++number) {
    const core::TVDBFieldDefinition* definition =
        physical ? FHandle->GetPhysicalFieldDefinition(number) : FHandle->GetFieldDefinition(number);
    if (definition == nullptr || definition->Hidden) continue;
    Integer fieldNo = 0;
    Integer size = 0;
    bool required = false;
    String name, defaultValue, minValue, maxValue, description;
    TFieldType dataType = platform::ftUnknown;
    TFieldCharCase charCase = fcNoChange;
    Byte compression = 0;
    ConvertFieldDefinition(*definition, fieldNo, name, dataType, size, required, defaultValue, minValue, maxValue,
                           description, charCase, compression);
    AddFieldDesc(name, dataType, size, required, fieldNo);
  }
}

bool TVDBBaseDataSet::GetFieldData(Integer FieldNo, void* Buffer) {
  TRecordBuffer record = nullptr;
  if (FHandle == nullptr || FieldNo <= 0 || !GetActiveRecordBuffer(record)) return false;
  bool blank = true;
  if (UsePhysicalFields()) FHandle->GetPhysicalField(static_cast<Word>(FieldNo), record, Buffer, blank);
  else FHandle->GetField(static_cast<Word>(FieldNo), record, Buffer, blank);
  return !blank;
}

Integer TVDBBaseDataSet::GetBlobFieldData(Integer FieldNo, platform::TBlobByteData& Buffer) {
  // Read through a stream, which knows whether the row being edited holds
  // the BLOB open already.
  platform::TBlobField* field = nullptr;
  for (int i = 0; i < FieldCount() && field == nullptr; ++i)
    if (Fields()[i]->FieldNo() == FieldNo) field = dynamic_cast<platform::TBlobField*>(Fields()[i]);
  if (field == nullptr || FHandle == nullptr) return 0;
  TVDBBlobStream stream(field, platform::bmRead);
  const std::int64_t size = stream.Size();
  if (size <= 0) return 0;
  if (Buffer.size() < static_cast<std::size_t>(size)) Buffer.resize(static_cast<std::size_t>(size));
  return static_cast<Integer>(stream.Read(Buffer.data(), size));
}

std::unique_ptr<platform::TStream> TVDBBaseDataSet::CreateBlobStream(TField* Field,
                                                                     platform::TBlobStreamMode Mode) {
  auto* blob = dynamic_cast<platform::TBlobField*>(Field);
  if (blob == nullptr) DatabaseErrorFmt(HostText("Cannot create a BLOB stream on field '%s'"), {Field->DisplayName()}, this);
  return std::make_unique<TVDBBlobStream>(blob, Mode);
}

void TVDBBaseDataSet::CloseBlob(TField* Field) {
  if (EngineOwnsBlobs()) return;
  TRecordBuffer record = nullptr;
  const bool physical = UsePhysicalFields();
  if (FHandle && Field->FieldNo() > 0 && GetActiveRecordBuffer(record) &&
      FHandle->ValidBlobHandle(static_cast<Word>(Field->FieldNo()), record, physical))
    FHandle->FreeBlob(static_cast<Word>(Field->FieldNo()), record, physical, false);
}

String TVDBBaseDataSet::RecordHashText(const Byte* Buffer) {
  core::TMD5Digest digest;
  if (Buffer) digest = cursor::TVDBCursor::GetRecordHash(Buffer);
  return platform::AnsiToHost(core::MD5DigestToHex(digest));
}

// --- Lifecycle ---------------------------------------------------------------------

TVDBDataSet::TVDBDataSet(platform::TComponent* AOwner) : TVDBBaseDataSet(AOwner), TVDBDataSetEvents(this) {}

TVDBDataSet::~TVDBDataSet() {
  SetUpdateObject(nullptr);
  CloseOnDestroy();
  FreeOldRecordBuffer();
}

void TVDBDataSet::SetUpdateObject(TVDBDataSetUpdateObject* Value) {
  if (Value == FUpdateObject) return;
  if (FUpdateObject != nullptr) {
    if (FUpdateObject->GetDataSet() == this) FUpdateObject->SetDataSet(nullptr);
    FUpdateObject->RemoveFreeNotification(this);
  }
  FUpdateObject = Value;
  if (Value == nullptr) return;
  TVDBDataSet* former = Value->GetDataSet();
  if (former != nullptr && former != this) former->SetUpdateObject(nullptr);
  Value->SetDataSet(this);
  Value->FreeNotification(this);
}

void TVDBDataSet::Notification(platform::TComponent* AComponent, platform::TOperation Operation) {
  TVDBBaseDataSet::Notification(AComponent, Operation);
  if (Operation == platform::opRemove && AComponent == FUpdateObject) FUpdateObject = nullptr;
}

void TVDBDataSet::OpenCursor(bool InfoQuery) {
  FHandle = CreateHandle();
  if (FHandle == nullptr) DatabaseError(HostText("Error creating table handle"), this);
  TVDBBaseDataSet::OpenCursor(InfoQuery);
}

void TVDBDataSet::CloseCursor() {
  if (FCachingUpdates) LeaveCachedUpdatesOnClose();
  try {
    TVDBBaseDataSet::CloseCursor();
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    try {
      DestroyHandle();
    } catch (...) {
      // The close's own error is the one the caller hears of.
    }
    FHandle = nullptr;
    std::rethrow_exception(error);
  }
  try {
    DestroyHandle();
  } catch (...) {
    FHandle = nullptr;
    throw;
  }
  FHandle = nullptr;
}

void TVDBDataSet::DestroyHandle() {
  if (FHandle == nullptr) return;
  cursor::TVDBCursor* handle = FHandle;
  FHandle = nullptr;
  if (handle->ResultSet()) return;
  // The cursor unregisters from its database manager when it is freed.
  std::unique_ptr<cursor::TVDBCursor> owned(handle);
  owned->CloseCursor(true);
}

void TVDBDataSet::InternalOpen() {
  if (FHandle == nullptr) return;
  FRecordSize = FHandle->RecordSize();
  SetBookmarkSize(FHandle->GetBookmarkSize());
  FCanModify = !FHandle->ReadOnly();
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  GetIndexInfo();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  SetFieldDisplayLabels();
  SetFieldOrigins();
  InitBufferPointers(false);
  FreeOldRecordBuffer();
  FOldRecordBuffer = AllocRecordBuffer();
  FOldRecordBufferSize = FRecBufSize;
  AllocKeyBuffers();
  // RemoteReadSize has no counterpart on a local cursor.
  FHandle->SetReadAheadRecords(FLocalReadSize);
  OpenIndex();
  if (Filtered()) ActivateFilters();
  FHandle->SetToBegin();
}

void TVDBDataSet::InternalClose() {
  // The cursor drops its filters as it closes.
  FExprFilter = 0;
  FFuncFilter = 0;
  FInternalFiltered = false;
  FFilterBuffer = nullptr;
  FreeKeyBuffers();
  FreeOldRecordBuffer();
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  FIndexFieldCount = 0;
  FKeySize = 0;
  FCaseInsIndex = false;
  FCanModify = false;
}

void TVDBDataSet::FreeOldRecordBuffer() {
  if (FOldRecordBuffer) FreeRecordBuffer(FOldRecordBuffer);
  FOldRecordBufferSize = 0;
}

void TVDBDataSet::ClearFieldDefs() { FieldDefs().Clear(); }

void TVDBDataSet::InternalInitFieldDefs() {
  ClearFieldDefs();
  AddCursorFieldDescs();
}

void TVDBDataSet::SetFieldDisplayLabels() {
  if (FHandle == nullptr || !FAutoDisplayLabels) return;
  for (int i = 0; i < FieldCount(); ++i) {
    TField* field = Fields()[i];
    if (field->Calculated() || field->Lookup() || field->FieldNo() <= 0) continue;
    const core::TVDBFieldDefinition* definition = FHandle->GetFieldDefinition(static_cast<Word>(field->FieldNo()));
    if (definition && !definition->Description.empty())
      field->SetDisplayLabel(platform::AnsiToHost(definition->Description));
  }
}

void TVDBDataSet::SetFieldOrigins() {
  if (FHandle == nullptr) return;
  for (int i = 0; i < FieldCount(); ++i) {
    TField* field = Fields()[i];
    if (field->Calculated() || field->Lookup() || field->FieldNo() <= 0) continue;
    const core::TVDBFieldDefinition* definition = FHandle->GetFieldDefinition(static_cast<Word>(field->FieldNo()));
    if (definition) field->SetOrigin(platform::AnsiToHost(definition->FieldOrigin));
  }
}

void TVDBDataSet::SetAutoDisplayLabels(bool Value) {
  if (Value == FAutoDisplayLabels) return;
  FAutoDisplayLabels = Value;
  SetFieldDisplayLabels();
}

void TVDBDataSet::DoBeforeClose() {
  TVDBBaseDataSet::DoBeforeClose();
  const TDataSetState state = State();
  if (state == platform::dsSetKey) PostKeyBuffer(false);
  else if (state == platform::dsEdit || state == platform::dsInsert) Cancel();
}

// --- Record buffers -------------------------------------------------------------------

void TVDBDataSet::InitBufferPointers(bool ReadSizes) {
  if (ReadSizes && FHandle) {
    FRecordSize = FHandle->RecordSize();
    SetBookmarkSize(FHandle->GetBookmarkSize());
  }
  FRecInfoOfs = static_cast<Word>(FRecordSize + CalcFieldsSize());
  FBookmarkOfs = static_cast<Word>(FRecInfoOfs + RecordInfoSize);
  FRecBufSize = static_cast<Word>(FBookmarkOfs + BookmarkSize());
  // The old-record buffer takes whole record buffers: it follows their size.
  if (ReadSizes && FOldRecordBuffer && FOldRecordBufferSize != FRecBufSize) {
    FreeOldRecordBuffer();
    FOldRecordBuffer = AllocRecordBuffer();
    FOldRecordBufferSize = FRecBufSize;
  }
}

TRecordBuffer TVDBDataSet::AllocRecordBuffer() {
  // Zero-filled, so that no byte of a buffer is ever read undefined.
  return new Byte[FRecBufSize > 0 ? FRecBufSize : 1]();
}

void TVDBDataSet::FreeRecordBuffer(TRecordBuffer& Buffer) {
  delete[] Buffer;
  Buffer = nullptr;
}

Integer TVDBDataSet::RecordInfoNumber(TRecordBuffer Buffer) const {
  Integer value = 0;
  std::memcpy(&value, Buffer + FRecInfoOfs, sizeof value);
  return value;
}

void TVDBDataSet::SetRecordInfoNumber(TRecordBuffer Buffer, Integer Value) const {
  std::memcpy(Buffer + FRecInfoOfs, &Value, sizeof Value);
}

void TVDBDataSet::InternalInitRecord(TRecordBuffer Buffer) {
  if (FHandle) FHandle->InitRecord(Buffer);
}

void TVDBDataSet::InitRecord(TRecordBuffer Buffer) {
  TVDBBaseDataSet::InitRecord(Buffer);
  Buffer[FRecInfoOfs + sizeof(Integer)] = FlagInserted;
  SetRecordInfoNumber(Buffer, 0);
}

void TVDBDataSet::ClearCalcFields(TRecordBuffer Buffer) {
  if (CalcFieldsSize() > 0) std::memset(Buffer + FRecordSize, 0, static_cast<std::size_t>(CalcFieldsSize()));
}

// --- Reading records -----------------------------------------------------------------

platform::TGetResult TVDBDataSet::GetRecord(TRecordBuffer Buffer, platform::TGetMode GetMode, bool DoCheck) {
  if (FHandle == nullptr) return platform::grError;
  Word code = 0;
  core::AnsiString message;
  try {
    switch (GetMode) {
      case platform::gmCurrent: code = FHandle->GetCurrentRecord(Buffer, false); break;
      case platform::gmNext: code = FHandle->GetNextRecord(Buffer); break;
      case platform::gmPrior: code = FHandle->GetPriorRecord(Buffer); break;
    }
  } catch (const std::exception& E) {
    code = core::TVDBEngineManager::ConvertExceptionToCode(E);
    message = ExceptionMessage(E);
  } catch (...) {
    code = core::TVDBEngineManager::ConvertExceptionToCode(std::current_exception());
  }
  switch (code) {
    case cursor::ReadOK:
      Buffer[FRecInfoOfs + sizeof(Integer)] = FlagCurrent;
      SetRecordInfoNumber(Buffer, FHandle->GetRecordNumber());
      GetCalcFields(Buffer);
      FHandle->GetBookmark(Buffer + FBookmarkOfs);
      return platform::grOK;
    case cursor::ReadBeginningOfTable:
      SetRecordInfoNumber(Buffer, FHandle->GetRecordNumber());
      return platform::grBOF;
    case cursor::ReadEndOfTable:
      SetRecordInfoNumber(Buffer, FHandle->GetRecordNumber());
      return platform::grEOF;
    case cursor::ReadNoCurrentRecord:
      SetRecordInfoNumber(Buffer, FHandle->GetRecordNumber());
      [[fallthrough]];
    default:
      if (DoCheck) FHandle->CheckError(code, message);
      return platform::grError;
  }
}

bool TVDBDataSet::GetCurrentRecord(TRecordBuffer Buffer) {
  if (FHandle == nullptr || ActiveRecord() >= FilledBuffers()) return false;
  if (ActiveBuffer()[FRecInfoOfs + sizeof(Integer)] != FlagCurrent) return false;
  UpdateCursorPos();
  return FHandle->GetCurrentRecord(Buffer, false) == cursor::ReadOK;
}

void TVDBDataSet::InternalFirst() {
  if (FHandle) FHandle->SetToBegin();
}

void TVDBDataSet::InternalLast() {
  if (FHandle) FHandle->SetToEnd();
}

void TVDBDataSet::InternalRefresh() {
  if (FCachingUpdates) RefreshCachedUpdates();
  else if (FHandle) FHandle->Refresh();
}

// --- Counts and positions --------------------------------------------------------------

int TVDBDataSet::GetRecordCount() {
  CheckActive();
  if (FHandle == nullptr) return 0;
  if (!FilterRecordCountsOn() && (FHandle->FiltersInEffect() || FHandle->SourceTable()))
    return FHandle->GetTotalRecordCount();
  return FHandle->GetRecordCount();
}

Integer TVDBDataSet::GetFilterRecordCount() {
  CheckActive();
  return FHandle ? FHandle->GetRecordCount() : 0;
}

Integer TVDBDataSet::FilterRecordCount() { return GetFilterRecordCount(); }

int TVDBDataSet::GetRecNo() {
  CheckActive();
  const TRecordBuffer buffer = State() == platform::dsCalcFields ? CalcBuffer() : ActiveBuffer();
  return buffer ? RecordInfoNumber(buffer) : 0;
}

void TVDBDataSet::SetRecNo(int Value) {
  CheckBrowseMode();
  if (Value == GetRecNo()) return;
  DoBeforeScroll();
  if (FHandle) FHandle->SetToRecordNumber(Value);
  Resync({platform::rmCenter});
  DoAfterScroll();
}

bool TVDBDataSet::IsSequenced() {
  if (!FilterRecordCountsOn()) return FHandle != nullptr;
  return FHandle != nullptr && !FHandle->FiltersInEffect() && !FHandle->SourceTable();
}

void TVDBDataSet::SetRemoteReadSize(Integer Value) {
  if (Value <= 0 || Value == FRemoteReadSize) return;
  FRemoteReadSize = Value;
}

void TVDBDataSet::SetLocalReadSize(Integer Value) {
  if (Value <= 0 || Value == FLocalReadSize) return;
  FLocalReadSize = Value;
  if (Active() && FHandle) FHandle->SetReadAheadRecords(Value);
}

void TVDBDataSet::SetBlockReadSize(int Value) {
  TVDBBaseDataSet::SetBlockReadSize(Value);
  SetRemoteReadSize(Value);
}

// --- Bookmarks ------------------------------------------------------------------------

platform::TBookmarkFlag TVDBDataSet::GetBookmarkFlag(TRecordBuffer Buffer) {
  return static_cast<platform::TBookmarkFlag>(Buffer[FRecInfoOfs + sizeof(Integer)]);
}

void TVDBDataSet::SetBookmarkFlag(TRecordBuffer Buffer, platform::TBookmarkFlag Value) {
  Buffer[FRecInfoOfs + sizeof(Integer)] = static_cast<Byte>(Value);
}

void TVDBDataSet::GetBookmarkData(TRecordBuffer Buffer, void* Data) {
  std::memcpy(Data, Buffer + FBookmarkOfs, static_cast<std::size_t>(BookmarkSize()));
}

void TVDBDataSet::SetBookmarkData(TRecordBuffer Buffer, const void* Data) {
  std::memcpy(Buffer + FBookmarkOfs, Data, static_cast<std::size_t>(BookmarkSize()));
}

void TVDBDataSet::InternalGotoBookmark(const void* Bookmark) {
  if (!FHandle || FHandle->SetToBookmark(static_cast<const Byte*>(Bookmark), false, false)) return;
  // The record is gone: the rows shown stay, and the cursor, left on a
  // neighbour, goes back to the active one before the next move.
  CursorPosChanged();
  DatabaseError(HostText("Record not found"), this);
}

void TVDBDataSet::InternalSetToRecord(TRecordBuffer Buffer) {
  if (FHandle) FHandle->SetToBookmark(Buffer + FBookmarkOfs, false, false);
}

bool TVDBDataSet::BookmarkValid(const platform::TBookmark& Bookmark) {
  // A bookmark of another size was not taken on this index: the cursor
  // would read past it.
  if (FHandle == nullptr || Bookmark.empty() || Bookmark.size() != static_cast<std::size_t>(BookmarkSize()))
    return false;
  CursorPosChanged();
  return FHandle->SetToBookmark(Bookmark.data(), false, false);
}

int TVDBDataSet::CompareBookmarks(const platform::TBookmark& Bookmark1, const platform::TBookmark& Bookmark2) {
  if (Bookmark1.empty()) return Bookmark2.empty() ? 0 : 1;
  if (Bookmark2.empty()) return -1;
  if (FHandle == nullptr) return 0;
  const std::size_t size = static_cast<std::size_t>(BookmarkSize());
  if (Bookmark1.size() != size || Bookmark2.size() != size) DatabaseError(HostText("Invalid bookmark"), this);
  return FHandle->CompareBookmarks(Bookmark1.data(), Bookmark2.data());
}

// --- Field access ------------------------------------------------------------------------

bool TVDBDataSet::GetActiveRecordBuffer(TRecordBuffer& Buffer) {
  Buffer = nullptr;
  switch (State()) {
    case platform::dsEdit:
    case platform::dsInsert:
    case platform::dsNewValue: Buffer = ActiveBuffer(); break;
    case platform::dsSetKey:
      if (FKeyBuffer) Buffer = FKeyBuffer->Data.data();
      break;
    case platform::dsCalcFields: Buffer = CalcBuffer(); break;
    case platform::dsFilter: Buffer = FFilterBuffer; break;
    case platform::dsOldValue: Buffer = FOldRecordBuffer; break;
    case platform::dsInactive:
    case platform::dsBrowse:
    case platform::dsBlockRead:
      if (ActiveRecord() < FilledBuffers()) Buffer = ActiveBuffer();
      break;
    case platform::dsCurValue:
    case platform::dsInternalCalc:
    case platform::dsOpening: break;
  }
  return Buffer != nullptr;
}

bool TVDBDataSet::GetFieldData(TField* Field, void* Buffer) {
  if (Field->FieldNo() > 0) return GetFieldData(Field->FieldNo(), Buffer);
  TRecordBuffer record = nullptr;
  if (!GetActiveRecordBuffer(record)) return false;
  switch (State()) {
    case platform::dsBrowse:
    case platform::dsEdit:
    case platform::dsInsert:
    case platform::dsCalcFields:
    case platform::dsBlockRead: return GetCalcFieldData(record + FRecordSize, Field, Buffer);
    default: return true;
  }
}

void TVDBDataSet::SetFieldData(TField* Field, const void* Buffer) {
  const TDataSetState state = State();
  switch (state) {
    case platform::dsEdit:
    case platform::dsInsert:
    case platform::dsSetKey:
    case platform::dsCalcFields:
    case platform::dsFilter:
    case platform::dsNewValue:
    case platform::dsInternalCalc: break;
    default: DatabaseError(HostText("Dataset is not in edit or insert mode"), this);
  }
  if (state == platform::dsSetKey &&
      (Field->FieldNo() < 0 || (FIndexFieldCount > 0 && !GetIsIndexField(Field))))
    DatabaseErrorFmt(HostText("Field '%s' is not in the current index"), {Field->DisplayName()}, this);
  TRecordBuffer record = nullptr;
  if (!GetActiveRecordBuffer(record)) DatabaseError(HostText("Dataset is not in edit or insert mode"), this);
  if (Field->FieldNo() < 1) {
    SetCalcFieldData(record + FRecordSize, Field, Buffer);
  } else {
    if (state == platform::dsCalcFields) DatabaseError(HostText("Dataset is not in edit or insert mode"), this);
    if (Field->ReadOnly() && state != platform::dsSetKey && state != platform::dsFilter)
      DatabaseErrorFmt(HostText("Field '%s' cannot be modified"), {Field->DisplayName()}, this);
    Field->Validate(Buffer);
    if (Field->FieldKind() != platform::fkInternalCalc && FHandle)
      FHandle->PutField(static_cast<Word>(Field->FieldNo()), record, Buffer, false, false);
  }
  if (state == platform::dsCalcFields || state == platform::dsFilter || state == platform::dsNewValue) return;
  DataEvent(platform::deFieldChange, reinterpret_cast<std::intptr_t>(Field));
  if (Field->FieldKind() != platform::fkData || FHandle == nullptr || !FHandle->HasExpressionFields()) return;
  // Computed fields of the record show their values again.
  for (int i = 0; i < FieldCount(); ++i) {
    TField* other = Fields()[i];
    if (other->FieldKind() != platform::fkData || other->FieldNo() <= 0) continue;
    const core::TVDBFieldDefinition* definition = FHandle->GetFieldDefinition(static_cast<Word>(other->FieldNo()));
    if (definition && definition->ExpressionField)
      DataEvent(platform::deFieldChange, reinterpret_cast<std::intptr_t>(other));
  }
}

void TVDBDataSet::SetStateFieldValue(TDataSetState AState, TField* Field, const platform::TVariant& Value) {
  if (AState == platform::dsOldValue)
    DatabaseErrorFmt(HostText("Field '%s' cannot be modified"), {Field->DisplayName()}, this);
  TVDBBaseDataSet::SetStateFieldValue(AState, Field, Value);
}

// --- Record header, filters and flushing ---------------------------------------------------

TRecordBuffer TVDBDataSet::HeaderBuffer() {
  CheckActive();
  return State() == platform::dsCalcFields ? CalcBuffer() : ActiveBuffer();
}

Integer TVDBDataSet::RecordID() {
  const TRecordBuffer buffer = HeaderBuffer();
  return buffer ? cursor::TVDBCursor::GetRecordID(buffer) : 0;
}

void TVDBDataSet::SetRecordID(Integer Value) {
  const TRecordBuffer buffer = HeaderBuffer();
  if (buffer) cursor::TVDBCursor::PutRecordID(Value, buffer);
}

String TVDBDataSet::RecordHash() { return RecordHashText(HeaderBuffer()); }

TFilterOptimizeLevel TVDBDataSet::FilterOptimizeLevel() {
  CheckActive();
  if (FHandle == nullptr) return foNone;
  switch (FHandle->GetFilterOptimizeLevel()) {
    case expressions::olFull: return foFull;
    case expressions::olPartial: return foPartial;
    default: return foNone;
  }
}

void TVDBDataSet::FlushBuffers() {
  CheckActive();
  if (FHandle == nullptr) return;
  if (FHandle->Exclusive() && !FHandle->InTransaction()) FHandle->FlushBuffers(true, false, false, false, false);
  FHandle->FlushOSBuffers();
}

}  // namespace vdb::dataset
