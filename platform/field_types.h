// The types that describe fields and indexes to the class library: the field
// type, the kind of a field, the attributes of a field definition, the
// options of an index definition and the modes of a BLOB stream, with a small
// set type over such enumerations.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "platform/value_types.h"

namespace vdb::platform {

// A set of the members of an enumeration with at most 32 members (bit n is
// member n).
template <typename E>
class TSet {
 public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> Members) {
    for (E M : Members) FBits |= Bit(M);
  }

  constexpr bool Contains(E M) const { return (FBits & Bit(M)) != 0; }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr TSet& Include(E M) {
    FBits |= Bit(M);
    return *this;
  }
  constexpr TSet& Exclude(E M) {
    FBits &= ~Bit(M);
    return *this;
  }
  constexpr TSet operator+(TSet Other) const { return FromBits(FBits | Other.FBits); }
  constexpr TSet operator-(TSet Other) const { return FromBits(FBits & ~Other.FBits); }
  constexpr bool operator==(const TSet&) const = default;
  constexpr std::uint32_t Bits() const { return FBits; }
  static constexpr TSet FromBits(std::uint32_t Bits) {
    TSet S;
    S.FBits = Bits;
    return S;
  }

 private:
  static constexpr std::uint32_t Bit(E M) { return std::uint32_t{1} << static_cast<unsigned>(M); }
  std::uint32_t FBits = 0;
};

// The field types. ftFixedChar is a string of fixed length; ftGuid a string
// holding a GUID in braces; ftAutoInc a 32-bit integer the engine numbers.
enum TFieldType {
  ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD, ftDate, ftTime,
  ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftParadoxOle, ftDBaseOle,
  ftTypedBinary, ftCursor, ftFixedChar, ftWideString, ftLargeint, ftADT, ftArray, ftReference, ftDataSet,
  ftOraBlob, ftOraClob, ftGuid
};
inline constexpr int FieldTypeCount = ftGuid + 1;

// The types whose values live in a BLOB rather than in the record.
constexpr bool IsBlobFieldType(TFieldType T) {
  return T == ftBlob || T == ftMemo || T == ftGraphic || T == ftFmtMemo || T == ftParadoxOle || T == ftDBaseOle ||
         T == ftTypedBinary || T == ftOraBlob || T == ftOraClob;
}

// Where a field's value comes from: the record (data), the OnCalcFields
// event (calculated), another dataset (lookup), or a calculation the record
// source keeps with the record (internally calculated).
enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc };

// Attributes of a field definition (bits 0 to 5).
enum TFieldAttribute { faHiddenCol, faReadonly, faRequired, faLink, faUnNamed, faFixed };
using TFieldAttributes = TSet<TFieldAttribute>;

// Options of an index definition (bits 0 to 5).
enum TIndexOption { ixPrimary, ixUnique, ixDescending, ixCaseInsensitive, ixExpression, ixNonMaintained };
using TIndexOptions = TSet<TIndexOption>;

// How a BLOB stream opens its field: to read it, to replace it (the field
// starts empty), or to read and change it.
enum TBlobStreamMode { bmRead, bmWrite, bmReadWrite };

// The bytes of a BLOB as a dataset hands them out.
using TBlobByteData = std::vector<Byte>;

}  // namespace vdb::platform
