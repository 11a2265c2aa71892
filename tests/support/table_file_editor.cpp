// The on-disk byte editor of corruption fixtures (see the header). Offsets
// come from the engine's own layout constants, so that a format change moves
// the fixtures with it.
#include "support/table_file_editor.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "engine/core/vdb_blob_file.h"
#include "engine/core/vdb_data_file.h"
#include "engine/core/vdb_data_header.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_definition.h"
#include "engine/core/vdb_index_definition.h"
#include "engine/core/vdb_index_file.h"
#include "engine/core/vdb_index_page.h"
#include "engine/core/vdb_md5.h"
#include "support/file_contents.h"

namespace vdbtest {

using namespace vdb::core;

TableFileEditor::TableFileEditor(const std::string& Folder, const std::string& Name)
    : FFolder(Folder), FName(Name) {}

std::string TableFileEditor::Path(TableFile File) const {
  const TVDBEngineManager& engine = GetEngineManager();
  const AnsiString& ext = File == TableFile::Data    ? engine.FDataExtension
                          : File == TableFile::Index ? engine.FIndexExtension
                                                     : engine.FBlobExtension;
  return FFolder + "/" + FName + ext;
}

std::vector<Byte> TableFileEditor::Read(TableFile File, Int64 Offset, std::size_t Count) const {
  std::ifstream in(Path(File), std::ios::binary);
  if (!in) throw std::runtime_error("TableFileEditor: cannot open " + Path(File));
  std::vector<Byte> bytes(Count, 0);
  in.seekg(Offset);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(Count));
  if (in.gcount() != static_cast<std::streamsize>(Count)) throw std::runtime_error("TableFileEditor: short read");
  return bytes;
}

void TableFileEditor::Write(TableFile File, Int64 Offset, const void* Bytes, std::size_t Count) const {
  std::fstream out(Path(File), std::ios::binary | std::ios::in | std::ios::out);
  if (!out) throw std::runtime_error("TableFileEditor: cannot open " + Path(File));
  out.seekp(Offset);
  out.write(static_cast<const char*>(Bytes), static_cast<std::streamsize>(Count));
  if (!out) throw std::runtime_error("TableFileEditor: write failed");
}

Integer TableFileEditor::ReadInt(TableFile File, Int64 Offset) const {
  const auto bytes = Read(File, Offset, 4);
  Integer value = 0;
  std::memcpy(&value, bytes.data(), 4);
  return value;
}

void TableFileEditor::WriteInt(TableFile File, Int64 Offset, Integer Value) const {
  Write(File, Offset, &Value, 4);
}

Word TableFileEditor::ReadWord(TableFile File, Int64 Offset) const {
  const auto bytes = Read(File, Offset, 2);
  Word value = 0;
  std::memcpy(&value, bytes.data(), 2);
  return value;
}

void TableFileEditor::WriteWord(TableFile File, Int64 Offset, Word Value) const {
  Write(File, Offset, &Value, 2);
}

Byte TableFileEditor::ReadByte(TableFile File, Int64 Offset) const {
  return Read(File, Offset, 1)[0];
}

void TableFileEditor::WriteByte(TableFile File, Int64 Offset, Byte Value) const {
  Write(File, Offset, &Value, 1);
}

void TableFileEditor::FlipByte(TableFile File, Int64 Offset, Byte Mask) const {
  WriteByte(File, Offset, static_cast<Byte>(ReadByte(File, Offset) ^ Mask));
}

// --- Data header --------------------------------------------------------------------

Integer TableFileEditor::DataHeaderInt(std::size_t Offset) const {
  return ReadInt(TableFile::Data, static_cast<Int64>(Offset));
}

void TableFileEditor::SetDataHeaderInt(std::size_t Offset, Integer Value) const {
  WriteInt(TableFile::Data, static_cast<Int64>(Offset), Value);
}

void TableFileEditor::SetDataHeaderWord(std::size_t Offset, Word Value) const {
  WriteWord(TableFile::Data, static_cast<Int64>(Offset), Value);
}

