#include "platform/dataset.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/custom_connection.h"
#include "platform/data_link.h"
#include "platform/db_error.h"
#include "platform/exception_handler.h"
#include "platform/field_classes.h"
#include "platform/silent_abort.h"

namespace vdb::platform {

namespace {

// The names of the field types in binding errors.
const char16_t* const FieldTypeNames[FieldTypeCount] = {
    u"Unknown",     u"String",     u"SmallInt", u"Integer",   u"Word",       u"Boolean",    u"Float",
    u"Currency",    u"BCD",        u"Date",     u"Time",      u"DateTime",   u"Bytes",      u"VarBytes",
    u"AutoInc",     u"Blob",       u"Memo",     u"Graphic",   u"FmtMemo",    u"ParadoxOle", u"DBaseOle",
    u"TypedBinary", u"Cursor",     u"FixedChar", u"WideString", u"Largeint", u"ADT",        u"Array",
    u"Reference",   u"DataSet",    u"OraBlob",  u"OraClob",   u"Guid"};

// The types whose Size is part of the native form or of its meaning.
bool SizedType(TFieldType Type) {
  switch (Type) {
    case ftString:
    case ftFixedChar:
    case ftGuid:
    case ftBytes:
    case ftVarBytes:
    case ftBCD: return true;
    default: return false;
  }
}

}  // namespace

TDataSet::TDataSet(TComponent* AOwner) : TAbstractDataSet(AOwner) {}

TDataSet::~TDataSet() {
  Destroying();
  FState = dsInactive;
  const std::vector<TDataLink*> Links = std::move(FDataLinks);
  FDataLinks.clear();
  for (TDataLink* Link : Links) {
    Link->FDataSet = nullptr;
    Link->UpdateActive();
  }
  if (FConnection) FConnection->UnRegisterClient(this);
  FConnection = nullptr;
}

void TDataSet::CloseOnDestroy() {
  Destroying();
  if (FState == dsEdit || FState == dsInsert) {
    try {
      InternalCancel();
    } catch (...) {
      // Nothing can be reported from a destructor.
    }
  }
  SetActive(false);
}

// --- State ---------------------------------------------------------------------

void TDataSet::SetActive(bool Value) {
  if (IsLoading()) {
    FStreamedActive = Value;
    return;
  }
  if (Value == Active()) return;
  if (Value) {
    DoBeforeOpen();
    try {
      OpenCursor(false);
    } catch (...) {
      const std::exception_ptr Error = std::current_exception();
      FState = dsInactive;
      try {
        CloseCursor();
      } catch (...) {
        // The open's own error is the one the caller hears of.
      }
      std::rethrow_exception(Error);
    }
    SetState(dsBrowse);
    DoAfterOpen();
    if (!IsEmpty()) DoAfterScroll();
  } else {
    if (!IsDestroying()) DoBeforeClose();
    SetState(dsInactive);
    CloseCursor();
    if (!IsDestroying()) DoAfterClose();
  }
}

void TDataSet::CheckActive() const {
  if (FState == dsInactive) DatabaseError(u"Cannot perform this operation on a closed dataset", this);
}

void TDataSet::CheckInactive() {
  if (Active()) DatabaseError(u"Cannot perform this operation on an open dataset", this);
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode);
  switch (FState) {
    case dsEdit:
    case dsInsert:
      if (FModified) Post();
      else Cancel();
      break;
    case dsSetKey: Post(); break;
    default: break;
  }
}

void TDataSet::SetState(TDataSetState Value) {
  if (Value == FState) return;
  FState = Value;
  FModified = false;
  DataEvent(deUpdateState);
}

TDataSetState TDataSet::SetTempState(TDataSetState AState) {
  const TDataSetState Result = FState;
  FState = AState;
  ++FDisableCount;
  FModified = false;
  return Result;
}

void TDataSet::RestoreState(TDataSetState AState) {
  FState = AState;
  --FDisableCount;
  FModified = false;
}


TVariant TDataSet::GetStateFieldValue(TDataSetState AState, TField* Field) {
  TTempStateScope Temp(*this, AState);
  return Field->AsVariant();
}

