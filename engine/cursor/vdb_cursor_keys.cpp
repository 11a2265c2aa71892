// Index keys of the cursor: building the key of a record for the current
// index, comparing two keys under the current index's order, completing a
// partial key with the lowest or highest bytes of that order, and matching
// index definitions against a list of fields.
//
// Everything here works on the key layout that selecting an index loaded
// (FKeySize, FKeyFieldCount, FKeyFieldDefinitions, FKeyDescendingFields,
// FKeyCaseInsensitive, FKeyUnique) and on the table's locale (FLocaleID,
// FCharMap). Key buffers are at least FKeySize bytes (at most
// MaxKeyBufferSize). A key field without a definition (a damaged index
// definition) is left out of the key and of comparisons rather than read.
#include <algorithm>
#include <cstring>

#include "engine/core/vdb_field_routines.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_key_encodings.h"
#include "engine/core/vdb_os_locale.h"
#include "engine/cursor/vdb_cursor.h"

namespace vdb::cursor {

using core::TVDBFieldDefinition;
using core::TVDBIndexDefinition;

namespace {

// Bytes of a segment: the flag and the value's key form.
Integer SegmentSize(const TVDBFieldDefinition* Definition) {
  return Definition != nullptr ? core::GetFieldKeySize(*Definition) + 1 : 0;
}

// The text index key: flag and field number (3 bytes), the word (61), the
// RecordID (4).
constexpr Word TextKeyWordLength = 61;
constexpr Integer TextKeySize = 68;

bool IsStringField(const TVDBFieldDefinition* Definition) {
  return Definition != nullptr && Definition->DataType == core::dtString;
}

}  // namespace

// --- Building -------------------------------------------------------------------

void TVDBCursor::GetKeyValues(const Byte* RecordBuffer, Byte* KeyBuffer) {
  const Integer keySize = std::min<Integer>(FKeySize, MaxKeyBufferSize);
  std::memset(KeyBuffer, 0, static_cast<std::size_t>(keySize));
  Integer position = 0;
  for (Integer i = 0; i < FKeyFieldCount; ++i) {
    const TVDBFieldDefinition* definition = FKeyFieldDefinitions[static_cast<std::size_t>(i)];
    const Integer size = SegmentSize(definition);
    if (definition == nullptr) continue;
    if (position + size > keySize) break;
    bool isBlank = false;
    // The value is read in place: the pseudo-fields have no flag byte, and a
    // blank field's value bytes hold zeros.
    const Byte* value = RecordBuffer + definition->Offset;
    if (definition->FieldNum >= core::RecordHashFieldNum) {
      isBlank = false;
    } else {
      isBlank = value[0] != 1;
      ++value;
    }
    KeyBuffer[position] = isBlank ? 0 : 1;
    core::EncodeFieldKey(*definition, value, KeyBuffer + position, FKeyCaseInsensitive, FLocaleID);
    position += size;
  }
  if (!FKeyUnique && position + 4 <= keySize) {
    core::EncodeIntegerKey(GetRecordID(RecordBuffer), KeyBuffer + position);
  }
}

bool TVDBCursor::CompareCurrentRecordToKey(const Byte* KeyBuffer, Word CompareLength) {
  std::array<Byte, MaxKeyBufferSize> key;
  GetKeyValues(FCurrentRecord->Buffer(), key.data());
  return CompareKeys(KeyBuffer, key.data(), CompareLength) == 0;
}

Word TVDBCursor::GetCompareLength(Integer SearchFieldCount, Integer PartialLength) const {
  Integer length = PartialLength > 0 ? PartialLength + 1 : 0;
  for (Integer i = 0; i < SearchFieldCount && i < FKeyFieldCount; ++i) {
    length += SegmentSize(FKeyFieldDefinitions[static_cast<std::size_t>(i)]);
  }
  return static_cast<Word>(std::min<Integer>(length, FKeySize));
}

Word TVDBCursor::GetBookmarkSize() const {
  return FIndexPos == core::NoIndexPos ? 4 : FKeySize;
}

// --- Comparing -------------------------------------------------------------------

Integer TVDBCursor::CompareTextIndexKeys(const Byte* First, const Byte* Second) const {
  Integer result = core::CompareByteBuffers(First, Second, 3, false);
  if (result != 0) return result;
  result = core::LocaleCompareStr(FLocaleID, reinterpret_cast<const char*>(First + 3),
                                  reinterpret_cast<const char*>(Second + 3), false, TextKeyWordLength);
  if (result != 0) return result;
  return core::CompareByteBuffers(First + 64, Second + 64, 4, false);
}

void TVDBCursor::UpdateKeyComparison() {
  FKeyBytewise = FIndexPos != core::TextIndexPos;
  for (Integer i = 0; i < FKeyFieldCount && FKeyBytewise; ++i) {
    const TVDBFieldDefinition* definition = FKeyFieldDefinitions[static_cast<std::size_t>(i)];
    FKeyBytewise = definition != nullptr && !FKeyDescendingFields[static_cast<std::size_t>(i)] &&
                   (FLocaleID == 0 || !IsStringField(definition));
  }
}

Integer TVDBCursor::CompareKeys(const Byte* First, const Byte* Second, Word Length) const {
  if (FIndexPos == core::TextIndexPos) return CompareTextIndexKeys(First, Second);
  const Integer length = std::min<Integer>(Length, FKeySize);
  // Ascending byte-compared segments and the suffix: one comparison.
  if (FKeyBytewise) return core::CompareByteBuffers(First, Second, static_cast<Word>(length), false);
  Integer consumed = 0;
  for (Integer i = 0; i < FKeyFieldCount && consumed < length; ++i) {
    const TVDBFieldDefinition* definition = FKeyFieldDefinitions[static_cast<std::size_t>(i)];
    if (definition == nullptr) continue;
    const Integer size = std::min(SegmentSize(definition), length - consumed);
    const bool descending = FKeyDescendingFields[static_cast<std::size_t>(i)];
    Integer result = 0;
    if (FLocaleID == 0 || !IsStringField(definition)) {
      result = core::CompareByteBuffers(First + consumed, Second + consumed, static_cast<Word>(size), descending);
      consumed += size;
    } else {
      const Byte a = First[consumed];
      const Byte b = Second[consumed];
      if (a != b) {
        result = a < b ? -1 : 1;
      } else if (size > 1) {
        result = core::LocaleCompareStr(FLocaleID, reinterpret_cast<const char*>(First + consumed + 1),
                                        reinterpret_cast<const char*>(Second + consumed + 1), false,
                                        static_cast<Word>(size - 1));
      }
      if (descending) result = -result;
      consumed += size;
    }
    if (result != 0) return result;
  }
  // The RecordID suffix (or what is left of the compare length).
  if (consumed < length) {
    return core::CompareByteBuffers(First + consumed, Second + consumed, static_cast<Word>(length - consumed),
                                    false);
  }
  return 0;
}

bool TVDBCursor::FindFilterKey(const Byte* Key, Integer& Index) {
  Integer low = 0;
  Integer high = static_cast<Integer>(FFilterKeys.size()) - 1;
  while (low <= high) {
    const Integer mid = low + (high - low) / 2;
    const Integer result = CompareKeys(FFilterKeys[static_cast<std::size_t>(mid)].data(), Key, FKeySize);
    if (result == 0) {
      Index = mid;
      return true;
    }
    if (result < 0) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  Index = low;
  return false;
}

// --- Completing partial keys -------------------------------------------------------

void TVDBCursor::FillKey(Byte* KeyBuffer, Word Length, bool High) const {
  const Byte lowChar = FCharMap != nullptr ? FCharMap[0] : 0x00;
  const Byte highChar = FCharMap != nullptr ? FCharMap[255] : 0xFF;
  const Byte suffixByte = High ? 0xFF : 0x00;
  if (FIndexPos == core::TextIndexPos) {
    // The word's bytes from Length on, then the RecordID.
    const Integer from = std::max<Integer>(Length, 3);
    if (from < 64) std::memset(KeyBuffer + from, High ? highChar : lowChar, static_cast<std::size_t>(64 - from));
    const Integer suffix = std::clamp<Integer>(Length, 64, TextKeySize);
    std::memset(KeyBuffer + suffix, suffixByte, static_cast<std::size_t>(TextKeySize - suffix));
    return;
  }
  const Integer keySize = std::min<Integer>(FKeySize, MaxKeyBufferSize);
  Integer consumed = 0;
  for (Integer i = 0; i < FKeyFieldCount && consumed < keySize; ++i) {
    const TVDBFieldDefinition* definition = FKeyFieldDefinitions[static_cast<std::size_t>(i)];
    if (definition == nullptr) continue;
    const Integer end = std::min(consumed + SegmentSize(definition), keySize);
    if (end >= Length) {
      const bool descending = FKeyDescendingFields[static_cast<std::size_t>(i)];
      // Low fills with what sorts first: the lowest character or 0x00
      // ascending, the highest or 0xFF descending; high the opposite.
      const bool highest = High != descending;
      const Byte fill = IsStringField(definition) ? (highest ? highChar : lowChar) : (highest ? 0xFF : 0x00);
      const Integer from = std::max<Integer>(Length, consumed);
      if (end > from) std::memset(KeyBuffer + from, fill, static_cast<std::size_t>(end - from));
    }
    consumed = end;
  }
  const Integer from = std::max<Integer>(Length, consumed);
  if (keySize > from) std::memset(KeyBuffer + from, suffixByte, static_cast<std::size_t>(keySize - from));
}

void TVDBCursor::FillKeyLow(Byte* KeyBuffer, Word Length) const {
  FillKey(KeyBuffer, Length, false);
}

void TVDBCursor::FillKeyHigh(Byte* KeyBuffer, Word Length) const {
  FillKey(KeyBuffer, Length, true);
}

// --- Index definitions -------------------------------------------------------------

bool TVDBCursor::CompareIndexDefinitions(const TVDBIndexDefinition* FirstIndexDefinition,
                                         const TVDBIndexDefinition* SecondIndexDefinition,
                                         bool PartialFieldsMatch, bool DescendingFieldsMatch) {
  if (FirstIndexDefinition == nullptr || SecondIndexDefinition == nullptr) return false;
  const TVDBIndexDefinition& first = *FirstIndexDefinition;
  const TVDBIndexDefinition& second = *SecondIndexDefinition;
  bool hasString = false;
  for (std::size_t i = 0; i < core::MaxIndexKeyFields && first.KeyFields[i] != 0; ++i) {
    const TVDBFieldDefinition* definition = GetPhysicalFieldDefinitionByNumber(first.KeyFields[i]);
    if (IsStringField(definition)) hasString = true;
  }
  if (!PartialFieldsMatch && first.KeyFieldCount != second.KeyFieldCount) return false;
  if (DescendingFieldsMatch && first.KeyDescending != second.KeyDescending) return false;
  if (hasString && first.KeyCaseInsensitive != second.KeyCaseInsensitive) return false;
  for (std::size_t i = 0; i < core::MaxIndexKeyFields && first.KeyFields[i] != 0; ++i) {
    if (second.KeyFields[i] != first.KeyFields[i]) return false;
    if (DescendingFieldsMatch && first.KeyDescendingFields[i] != second.KeyDescendingFields[i]) return false;
  }
  return true;
}

bool TVDBCursor::IndexAvailableForFields(Word NumberOfFields, const core::TVDBKeyFields& Fields,
                                         bool IsCaseInsensitive, bool MatchDescending, Byte& AvailableIndexPos) {
  TVDBIndexDefinition wanted{};
  wanted.KeyFieldCount = static_cast<Byte>(std::min<Word>(NumberOfFields, core::MaxIndexKeyFields));
  wanted.KeyFields = Fields;
  // Only the fields asked for take part.
  for (std::size_t i = wanted.KeyFieldCount; i < core::MaxIndexKeyFields; ++i) wanted.KeyFields[i] = 0;
  wanted.KeyCaseInsensitive = IsCaseInsensitive;
  const Integer last = FTableManager != nullptr ? FTableManager->IndexCount() : 0;
  for (Integer slot = 0; slot <= last; ++slot) {
    const TVDBIndexDefinition* definition = GetIndexDefinition(static_cast<Byte>(slot));
    if (CompareIndexDefinitions(&wanted, definition, true, MatchDescending)) {
      AvailableIndexPos = static_cast<Byte>(slot);
      return true;
    }
  }
  return false;
}

}  // namespace vdb::cursor
