// Carrying the field values of one record into the record of another table.
#include "engine/cursor/vdb_field_copy.h"

#include <algorithm>
#include <cstring>

#include "engine/core/vdb_conversions.h"
#include "engine/core/vdb_field_types.h"

namespace vdb::cursor {

using namespace vdb::core;

namespace {

// Most bytes of a memo that become the value of a string field.
constexpr Integer MemoToStringBytes = 512;

}  // namespace

TFieldCopier::TFieldCopier(TVDBCursor& Source, TVDBCursor& Copy, const std::vector<TFieldMove>& Moves)
    : FSource(Source), FCopy(Copy) {
  std::size_t valueSize = 64;
  for (const TFieldMove& move : Moves) {
    valueSize = std::max<std::size_t>(valueSize, move.Old->DataSize);
    if (move.New != nullptr) valueSize = std::max<std::size_t>(valueSize, move.New->DataSize);
  }
  FValue.assign(valueSize + 2, 0);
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
    return true;
  }
  if (!ConvertFieldValue(Move.Old->DataType, Move.Old->DataSize, Move.Old->DataDecimals, FValue.data(),
                         Move.New->DataDecimals, Move.New->DataSize, Move.New->DataType))
    return false;
  FCopy.PutField(Move.New->FieldNum, Target, FValue.data());
  return true;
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
    return true;
  }
  const auto text = static_cast<Integer>(
      strnlen(reinterpret_cast<const char*>(FBlob.data()), static_cast<std::size_t>(std::max(read, 0))));
  const Integer room = std::min<Integer>(MemoToStringBytes, std::max<Integer>(Move.New->DataSize - 1, 0));
  std::fill(FValue.begin(), FValue.end(), 0);
  std::memcpy(FValue.data(), FBlob.data(), static_cast<std::size_t>(std::min(text, room)));
  FCopy.PutField(Move.New->FieldNum, Target, FValue.data());
  return text <= room;
}

}  // namespace vdb::cursor