void TDataSet::SetStateFieldValue(TDataSetState AState, TField* Field, const TVariant& Value) {
  TTempStateScope Temp(*this, AState);
  Field->SetAsVariant(Value);
}

void TDataSet::SetBlockReadSize(int Value) {
  if (Value > 0) {
    CheckActive();
    SetState(dsBlockRead);
  } else if (FState == dsBlockRead) {
    SetState(dsBrowse);
  }
  FBlockReadSize = Value > 0 ? Value : 0;
}

// --- Opening and closing -------------------------------------------------------

void TDataSet::OpenCursor(bool InfoQuery) {
  if (InfoQuery) {
    InternalInitFieldDefs();
    return;
  }
  FDefaultFields = FFields.Count() == 0;
  InternalOpen();
  UpdateBufferCount();
  SetBufListSize(FBufferCount + 1);
  ClearBuffers();
  GetNextRecords();
  FBOF = true;
}

void TDataSet::CloseCursor() {
  FBlockReadSize = 0;
  ClearBuffers();
  SetBufListSize(0);
  FBufferCount = 0;
  try {
    InternalClose();
  } catch (...) {
    FDefaultFields = false;
    throw;
  }
  FDefaultFields = false;
}

void TDataSet::InitFieldDefs() {
  if (IsCursorOpen()) {
    InternalInitFieldDefs();
    return;
  }
  try {
    OpenCursor(true);
  } catch (...) {
    const std::exception_ptr Error = std::current_exception();
    try {
      CloseCursor();
    } catch (...) {
    }
    std::rethrow_exception(Error);
  }
  CloseCursor();
}

void TDataSet::Loaded() {
  TAbstractDataSet::Loaded();
  if (FStreamedActive) SetActive(true);
}

void TDataSet::DoBeforeOpen() {
  if (BeforeOpen) BeforeOpen(this);
}
void TDataSet::DoAfterOpen() {
  if (AfterOpen) AfterOpen(this);
}
void TDataSet::DoBeforeClose() {
  if (BeforeClose) BeforeClose(this);
}
void TDataSet::DoAfterClose() {
  if (AfterClose) AfterClose(this);
}
void TDataSet::DoBeforeScroll() {
  if (BeforeScroll) BeforeScroll(this);
}
void TDataSet::DoAfterScroll() {
  if (AfterScroll) AfterScroll(this);
}
void TDataSet::DoOnCalcFields() {
  if (OnCalcFields) OnCalcFields(this);
}

void TDataSet::DoBeforeEdit() {
  if (BeforeEdit) BeforeEdit(this);
}
void TDataSet::DoAfterEdit() {
  if (AfterEdit) AfterEdit(this);
}
void TDataSet::DoBeforeInsert() {
  if (BeforeInsert) BeforeInsert(this);
}
void TDataSet::DoAfterInsert() {
  if (AfterInsert) AfterInsert(this);
}
void TDataSet::DoBeforePost() {
  if (BeforePost) BeforePost(this);
}
void TDataSet::DoAfterPost() {
  if (AfterPost) AfterPost(this);
}
void TDataSet::DoBeforeCancel() {
  if (BeforeCancel) BeforeCancel(this);
}
void TDataSet::DoAfterCancel() {
  if (AfterCancel) AfterCancel(this);
}
void TDataSet::DoBeforeDelete() {
  if (BeforeDelete) BeforeDelete(this);
}
void TDataSet::DoAfterDelete() {
  if (AfterDelete) AfterDelete(this);
}
void TDataSet::DoOnNewRecord() {
  if (OnNewRecord) OnNewRecord(this);
}

void TDataSet::InternalHandleException(std::exception_ptr Error) { HandleApplicationException(Error); }

void TDataSet::InitRecord(TRecordBuffer Buffer) {
  InternalInitRecord(Buffer);
  ClearCalcFields(Buffer);
  SetBookmarkFlag(Buffer, bfInserted);
}

// --- Fields at open ------------------------------------------------------------

