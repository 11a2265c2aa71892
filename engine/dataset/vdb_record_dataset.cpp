#include "engine/dataset/vdb_record_dataset.h"

#include <cstdint>

#include "engine/cursor/vdb_cursor.h"

namespace vdb::dataset {

using platform::TDataSetState;
using platform::TField;

TVDBRecordDataSet::~TVDBRecordDataSet() { CloseOnDestroy(); }

Integer TVDBRecordDataSet::RecordID() const {
  return FRecordBuffer ? cursor::TVDBCursor::GetRecordID(FRecordBuffer) : 0;
}

String TVDBRecordDataSet::RecordHash() const { return RecordHashText(FRecordBuffer); }

// --- Opening and closing ------------------------------------------------------------

void TVDBRecordDataSet::InternalInitFieldDefs() {
  ClearFieldDefs();
  AddCursorFieldDescs();
}

void TVDBRecordDataSet::InternalOpen() {
  if (FHandle == nullptr) return;
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  GetIndexInfo();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  FPosition = 0;
}

void TVDBRecordDataSet::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  GetCursorIndexInfo(nullptr, FIndexFieldMap, FIndexFieldCount, FKeySize, FCaseInsIndex);
}

void TVDBRecordDataSet::GetIndexInfo() {
  GetCursorIndexInfo(FHandle, FIndexFieldMap, FIndexFieldCount, FKeySize, FCaseInsIndex);
}

Integer TVDBRecordDataSet::GetRecordSize() { return FHandle ? FHandle->RecordSize() : 0; }

// --- The single row --------------------------------------------------------------------

platform::TGetResult TVDBRecordDataSet::GetRecord(TRecordBuffer, platform::TGetMode GetMode, bool) {
  if (FHandle == nullptr) return platform::grError;
  switch (GetMode) {
    case platform::gmCurrent:
      if (FPosition == 1) return platform::grOK;
      return FPosition > 1 ? platform::grEOF : platform::grBOF;
    case platform::gmNext:
      ++FPosition;
      return FPosition <= 1 ? platform::grOK : platform::grEOF;
    case platform::gmPrior:
      --FPosition;
      return FPosition < 1 ? platform::grBOF : platform::grOK;
  }
  return platform::grError;
}

// --- Field access ------------------------------------------------------------------------

bool TVDBRecordDataSet::GetActiveRecordBuffer(TRecordBuffer& Buffer) {
  Buffer = State() == platform::dsOldValue ? FOldRecordBuffer : FRecordBuffer;
  return Buffer != nullptr;
}

bool TVDBRecordDataSet::GetFieldData(TField* Field, void* Buffer) {
  return Field->FieldNo() > 0 && GetFieldData(Field->FieldNo(), Buffer);
}

void TVDBRecordDataSet::SetFieldData(TField* Field, const void* Buffer) {
  switch (State()) {
    case platform::dsEdit:
    case platform::dsInsert:
    case platform::dsSetKey: break;
    default: return;
  }
  TRecordBuffer record = nullptr;
  if (Field->FieldNo() > 0 && FHandle && GetActiveRecordBuffer(record)) {
    const Word number = static_cast<Word>(Field->FieldNo());
    if (FPhysicalFields) FHandle->PutPhysicalField(number, record, Buffer);
    else FHandle->PutField(number, record, Buffer);
  }
  DataEvent(platform::deFieldChange, reinterpret_cast<std::intptr_t>(Field));
}

void TVDBRecordDataSet::SetStateFieldValue(TDataSetState AState, TField* Field, const platform::TVariant& Value) {
  if (AState == platform::dsOldValue) return;
  TVDBBaseDataSet::SetStateFieldValue(AState, Field, Value);
}

}  // namespace vdb::dataset
