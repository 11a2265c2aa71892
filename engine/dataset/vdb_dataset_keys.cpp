// The index part of TVDBDataSet: key fields, index switches, key buffers
// and ranges (see vdb_dataset.h).
#include <algorithm>
#include <array>
#include <cstring>

#include "engine/core/vdb_field_definition.h"
#include "engine/dataset/vdb_dataset.h"
#include "platform/db_error.h"

namespace vdb::dataset {

using platform::DatabaseError;
using platform::DatabaseErrorFmt;
using platform::HostText;
using platform::TField;

void GetCursorIndexInfo(cursor::TVDBCursor* Cursor, core::TVDBKeyFields& FieldMap, int& FieldCount, Word& KeySize,
                        bool& CaseInsensitive) {
  const core::TVDBIndexDefinition* definition = nullptr;
  if (Cursor && !Cursor->ResultSet()) {
    const Byte position = Cursor->IndexPos();
    definition = Cursor->GetIndexDefinition(position == core::NoIndexPos || position == cursor::NoIndexSelectedPos
                                                ? core::PrimaryIndexPos
                                                : position);
  }
  if (definition == nullptr) {
    CaseInsensitive = false;
    FieldCount = 0;
    FieldMap.fill(0);
    KeySize = 0;
    return;
  }
  CaseInsensitive = definition->KeyCaseInsensitive;
  FieldCount = std::min<int>(definition->KeyFieldCount, static_cast<int>(core::MaxIndexKeyFields));
  FieldMap = definition->KeyFields;
  KeySize = definition->KeySize;
}

bool IsIndexField(const TField& Field, const core::TVDBKeyFields& FieldMap, int FieldCount) {
  const Integer number = Field.FieldNo();
  if (number <= 0) return false;
  for (int i = 0; i < FieldCount; ++i)
    if (FieldMap[static_cast<std::size_t>(i)] == number) return true;
  return false;
}

void TVDBDataSet::GetIndexInfo() {
  GetCursorIndexInfo(FHandle, FIndexFieldMap, FIndexFieldCount, FKeySize, FCaseInsIndex);
}

bool TVDBDataSet::GetIsIndexField(TField* Field) const {
  return IsIndexField(*Field, FIndexFieldMap, FIndexFieldCount);
}

TField* TVDBDataSet::IndexFields(int Index) {
  if (Index < 0 || Index >= FIndexFieldCount) DatabaseError(HostText("Field index out of range"), this);
  const Word number = FIndexFieldMap[static_cast<std::size_t>(Index)];
  if (TField* field = Fields().FieldByNumber(number)) return field;
  String name;
  if (number == core::RecordIDFieldNum) {
    name = u"RecordID";
  } else if (number == core::RecordHashFieldNum) {
    name = u"RecordHash";
  } else if (FHandle) {
    if (const core::TVDBFieldDefinition* definition = FHandle->GetFieldDefinition(number))
      name = platform::AnsiToHost(definition->FieldName);
  }
  DatabaseErrorFmt(HostText("Cannot access index field '%s'"), {name}, this);
}

void TVDBDataSet::SetIndexFields(int Index, TField* Value) { IndexFields(Index)->Assign(Value); }

void TVDBDataSet::SwitchToIndex(const String& IndexName) {
  ResetCursorRange();
  UpdateCursorPos();
  if (FHandle) FHandle->SetIndexName(platform::HostToAnsi(IndexName));
  FKeySize = 0;
  FCaseInsIndex = false;
  FIndexFieldCount = 0;
  RemakeBuffers([this] { InitBufferPointers(true); });
  GetIndexInfo();
}

// --- Key buffers ------------------------------------------------------------------------

void TVDBDataSet::AllocKeyBuffers() {
  try {
    for (int i = 0; i < KeyBufferCount; ++i) {
      FKeyBuffers[static_cast<std::size_t>(i)].Data.assign(FRecordSize, 0);
      InitKeyBuffer(FKeyBuffers[static_cast<std::size_t>(i)]);
      FSaveKeyBuffers[static_cast<std::size_t>(i)].Data.assign(FRecordSize, 0);
      InitKeyBuffer(FSaveKeyBuffers[static_cast<std::size_t>(i)]);
    }
  } catch (...) {
    FreeKeyBuffers();
    throw;
  }
}

void TVDBDataSet::FreeKeyBuffers() {
  for (int i = 0; i < KeyBufferCount; ++i) {
    FKeyBuffers[static_cast<std::size_t>(i)] = TKeyBuffer{};
    FSaveKeyBuffers[static_cast<std::size_t>(i)] = TKeyBuffer{};
  }
  FKeyBuffer = nullptr;
}

void TVDBDataSet::InitKeyBuffer(TKeyBuffer& Buffer) {
  Buffer.Modified = false;
  Buffer.FieldCount = 0;
  std::fill(Buffer.Data.begin(), Buffer.Data.end(), Byte{0});
  if (FHandle && Buffer.Data.size() >= FHandle->RecordSize()) FHandle->ClearRecord(Buffer.Data.data());
}

namespace {

// Zero header and image, the image keeping its size.
void ZeroKeyBuffer(TKeyBuffer& Buffer) {
  Buffer.Modified = false;
  Buffer.FieldCount = 0;
  std::fill(Buffer.Data.begin(), Buffer.Data.end(), Byte{0});
}

}  // namespace

void TVDBDataSet::SaveKeyBuffers() {
  for (int i = 0; i < KeyBufferCount; ++i) {
    FSaveKeyBuffers[static_cast<std::size_t>(i)] = FKeyBuffers[static_cast<std::size_t>(i)];
    ZeroKeyBuffer(FKeyBuffers[static_cast<std::size_t>(i)]);
  }
}

void TVDBDataSet::RestoreKeyBuffers() {
  for (int i = 0; i < KeyBufferCount; ++i)
    FKeyBuffers[static_cast<std::size_t>(i)] = FSaveKeyBuffers[static_cast<std::size_t>(i)];
  ZeroKeyBuffer(FKeyBuffers[kiCurRangeStart]);
  ZeroKeyBuffer(FKeyBuffers[kiCurRangeEnd]);
}

void TVDBDataSet::SetKeyBuffer(TKeyIndex Index, bool Clear) {
  CheckBrowseMode();
  FKeyBuffer = &FKeyBuffers[Index];
  FKeyBuffers[kiSave] = *FKeyBuffer;
  if (Clear) InitKeyBuffer(*FKeyBuffer);
  SetState(platform::dsSetKey);
  SetModified(FKeyBuffer->Modified);
  DataEvent(platform::deDataSetChange);
}

void TVDBDataSet::PostKeyBuffer(bool Commit) {
  DataEvent(platform::deCheckBrowseMode);
  if (FKeyBuffer) {
    if (Commit) FKeyBuffer->Modified = Modified();
    else *FKeyBuffer = FKeyBuffers[kiSave];
  }
  SetState(platform::dsBrowse);
  DataEvent(platform::deDataSetChange);
}

void TVDBDataSet::CheckSetKeyMode() {
  if (State() != platform::dsSetKey) DatabaseError(HostText("Dataset is not in edit or insert mode"), this);
}

Integer TVDBDataSet::KeyFieldCount() {
  CheckSetKeyMode();
  return FKeyBuffer->FieldCount;
}

void TVDBDataSet::SetKeyFieldCount(Integer Value) {
  CheckSetKeyMode();
  FKeyBuffer->FieldCount = Value;
}

void TVDBDataSet::SetKeyFields(TKeyIndex Index, const std::vector<platform::TVariant>& Values) {
  if (FIndexFieldCount == 0) DatabaseError(HostText("No fields defined for the current index"), this);
  TTempStateScope temp(*this, platform::dsSetKey);
  FKeyBuffer = &FKeyBuffers[Index];
  InitKeyBuffer(*FKeyBuffer);
  for (std::size_t i = 0; i < Values.size(); ++i) IndexFields(static_cast<int>(i))->SetAsVariant(Values[i]);
  FKeyBuffer->FieldCount = static_cast<Integer>(Values.size());
  FKeyBuffer->Modified = Modified();
}

void TVDBDataSet::SetLinkRanges(const std::vector<TField*>& MasterFields) {
  {
    TTempStateScope temp(*this, platform::dsSetKey);
    FKeyBuffer = &FKeyBuffers[kiRangeStart];
    InitKeyBuffer(*FKeyBuffer);
    FKeyBuffer->Modified = true;
    for (std::size_t i = 0; i < MasterFields.size(); ++i) IndexFields(static_cast<int>(i))->Assign(MasterFields[i]);
    FKeyBuffer->FieldCount = static_cast<Integer>(MasterFields.size());
  }
  FKeyBuffers[kiRangeEnd] = FKeyBuffers[kiRangeStart];
}

// --- Ranges -------------------------------------------------------------------------------

bool TVDBDataSet::SetCursorRange() {
  if (FHandle == nullptr) return false;
  const TKeyBuffer& start = FKeyBuffers[kiRangeStart];
  const TKeyBuffer& end = FKeyBuffers[kiRangeEnd];
  if (start == FKeyBuffers[kiCurRangeStart] && end == FKeyBuffers[kiCurRangeEnd]) return false;
  // Range keys are built at the largest size an index key can have.
  std::array<Byte, cursor::MaxKeyBufferSize> startKey{};
  std::array<Byte, cursor::MaxKeyBufferSize> endKey{};
  if (start.Modified) FHandle->GetKeyValues(start.Data.data(), startKey.data());
  if (end.Modified) FHandle->GetKeyValues(end.Data.data(), endKey.data());
  FHandle->SetRange(true, start.Modified ? startKey.data() : nullptr, start.FieldCount,
                    end.Modified ? endKey.data() : nullptr, end.FieldCount);
  FKeyBuffers[kiCurRangeStart] = start;
  FKeyBuffers[kiCurRangeEnd] = end;
  return true;
}

bool TVDBDataSet::ResetCursorRange() {
  if (FHandle == nullptr || !FHandle->RangeInEffect()) return false;
  FHandle->ResetRange();
  for (int i = kiRangeStart; i <= kiCurRangeEnd; ++i) InitKeyBuffer(FKeyBuffers[static_cast<std::size_t>(i)]);
  return true;
}

}  // namespace vdb::dataset
