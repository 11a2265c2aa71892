// Carrying the field values of one record into the record of another table.
#include "engine/cursor/vdb_field_copy.h"

#include <algorithm>
#include <cstring>

#include "engine/core/vdb_conversions.h"
#include "engine/core/vdb_data_header.h"
#include "engine/core/vdb_field_types.h"

namespace vdb::cursor {

using namespace vdb::core;

namespace {

// Most bytes of a memo that become the value of a string field.
constexpr Integer MemoToStringBytes = 512;

}  // namespace

TFieldCopier::TFieldCopier(TVDBCursor& Source, TVDBCursor& Copy, const std::vector<TFieldMove>& Moves)
    : FSource(Source), FCopy(Copy), FMoves(Moves) {
  std::size_t valueSize = 64;
  for (const TFieldMove& move : Moves) {
    valueSize = std::max<std::size_t>(valueSize, move.Old->DataSize);
    if (move.New != nullptr) valueSize = std::max<std::size_t>(valueSize, move.New->DataSize);
  }
  FValue.assign(valueSize + 2, 0);

  // The moved fields must fill the copy's record from the header on, one
  // after the other, each as the source stores it.
  std::size_t end = RecordHeaderSize;
  bool same = !Moves.empty() && Moves.size() == Copy.PhysicalFieldCount() && !Copy.HasExpressionFields();
  for (const TFieldMove& move : Moves) {
    if (!same) break;
    const TVDBFieldDefinition& old = *move.Old;
    const TVDBFieldDefinition* next = move.New;
    same = next != nullptr && old.DataType == next->DataType && old.DataSize == next->DataSize &&
           old.Offset == next->Offset && old.Offset == end && old.DataSize > 0 && old.DataType != dtBlob &&
           !old.ExpressionField && !next->ExpressionField && next->CharCase == ccNormal;
    end += std::size_t{1} + old.DataSize;
  }
  FSameStoredFields = same && end <= static_cast<std::size_t>(Copy.RecordSize()) &&
                      end <= static_cast<std::size_t>(Source.PhysicalRecordSize());
  FFieldsEnd = end;
}

bool TFieldCopier::StoredAsCopied(const Byte* Record) const {
  const auto zeros = [](const Byte* Bytes, std::size_t Count) {
    for (std::size_t i = 0; i < Count; ++i)
      if (Bytes[i] != 0) return false;
    return true;
  };
  const bool trims = !FCopy.SuppressFieldTrimming();
  for (const TFieldMove& move : FMoves) {
    const TVDBFieldDefinition& field = *move.New;
    const Byte* flag = Record + field.Offset;
    const Byte* value = flag + 1;
    const std::size_t size = field.DataSize;
    // A null: a flag of 0 and the value cleared.
    if (*flag != 1) {
      if (*flag != 0 || !zeros(value, size)) return false;
      continue;
    }
    if (field.DataType == dtString) {
      // Text ended inside the field, nothing past its end, a first
      // character (an empty text is a null), and no trailing blank where
      // the copy trims.
      const std::size_t length = strnlen(reinterpret_cast<const char*>(value), size - 1);
      if (length == 0 || !zeros(value + length, size - length)) return false;
      if (trims && field.SubType != sdtFixedChar && value[length - 1] == ' ') return false;
    } else if (field.DataType == dtBoolean && size >= 2) {
      Word boolean = 0;
      std::memcpy(&boolean, value, 2);
      if (boolean > 1) return false;
    }
  }
  return true;
}

bool TFieldCopier::CopyStoredFields(const Byte* Record, Byte* Target) const {
  if (!FSameStoredFields || !StoredAsCopied(Record)) return false;
  std::memset(Target, 0, RecordHeaderSize);
  std::memcpy(Target + RecordHeaderSize, Record + RecordHeaderSize, FFieldsEnd - RecordHeaderSize);
  std::memset(Target + FFieldsEnd, 0, static_cast<std::size_t>(FCopy.RecordSize()) - FFieldsEnd);
  return true;
}

bool TFieldCopier::CopyValue(const TFieldMove& Move, Byte* Record, Byte* Target) {
  if (Move.Old->DataType == dtBlob) return CopyBlob(Move, Record, Target);
  std::fill(FValue.begin(), FValue.end(), 0);
  bool blank = true;
  TVDBCursor::ReadFieldValue(*Move.Old, Record, FValue.data(), blank);
  if (Move.New->DataType == dtBlob) {
    const Integer size =
        Move.Old->DataType == dtString
            ? static_cast<Integer>(strnlen(reinterpret_cast<const char*>(FValue.data()), Move.Old->DataSize))
            : Integer{Move.Old->DataSize};
    Integer newSize = 0;
    FCopy.OpenBlob(Move.New->FieldNum, Target, 2, false, true, newSize);
    FCopy.PutBlob(Move.New->FieldNum, Target, 0, FValue.data(), size, false);
    KeepValue(Move, Target);
    return true;
  }
  if (!ConvertFieldValue(Move.Old->DataType, Move.Old->DataSize, Move.Old->DataDecimals, FValue.data(),
                         Move.New->DataDecimals, Move.New->DataSize, Move.New->DataType))
    return false;
  FCopy.PutField(Move.New->FieldNum, Target, FValue.data());
  KeepValue(Move, Target);
  return true;
}

void TFieldCopier::KeepValue(const TFieldMove& Move, Byte* Target) {
  if (!Move.New->Required) return;
  const TVDBFieldDefinition* field = FCopy.GetFieldDefinition(Move.New->FieldNum);
  if (field == nullptr || Target[field->Offset] == 1) return;
  if (field->DataType == dtBlob) {
    FCopy.ResetBlobNull(Move.New->FieldNum, Target, false);
  } else {
    Target[field->Offset] = 1;
  }
}

// A BLOB value: whole into a BLOB field, a memo cut to a string field (a
// cut is a loss), nothing into any other field.
bool TFieldCopier::CopyBlob(const TFieldMove& Move, Byte* Record, Byte* Target) {
  const bool toBlob = Move.New->DataType == dtBlob;
  const bool toString = Move.Old->SubType == sdtMemo && Move.New->DataType == dtString;
  if (!toBlob && !toString) return false;
  Integer size = 0;
  FSource.OpenBlob(Move.SourcePos, Record, 1, false, true, size);
  FBlob.assign(static_cast<std::size_t>(std::max(size, 0)) + 1, 0);
  Integer read = 0;
  if (size > 0) FSource.GetBlob(Move.SourcePos, Record, 0, FBlob.data(), size, read, false);
  FSource.FreeBlob(Move.SourcePos, Record, false, true);
  if (toBlob) {
    Integer newSize = 0;
    FCopy.OpenBlob(Move.New->FieldNum, Target, 2, false, true, newSize);
    FCopy.PutBlob(Move.New->FieldNum, Target, 0, FBlob.data(), read, false);
    KeepValue(Move, Target);
    return true;
  }
  const auto text = static_cast<Integer>(
      strnlen(reinterpret_cast<const char*>(FBlob.data()), static_cast<std::size_t>(std::max(read, 0))));
  const Integer room = std::min<Integer>(MemoToStringBytes, std::max<Integer>(Move.New->DataSize - 1, 0));
  std::fill(FValue.begin(), FValue.end(), 0);
  std::memcpy(FValue.data(), FBlob.data(), static_cast<std::size_t>(std::min(text, room)));
  FCopy.PutField(Move.New->FieldNum, Target, FValue.data());
  KeepValue(Move, Target);
  return text <= room;
}

}  // namespace vdb::cursor
