#include "engine/core/vdb_field_routines.h"

#include <algorithm>
#include <cstring>

#include "engine/core/vdb_byte_order.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_file.h"
#include "engine/core/vdb_key_encodings.h"
#include "engine/core/vdb_locale.h"

namespace vdb::core {

namespace {

// Encodes a value of a fixed natural width. The value is taken from at most
// DataSize bytes (missing bytes read as zero) and at most KeySize bytes of its
// key form are written, so that a definition whose sizes do not match its type
// can neither read past the record's value nor write past the key segment.
template <std::size_t ValueWidth, std::size_t KeyWidth, class Encoder>
void EncodeFixedWidth(const Byte* Value, std::size_t DataSize, Byte* Dest, std::size_t KeySize,
                      Encoder&& Encode) {
  Byte value[ValueWidth] = {};
  const std::size_t present = std::min(ValueWidth, DataSize);
  if (present > 0) std::memcpy(value, Value, present);
  Byte key[KeyWidth] = {};
  Encode(TVDBConstByteSpan(value, ValueWidth), key);
  const std::size_t written = std::min(KeyWidth, KeySize);
  if (written > 0) std::memcpy(Dest, key, written);
}

}  // namespace

// --- Sizes --------------------------------------------------------------------

void SetFieldDataSize(TVDBFieldDefinition& FieldDefinition) {
  const Word length = FieldDefinition.Length;
  Word size;
  switch (FieldDefinition.DataType) {
    case dtString:
      size = FieldDefinition.SubType == sdtWideString ? static_cast<Word>(2 * length + 1)
                                                      : static_cast<Word>(length + 1);
      break;
    case dtDate:
    case dtInteger:
    case dtTime:
      size = 4;
      break;
    case dtBlob:
    case dtFloat:
    case dtTimeStamp:
    case dtLargeInt:
      size = 8;
      break;
    case dtBoolean:
    case dtSmallInt:
    case dtWord:
      size = 2;
      break;
    case dtBCD:
      size = static_cast<Word>(BcdFieldSize);
      break;
    default:
      size = length;
      break;
  }
  FieldDefinition.DataSize = size;
}

void SetFieldDataDecimals(TVDBFieldDefinition& FieldDefinition) {
  FieldDefinition.DataDecimals = FieldDefinition.Decimals;
}

Integer GetDefaultDataSize(Byte DataType, Byte SubType) {
  switch (DataType) {
    case dtString:
      if (SubType == sdtWideString) return 256;
      if (SubType == sdtGUID) return 39;
      return 513;
    case dtBlob:
    case dtBytes:
    case dtVarBytes:
      return 513;
    case dtDate:
    case dtInteger:
    case dtTime:
      return 4;
    case dtBoolean:
    case dtSmallInt:
    case dtWord:
      return 2;
    case dtFloat:
    case dtTimeStamp:
    case dtLargeInt:
      return 8;
    case dtBCD:
      return BcdFieldSize;
    default:
      return 0;
  }
}

Integer GetFieldKeySize(const TVDBFieldDefinition& FieldDefinition) {
  return FieldDefinition.DataType == dtBCD ? 8 : FieldDefinition.DataSize;
}

// --- Key form -------------------------------------------------------------------

void EncodeFieldKey(const TVDBFieldDefinition& FieldDefinition, const void* Value, void* Key,
                    bool CaseInsensitive, Integer LocaleID) {
  const Byte* value = static_cast<const Byte*>(Value);
  Byte* dest = static_cast<Byte*>(Key) + 1;
  const std::size_t dataSize = FieldDefinition.DataSize;
  const std::size_t keySize = static_cast<std::size_t>(GetFieldKeySize(FieldDefinition));

  switch (FieldDefinition.DataType) {
    case dtString: {
      // The text up to its terminating zero, never more than the value's
      // bytes (a text that fills them has no terminator in the key either).
      const Byte* end = std::find(value, value + dataSize, Byte{0});
      const std::size_t length = static_cast<std::size_t>(end - value);
      if (length > 0) std::memcpy(dest, value, length);
      if (dataSize > length) std::memset(dest + length, 0, dataSize - length);
      if (CaseInsensitive) LocaleUpperCase(LocaleID, reinterpret_cast<char*>(dest), dataSize);
      break;
    }
    case dtDate:
    case dtInteger:
    case dtTime:
      EncodeFixedWidth<4, 4>(value, dataSize, dest, keySize, [](TVDBConstByteSpan v, Byte* k) {
        EncodeIntegerKey(GetInteger(v, 0), k);
      });
      break;
    case dtBoolean:
    case dtWord:
      EncodeFixedWidth<2, 2>(value, dataSize, dest, keySize, [](TVDBConstByteSpan v, Byte* k) {
        EncodeWordKey(GetWord(v, 0), k);
      });
      break;
    case dtSmallInt:
      EncodeFixedWidth<2, 2>(value, dataSize, dest, keySize, [](TVDBConstByteSpan v, Byte* k) {
        EncodeSmallIntKey(GetSmallInt(v, 0), k);
      });
      break;
    case dtFloat:
    case dtTimeStamp:
      EncodeFixedWidth<8, 8>(value, dataSize, dest, keySize, [](TVDBConstByteSpan v, Byte* k) {
        EncodeDoubleKey(GetDouble(v, 0), k);
      });
      break;
    case dtBCD:
      EncodeFixedWidth<BcdFieldSize, 8>(value, dataSize, dest, keySize,
                                        [](TVDBConstByteSpan v, Byte* k) {
                                          Currency amount = 0;
                                          if (!TryBcdFieldToCurr(v.data(), amount)) amount = 0;
                                          EncodeLargeIntKey(amount, k);
                                        });
      break;
    case dtLargeInt:
      EncodeFixedWidth<8, 8>(value, dataSize, dest, keySize, [](TVDBConstByteSpan v, Byte* k) {
        EncodeLargeIntKey(GetInt64(v, 0), k);
      });
      break;
    default:
      if (dataSize > 0) std::memcpy(dest, value, dataSize);
      break;
  }
}

// --- Value texts ----------------------------------------------------------------

namespace {

bool IsWord(const AnsiString& Text, const char* Word) { return CompareTextAnsi(Text, Word) == 0; }

}  // namespace

bool IsValidFieldValueText(const AnsiString& Text, Byte DataType) {
  if (Text.empty()) return true;
  switch (DataType) {
    case dtDate:
      return IsWord(Text, "CURRENT_DATE") || IsValidDateText(Text);
    case dtBlob:
      return false;
    case dtBoolean:
      return IsValidBooleanText(Text);
    case dtSmallInt:
      return IsValidSmallIntText(Text);
    case dtInteger:
      return IsValidIntegerText(Text);
    case dtFloat:
      return IsValidFloatText(Text);
    case dtBCD:
      return IsValidCurrencyText(Text);
    case dtTime:
      return IsWord(Text, "CURRENT_TIME") || IsValidTimeText(Text);
    case dtTimeStamp:
      return IsWord(Text, "CURRENT_TIMESTAMP") || IsWord(Text, "CURRENT_DATE") ||
             IsWord(Text, "CURRENT_TIME") || IsValidDateText(Text) || IsValidTimeStampText(Text) ||
             IsValidTimeText(Text);
    case dtWord:
      return IsValidWordText(Text);
    case dtLargeInt:
      return IsValidLargeIntText(Text);
    default:
      // Strings, bytes, varbytes and every other type take any text.
      return true;
  }
}

// --- Sort orders ------------------------------------------------------------------

Integer CompareLocaleNames(TVDBBaseObject* First, TVDBBaseObject* Second) {
  return LocaleCompareStr(UserLocaleID, static_cast<const TVDBLocale*>(First)->FName,
                          static_cast<const TVDBLocale*>(Second)->FName, false, 0);
}

Integer CompareLocaleChars(Integer LocaleID, Byte First, Byte Second) {
  return LocaleCompareChar(LocaleID, static_cast<char>(First), static_cast<char>(Second));
}

Integer CompareFileName(const TVDBFile* Entry, const AnsiString& Key) {
  return CompareTextAnsi(TrimAnsi(Entry->FileName()), TrimAnsi(Key));
}

Integer CompareLockRangeOffset(const TVDBFileLockEntry& Entry, Int64 Key) {
  return Entry.Offset < Key ? -1 : (Entry.Offset > Key ? 1 : 0);
}

}  // namespace vdb::core