void TDataSet::CreateFields() {
  for (int I = 0; I < FFieldDefs.Count(); ++I) {
    TFieldDef* Def = FFieldDefs.Items(I);
    if (Def->DataType() != ftUnknown && !Def->Attributes().Contains(faHiddenCol)) Def->CreateField(this);
  }
}

void TDataSet::BindField(TField* Field) {
  if (Field->FieldKind() == fkCalculated || Field->FieldKind() == fkLookup) {
    Field->SetFieldNo(-1);
    Field->SetOffset(FCalcFieldsSize);
    FCalcFieldsSize += Field->DataSize() + 1;
    return;
  }
  const TFieldDef* Def = FFieldDefs.Find(Field->FieldName());
  if (Def->DataType() != Field->DataType())
    DatabaseErrorFmt(u"Type mismatch for field '%s', expecting: %s actual: %s",
                     {Field->DisplayName(), String(FieldTypeNames[Field->DataType()]),
                      String(FieldTypeNames[Def->DataType()])},
                     this);
  if (SizedType(Def->DataType()) && Def->Size() != Field->Size())
    DatabaseErrorFmt(u"Size mismatch for field '%s', expecting: %d actual: %d",
                     {Field->DisplayName(), std::int64_t{Field->Size()}, std::int64_t{Def->Size()}}, this);
  Field->SetFieldNo(Def->FieldNo());
  Field->SetOffset(0);
}

void TDataSet::BindFields(bool Binding) {
  FCalcFieldsSize = 0;
  for (int I = 0; I < FFields.Count(); ++I) {
    TField* Field = FFields[I];
    if (Binding) {
      BindField(Field);
    } else {
      Field->SetFieldNo(0);
      Field->SetOffset(0);
    }
  }
}

void TDataSet::DestroyFields() { FFields.Clear(); }

bool TDataSet::GetCalcFieldData(const Byte* Area, TField* Field, void* Buffer) const {
  if (Area == nullptr || Field->Offset() < 0 || Field->Offset() + 1 + Field->DataSize() > FCalcFieldsSize)
    return false;
  const Byte* Place = Area + Field->Offset();
  if (Place[0] == 0) return false;
  if (Buffer) std::memcpy(Buffer, Place + 1, static_cast<std::size_t>(Field->DataSize()));
  return true;
}

void TDataSet::SetCalcFieldData(Byte* Area, TField* Field, const void* Buffer) const {
  if (Area == nullptr || Field->Offset() < 0 || Field->Offset() + 1 + Field->DataSize() > FCalcFieldsSize)
    DatabaseErrorFmt(u"Field '%s' cannot be modified", {Field->DisplayName()}, this);
  Byte* Place = Area + Field->Offset();
  Place[0] = Buffer ? 1 : 0;
  if (Buffer) std::memcpy(Place + 1, Buffer, static_cast<std::size_t>(Field->DataSize()));
  else std::memset(Place + 1, 0, static_cast<std::size_t>(Field->DataSize()));
}

// --- Calculated fields ---------------------------------------------------------

void TDataSet::GetCalcFields(TRecordBuffer Buffer) {
  if (FCalcFieldsSize <= 0) return;
  TTempStateScope Temp(*this, dsCalcFields);
  CalculateFields(Buffer);
}

void TDataSet::CalculateFields(TRecordBuffer Buffer) {
  FCalcBuffer = Buffer;
  if (FState != dsInternalCalc) ClearCalcFields(Buffer);
  DoOnCalcFields();
}

// --- Data events and links -----------------------------------------------------

void TDataSet::DataEvent(TDataEvent Event, std::intptr_t Info) {
  if (Event == deFieldChange) FieldChanged(reinterpret_cast<TField*>(Info));
  else if (Event == dePropertyChange) FFieldDefs.SetUpdated(false);
  if (FDisableCount == 0 && !FDataLinks.empty()) NotifyDataLinks(Event, Info);
}

void TDataSet::FieldChanged(TField* Field) {
  if (Field == nullptr || (Field->FieldKind() != fkData && Field->FieldKind() != fkInternalCalc)) return;
  FModified = true;
  if (FState != dsSetKey && Field->FieldKind() == fkData && FAutoCalcFields && ActiveBuffer())
    GetCalcFields(ActiveBuffer());
}

