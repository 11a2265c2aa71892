// The definition of one index of a table and the header of the index file.
//
// An index file starts with a 512-byte header, followed by 32 definition
// slots of 768 bytes each: slot 0 the primary index, slots 1 to IndexCount
// the secondary indexes in the order they were added, slot 31 the full-text
// index ("Sys Text"). The pages of the B+-trees follow.
//
// Stored layout of a definition (little-endian, offsets in bytes):
//
//   offset width field
//     0    61   IndexName            short string (60); empty for the primary index
//    61     2   KeySize              bytes of one key
//    63     1   KeyForeign           foreign-key settings, stored and passed on
//    64     1   KeyForeignRule
//    65    61   KeyForeignTable      short string (60)
//   126     1   KeyDescending        the whole index is descending
//   127     1   KeyCaseInsensitive
//   128     1   KeyUnique
//   129     1   KeyCompressionType   0 none, 1 prefix, 2 trailing zeros, 3 both
//   130     1   KeyFieldCount        1 to 128
//   131   128   KeyDescendingFields  one Boolean per key field
//   259   256   KeyFields            128 field numbers (Word); the first 0 ends them
//   515     1   NoKeyStatistics      no lower-key counts in the branch pages
//   516     1   IndexChanged         working flag of the index maintenance
//   517     1   RemoveIndex          working flag of the header repair
//   518   250   (reserved)           zero
//
// Stored layout of the header:
//
//   offset width field
//     0     4   UpdateStamp          change counter
//     4     4   (reserved)           zero
//     8     1   VersionNum           6
//     9    16   FileSignature        MD5 digest of the engine signature
//    25     4   NextFreePage         head of the free-page chain; 0 when empty
//    29     4   NextEndingPage       pages in the file + 1
//    33     1   IndexCount           secondary indexes, 0 to 30
//    34   128   RootPages            32 x Int32, root page of each slot
//   162   128   DataRootPages        32 x Int32, first data page of each slot
//   290     1   IsDirty              written as it stands, cleared on reading
//   291   221   (reserved)           zero
#pragma once

#include <array>
#include <cstddef>

#include "engine/core/vdb_byte_order.h"
#include "engine/core/vdb_md5.h"
#include "engine/core/vdb_types.h"

