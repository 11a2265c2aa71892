// Field data type and sub-type codes, and the value types that go with them.
//
// The codes are stored in field definitions, record values, index keys and
// expression tokens; every unit names them through these constants.
#pragma once

#include "engine/core/vdb_types.h"

namespace vdb::core {

// Field data types.
inline constexpr Byte dtNone = 0;  // no type yet (untyped NULL, unresolved parameter)
inline constexpr Byte dtString = 1;
inline constexpr Byte dtDate = 2;
inline constexpr Byte dtBlob = 3;
inline constexpr Byte dtBoolean = 4;
inline constexpr Byte dtSmallInt = 5;
inline constexpr Byte dtInteger = 6;
inline constexpr Byte dtFloat = 7;
inline constexpr Byte dtBCD = 8;
inline constexpr Byte dtBytes = 9;
inline constexpr Byte dtTime = 10;
inline constexpr Byte dtTimeStamp = 11;
inline constexpr Byte dtWord = 12;
inline constexpr Byte dtVarBytes = 15;
inline constexpr Byte dtLargeInt = 18;

// Field sub-types.
inline constexpr Byte sdtNone = 0;
inline constexpr Byte sdtMoney = 21;       // on float
inline constexpr Byte sdtMemo = 22;        // on BLOB
inline constexpr Byte sdtGraphic = 26;     // on BLOB
inline constexpr Byte sdtAutoInc = 29;     // on integer
inline constexpr Byte sdtFixedChar = 31;   // on string
inline constexpr Byte sdtWideString = 32;  // on string
inline constexpr Byte sdtGUID = 50;        // on string

// The field types a table may store.
inline constexpr Byte StoredFieldTypes[] = {dtString,    dtDate,  dtBlob,     dtBoolean, dtSmallInt,
                                            dtInteger,   dtFloat, dtBCD,      dtBytes,   dtTime,
                                            dtTimeStamp, dtWord,  dtVarBytes, dtLargeInt};

constexpr bool IsStoredFieldType(Byte DataType) {
  for (const Byte type : StoredFieldTypes)
    if (type == DataType) return true;
  return false;
}

// A currency amount (ten-thousandths), the extended float, and the stored
// decimal, date and time forms.
using platform::BcdFieldSize;
using platform::Currency;
using platform::CurrencyScale;
using platform::DateDelta;
using platform::Extended;
using platform::MSecsPerDay;

}  // namespace vdb::core