void TDataSet::NotifyDataLinks(TDataEvent Event, std::intptr_t Info) {
  // A link may leave (or another join) while it hears the event: the links
  // told are those attached at the start and still attached. The list is
  // copied on the stack when it is short, as it nearly always is; a single
  // link needs no copy.
  if (FDataLinks.size() == 1) {
    FDataLinks.front()->DataEvent(Event, Info);
    return;
  }
  constexpr std::size_t LocalLinks = 8;
  TDataLink* Local[LocalLinks];
  std::vector<TDataLink*> Heap;
  TDataLink** Links = Local;
  const std::size_t Count = FDataLinks.size();
  if (Count > LocalLinks) {
    Heap = FDataLinks;
    Links = Heap.data();
  } else {
    std::copy(FDataLinks.begin(), FDataLinks.end(), Local);
  }
  for (std::size_t I = 0; I < Count; ++I)
    if (std::find(FDataLinks.begin(), FDataLinks.end(), Links[I]) != FDataLinks.end())
      Links[I]->DataEvent(Event, Info);
}

void TDataSet::DisableControls() {
  if (FDisableCount == 0) FDisableState = FState;
  ++FDisableCount;
}

void TDataSet::EnableControls() {
  if (FDisableCount == 0) return;
  if (--FDisableCount != 0) return;
  if (FDisableState != FState) DataEvent(deUpdateState);
  if (FDisableState != dsInactive && FState != dsInactive) DataEvent(deDataSetChange);
}

void TDataSet::AddDataLink(TDataLink* Link) {
  FDataLinks.push_back(Link);
  UpdateBufferCount();
}

void TDataSet::RemoveDataLink(TDataLink* Link) {
  FDataLinks.erase(std::remove(FDataLinks.begin(), FDataLinks.end(), Link), FDataLinks.end());
  UpdateBufferCount();
}

void TDataSet::UpdateBufferCount() {
  int Count = 1;
  for (const TDataLink* Link : FDataLinks) Count = std::max(Count, Link->BufferCount());
  if (FBuffers.empty()) FBufferCount = Count;
  else SetBufferCount(Count);
}

// --- Connection ----------------------------------------------------------------

void TDataSet::SetConnection(TCustomConnection* Value) {
  if (Value == FConnection) return;
  if (FConnection) FConnection->UnRegisterClient(this);
  FConnection = Value;
  if (FConnection) FConnection->RegisterClient(this);
}

void TDataSet::ConnectionFreed(TCustomConnection* AConnection) {
  if (AConnection == FConnection) FConnection = nullptr;
}

// --- The ring ------------------------------------------------------------------

TRecordBuffer TDataSet::ActiveBuffer() const {
  return FBuffers.empty() ? nullptr : FBuffers[static_cast<std::size_t>(FActiveRecord)];
}

void TDataSet::SetBufListSize(int Value) {
  const std::size_t Wanted = static_cast<std::size_t>(std::max(Value, 0));
  while (FBuffers.size() > Wanted) {
    TRecordBuffer Buffer = FBuffers.back();
    FBuffers.pop_back();
    FreeRecordBuffer(Buffer);
  }
  FBuffers.reserve(Wanted);
  while (FBuffers.size() < Wanted) FBuffers.push_back(AllocRecordBuffer());
}

void TDataSet::SetBufferCount(int Value) {
  if (Value < 1) Value = 1;
  if (Value == FBufferCount) return;
  if (FBuffers.empty()) {
    FBufferCount = Value;
    return;
  }
  if (Value < FRecordCount) {
    // The active record stays: buffers go from the front as far as needed,
    // then from the end.
    const int Drop = std::max(0, FActiveRecord - (Value - 1));
    std::rotate(FBuffers.begin(), FBuffers.begin() + Drop, FBuffers.end());
    FActiveRecord -= Drop;
    FRecordCount = std::min(FRecordCount - Drop, Value);
    CursorPosChanged();
  }
  const int Old = FBufferCount;
  SetBufListSize(Value + 1);
  FBufferCount = Value;
  if (Value > Old && FRecordCount > 0) {
    GetNextRecords();
    GetPriorRecords();
  }
}