namespace vdb::core {

// Bytes of one stored index definition and of the index header.
inline constexpr std::size_t IndexDefinitionSize = 768;
inline constexpr std::size_t IndexHeaderSize = 512;
// Definition slots of an index file and the bytes they take together.
inline constexpr std::size_t IndexDefinitionSlots = 32;
inline constexpr std::size_t IndexDefinitionsAreaSize = IndexDefinitionSlots * IndexDefinitionSize;
// Capacity of the index name and of the foreign table name.
inline constexpr std::size_t IndexNameCapacity = 60;
// Most fields in one index key.
inline constexpr std::size_t MaxIndexKeyFields = 128;

// Index slots: the primary index, the highest secondary index count, the
// full-text index, and "no index" (physical record order).
inline constexpr Byte PrimaryIndexPos = 0;
// The name that errors and data-lost events about the primary index carry.
inline constexpr const char* PrimaryIndexErrorName = "Primary";
inline constexpr Byte MaxSecondaryIndexCount = 30;
inline constexpr Byte TextIndexPos = 31;
inline constexpr Byte NoIndexPos = 255;

// Field numbers of an index key, in key order. Entry i of the key (counting
// from 1) is element i - 1; the first 0 ends the list. RecordIDFieldNum and
// RecordHashFieldNum (vdb_field_definition.h) address the record header.
using TVDBKeyFields = std::array<Word, MaxIndexKeyFields>;
// The descending flag of each key field, in key-field order.
using TVDBDescendingKeyFields = std::array<bool, MaxIndexKeyFields>;

// Offsets of the fields in the 768-byte stored form.
namespace index_definition_offsets {
inline constexpr std::size_t IndexName = 0;
inline constexpr std::size_t KeySize = 61;
inline constexpr std::size_t KeyForeign = 63;
inline constexpr std::size_t KeyForeignRule = 64;
inline constexpr std::size_t KeyForeignTable = 65;
inline constexpr std::size_t KeyDescending = 126;
inline constexpr std::size_t KeyCaseInsensitive = 127;
inline constexpr std::size_t KeyUnique = 128;
inline constexpr std::size_t KeyCompressionType = 129;
inline constexpr std::size_t KeyFieldCount = 130;
inline constexpr std::size_t KeyDescendingFields = 131;
inline constexpr std::size_t KeyFields = 259;
inline constexpr std::size_t NoKeyStatistics = 515;
inline constexpr std::size_t IndexChanged = 516;
inline constexpr std::size_t RemoveIndex = 517;
inline constexpr std::size_t EmptySpace = 518;
}  // namespace index_definition_offsets

// Offsets of the fields in the 512-byte stored header.
namespace index_header_offsets {
inline constexpr std::size_t UpdateStamp = 0;
inline constexpr std::size_t EmptySpace1 = 4;
inline constexpr std::size_t VersionNum = 8;
inline constexpr std::size_t FileSignature = 9;
inline constexpr std::size_t NextFreePage = 25;
inline constexpr std::size_t NextEndingPage = 29;
inline constexpr std::size_t IndexCount = 33;
inline constexpr std::size_t RootPages = 34;
inline constexpr std::size_t DataRootPages = 162;
inline constexpr std::size_t IsDirty = 290;
inline constexpr std::size_t EmptySpace2 = 291;
}  // namespace index_header_offsets

// The largest key of any index, in bytes, and the extra bytes of a
// non-unique key (the record number that makes every key distinct).
inline constexpr Integer MaxIndexKeySize = 4106;
inline constexpr Integer NonUniqueKeySuffixSize = 4;

// Whether KeySize (the whole key, the 4 bytes of a non-unique key included)
// fits an index of pages of IndexPageSize bytes: 1 to MaxIndexKeySize and at
// most a third of a page's room for entries (page size less its 13-byte
// header), so that every page holds at least three keys. The definitions
// check, the adding of indexes and the index file's header check all use it.
bool ValidKeySize(Integer KeySize, Integer IndexPageSize);

struct TVDBIndexDefinition {
  AnsiString IndexName;     // at most IndexNameCapacity characters when stored
  Word KeySize = 0;         // bytes of one key
  bool KeyForeign = false;  // foreign-key settings: stored and passed on unchanged
  Byte KeyForeignRule = 0;
  AnsiString KeyForeignTable;  // at most IndexNameCapacity characters when stored
  bool KeyDescending = false;
  bool KeyCaseInsensitive = false;
  bool KeyUnique = false;
  Byte KeyCompressionType = 0;  // 0 none, 1 shared prefix, 2 trailing zeros, 3 both
  // Key fields in use. Read from disk it may exceed MaxIndexKeyFields (a
  // corrupt definition): bound every walk of KeyFields by MaxIndexKeyFields.
  Byte KeyFieldCount = 0;
  TVDBDescendingKeyFields KeyDescendingFields{};
  TVDBKeyFields KeyFields{};
  bool NoKeyStatistics = false;
  bool IndexChanged = false;
  bool RemoveIndex = false;
};

// Writes Definition into the first IndexDefinitionSize bytes of Dest, the
// names cut to IndexNameCapacity; the reserved bytes become zero.
// std::out_of_range when Dest is shorter.
void WriteIndexDefinition(const TVDBIndexDefinition& Definition, TVDBByteSpan Dest);
// Reads a definition from the first IndexDefinitionSize bytes of Source.
// std::out_of_range when Source is shorter.
void ReadIndexDefinition(TVDBConstByteSpan Source, TVDBIndexDefinition& Definition);

// Makes Definition the automatic primary index, the unique index on the
// RecordID: empty name, ascending, case-sensitive, one key field
// (RecordIDFieldNum), key size 5, no compression, key statistics kept,
// IndexChanged clear. The foreign-key settings and RemoveIndex stay.
void SetAutoPrimaryIndexDefinition(TVDBIndexDefinition& Definition);
// Whether entry 1 of the key fields is the RecordID.
bool IsAutoPrimaryIndexDefinition(const TVDBIndexDefinition& Definition);

struct TVDBIndexHeader {
  Integer UpdateStamp = 0;
  Byte VersionNum = 0;
  TMD5Digest FileSignature{};
  Integer NextFreePage = 0;
  Integer NextEndingPage = 0;
  Byte IndexCount = 0;
  std::array<Integer, IndexDefinitionSlots> RootPages{};
  std::array<Integer, IndexDefinitionSlots> DataRootPages{};
  bool IsDirty = false;
};

// Writes Header into the first IndexHeaderSize bytes of Dest; the reserved
// bytes become zero. std::out_of_range when Dest is shorter.
void WriteIndexHeader(const TVDBIndexHeader& Header, TVDBByteSpan Dest);
// Reads the header from the first IndexHeaderSize bytes of Source (IsDirty
// as stored). std::out_of_range when Source is shorter.
void ReadIndexHeader(TVDBConstByteSpan Source, TVDBIndexHeader& Header);

}  // namespace vdb::core
