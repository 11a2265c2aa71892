// Record buffers, reading the cursor's records, field access and the
// field-definition lookups.
//
// A record buffer has the layout of a data-file record: a 25-byte header
// (status, record number or next free record, RecordID, record hash), then
// each field as a flag byte and its stored value at the definition's Offset.
// Field access works on a caller's buffer in place and allocates nothing;
// it trusts the buffer to be RecordSize bytes, as every caller's is.
#include <algorithm>
#include <cstring>

#include "engine/core/vdb_byte_order.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_flag_scope.h"
#include "engine/core/vdb_os_locale.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/cursor/vdb_cursor.h"

namespace vdb::cursor {

using namespace vdb::core;

namespace {

// Offsets of the record header.
constexpr std::size_t StatusOffset = 0;
constexpr std::size_t NumberOffset = 1;
constexpr std::size_t RecordIDOffset = 5;
constexpr std::size_t HashOffset = 9;
constexpr std::size_t HashSize = 16;

constexpr Word RecordBuffersCorrupt = 8962;

Integer LoadInteger(const Byte* Buffer) {
  Integer value = 0;
  std::memcpy(&value, Buffer, sizeof value);
  return value;
}

void StoreInteger(Byte* Buffer, Integer Value) { std::memcpy(Buffer, &Value, sizeof Value); }

bool IsPseudoField(const TVDBFieldDefinition& Definition) {
  return Definition.FieldNum == RecordIDFieldNum || Definition.FieldNum == RecordHashFieldNum;
}

}  // namespace

// --- Record header --------------------------------------------------------------

Byte TVDBCursor::GetRecordStatus(const Byte* RecordBuffer) { return RecordBuffer[StatusOffset]; }
void TVDBCursor::PutRecordStatus(Byte RecordStatus, Byte* RecordBuffer) { RecordBuffer[StatusOffset] = RecordStatus; }
Integer TVDBCursor::GetRecordNo(const Byte* RecordBuffer) { return LoadInteger(RecordBuffer + NumberOffset); }
void TVDBCursor::PutRecordNo(Integer Value, Byte* RecordBuffer) { StoreInteger(RecordBuffer + NumberOffset, Value); }
Integer TVDBCursor::GetRecordID(const Byte* RecordBuffer) { return LoadInteger(RecordBuffer + RecordIDOffset); }
void TVDBCursor::PutRecordID(Integer Value, Byte* RecordBuffer) { StoreInteger(RecordBuffer + RecordIDOffset, Value); }

TMD5Digest TVDBCursor::GetRecordHash(const Byte* RecordBuffer) {
  TMD5Digest digest;
  const Byte* p = RecordBuffer + HashOffset;
  digest.A = static_cast<Cardinal>(LoadInteger(p));
  digest.B = static_cast<Cardinal>(LoadInteger(p + 4));
  digest.C = static_cast<Cardinal>(LoadInteger(p + 8));
  digest.D = static_cast<Cardinal>(LoadInteger(p + 12));
  return digest;
}

void TVDBCursor::PutRecordHash(const TMD5Digest& Value, Byte* RecordBuffer) {
  Byte* p = RecordBuffer + HashOffset;
  StoreInteger(p, static_cast<Integer>(Value.A));
  StoreInteger(p + 4, static_cast<Integer>(Value.B));
  StoreInteger(p + 8, static_cast<Integer>(Value.C));
  StoreInteger(p + 12, static_cast<Integer>(Value.D));
}

bool TVDBCursor::IsLiveRecord(const Byte* RecordBuffer) const {
  switch (RecordStateOf(GetRecordStatus(RecordBuffer), FCachedUpdates)) {
    case TVDBRecordState::Live:
      return true;
    case TVDBRecordState::Free:
      return false;
    case TVDBRecordState::Damaged:
      break;
  }
  RaiseTableError(RecordBuffersCorrupt);
}

// --- Physical records --------------------------------------------------------------

bool TVDBCursor::FetchRecord(Integer RecordNum, bool ReadAhead, Byte Direction, TVDBRecord*& Record,
                             bool SetOriginalNumber) {
  Record = nullptr;
  if (!Table().GetRecord(this, RecordNum, ReadAhead, Direction, Record) || Record == nullptr) return false;
  if (SetOriginalNumber && !FCachedUpdates && Record->Status() != RecordFree) Record->SetOriginalNumber(RecordNum);
  return true;
}

void TVDBCursor::ReleaseRecord(TVDBRecord* Record) {
  if (Record != nullptr) Table().PutRecord(Record);
}

bool TVDBCursor::ReadRecordToBuffer(Integer RecordNum, bool ReadAhead, Byte Direction, Byte* RecordBuffer,
                                    bool SetOriginalNumber) {
  TVDBRecord* record = nullptr;
  if (!FetchRecord(RecordNum, ReadAhead, Direction, record, SetOriginalNumber) &&
      !FetchRecord(RecordNum, ReadAhead, Direction, record, SetOriginalNumber))
    return false;
  struct Release {
    TVDBCursor& Cursor;
    TVDBRecord* Record;
    ~Release() { Cursor.ReleaseRecord(Record); }
  } release{*this, record};
  // A stored record holds no expression fields.
  std::copy_n(record->Buffer(), PhysicalRecordSize(), RecordBuffer);
  return true;
}

void TVDBCursor::ClearRecord(Byte* RecordBuffer) const {
  if (RecordBuffer != nullptr) std::memset(RecordBuffer, 0, FRecordSize);
}

// --- The cursor's records ------------------------------------------------------------

Word TVDBCursor::GetCurrentRecord(Byte* RecordBuffer, bool LockIt) {
  ReadCheckScope check(*this);
  if (LockIt && GetPhysicalRecordNumber() != 0) {
    std::copy_n(FCurrentRecord->Buffer(), FRecordSize, FLastRecord->Buffer());
    FLastRecord->SetNumber(FCurrentRecord->Number());
    const TVDBSessionManager* session = FDatabaseManager->SessionManager();
    const bool pessimistic = session == nullptr || session->LockProtocol() == lpPessimistic;
    // The lock goes to the record the edit writes: the current record,
    // which after SetCurrentRecord need not be where the index stands.
    const Integer locked = FCurrentRecord->Number() != 0 ? FCurrentRecord->Number() : GetPhysicalRecordNumber();
    if (pessimistic) LockRecord(locked);
    const auto hash = GetRecordHash(FCurrentRecord->Buffer());
    const auto given = GetRecordHash(RecordBuffer);
    const bool changed = !FExclusive && (hash.A != given.A || hash.B != given.B || hash.C != given.C ||
                                         hash.D != given.D);
    if (changed || GetRecordStatus(FCurrentRecord->Buffer()) == RecordFree) {
      if (pessimistic) UnlockRecord(locked);
      GetEngineManager().RaiseError(8708, {.DatabaseName = GetProperDatabaseName(), .TableName = FTableName});
    }
  }
  if (FBOF && FEOF) {
    ClearRecord(RecordBuffer);
    return ReadNoCurrentRecord;
  }
  if (FBOF) {
    ClearRecord(RecordBuffer);
    return ReadBeginningOfTable;
  }
  if (FEOF) {
    ClearRecord(RecordBuffer);
    return ReadEndOfTable;
  }
  std::copy_n(FCurrentRecord->Buffer(), FRecordSize, RecordBuffer);
  return ReadOK;
}

Word TVDBCursor::GetNextRecord(Byte* RecordBuffer) {
  if (NextRecordHook) NextRecordHook(FTableName);
  ReadCheckScope check(*this);
  const TFlagScope walk(FWalkingAlongIndex);  // see ReadAheadInView
  if (FBOF)
    SetToFirstKey();
  else
    MoveBy(1);
  RefreshCurrentRecord(DirectionForward);
  VerifyCurrentRecord(DirectionForward);
  if (FEOF) {
    ClearRecord(RecordBuffer);
    return ReadEndOfTable;
  }
  if (RecordBuffer != nullptr) std::copy_n(FCurrentRecord->Buffer(), FRecordSize, RecordBuffer);
  return ReadOK;
}

Word TVDBCursor::GetPriorRecord(Byte* RecordBuffer) {
  ReadCheckScope check(*this);
  const TFlagScope walk(FWalkingAlongIndex);  // see ReadAheadInView
  if (FEOF)
    SetToLastKey();
  else
    MoveBy(-1);
  RefreshCurrentRecord(DirectionBackward);
  VerifyCurrentRecord(DirectionBackward);
  if (FBOF) {
    ClearRecord(RecordBuffer);
    return ReadBeginningOfTable;
  }
  if (RecordBuffer != nullptr) std::copy_n(FCurrentRecord->Buffer(), FRecordSize, RecordBuffer);
  return ReadOK;
}

Word TVDBCursor::CloneCurrentRecord(Byte* RecordBuffer) {
  ReadCheckScope check(*this);
  RefreshCurrentRecord(DirectionNone);
  VerifyCurrentRecord(DirectionNone);
  if (FBOF && FEOF) return ReadNoCurrentRecord;
  if (RecordBuffer == nullptr) return ReadOK;
  ClearRecord(RecordBuffer);
  const Byte* current = FCurrentRecord->Buffer();
  for (Word position = 1; position <= FFieldCount; ++position) {
    const TVDBFieldDefinition& definition = *FFieldDefinitions[position - 1];
    bool blank = true;
    ReadFieldValue(definition, current, nullptr, blank);
    if (blank || IsPseudoField(definition)) continue;
    // BLOB values are copied with the BLOB fields; an auto-increment field
    // stays blank so that appending gives it a new value.
    if (definition.DataType == dtBlob) continue;
    if (definition.DataType == dtInteger && definition.SubType == sdtAutoInc) continue;
    WriteFieldValue(definition, RecordBuffer, current + definition.Offset + 1, true, false);
  }
  return ReadOK;
}

// --- Field access ----------------------------------------------------------------------

void TVDBCursor::ReadFieldValue(const TVDBFieldDefinition& Definition, const Byte* RecordBuffer, void* FieldBuffer,
                                bool& IsBlank) {
  const Byte* field = RecordBuffer + Definition.Offset;
  if (IsPseudoField(Definition)) {
    IsBlank = false;
    if (FieldBuffer != nullptr) std::memcpy(FieldBuffer, field, Definition.DataSize);
    return;
  }
  IsBlank = field[0] != 1;
  if (FieldBuffer == nullptr) return;
  std::memcpy(FieldBuffer, field + 1, Definition.DataType == dtBlob ? 4 : Definition.DataSize);
}

void TVDBCursor::WriteFieldValue(const TVDBFieldDefinition& Definition, Byte* RecordBuffer, const void* FieldBuffer,
                                 bool WriteToExpressions, bool BlobEmpty) {
  if (Definition.ExpressionField && !WriteToExpressions) return;
  if (IsPseudoField(Definition)) return;
  Byte* flag = RecordBuffer + Definition.Offset;
  Byte* value = flag + 1;
  const Word size = Definition.DataSize;
  if (FieldBuffer == nullptr) {
    if (Definition.DataType != dtBlob) std::memset(value, 0, size);
    *flag = 0;
  } else if (Definition.DataType == dtString) {
    std::memset(value, 0, size);
    const char* text = static_cast<const char*>(FieldBuffer);
    std::size_t length = size > 0 ? strnlen(text, size - 1u) : 0;
    if (Definition.SubType != sdtFixedChar && !FSuppressFieldTrimming)
      while (length > 0 && text[length - 1] == ' ') --length;
    std::memcpy(value, text, length);
    char* stored = reinterpret_cast<char*>(value);
    if (Definition.CharCase == ccLowerCase)
      LocaleLowerCase(FLocaleID, stored, length);
    else if (Definition.CharCase == ccUpperCase)
      LocaleUpperCase(FLocaleID, stored, length);
    *flag = value[0] != 0 ? 1 : 0;
  } else if (Definition.DataType == dtBlob) {
    std::memcpy(value, FieldBuffer, 4);
    if (LoadInteger(value) < 0) *flag = BlobEmpty ? 0 : 1;
  } else {
    std::memcpy(value, FieldBuffer, size);
    if (Definition.DataType == dtBoolean && size >= 2) {
      Word boolean = 0;
      std::memcpy(&boolean, value, 2);
      if (boolean > 1) {
        boolean = 1;
        std::memcpy(value, &boolean, 2);
      }
    }
    *flag = 1;
  }
  if (!Definition.ExpressionField) CalculateExpressionFields(RecordBuffer);
}

void TVDBCursor::GetField(Word FieldNum, const Byte* RecordBuffer, void* FieldBuffer, bool& IsBlank) {
  ReadFieldValue(*GetFieldDefinition(FieldNum), RecordBuffer, FieldBuffer, IsBlank);
}

void TVDBCursor::GetPhysicalField(Word FieldNum, const Byte* RecordBuffer, void* FieldBuffer, bool& IsBlank) {
  ReadFieldValue(*GetPhysicalFieldDefinition(FieldNum), RecordBuffer, FieldBuffer, IsBlank);
}

void TVDBCursor::PutField(Word FieldNum, Byte* RecordBuffer, const void* FieldBuffer, bool WriteToExpressions,
                          bool BlobEmpty) {
  WriteFieldValue(*GetFieldDefinition(FieldNum), RecordBuffer, FieldBuffer, WriteToExpressions, BlobEmpty);
}

void TVDBCursor::PutPhysicalField(Word FieldNum, Byte* RecordBuffer, const void* FieldBuffer, bool BlobEmpty) {
  WriteFieldValue(*GetPhysicalFieldDefinition(FieldNum), RecordBuffer, FieldBuffer, false, BlobEmpty);
}

void TVDBCursor::CalculateExpressionFields(Byte* RecordBuffer) {
  if (!FHasExpressionFields || FCalculatingFields) return;
  for (Word pos = 1; pos <= FFieldCount; ++pos) {
    const TVDBFieldDefinition& definition = *GetFieldDefinitionByPos(pos);
    if (!definition.ExpressionField || definition.ExpressionTokens == nullptr) continue;
    expressions::TVDBExprToken& tree = *definition.ExpressionTokens;
    expressions::EvaluateExpression(tree, RecordBuffer, LocaleID(), FFieldValueLoader);
    PutField(pos, RecordBuffer, tree.FIsNull ? nullptr : tree.Value(), true, false);
  }
}

void TVDBCursor::EvaluateFieldValue(const Byte* RecordBuffer, expressions::TVDBExprToken& FieldToken) {
  if (FCalculatingFields) return;
  FCalculatingFields = true;
  struct TReset {
    bool& Flag;
    ~TReset() { Flag = false; }
  } reset{FCalculatingFields};
  const TVDBFieldDefinition& definition = *GetPhysicalFieldDefinition(FieldToken.FFieldNumber);
  bool blank = true;
  if (definition.DataType == dtBlob) {
    ReadFieldValue(definition, RecordBuffer, nullptr, blank);
    // Reading a BLOB's content needs the cursor's BLOB access, which open
    // BLOBs through the buffers of the cursor.
    if (!blank)
      RaiseTableError(11949, {.FieldName = definition.FieldName,
                              .Message = "Internal error: Column \"" + definition.FieldName + "\" specified illegally"});
    const bool memo = definition.SubType == sdtMemo;
    FieldToken.SetDataSize(memo ? 1 : 0);
    if (memo) FieldToken.ValueAsChars()[0] = '\0';
  } else if (definition.DataType == dtString) {
    char text[513] = {};
    const std::size_t size = std::min<std::size_t>(definition.DataSize, sizeof text - 1);
    std::vector<Byte> wide;
    if (definition.DataSize > size) wide.resize(definition.DataSize + 1u);
    void* into = wide.empty() ? static_cast<void*>(text) : wide.data();
    ReadFieldValue(definition, RecordBuffer, into, blank);
    const char* chars = static_cast<const char*>(into);
    const auto length = static_cast<Integer>(strnlen(chars, std::max<std::size_t>(definition.DataSize, 1) - 1));
    FieldToken.SetDataSize(length + 1);
    std::memcpy(FieldToken.Value(), chars, static_cast<std::size_t>(length));
    FieldToken.ValueAsChars()[length] = '\0';
  } else {
    ReadFixedSizeFieldValue(definition, RecordBuffer, FieldToken);
    return;
  }
  FieldToken.FIsNull = blank;
}

void TVDBCursor::ReadFixedSizeFieldValue(const TVDBFieldDefinition& Definition, const Byte* RecordBuffer,
                                         expressions::TVDBExprToken& FieldToken) {
  if (FieldToken.ValueBufferSize() < Definition.DataSize) FieldToken.SetDataSize(Definition.DataSize);
  bool blank = true;
  ReadFieldValue(Definition, RecordBuffer, FieldToken.Value(), blank);
  FieldToken.FIsNull = blank;
}

// --- Field definitions ---------------------------------------------------------------------

// The pseudo fields (RecordID, record hash) have no position: they are the
// data file's own definitions, reached by number.
TVDBFieldDefinition* TVDBCursor::GetFieldDefinition(Word FieldNum) {
  if (FieldNum == RecordIDFieldNum || FieldNum == RecordHashFieldNum)
    return GetPhysicalFieldDefinitionByNumber(FieldNum);
  return FAlteringStructure ? GetFieldDefinitionByNumber(FieldNum) : GetFieldDefinitionByPos(FieldNum);
}

TVDBFieldDefinition* TVDBCursor::GetPhysicalFieldDefinition(Word FieldNum) {
  if (FAlteringStructure || FieldNum == RecordIDFieldNum || FieldNum == RecordHashFieldNum)
    return GetPhysicalFieldDefinitionByNumber(FieldNum);
  return GetPhysicalFieldDefinitionByPos(FieldNum);
}

TVDBFieldDefinition* TVDBCursor::GetFieldDefinitionByNumber(Word FieldNum) {
  for (const auto& definition : FFieldDefinitions)
    if (definition->FieldNum == FieldNum) return definition.get();
  RaiseTableError(9985, {.FieldName = std::to_string(FieldNum)});
}

TVDBFieldDefinition* TVDBCursor::GetFieldDefinitionByPos(Word FieldIndex) {
  if (FieldIndex == 0 || FieldIndex > FFieldCount || FieldIndex > FFieldDefinitions.size())
    RaiseTableError(9985, {.IndexName = std::to_string(FieldIndex)});
  return FFieldDefinitions[FieldIndex - 1u].get();
}

TVDBFieldDefinition* TVDBCursor::GetPhysicalFieldDefinitionByNumber(Word FieldNum) {
  TVDBFieldDefinition* definition = Table().GetFieldDefinitionByNumber(FieldNum);
  if (definition == nullptr) RaiseTableError(9985, {.FieldName = std::to_string(FieldNum)});
  return definition;
}

TVDBFieldDefinition* TVDBCursor::GetPhysicalFieldDefinitionByPos(Word FieldIndex) {
  TVDBFieldDefinition* definition = Table().GetFieldDefinitionByPos(FieldIndex);
  if (definition == nullptr) RaiseTableError(9985, {.IndexName = std::to_string(FieldIndex)});
  return definition;
}

TVDBFieldDefinition* TVDBCursor::GetPhysicalFieldDefinitionByName(const AnsiString& NameOfField) {
  TVDBFieldDefinition* definition = Table().GetFieldDefinitionByName(NameOfField);
  if (definition == nullptr) RaiseTableError(9985, {.FieldName = NameOfField});
  return definition;
}

Word TVDBCursor::GetPhysicalFieldNumber(const AnsiString& NameOfField) {
  return Table().GetFieldNumber(NameOfField);
}

TVDBFieldDefinition* TVDBCursor::GetFieldDefinitionByName(const AnsiString& NameOfField) {
  for (const auto& definition : FFieldDefinitions)
    if (CompareTextAnsi(definition->FieldName, NameOfField) == 0) return definition.get();
  GetEngineManager().RaiseError(
      9985, {.DatabaseName = GetProperDatabaseName(), .TableName = FTableName, .FieldName = NameOfField});
}

bool TVDBCursor::FieldExists(const AnsiString& NameOfField) {
  return std::any_of(FFieldDefinitions.begin(), FFieldDefinitions.end(),
                     [&](const auto& definition) { return CompareTextAnsi(definition->FieldName, NameOfField) == 0; });
}

TVDBFieldDefinition* TVDBCursor::GetPhysicalFieldDefinitionForFieldName(const AnsiString& NameOfField) {
  const TVDBFieldDefinition* logical = GetFieldDefinitionByName(NameOfField);
  if (logical->OriginFieldNum == 0) return nullptr;
  return GetPhysicalFieldDefinitionByNumber(logical->OriginFieldNum);
}

void TVDBCursor::UpdateFieldDefinitionByPos(Word FieldIndex, const TVDBFieldDefinition& Buffer) {
  *GetFieldDefinitionByPos(FieldIndex) = Buffer;
}

void TVDBCursor::UpdatePhysicalFieldDefinitionByPos(Word FieldIndex, const TVDBFieldDefinition& Buffer) {
  Table().UpdateFieldDefinitionByPos(FieldIndex, Buffer);
}

TVDBIndexDefinition* TVDBCursor::GetIndexDefinition(Byte CurIndexPos) { return Table().GetIndexDefinition(CurIndexPos); }

}  // namespace vdb::cursor
