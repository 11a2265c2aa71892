// The header of a table's data file and the fixed sizes of the data file
// format (table format version 6).
//
// A data file is the 512-byte header, then one 768-byte field definition per
// field, then the records. The header is never enciphered, not even in an
// encrypted table: it carries the flag and the password digest that a reader
// needs first.
//
// Stored layout of the header (little-endian, offsets in bytes):
//
//   offset width field              type
//     0     4   UpdateStamp         Int32   raised by every header write
//     4     4   EmptySpace1         reserved
//     8     1   VersionNum          Byte    6
//     9    16   FileSignature       digest of the engine signature
//    25     4   NextFreeRecord      Int32   head of the free-record chain, 0: empty
//    29     4   NextEndingRecord    Int32   records in the file + 1
//    33     4   LastRecordID        Int32
//    37     4   LastAutoIncID       Int32
//    41     4   RecordCount         Int32   records in use
//    45     2   RecordLength        Word    multiple of 8, at most 65534
//    47     2   FieldCount          Word    at most 1024
//    49     2   BlobFieldCount      Word    at most 256
//    51     4   BlobBlockSize       Int32
//    55     4   LastBlobSignature   Int32
//    59     4   IndexPageSize       Int32
//    63     8   LastUpdated         Double  local day count since 1899-12-30 - 693594.0
//    71   101   Description         short string (100)
//   172     1   Encrypted           Boolean
//   173    16   Digest              digest of the table password, else zero
//   189     4   LocaleID            Int32
//   193     2   UserMajorVersion    Word
//   195     2   UserMinorVersion    Word
//   197     1   IsDirty             Boolean (as it stood when written)
//   198   314   EmptySpace2         reserved
#pragma once

#include <array>
#include <cstddef>

#include "engine/core/vdb_byte_order.h"
#include "engine/core/vdb_md5.h"
#include "engine/core/vdb_types.h"

namespace vdb::core {

// Sizes of the data file format.
inline constexpr std::size_t DataHeaderSize = 512;
inline constexpr Byte DataFileVersion = 6;
inline constexpr Word MaxDataFieldCount = 1024;
inline constexpr Word MaxDataBlobFieldCount = 256;
inline constexpr Integer MaxRecordLength = 65534;
inline constexpr std::size_t DataDescriptionCapacity = 100;

// The record header: status byte, next-free or own record number, RecordID
// and the 16-byte record hash; the first field's null-flag byte follows.
inline constexpr std::size_t RecordHeaderSize = 25;
inline constexpr std::size_t RecordStatusOffset = 0;
inline constexpr std::size_t RecordNumberOffset = 1;
inline constexpr std::size_t RecordIDOffset = 5;
inline constexpr std::size_t RecordHashOffset = 9;
// Records are whole 8-byte cipher blocks.
inline constexpr Integer RecordLengthMultiple = 8;

// Values of the record status byte.
inline constexpr Byte RecordStatusInUse = 0;
inline constexpr Byte RecordStatusFree = 1;
inline constexpr Byte RecordStatusCachedUpdate = 3;

// What a record's status byte says of the record: the one rule of every
// pass that copies, indexes, purges or repairs records. 0 is a live record,
// 1 a free one (on the free-record chain); 3, which a cached-updates copy
// writes, is a live record of such a copy; any other value, 3 in any other
// table among them, is damaged: the byte cannot tell whether the record
// holds data.
enum class TVDBRecordState : Byte { Live, Free, Damaged };

constexpr TVDBRecordState RecordStateOf(Byte Status, bool CachedUpdatesCopy = false) {
  if (Status == RecordStatusInUse) return TVDBRecordState::Live;
  if (Status == RecordStatusFree) return TVDBRecordState::Free;
  if (Status == RecordStatusCachedUpdate && CachedUpdatesCopy) return TVDBRecordState::Live;
  return TVDBRecordState::Damaged;
}

// The header stores LastUpdated less this many days.
inline constexpr double LastUpdatedDelta = 693594.0;

// The text whose MD5 digest signs files of the default engine signature.
inline constexpr const char* DefaultFileSignature = "VDB_SIG";

// Offsets of the header fields in the stored form.
namespace data_header_offsets {
inline constexpr std::size_t UpdateStamp = 0;
inline constexpr std::size_t EmptySpace1 = 4;
inline constexpr std::size_t VersionNum = 8;
inline constexpr std::size_t FileSignature = 9;
inline constexpr std::size_t NextFreeRecord = 25;
inline constexpr std::size_t NextEndingRecord = 29;
inline constexpr std::size_t LastRecordID = 33;
inline constexpr std::size_t LastAutoIncID = 37;
inline constexpr std::size_t RecordCount = 41;
inline constexpr std::size_t RecordLength = 45;
inline constexpr std::size_t FieldCount = 47;
inline constexpr std::size_t BlobFieldCount = 49;
inline constexpr std::size_t BlobBlockSize = 51;
inline constexpr std::size_t LastBlobSignature = 55;
inline constexpr std::size_t IndexPageSize = 59;
inline constexpr std::size_t LastUpdated = 63;
inline constexpr std::size_t Description = 71;
inline constexpr std::size_t Encrypted = 172;
inline constexpr std::size_t Digest = 173;
inline constexpr std::size_t LocaleID = 189;
inline constexpr std::size_t UserMajorVersion = 193;
inline constexpr std::size_t UserMinorVersion = 195;
inline constexpr std::size_t IsDirty = 197;
inline constexpr std::size_t EmptySpace2 = 198;
}  // namespace data_header_offsets

inline constexpr std::size_t DataHeaderEmptySpace1Size = 4;
inline constexpr std::size_t DataHeaderEmptySpace2Size = 314;

// The header in memory. A default-constructed header is the 512 zero bytes.
struct TVDBDataHeader {
  Integer UpdateStamp = 0;
  std::array<Byte, DataHeaderEmptySpace1Size> EmptySpace1{};
  Byte VersionNum = 0;
  TMD5Digest FileSignature;
  Integer NextFreeRecord = 0;
  Integer NextEndingRecord = 0;
  Integer LastRecordID = 0;
  Integer LastAutoIncID = 0;
  Integer RecordCount = 0;
  Word RecordLength = 0;
  Word FieldCount = 0;
  Word BlobFieldCount = 0;
  Integer BlobBlockSize = 0;
  Integer LastBlobSignature = 0;
  Integer IndexPageSize = 0;
  // As stored: the day count less LastUpdatedDelta.
  double LastUpdated = 0.0;
  AnsiString Description;  // at most DataDescriptionCapacity characters when stored
  bool Encrypted = false;
  TMD5Digest Digest;
  Integer LocaleID = 0;
  Word UserMajorVersion = 0;
  Word UserMinorVersion = 0;
  bool IsDirty = false;
  std::array<Byte, DataHeaderEmptySpace2Size> EmptySpace2{};
};

// Writes the header into the first DataHeaderSize bytes of Dest, the
// description cut to 100 characters and zeros after its characters.
// std::out_of_range when Dest is shorter.
void WriteDataHeader(const TVDBDataHeader& Header, TVDBByteSpan Dest);

// Reads the header from the first DataHeaderSize bytes of Source; the
// description is at most 100 characters whatever its length byte says.
// std::out_of_range when Source is shorter.
void ReadDataHeader(TVDBConstByteSpan Source, TVDBDataHeader& Header);

}  // namespace vdb::core