void TDataSet::RemakeBuffers(const std::function<void()>& Relayout) {
  FRecordCount = 0;
  CursorPosChanged();
  try {
    SetBufListSize(0);
    if (Relayout) Relayout();
    SetBufListSize(FBufferCount + 1);
  } catch (...) {
    const std::exception_ptr Error = std::current_exception();
    SetState(dsInactive);
    try {
      CloseCursor();
    } catch (...) {
      // The allocation's error is the one the caller hears of.
    }
    std::rethrow_exception(Error);
  }
}

void TDataSet::ClearBuffers() {
  FRecordCount = 0;
  FActiveRecord = 0;
  FCurrentRecord = -1;
  FBOF = true;
  FEOF = true;
}

void TDataSet::ActivateBuffers() {
  if (FRecordCount != 0) std::swap(FBuffers[0], FBuffers[static_cast<std::size_t>(FRecordCount)]);
  FRecordCount = 1;
  FActiveRecord = 0;
  FCurrentRecord = 0;
  FBOF = false;
  FEOF = false;
}

void TDataSet::SetCurrentRecord(int Index) {
  if (FCurrentRecord == Index) return;
  const TRecordBuffer Buffer = FBuffers[static_cast<std::size_t>(Index)];
  switch (GetBookmarkFlag(Buffer)) {
    case bfCurrent:
    case bfInserted: InternalSetToRecord(Buffer); break;
    case bfBOF: InternalFirst(); break;
    case bfEOF: InternalLast(); break;
  }
  FCurrentRecord = Index;
}

void TDataSet::UpdateCursorPos() {
  if (FRecordCount > 0) SetCurrentRecord(FActiveRecord);
}

bool TDataSet::GetNextRecord() {
  TGetResult Result;
  try {
    TGetMode Mode = gmNext;
    if (FRecordCount > 0) {
      if (FCurrentRecord != FRecordCount - 1) SetCurrentRecord(FRecordCount - 1);
      // A new row placed before a row stands on that row's bookmark: the
      // row itself comes next.
      if (FState == dsInsert && FCurrentRecord == FActiveRecord && GetBookmarkFlag(ActiveBuffer()) == bfInserted)
        Mode = gmCurrent;
    }
    Result = GetRecord(FBuffers[static_cast<std::size_t>(FRecordCount)], Mode, true);
  } catch (...) {
    CursorPosChanged();
    throw;
  }
  if (Result != grOK) {
    CursorPosChanged();
    return false;
  }
  if (FRecordCount == 0) {
    ActivateBuffers();
  } else if (FRecordCount < FBufferCount) {
    ++FRecordCount;
  } else {
    // A full ring: the first buffer becomes the spare.
    if (FRecordCount == 1) std::swap(FBuffers[0], FBuffers[1]);
    else std::rotate(FBuffers.begin(), FBuffers.begin() + 1, FBuffers.begin() + FRecordCount + 1);
    if (FActiveRecord > 0) --FActiveRecord;
  }
  FCurrentRecord = FRecordCount - 1;
  return true;
}

bool TDataSet::GetPriorRecord() {
  TGetResult Result;
  try {
    if (FRecordCount > 0 && FCurrentRecord != 0) SetCurrentRecord(0);
    Result = GetRecord(FBuffers[static_cast<std::size_t>(FRecordCount)], gmPrior, true);
  } catch (...) {
    CursorPosChanged();
    throw;
  }
  if (Result != grOK) {
    CursorPosChanged();
    return false;
  }
  if (FRecordCount == 0) {
    ActivateBuffers();
  } else {
    // The new record goes in front; a full ring's last buffer becomes the
    // spare.
    std::rotate(FBuffers.begin(), FBuffers.begin() + FRecordCount, FBuffers.begin() + FRecordCount + 1);
    if (FRecordCount < FBufferCount) ++FRecordCount;
    if (FActiveRecord < FRecordCount - 1) ++FActiveRecord;
  }
  FCurrentRecord = 0;
  return true;
}

