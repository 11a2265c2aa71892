// Small routines over field definitions shared by the table files, the
// cursor and the table-definition code: the size of a field's value in a
// record and in an index key, the default size of a value buffer, the
// byte-comparable key form of one field value, the check of a field's
// minimum, maximum and default texts, and the comparison routines that keep
// the engine's sorted lists in order.
#pragma once

#include "engine/core/vdb_field_definition.h"
#include "engine/core/vdb_os_locale.h"
#include "engine/core/vdb_text_routines.h"
#include "engine/core/vdb_types.h"

namespace vdb::core {

class TVDBFile;
struct TVDBFileLockEntry;

// --- Sizes --------------------------------------------------------------------

// DataSize from DataType, SubType and Length: string Length + 1 (2 x Length +
// 1 for a wide string); date, integer, time 4; BLOB, float, timestamp, large
// integer 8; boolean, small integer, word 2; BCD 34; any other type Length.
// The result is a 16-bit size (a corrupt Length of a string wraps, and fails
// the definition checks that follow).
void SetFieldDataSize(TVDBFieldDefinition& FieldDefinition);
// DataDecimals := Decimals.
void SetFieldDataDecimals(TVDBFieldDefinition& FieldDefinition);
// The size of a value buffer when no definition gives one: string 513 (wide
// string 256, GUID string 39); BLOB, bytes, varbytes 513; date, integer,
// time 4; boolean, small integer, word 2; float, timestamp, large integer 8;
// BCD 34; any other type 0.
Integer GetDefaultDataSize(Byte DataType, Byte SubType);
// Bytes the field's value takes in an index key after its null flag: 8 for
// BCD, else DataSize.
Integer GetFieldKeySize(const TVDBFieldDefinition& FieldDefinition);

// --- Key form -------------------------------------------------------------------

// Writes the byte-comparable form of the field value at Value (the DataSize
// value bytes of a record, after the field's null flag) into the
// GetFieldKeySize bytes that follow Key; the byte at Key is the null flag,
// which the caller writes. Reads at most DataSize bytes of Value and writes at
// most GetFieldKeySize bytes after Key, whatever the definition holds:
// - string: the text up to its terminating zero (at most DataSize bytes),
//   zeros after it; upper-cased under LocaleID when CaseInsensitive;
// - date, integer, time: EncodeIntegerKey; boolean, word: EncodeWordKey;
//   small integer: EncodeSmallIntKey; float, timestamp: EncodeDoubleKey;
//   large integer: EncodeLargeIntKey;
// - BCD: EncodeLargeIntKey of the Currency amount (an invalid stored decimal
//   encodes as 0, so that a corrupt record still gets a key);
// - any other type: the DataSize bytes unchanged.
void EncodeFieldKey(const TVDBFieldDefinition& FieldDefinition, const void* Value, void* Key,
                    bool CaseInsensitive, Integer LocaleID);

// --- Value texts ----------------------------------------------------------------

// Whether a Minimum, Maximum or Default text suits a field of DataType. An
// empty text always does, and any text for string, bytes, varbytes and the
// types not listed. Date: "CURRENT_DATE" (any letter case) or an SQL date;
// BLOB: never; boolean, float, BCD: the SQL literal readers accept it; small
// integer: -32768 to 32767; integer: 32-bit; time: "CURRENT_TIME" or an SQL
// time; timestamp: "CURRENT_TIMESTAMP", "CURRENT_DATE", "CURRENT_TIME", or an
// SQL date, timestamp or time; word: 0 to 65535; large integer: 64-bit.
bool IsValidFieldValueText(const AnsiString& Text, Byte DataType);

// --- Sort orders ------------------------------------------------------------------
// Each returns -1, 0 or 1: the entry sorts before, with or after the key (or
// the other entry).

// Locales (TVDBLocale) of the engine's locale list by FName, case-sensitive
// under the user locale. Fits TVDBObjectList::Sort.
Integer CompareLocaleNames(TVDBBaseObject* First, TVDBBaseObject* Second);
// Two characters of a locale's character map under that locale's collation.
Integer CompareLocaleChars(Integer LocaleID, Byte First, Byte Second);
// A shared file object of the file registries by its file name against Key,
// both trimmed, without regard to case.
Integer CompareFileName(const TVDBFile* Entry, const AnsiString& Key);
// A held byte range of a base file by its start offset against Key (signed).
Integer CompareLockRangeOffset(const TVDBFileLockEntry& Entry, Int64 Key);

// A table manager of a database manager's list by FTableName against Key,
// both trimmed, without regard to case.
template <class TTableManager>
Integer CompareTableManagerName(const TTableManager* Entry, const AnsiString& Key) {
  return CompareTextAnsi(TrimAnsi(Entry->FTableName), TrimAnsi(Key));
}

// A cached buffer of a buffered file by its block number FNumber against Key
// (signed 32-bit).
template <class TBuffer>
Integer CompareBufferNumber(const TBuffer* Entry, Integer Key) {
  const Integer number = Entry->FNumber;
  return number < Key ? -1 : (number > Key ? 1 : 0);
}

// A cursor's filter key: the key at the start of Entry against Key under the
// cursor's key comparison over its key size (FKeySize).
template <class TCursor>
Integer CompareFilterKey(TCursor& Cursor, const void* Entry, const void* Key) {
  return Cursor.CompareKeys(Entry, Key, Cursor.FKeySize);
}

// The table managers of a transaction in lock order: those without a table
// lock manager (FTableManagerLocks nil) first, then by the lock manager's
// FTableID ascending.
template <class TTableManager>
Integer CompareTableLockOrder(const TTableManager* First, const TTableManager* Second) {
  const auto* firstLocks = First->FTableManagerLocks;
  const auto* secondLocks = Second->FTableManagerLocks;
  if (firstLocks == nullptr) return secondLocks == nullptr ? 0 : -1;
  if (secondLocks == nullptr) return 1;
  const Integer a = firstLocks->FTableID;
  const Integer b = secondLocks->FTableID;
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace vdb::core