Word TableFileEditor::FieldCount() const {
  return ReadWord(TableFile::Data, data_header_offsets::FieldCount);
}

Word TableFileEditor::RecordLength() const {
  return ReadWord(TableFile::Data, data_header_offsets::RecordLength);
}

Integer TableFileEditor::IndexPageSize() const {
  return DataHeaderInt(data_header_offsets::IndexPageSize);
}

Integer TableFileEditor::BlobBlockSize() const {
  return DataHeaderInt(data_header_offsets::BlobBlockSize);
}

// --- Field definitions ----------------------------------------------------------------

Int64 TableFileEditor::FieldDefinitionOffset(Word Position) const {
  return static_cast<Int64>(DataHeaderSize) + static_cast<Int64>(FieldDefinitionSize) * (Position - 1);
}

Word TableFileEditor::FieldWord(Word Position, std::size_t Offset) const {
  return ReadWord(TableFile::Data, FieldDefinitionOffset(Position) + static_cast<Int64>(Offset));
}

void TableFileEditor::SetFieldWord(Word Position, std::size_t Offset, Word Value) const {
  WriteWord(TableFile::Data, FieldDefinitionOffset(Position) + static_cast<Int64>(Offset), Value);
}

// --- Records ------------------------------------------------------------------------------

Int64 TableFileEditor::RecordOffset(Integer RecNo) const {
  return DataFileHeaderSize(FieldCount()) + static_cast<Int64>(RecordLength()) * (RecNo - 1);
}

std::vector<Byte> TableFileEditor::RecordBytes(Integer RecNo) const {
  return Read(TableFile::Data, RecordOffset(RecNo), RecordLength());
}

void TableFileEditor::SetRecordBytes(Integer RecNo, std::size_t Offset, const void* Bytes, std::size_t Count) const {
  Write(TableFile::Data, RecordOffset(RecNo) + static_cast<Int64>(Offset), Bytes, Count);
}

Byte TableFileEditor::RecordStatus(Integer RecNo) const {
  return ReadByte(TableFile::Data, RecordOffset(RecNo) + static_cast<Int64>(RecordStatusOffset));
}

void TableFileEditor::SetRecordStatus(Integer RecNo, Byte Value) const {
  WriteByte(TableFile::Data, RecordOffset(RecNo) + static_cast<Int64>(RecordStatusOffset), Value);
}

Integer TableFileEditor::RecordID(Integer RecNo) const {
  return ReadInt(TableFile::Data, RecordOffset(RecNo) + static_cast<Int64>(RecordIDOffset));
}

void TableFileEditor::SetRecordID(Integer RecNo, Integer Value) const {
  WriteInt(TableFile::Data, RecordOffset(RecNo) + static_cast<Int64>(RecordIDOffset), Value);
}

void TableFileEditor::SetRecordLink(Integer RecNo, Integer Value) const {
  WriteInt(TableFile::Data, RecordOffset(RecNo) + static_cast<Int64>(RecordNumberOffset), Value);
}

Integer TableFileEditor::RecordInt(Integer RecNo, std::size_t Offset) const {
  return ReadInt(TableFile::Data, RecordOffset(RecNo) + static_cast<Int64>(Offset));
}

void TableFileEditor::SetRecordInt(Integer RecNo, std::size_t Offset, Integer Value) const {
  WriteInt(TableFile::Data, RecordOffset(RecNo) + static_cast<Int64>(Offset), Value);
}

void TableFileEditor::RehashRecord(Integer RecNo) const {
  const std::vector<Byte> record = RecordBytes(RecNo);
  TMD5Digest digest{};
  MD5OfBuffer(record.data() + RecordHeaderSize, record.size() - RecordHeaderSize, digest);
  const Integer parts[4] = {static_cast<Integer>(digest.A), static_cast<Integer>(digest.B),
                            static_cast<Integer>(digest.C), static_cast<Integer>(digest.D)};
  SetRecordBytes(RecNo, RecordHashOffset, parts, sizeof(parts));
}

// --- Index file ---------------------------------------------------------------------------

Integer TableFileEditor::RootPage(Byte Slot) const {
  return ReadInt(TableFile::Index, static_cast<Int64>(index_header_offsets::RootPages) + 4 * Slot);
}