int TDataSet::GetNextRecords() {
  int Result = 0;
  try {
    while (FRecordCount < FBufferCount && GetNextRecord()) ++Result;
  } catch (...) {
    InternalHandleException(std::current_exception());
  }
  return Result;
}

int TDataSet::GetPriorRecords() {
  int Result = 0;
  try {
    while (FRecordCount < FBufferCount && GetPriorRecord()) ++Result;
  } catch (...) {
    InternalHandleException(std::current_exception());
  }
  return Result;
}

// --- Navigation ----------------------------------------------------------------

void TDataSet::MoveToEnd(bool ToLast) {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    if (ToLast) {
      InternalLast();
      GetPriorRecords();
    } else {
      InternalFirst();
      GetNextRecords();
    }
  } catch (...) {
    DataEvent(deDataSetChange);
    throw;
  }
  if (ToLast) FEOF = true;
  else FBOF = true;
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

void TDataSet::First() { MoveToEnd(false); }

void TDataSet::Last() { MoveToEnd(true); }

int TDataSet::MoveBy(int Distance) {
  CheckBrowseMode();
  int Result = 0;
  if ((Distance > 0 && !FEOF) || (Distance < 0 && !FBOF)) {
    DoBeforeScroll();
    FBOF = false;
    FEOF = false;
    int Scrolled = 0;
    try {
      while (Distance > 0) {
        if (FActiveRecord < FRecordCount - 1) {
          ++FActiveRecord;
        } else {
          const bool Full = FRecordCount == FBufferCount;
          if (!GetNextRecord()) {
            FEOF = true;
            break;
          }
          if (Full) ++Scrolled;
          FActiveRecord = FRecordCount - 1;
        }
        --Distance;
        ++Result;
      }
      while (Distance < 0) {
        if (FActiveRecord > 0) {
          --FActiveRecord;
        } else {
          const bool Full = FRecordCount == FBufferCount;
          if (!GetPriorRecord()) {
            FBOF = true;
            break;
          }
          if (Full) --Scrolled;
          FActiveRecord = 0;
        }
        ++Distance;
        --Result;
      }
    } catch (...) {
      DataEvent(deDataSetScroll, Scrolled);
      throw;
    }
    DataEvent(deDataSetScroll, Scrolled);
    DoAfterScroll();
  }
  return Result;
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  UpdateCursorPos();
  try {
    InternalRefresh();
  } catch (...) {
    const std::exception_ptr Error = std::current_exception();
    try {
      Resync({});
    } catch (...) {
    }
    std::rethrow_exception(Error);
  }
  Resync({});
}

void TDataSet::Resync(TResyncMode Mode) {
  CheckActive();
  const TRecordBuffer Spare = FBuffers[static_cast<std::size_t>(FRecordCount)];
  if (Mode.Contains(rmExact)) {
    CursorPosChanged();
    if (GetRecord(Spare, gmCurrent, true) != grOK) DatabaseError(u"Record not found", this);
  } else if (GetRecord(Spare, gmCurrent, false) != grOK && GetRecord(Spare, gmNext, false) != grOK &&
             GetRecord(Spare, gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange);
    return;
  }
  // The record read becomes the only one, and the ring is filled around
  // it: so many before it as it should have above it, then after it, then
  // before it again as far as there is room.
  int Before = Mode.Contains(rmCenter) ? (FBufferCount - 1) / 2 : std::min(FActiveRecord, FBufferCount - 1);
  ActivateBuffers();
  try {
    while (Before > 0 && GetPriorRecord()) --Before;
    GetNextRecords();
    GetPriorRecords();
  } catch (...) {
    DataEvent(deDataSetChange);
    throw;
  }
  DataEvent(deDataSetChange);
}

bool TDataSet::GetCurrentRecord(TRecordBuffer Buffer) {
  (void)Buffer;
  return false;
}

// --- Searches ------------------------------------------------------------------

bool TDataSet::FindRecord(bool Restart, bool GoForward) {
  (void)Restart, (void)GoForward;
  return false;
}

bool TDataSet::Locate(const String& KeyFields, const TVariant& KeyValue, TLocateOptions Options) {
  (void)KeyFields, (void)KeyValue, (void)Options;
  return false;
}

