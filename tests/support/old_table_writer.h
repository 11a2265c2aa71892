// Tables of the older file formats (versions 0 to 5), written from a logical
// description, for the tests and trials of the upgrade. The project has no
// old tables and may use none from anywhere else, so these are the only
// ones it ever reads.
//
// The writer works from the layout tables of the old formats alone and
// shares no constant or routine with the engine's upgrade, so that a
// misreading of a layout cannot hide in both. Where the layout leaves bytes
// open, old_table_writer.cpp takes the current format's layout and says so
// at each place.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vdbtest {

// One field of an old table (numbers are the old type and sub-type codes).
struct OldField {
  std::string Name{};
  std::uint8_t DataType = 6;
  std::uint8_t SubType = 0;
  std::uint8_t Length = 0;
  std::uint8_t Decimals = 0;
  bool Required = false;
  std::uint8_t CharCase = 0;
  std::string Description{};
  std::string Minimum{};
  std::string Maximum{};
  std::string Default{};
};

// One value: null, or the bytes of the value as the old record holds them
// (Raw, for every type but BLOB) or the BLOB's contents (Blob).
struct OldValue {
  bool Null = true;
  std::vector<std::uint8_t> Raw;
  std::vector<std::uint8_t> Blob;
  // A BLOB's signature from version 4 (0: the writer numbers them).
  std::int32_t Signature = 0;

  static OldValue None() { return {}; }
  static OldValue Int32(std::int32_t Value);
  static OldValue Int16(std::int16_t Value);
  static OldValue Float(double Value);
  // The old 8-byte decimal: the digits of Units, then the number of places
  // as the last digit (12.34 is Units 1234, Places 2: 12342).
  static OldValue LegacyDecimal(std::int64_t Units, int Places);
  // A string of a field of Length characters: the characters, zero-padded.
  static OldValue Text(const std::string& Value, std::size_t Length);
  static OldValue Bytes(const std::vector<std::uint8_t>& Value);
  static OldValue BlobOf(const std::vector<std::uint8_t>& Contents);
};

struct OldRecord {
  std::int32_t RecordID = 0;
  bool Deleted = false;
  std::vector<OldValue> Values;  // one per field
};

struct OldIndex {
  std::string Name{};
  std::vector<std::uint16_t> KeyFields;  // field numbers from 1
  bool Unique = false;
  bool Descending = false;
  bool CaseInsensitive = false;
  std::uint8_t Compression = 0;  // 120-byte form only
};

struct OldTable {
  std::uint8_t Version = 5;
  std::vector<OldField> Fields;
  std::vector<OldRecord> Records;
  // Slot 0 (an index without key fields: none defined) and the secondary
  // indexes.
  OldIndex Primary;
  std::vector<OldIndex> Indexes;
  // Byte 3978 of the index header (from version 3): slot 0 is the
  // automatic primary index.
  bool AutoPrimaryFlag = false;
  // Version 5: the text index's key fields and its stored parameters.
  std::vector<std::uint16_t> TextKeyFields;
  bool TextParams = false;
  std::vector<std::string> StopWords;
  std::array<std::uint8_t, 32> SpaceChars{};
  std::array<std::uint8_t, 32> IncludeChars{};
  bool WithIndexFile = true;
  std::int32_t BlobBlockSize = 512;
  bool Encrypted = false;
  std::string Password;
  std::string Description = "Old table";
  std::uint16_t LanguageID = 1033;
  std::uint16_t SortID = 0;
  std::uint16_t UserMajorVersion = 2;
  std::uint16_t UserMinorVersion = 7;
  // 0: the highest record ID.
  std::int32_t LastRecordID = 0;
};

// What the writer placed where, for tests that damage a byte on purpose.
struct OldTableLayout {
  std::size_t FieldDefinitionSize = 0;
  std::size_t RecordsStart = 0;
  std::size_t RecordLength = 0;
  std::vector<std::size_t> FieldOffsets;  // null flag of each field in a record
  std::size_t IndexHeaderSize = 0;
  std::vector<std::int32_t> TextParamPages;  // the chain, in order
  std::int32_t BlobBlockSize = 0;
  std::int32_t BlobBlocks = 0;
};

// Writes Folder/Name.dat, .idx (unless WithIndexFile is false) and .blb
// (when a field is a BLOB) over whatever is there.
OldTableLayout WriteOldTable(const std::string& Folder, const std::string& Name, const OldTable& Table);

// The number of bytes a value of the field takes in an old record of that
// version (its null flag not counted).
std::size_t OldValueSize(const OldField& Field, std::uint8_t Version);

}  // namespace vdbtest
