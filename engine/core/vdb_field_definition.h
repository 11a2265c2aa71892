// The definition of one field of a table.
//
// The same record describes fields in memory, in the data file and in every
// interface that passes definitions (table creation and alteration, import,
// export, query result sets). In the data file each definition takes 768
// bytes; only the fields marked "stored" below go to disk, every other byte of
// a stored definition is zero and is not read back.
//
// Stored layout (little-endian, offsets in bytes):
//
//   offset width field        stored
//     0     2   FieldNum      yes
//     2    61   FieldName     yes   short string (60)
//    63   101   Description   yes   short string (100)
//   164     1   DataType      yes
//   165     1   SubType       yes
//   166     2   Length        yes
//   168     1   Decimals      yes
//   169     2   DataSize      yes
//   171     1   DataDecimals  yes
//   172     2   Offset        yes
//   174     1   Required      yes
//   175     1   CharCase      yes
//   176   101   Minimum       yes   short string (100)
//   277   101   Maximum       yes   short string (100)
//   378   101   Default       yes   short string (100)
//   479     1   Compression   yes
//   480     1   ExpressionField      no
//   481     4   ExpressionTokens     no
//   485     1   Hidden        yes
//   486   101   FieldOrigin          no
//   587     2   OriginFieldNum       no
//   589     2   FieldPos             no
//   591   101   FieldDatabaseOrigin  no
//   692    76   (reserved)           no
//
// A short string of capacity n takes n + 1 bytes: a length byte, then the
// characters, then zeros up to the capacity.
#pragma once

#include <cstddef>

#include "engine/core/vdb_byte_order.h"
#include "engine/core/vdb_types.h"

namespace vdb::expressions {
class TVDBExprToken;
}

namespace vdb::core {

// Bytes of one definition in the data file.
inline constexpr std::size_t FieldDefinitionSize = 768;

// Capacities of the definition's texts: the name, and the description,
// minimum, maximum, default and the two origins.
inline constexpr std::size_t FieldNameCapacity = 60;
inline constexpr std::size_t FieldTextCapacity = 100;

// Field numbers of the two pseudo fields that address the record header
// (the RecordID and the record hash); no stored field has them.
inline constexpr Word RecordIDFieldNum = 65535;
inline constexpr Word RecordHashFieldNum = 65534;

// Character case of a string field (CharCase).
inline constexpr Byte ccNormal = 0;
inline constexpr Byte ccLowerCase = 1;
inline constexpr Byte ccUpperCase = 2;

// Offsets of the fields in the 768-byte stored form.
namespace field_definition_offsets {
inline constexpr std::size_t FieldNum = 0;
inline constexpr std::size_t FieldName = 2;
inline constexpr std::size_t Description = 63;
inline constexpr std::size_t DataType = 164;
inline constexpr std::size_t SubType = 165;
inline constexpr std::size_t Length = 166;
inline constexpr std::size_t Decimals = 168;
inline constexpr std::size_t DataSize = 169;
inline constexpr std::size_t DataDecimals = 171;
inline constexpr std::size_t Offset = 172;
inline constexpr std::size_t Required = 174;
inline constexpr std::size_t CharCase = 175;
inline constexpr std::size_t Minimum = 176;
inline constexpr std::size_t Maximum = 277;
inline constexpr std::size_t Default = 378;
inline constexpr std::size_t Compression = 479;
inline constexpr std::size_t ExpressionField = 480;
inline constexpr std::size_t ExpressionTokens = 481;
inline constexpr std::size_t Hidden = 485;
inline constexpr std::size_t FieldOrigin = 486;
inline constexpr std::size_t OriginFieldNum = 587;
inline constexpr std::size_t FieldPos = 589;
inline constexpr std::size_t FieldDatabaseOrigin = 591;
inline constexpr std::size_t EmptySpace = 692;
}  // namespace field_definition_offsets

struct TVDBFieldDefinition {
  // Field number, equal to the field's 1-based position; RecordIDFieldNum and
  // RecordHashFieldNum for the pseudo fields.
  Word FieldNum = 0;
  AnsiString FieldName;    // at most FieldNameCapacity characters when stored
  AnsiString Description;  // at most FieldTextCapacity characters when stored
  Byte DataType = 0;       // data type code (vdb_field_types.h); 0 is invalid
  Byte SubType = 0;        // sub-type code
  Word Length = 0;         // declared length (strings, bytes, varbytes); 0 otherwise
  Byte Decimals = 0;       // declared decimals (BCD only)
  Word DataSize = 0;       // bytes of the value in a record (SetFieldDataSize)
  Byte DataDecimals = 0;   // copy of Decimals (SetFieldDataDecimals)
  Word Offset = 0;         // position in the record of the field's null-flag byte
  bool Required = false;   // a value must be given
  Byte CharCase = ccNormal;
  AnsiString Minimum;      // value texts; empty: none
  AnsiString Maximum;
  AnsiString Default;
  Byte Compression = 0;    // compression level of a BLOB field, 1 to 9; 0 none
  // Computed fields of query result sets: the field's value comes from the
  // expression tree, which the definition does not own.
  bool ExpressionField = false;
  expressions::TVDBExprToken* ExpressionTokens = nullptr;
  bool Hidden = false;
  // Filled by the cursor and the field lookups; never stored.
  AnsiString FieldOrigin;
  Word OriginFieldNum = 0;
  Word FieldPos = 0;
  AnsiString FieldDatabaseOrigin;
};

// Writes the stored fields of Definition into the first FieldDefinitionSize
// bytes of Dest, the texts cut to their capacities; every other byte of those
// 768 becomes zero. std::out_of_range when Dest is shorter.
void WriteFieldDefinition(const TVDBFieldDefinition& Definition, TVDBByteSpan Dest);

// Reads the stored fields from the first FieldDefinitionSize bytes of Source
// into Definition: the name as at most 60 characters, the description and
// the three value texts as at most 100. The fields that are not stored are
// reset (zero, empty, nil). std::out_of_range when Source is shorter.
void ReadFieldDefinition(TVDBConstByteSpan Source, TVDBFieldDefinition& Definition);

}  // namespace vdb::core
