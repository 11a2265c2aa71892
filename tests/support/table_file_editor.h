// Edits the bytes of a closed table's files on disk, for corruption
// fixtures: record headers (status, IDs, hashes), record and field bytes,
// field definitions, the data, index and BLOB headers, index page headers,
// and BLOB block headers. Every edit goes straight to the file (read, change,
// write back); nothing is cached, so edits and reads may be mixed freely.
//
// The editor knows the files' layouts and nothing of the engine's caches:
// the table must be closed by every cursor while it is edited. Encrypted
// tables are not supported (their bytes are enciphered on disk).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/core/vdb_types.h"

namespace vdbtest {

// The three files of a table.
enum class TableFile { Data, Index, Blob };

class TableFileEditor {
 public:
  // The table Name in Folder (the engine's file extensions).
  TableFileEditor(const std::string& Folder, const std::string& Name);

  std::string Path(TableFile File) const;

  // --- Raw bytes -----------------------------------------------------------
  std::vector<vdb::core::Byte> Read(TableFile File, vdb::core::Int64 Offset, std::size_t Count) const;
  void Write(TableFile File, vdb::core::Int64 Offset, const void* Bytes, std::size_t Count) const;
  vdb::core::Integer ReadInt(TableFile File, vdb::core::Int64 Offset) const;
  void WriteInt(TableFile File, vdb::core::Int64 Offset, vdb::core::Integer Value) const;
  vdb::core::Word ReadWord(TableFile File, vdb::core::Int64 Offset) const;
  void WriteWord(TableFile File, vdb::core::Int64 Offset, vdb::core::Word Value) const;
  vdb::core::Byte ReadByte(TableFile File, vdb::core::Int64 Offset) const;
  void WriteByte(TableFile File, vdb::core::Int64 Offset, vdb::core::Byte Value) const;
  // XORs one byte with Mask.
  void FlipByte(TableFile File, vdb::core::Int64 Offset, vdb::core::Byte Mask = 0xFF) const;

  // --- Data header (offsets: data_header_offsets) ---------------------------
  vdb::core::Integer DataHeaderInt(std::size_t Offset) const;
  void SetDataHeaderInt(std::size_t Offset, vdb::core::Integer Value) const;
  void SetDataHeaderWord(std::size_t Offset, vdb::core::Word Value) const;
  vdb::core::Word FieldCount() const;
  vdb::core::Word RecordLength() const;
  vdb::core::Integer IndexPageSize() const;
  vdb::core::Integer BlobBlockSize() const;

  // --- Field definitions (position from 1; offsets: field_definition_offsets)
  vdb::core::Int64 FieldDefinitionOffset(vdb::core::Word Position) const;
  vdb::core::Word FieldWord(vdb::core::Word Position, std::size_t Offset) const;
  void SetFieldWord(vdb::core::Word Position, std::size_t Offset, vdb::core::Word Value) const;

  // --- Records (numbers from 1) ----------------------------------------------
  vdb::core::Int64 RecordOffset(vdb::core::Integer RecNo) const;
  // The whole record slot.
  std::vector<vdb::core::Byte> RecordBytes(vdb::core::Integer RecNo) const;
  void SetRecordBytes(vdb::core::Integer RecNo, std::size_t Offset, const void* Bytes, std::size_t Count) const;
  vdb::core::Byte RecordStatus(vdb::core::Integer RecNo) const;
  void SetRecordStatus(vdb::core::Integer RecNo, vdb::core::Byte Value) const;
  vdb::core::Integer RecordID(vdb::core::Integer RecNo) const;
  void SetRecordID(vdb::core::Integer RecNo, vdb::core::Integer Value) const;
  // Bytes 1-4: the record's number, or its next-free link.
  void SetRecordLink(vdb::core::Integer RecNo, vdb::core::Integer Value) const;
  // A 4-byte value at Offset of the record (a field's value after its flag
  // byte, a BLOB field's first block or signature).
  vdb::core::Integer RecordInt(vdb::core::Integer RecNo, std::size_t Offset) const;
  void SetRecordInt(vdb::core::Integer RecNo, std::size_t Offset, vdb::core::Integer Value) const;
  // Stores the hash of a table without BLOB fields over the record as it is
  // now (bytes past the record header).
  void RehashRecord(vdb::core::Integer RecNo) const;

  // --- Index file --------------------------------------------------------------
  vdb::core::Integer RootPage(vdb::core::Byte Slot) const;
  void SetRootPage(vdb::core::Byte Slot, vdb::core::Integer Page) const;
  vdb::core::Int64 PageOffset(vdb::core::Integer Page) const;
  vdb::core::Integer PageLeft(vdb::core::Integer Page) const;
  vdb::core::Integer PageRight(vdb::core::Integer Page) const;
  void SetPageLeft(vdb::core::Integer Page, vdb::core::Integer Value) const;
  void SetPageRight(vdb::core::Integer Page, vdb::core::Integer Value) const;
  vdb::core::Integer PagesInUse() const;

  // --- BLOB file -----------------------------------------------------------------
  vdb::core::Int64 BlockOffset(vdb::core::Integer Block) const;
  // Block header fields (offsets: 0 prev, 4 next, 8 length (2 bytes),
  // 10 signature, 14 total length).
  vdb::core::Integer BlockPrev(vdb::core::Integer Block) const;
  vdb::core::Integer BlockNext(vdb::core::Integer Block) const;
  vdb::core::Word BlockLength(vdb::core::Integer Block) const;
  vdb::core::Integer BlockSignature(vdb::core::Integer Block) const;
  vdb::core::Integer BlockTotal(vdb::core::Integer Block) const;
  void SetBlockPrev(vdb::core::Integer Block, vdb::core::Integer Value) const;
  void SetBlockNext(vdb::core::Integer Block, vdb::core::Integer Value) const;
  void SetBlockLength(vdb::core::Integer Block, vdb::core::Word Value) const;
  void SetBlockSignature(vdb::core::Integer Block, vdb::core::Integer Value) const;
  void SetBlockTotal(vdb::core::Integer Block, vdb::core::Integer Value) const;
  std::vector<vdb::core::Byte> BlockBytes(vdb::core::Integer Block) const;
  void SetNextFreeBlock(vdb::core::Integer Value) const;

  // Every existing file of the table by name, with its whole content.
  std::map<std::string, std::vector<vdb::core::Byte>> Snapshot() const;

 private:
  std::string FFolder;
  std::string FName;
};

}  // namespace vdbtest