bool TDataSet::Locate(const String& KeyFields, const std::vector<TVariant>& KeyValues, TLocateOptions Options) {
  (void)KeyFields, (void)KeyValues, (void)Options;
  return false;
}

std::vector<TVariant> TDataSet::LookupValues(const String& KeyFields, const TVariant& KeyValue,
                                             const String& ResultFields) {
  (void)KeyFields, (void)KeyValue, (void)ResultFields;
  return {};
}

std::vector<TVariant> TDataSet::LookupValues(const String& KeyFields, const std::vector<TVariant>& KeyValues,
                                             const String& ResultFields) {
  (void)KeyFields, (void)KeyValues, (void)ResultFields;
  return {};
}

namespace {

TVariant FirstOrNull(const std::vector<TVariant>& Values) { return Values.empty() ? TVariant::Null() : Values.front(); }

}  // namespace

TVariant TDataSet::Lookup(const String& KeyFields, const TVariant& KeyValue, const String& ResultField) {
  return FirstOrNull(LookupValues(KeyFields, KeyValue, ResultField));
}

TVariant TDataSet::Lookup(const String& KeyFields, const std::vector<TVariant>& KeyValues,
                          const String& ResultField) {
  return FirstOrNull(LookupValues(KeyFields, KeyValues, ResultField));
}

// --- Editing -------------------------------------------------------------------

void TDataSet::CheckCanModify() {
  if (!CanModify()) DatabaseError(u"Cannot modify a read-only dataset", this);
}

void TDataSet::CheckRequiredFields() {
  for (int I = 0; I < FFields.Count(); ++I) {
    TField* Field = FFields[I];
    if (Field->Required() && !Field->ReadOnly() && Field->FieldKind() == fkData && Field->IsNull())
      DatabaseErrorFmt(u"Field '%s' must have a value", {Field->DisplayName()}, this);
  }
}

void TDataSet::InternalPost() { CheckRequiredFields(); }

void TDataSet::FreeFieldBuffers() {
  for (int I = 0; I < FFields.Count(); ++I) {
    auto* Blob = dynamic_cast<TBlobField*>(FFields[I]);
    if (Blob == nullptr || !Blob->Modified()) continue;
    Blob->SetModified(false);
    CloseBlob(Blob);
  }
}

void TDataSet::CheckOperation(void (TDataSet::*Operation)(), const TDataSetErrorEvent& ErrorEvent) {
  for (;;) {
    try {
      UpdateCursorPos();
      (this->*Operation)();
      return;
    } catch (EDatabaseError& E) {
      TDataAction Action = daFail;
      if (ErrorEvent) ErrorEvent(this, E, Action);
      if (Action == daFail) throw;
      if (Action == daAbort) platform::Abort();
    }
  }
}

void TDataSet::EndEditing() {
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync({});
}

void TDataSet::Edit() {
  if (FState == dsEdit || FState == dsInsert) return;
  if (FRecordCount == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeEdit();
  CheckOperation(&TDataSet::InternalEdit, OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange);
  DoAfterEdit();
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeInsert();
  DoBeforeScroll();
}

TRecordBuffer TDataSet::MakeNewRow(bool AppendRow) {
  TRecordBuffer Buffer;
  if (AppendRow) {
    ClearBuffers();
    Buffer = FBuffers[0];
    InitRecord(Buffer);
    SetBookmarkFlag(Buffer, bfEOF);
    FRecordCount = 1;
    FBOF = false;
    GetPriorRecords();
  } else {
    const TBookmark OldCurrent = Bookmark();
    const std::size_t Active = static_cast<std::size_t>(FActiveRecord);
    std::rotate(FBuffers.begin() + static_cast<std::ptrdiff_t>(Active), FBuffers.begin() + FRecordCount,
                FBuffers.begin() + FRecordCount + 1);
    Buffer = FBuffers[Active];
    InitRecord(Buffer);
    if (FRecordCount == 0) SetBookmarkFlag(Buffer, bfBOF);
    else SetBookmarkData(Buffer, OldCurrent.data());
    if (FRecordCount < FBufferCount) ++FRecordCount;
    CursorPosChanged();
  }
  InternalInsert();
  return Buffer;
}

void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    const std::exception_ptr Error = std::current_exception();
    UpdateCursorPos();
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync({});
    std::rethrow_exception(Error);
  }
  FModified = false;
  DataEvent(deDataSetChange);
  DoAfterInsert();
  DoAfterScroll();
}