void TableFileEditor::SetRootPage(Byte Slot, Integer Page) const {
  WriteInt(TableFile::Index, static_cast<Int64>(index_header_offsets::RootPages) + 4 * Slot, Page);
}

Int64 TableFileEditor::PageOffset(Integer Page) const {
  return IndexFileHeaderSize + static_cast<Int64>(Page - 1) * IndexPageSize();
}

Integer TableFileEditor::PageLeft(Integer Page) const {
  return ReadInt(TableFile::Index, PageOffset(Page) + static_cast<Int64>(page_header_offsets::LeftNumber));
}

Integer TableFileEditor::PageRight(Integer Page) const {
  return ReadInt(TableFile::Index, PageOffset(Page) + static_cast<Int64>(page_header_offsets::RightNumber));
}

void TableFileEditor::SetPageLeft(Integer Page, Integer Value) const {
  WriteInt(TableFile::Index, PageOffset(Page) + static_cast<Int64>(page_header_offsets::LeftNumber), Value);
}

void TableFileEditor::SetPageRight(Integer Page, Integer Value) const {
  WriteInt(TableFile::Index, PageOffset(Page) + static_cast<Int64>(page_header_offsets::RightNumber), Value);
}

Integer TableFileEditor::PagesInUse() const {
  return ReadInt(TableFile::Index, static_cast<Int64>(index_header_offsets::NextEndingPage)) - 1;
}

// --- BLOB file ------------------------------------------------------------------------------

Int64 TableFileEditor::BlockOffset(Integer Block) const {
  return static_cast<Int64>(BlobHeaderSize) + static_cast<Int64>(Block - 1) * BlobBlockSize();
}

Integer TableFileEditor::BlockPrev(Integer Block) const { return ReadInt(TableFile::Blob, BlockOffset(Block)); }
Integer TableFileEditor::BlockNext(Integer Block) const { return ReadInt(TableFile::Blob, BlockOffset(Block) + 4); }
Word TableFileEditor::BlockLength(Integer Block) const { return ReadWord(TableFile::Blob, BlockOffset(Block) + 8); }
Integer TableFileEditor::BlockSignature(Integer Block) const {
  return ReadInt(TableFile::Blob, BlockOffset(Block) + 10);
}
Integer TableFileEditor::BlockTotal(Integer Block) const { return ReadInt(TableFile::Blob, BlockOffset(Block) + 14); }
void TableFileEditor::SetBlockPrev(Integer Block, Integer Value) const {
  WriteInt(TableFile::Blob, BlockOffset(Block), Value);
}
void TableFileEditor::SetBlockNext(Integer Block, Integer Value) const {
  WriteInt(TableFile::Blob, BlockOffset(Block) + 4, Value);
}
void TableFileEditor::SetBlockLength(Integer Block, Word Value) const {
  WriteWord(TableFile::Blob, BlockOffset(Block) + 8, Value);
}
void TableFileEditor::SetBlockSignature(Integer Block, Integer Value) const {
  WriteInt(TableFile::Blob, BlockOffset(Block) + 10, Value);
}
void TableFileEditor::SetBlockTotal(Integer Block, Integer Value) const {
  WriteInt(TableFile::Blob, BlockOffset(Block) + 14, Value);
}

std::vector<Byte> TableFileEditor::BlockBytes(Integer Block) const {
  return Read(TableFile::Blob, BlockOffset(Block), static_cast<std::size_t>(BlobBlockSize()));
}

void TableFileEditor::SetNextFreeBlock(Integer Value) const {
  WriteInt(TableFile::Blob, 25, Value);
}

std::map<std::string, std::vector<Byte>> TableFileEditor::Snapshot() const {
  std::map<std::string, std::vector<Byte>> files;
  for (TableFile file : {TableFile::Data, TableFile::Index, TableFile::Blob}) {
    const std::string path = Path(file);
    if (std::filesystem::exists(path)) files[path] = ReadFileBytes(path);
  }
  return files;
}

}  // namespace vdbtest