void TDataSet::Insert() {
  CheckActive();
  BeginInsertAppend();
  MakeNewRow(false);
  EndInsertAppend();
}

void TDataSet::Append() {
  CheckActive();
  BeginInsertAppend();
  MakeNewRow(true);
  EndInsertAppend();
}

void TDataSet::SetFields(const std::vector<TVariant>& Values) {
  if (Values.size() > static_cast<std::size_t>(FFields.Count()))
    DatabaseErrorFmt(u"Too many values: %d for %d fields", {static_cast<std::int64_t>(Values.size()),
                                                            std::int64_t{FFields.Count()}}, this);
  for (std::size_t I = 0; I < Values.size(); ++I) FFields[static_cast<int>(I)]->SetAsVariant(Values[I]);
}

void TDataSet::AddRecord(const std::vector<TVariant>& Values, bool AppendRow) {
  CheckActive();
  BeginInsertAppend();
  const TRecordBuffer Buffer = MakeNewRow(AppendRow);
  EndInsertAppend();
  try {
    SetFields(Values);
    DoBeforePost();
    UpdateCursorPos();
    InternalAddRecord(Buffer, AppendRow);
  } catch (...) {
    const std::exception_ptr Error = std::current_exception();
    try {
      UpdateCursorPos();
      InternalCancel();
    } catch (...) {
      // The write's error is the one the caller hears of.
    }
    EndEditing();
    std::rethrow_exception(Error);
  }
  EndEditing();
  DoAfterPost();
}

void TDataSet::Post() {
  if (FState != dsEdit && FState != dsInsert) return;
  DataEvent(deCheckBrowseMode);
  DoBeforePost();
  CheckOperation(&TDataSet::InternalPost, OnPostError);
  EndEditing();
  DoAfterPost();
}

void TDataSet::Cancel() {
  if (FState != dsEdit && FState != dsInsert) return;
  DataEvent(deCheckBrowseMode);
  DoBeforeCancel();
  UpdateCursorPos();
  InternalCancel();
  EndEditing();
  DoAfterCancel();
}

void TDataSet::Delete() {
  CheckActive();
  if (FState == dsInsert || FState == dsSetKey) {
    Cancel();
    return;
  }
  CheckCanModify();
  if (FRecordCount == 0) DatabaseError(u"Cannot perform this operation on an empty dataset", this);
  DataEvent(deCheckBrowseMode);
  DoBeforeDelete();
  DoBeforeScroll();
  CheckOperation(&TDataSet::InternalDelete, OnDeleteError);
  EndEditing();
  DoAfterDelete();
  DoAfterScroll();
}

// --- Bookmarks -----------------------------------------------------------------

TBookmark TDataSet::Bookmark() {
  TBookmark Result;
  if ((FState == dsBrowse || FState == dsEdit || FState == dsInsert) && !IsEmpty() &&
      GetBookmarkFlag(ActiveBuffer()) == bfCurrent) {
    Result.resize(static_cast<std::size_t>(FBookmarkSize));
    GetBookmarkData(ActiveBuffer(), Result.data());
  }
  return Result;
}

void TDataSet::GotoBookmark(const TBookmark& Bookmark) {
  if (Bookmark.empty()) return;
  CheckBrowseMode();
  if (Bookmark.size() != static_cast<std::size_t>(FBookmarkSize)) DatabaseError(u"Invalid bookmark", this);
  DoBeforeScroll();
  InternalGotoBookmark(Bookmark.data());
  Resync({rmExact, rmCenter});
  DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark& Bookmark) {
  (void)Bookmark;
  return false;
}

int TDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
  if (Bookmark1.empty()) return Bookmark2.empty() ? 0 : 1;
  if (Bookmark2.empty()) return -1;
  return 0;
}

}  // namespace vdb::platform
