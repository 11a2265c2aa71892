// BLOB values of the cursor: opening, reading, changing and releasing them
// through the handles kept in record buffers, reading and writing their
// block chains, and the record-level operations of the record writes.
//
// A BLOB field holds after its flag byte a 32-bit value: 0 or more is the
// first block of its chain, a negative value the negated field handle (table
// number and generation) of an open TVDBBlobBuffer of this cursor. Its 32-bit signature follows at Offset + 5
// and matches the signature in the chain's head block while nobody rewrote
// the chain. Chains are written only by the record writes, under the table's
// write lock and the record lock; readers detect a rewrite by the signature.
// Every block taken from the table manager is given back on every path.
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "engine/core/vdb_buffer_journal.h"
#include "engine/core/vdb_field_types.h"
#include "engine/cursor/vdb_cursor.h"

namespace vdb::cursor {

using namespace vdb::core;

namespace {

constexpr Word BlobBuffersCorrupt = 8963;
constexpr Word BlobEndedPrematurely = 8711;
constexpr Word RecordChangedOrDeleted = 8708;
constexpr Word InvalidBlobOffset = 9998;
constexpr Word InvalidBlobHandle = 10030;

Integer LoadValue(const Byte* Bytes) {
  Integer value = 0;
  std::memcpy(&value, Bytes, 4);
  return value;
}

void StoreValue(Byte* Bytes, Integer Value) { std::memcpy(Bytes, &Value, 4); }

// The chain head or negated handle of a BLOB field.
Integer FieldValue(const TVDBFieldDefinition& Definition, const Byte* RecordBuffer) {
  return LoadValue(RecordBuffer + Definition.Offset + 1);
}

Integer FieldSignature(const TVDBFieldDefinition& Definition, const Byte* RecordBuffer) {
  return LoadValue(RecordBuffer + Definition.Offset + 5);
}

void StoreSignature(const TVDBFieldDefinition& Definition, Byte* RecordBuffer, Integer Signature) {
  StoreValue(RecordBuffer + Definition.Offset + 5, Signature);
}

// Gives a held block back when the scope ends.
class TBlockHold {
 public:
  explicit TBlockHold(TVDBCursor& Cursor) : FCursor(Cursor) {}
  ~TBlockHold() { Release(); }
  TBlockHold(const TBlockHold&) = delete;
  TBlockHold& operator=(const TBlockHold&) = delete;
  TVDBBlock*& Block() { return FBlock; }
  TVDBBlock* operator->() const { return FBlock; }
  void Release() {
    TVDBBlock* block = FBlock;
    FBlock = nullptr;
    if (block != nullptr) FCursor.ReleaseBlock(block);
  }
  // Takes over Next as the block in hand, giving the current one back.
  void Replace(TVDBBlock* Next) {
    Release();
    FBlock = Next;
  }

 private:
  TVDBCursor& FCursor;
  TVDBBlock* FBlock = nullptr;
};

}  // namespace

// --- Fields and handles --------------------------------------------------------------

namespace {

TVDBFieldDefinition& BlobDefinition(TVDBCursor& Cursor, Word FieldNum, bool UsePhysicalFields) {
  return UsePhysicalFields ? *Cursor.GetPhysicalFieldDefinition(FieldNum) : *Cursor.GetFieldDefinition(FieldNum);
}

// The number by which a loop over the field positions reaches the field at
// Position: its field number while a restructure addresses fields by
// number (the new table's numbers are not positions yet), else the
// position.
Word FieldAt(TVDBCursor& Cursor, Word Position, bool UsePhysicalFields) {
  if (!Cursor.AlteringStructure()) return Position;
  return (UsePhysicalFields ? Cursor.GetPhysicalFieldDefinitionByPos(Position)
                            : Cursor.GetFieldDefinitionByPos(Position))->FieldNum;
}

}  // namespace

TVDBBlobBuffer* TVDBCursor::FindBlobBuffer(Integer Handle) const {
  if (Handle < 1 || FBlobBuffers == nullptr) return nullptr;
  auto* buffer = static_cast<TVDBBlobBuffer*>(FBlobBuffers->FindObject(Handle & ((1 << BlobHandleBits) - 1)));
  // A buffer that took over the number of a freed one has its own generation.
  if (buffer == nullptr || buffer->FieldHandle() != Handle) return nullptr;
  return buffer;
}

TVDBBlobBuffer& TVDBCursor::DecodeBlobHandle(Word FieldNum, const Byte* RecordBuffer, bool UsePhysicalFields) {
  const TVDBFieldDefinition& definition = BlobDefinition(*this, FieldNum, UsePhysicalFields);
  if (definition.DataType != dtBlob) RaiseTableError(InvalidBlobHandle);
  const Integer value = FieldValue(definition, RecordBuffer);
  TVDBBlobBuffer* buffer =
      value < 0 && value != std::numeric_limits<Integer>::min() ? FindBlobBuffer(-value) : nullptr;
  if (buffer == nullptr) RaiseTableError(InvalidBlobHandle);
  return *buffer;
}

bool TVDBCursor::ValidBlobHandle(Word FieldNum, const Byte* RecordBuffer, bool UsePhysicalFields) {
  const TVDBFieldDefinition& definition = BlobDefinition(*this, FieldNum, UsePhysicalFields);
  if (definition.DataType != dtBlob) return false;
  const Integer value = FieldValue(definition, RecordBuffer);
  return value < 0 && value != std::numeric_limits<Integer>::min() && FindBlobBuffer(-value) != nullptr;
}

Integer TVDBCursor::GetBlobSignature(Word FieldNum, const Byte* RecordBuffer, bool UsePhysicalFields) {
  return FieldSignature(BlobDefinition(*this, FieldNum, UsePhysicalFields), RecordBuffer);
}

void TVDBCursor::PutBlobSignature(Word FieldNum, Byte* RecordBuffer, Integer BlobSignature,
                                  bool UsePhysicalFields) {
  StoreSignature(BlobDefinition(*this, FieldNum, UsePhysicalFields), RecordBuffer, BlobSignature);
}

void TVDBCursor::ResetBlobNull(Word FieldNum, Byte* RecordBuffer, bool UsePhysicalFields) {
  RecordBuffer[BlobDefinition(*this, FieldNum, UsePhysicalFields).Offset] = 1;
}

// --- Opening and releasing ---------------------------------------------------------------

void TVDBCursor::OpenBlob(Word FieldNum, Byte* RecordBuffer, Byte Mode, bool UsePhysicalFields, bool SystemBlob,
                          Integer& NewSize, bool /*NoRemoteCall*/) {
  NewSize = 0;
  ReadCheckScope check(*this);
  TVDBFieldDefinition& definition = BlobDefinition(*this, FieldNum, UsePhysicalFields);
  if (definition.DataType != dtBlob) RaiseTableError(InvalidBlobHandle);
  const Integer value = FieldValue(definition, RecordBuffer);
  if (value < 0) {
    TVDBBlobBuffer* open = value != std::numeric_limits<Integer>::min() ? FindBlobBuffer(-value) : nullptr;
    if (open == nullptr) RaiseTableError(InvalidBlobOffset);
    // An opener that asks to write may: a value opened for reading only
    // becomes writable (a private copy stays a copy).
    if (Mode == BlobOpenReadWrite && open->FOpenMode == BlobOpenRead) open->FOpenMode = BlobOpenReadWrite;
    if (Mode == BlobOpenReadWrite && open->FEngineAllocated && !SystemBlob)
      open->FEngineAllocated = false;  // the caller takes it over
    else
      open->IncUseCount();
    NewSize = open->FSize;
    return;
  }

  auto owned = std::make_unique<TVDBBlobBuffer>(this);
  TVDBBlobBuffer& buffer = *owned;
  FBlobBuffers->AddObject(owned.get(), false);
  owned.release();
  FBlobGeneration = FBlobGeneration >= MaxBlobGeneration ? 1 : FBlobGeneration + 1;
  buffer.FGeneration = FBlobGeneration;
  struct Discard {
    TVDBHandleObjects& Handles;
    TVDBBlobBuffer* Buffer;
    ~Discard() {
      if (Buffer == nullptr) return;
      Handles.RemoveObject(Buffer, false);
      delete Buffer;
    }
  } discard{*FBlobBuffers, &buffer};

  buffer.FFieldDefinition = &definition;
  buffer.FBlockNumber = value;
  buffer.FRecordNumber = GetRecordNo(RecordBuffer);
  buffer.FOpenMode = Mode;
  buffer.FEngineAllocated = SystemBlob;
  buffer.FSignature = FieldSignature(definition, RecordBuffer);

  bool retry = false;
  ReadBlobBlocks(buffer, retry);
  if (retry) {
    // The chain changed under the read: the stored record tells whether the
    // value was rewritten or the record went away.
    const bool read = buffer.FRecordNumber >= 1 &&
                      ReadRecordToBuffer(buffer.FRecordNumber, false, DirectionNone, FScratchRecord->Buffer(), false);
    const Byte* stored = FScratchRecord->Buffer();
    if (!read || GetRecordStatus(stored) != RecordInUse || GetRecordID(stored) != GetRecordID(RecordBuffer))
      RaiseTableError(RecordChangedOrDeleted);
    const TVDBFieldDefinition& physical = *GetPhysicalFieldDefinitionByNumber(definition.FieldNum);
    const Integer head = FieldValue(physical, stored);
    const Integer signature = FieldSignature(physical, stored);
    if (head < 0) RaiseTableError(BlobBuffersCorrupt);
    StoreValue(RecordBuffer + definition.Offset + 1, head);
    StoreSignature(definition, RecordBuffer, signature);
    buffer.FBlockNumber = head;
    buffer.FSignature = signature;
    ReadBlobBlocks(buffer, retry);
    if (retry) RaiseTableError(BlobBuffersCorrupt);
  }
  // A field whose flag byte says it holds no value reads as empty, whatever
  // its head still names: a record that took over the slot of a freed one
  // keeps that record's chain for its next write, not as its value.
  if (RecordBuffer[definition.Offset] == 0) {
    buffer.FBuffer.clear();
    buffer.FSize = 0;
  }
  buffer.IncUseCount();
  NewSize = buffer.FSize;
  if (IsTextIndexField(definition.FieldNum)) buffer.SaveBuffer();
  const Integer handle = -buffer.FieldHandle();
  WriteFieldValue(definition, RecordBuffer, &handle, false, buffer.FSize == 0);
  discard.Buffer = nullptr;
}

void TVDBCursor::FreeBlob(Word FieldNum, Byte* RecordBuffer, bool UsePhysicalFields, bool /*SystemBlob*/) {
  TVDBBlobBuffer& buffer = DecodeBlobHandle(FieldNum, RecordBuffer, UsePhysicalFields);
  buffer.DecUseCount();
  if (buffer.FUseCount > 0) return;
  // The flag byte stays as it was: only the value goes back to the chain head.
  const TVDBFieldDefinition& definition = BlobDefinition(*this, FieldNum, UsePhysicalFields);
  StoreValue(RecordBuffer + definition.Offset + 1, buffer.FBlockNumber);
  FBlobBuffers->RemoveObject(&buffer, false);
  delete &buffer;
}

// --- Reading and changing a value ------------------------------------------------------------

void TVDBCursor::GetBlob(Word FieldNum, Byte* RecordBuffer, Integer Offset, void* Buffer, Integer ReadBytes,
                         Integer& ActualBytes, bool UsePhysicalFields) {
  const TVDBBlobBuffer& buffer = DecodeBlobHandle(FieldNum, RecordBuffer, UsePhysicalFields);
  const Int64 size = buffer.FSize;
  ActualBytes = 0;
  if (Offset < 0 || ReadBytes <= 0) return;
  if (Int64{Offset} + ReadBytes <= size)
    ActualBytes = ReadBytes;
  else if (Offset < size)
    ActualBytes = static_cast<Integer>(size - Offset);
  if (ActualBytes > 0) std::memcpy(Buffer, buffer.Buffer() + Offset, static_cast<std::size_t>(ActualBytes));
}

void TVDBCursor::PutBlob(Word FieldNum, Byte* RecordBuffer, Integer Offset, const void* Buffer, Integer WriteBytes,
                         bool UsePhysicalFields) {
  TVDBBlobBuffer& buffer = DecodeBlobHandle(FieldNum, RecordBuffer, UsePhysicalFields);
  if (buffer.FOpenMode != BlobOpenReadWrite) return;
  // A value is addressed by 32-bit offsets: nothing may end beyond them.
  if (Offset < 0 || WriteBytes < 0 || Int64{Offset} + WriteBytes > std::numeric_limits<Integer>::max())
    RaiseTableError(InvalidBlobOffset);
  buffer.FIsDirty = true;
  if (Offset + WriteBytes > buffer.FSize) buffer.SetSize(Offset + WriteBytes);
  if (WriteBytes > 0) std::memcpy(buffer.Buffer() + Offset, Buffer, static_cast<std::size_t>(WriteBytes));
  const Integer handle = -buffer.FieldHandle();
  WriteFieldValue(BlobDefinition(*this, FieldNum, UsePhysicalFields), RecordBuffer, &handle, false,
                  buffer.FSize == 0);
}

void TVDBCursor::TruncateBlob(Word FieldNum, Byte* RecordBuffer, Integer NewBytes, bool UsePhysicalFields) {
  if (TruncateBlobHook) TruncateBlobHook();
  TVDBBlobBuffer& buffer = DecodeBlobHandle(FieldNum, RecordBuffer, UsePhysicalFields);
  if (buffer.FOpenMode != BlobOpenReadWrite) return;
  if (NewBytes < 0) RaiseTableError(InvalidBlobOffset);
  buffer.FIsDirty = true;
  buffer.SetSize(NewBytes);
  const Integer handle = -buffer.FieldHandle();
  WriteFieldValue(BlobDefinition(*this, FieldNum, UsePhysicalFields), RecordBuffer, &handle, false,
                  buffer.FSize == 0);
}

void TVDBCursor::GetBlobSize(Word FieldNum, Byte* RecordBuffer, Integer& Size, bool UsePhysicalFields) {
  Size = DecodeBlobHandle(FieldNum, RecordBuffer, UsePhysicalFields).FSize;
}

// --- Blocks ------------------------------------------------------------------------------------

bool TVDBCursor::FetchBlock(Integer BlockNum, bool ReadAhead, Integer ReadAheadBlocks, TVDBBlock*& Block) {
  FReadAheadBlocks = std::max<Integer>(ReadAheadBlocks, 1);
  Block = nullptr;
  return Table().GetBlock(this, BlockNum, ReadAhead, DirectionForward, Block) && Block != nullptr;
}

void TVDBCursor::ReleaseBlock(TVDBBlock* Block) {
  if (Block != nullptr) Table().PutBlock(Block);
}

bool TVDBCursor::AllocateBlock(TVDBBlock*& Block) {
  // No block is ever given back to the free-block chain: a head other than
  // 0 is damage, and taking it could hand out a block of a live chain.
  TVDBBlobHeader header;
  Table().BlobFile()->GetHeader(header);
  if (header.NextFreeBlock != 0) RaiseTableError(BlobBuffersCorrupt);
  if (!FetchBlock(GetNextFreeBlockNumber(), false, 1, Block)) return false;
  SetNextFreeBlockNumber(Block->NextNumber());
  Block->Initialize(0);
  Block->SetIsDirty(true);
  return true;
}

namespace {

// A block of the chain is fetched again once when the cache refused it; a
// second refusal inside a write means the table changed under the write
// lock, which only corruption explains.
// The block is kept in the running write's journal before it changes.
template <class TGet>
TVDBBlock* TakeBlockForWrite(TVDBCursor& Cursor, TGet Get) {
  TVDBBlock* block = nullptr;
  if (Get(block) || Get(block)) {
    if (Cursor.FBlockJournal != nullptr) Cursor.FBlockJournal->Keep(*block);
    return block;
  }
  Cursor.RaiseTableError(BlobBuffersCorrupt);
}

}  // namespace

void TVDBCursor::ReadBlobBlocks(TVDBBlobBuffer& Buffer, bool& Retry) {
  Retry = false;
  if (Buffer.FBlockNumber == 0) {
    Buffer.SetSize(0);
    Buffer.FIsDirty = false;
    return;
  }
  // A head beyond the blocks in use would append a block to the file.
  if (Buffer.FBlockNumber < 0 || Buffer.FBlockNumber > PhysicalBlocksUsed()) RaiseTableError(BlobBuffersCorrupt);
  TBlockHold block(*this);
  if (!FetchBlock(Buffer.FBlockNumber, false, 1, block.Block())) {
    Retry = true;
    return;
  }
  if (block->Signature() != Buffer.FSignature) {
    // Rewritten since the record was read. A change found now has dropped
    // the cache: the block in hand is freed when it is given back.
    ReadLockTableNoRefresh();
    Retry = true;
    return;
  }
  const Integer blockBytes = std::max<Integer>(BlobBlockBufferSize(), 1);
  const Integer size = block->TotalLength();
  // A length no chain of this file could hold is a damaged head block.
  if (size < 0 || Int64{size} > Int64{PhysicalBlocksUsed()} * blockBytes) RaiseTableError(BlobEndedPrematurely);
  Buffer.FBuffer.assign(static_cast<std::size_t>(size), 0);
  Buffer.FSize = size;
  Integer read = 0;
  while (read < size) {
    if (block->UseCount() > 1) RaiseTableError(BlobBuffersCorrupt);
    const Integer wanted = std::min(blockBytes, size - read);
    const Integer got = block->GetBlockData(0, static_cast<Word>(std::min<Integer>(wanted, block->Length())),
                                            Buffer.Buffer() + read);
    read += got;
    if (got < wanted || read >= size) break;
    const Integer next = block->NextNumber();
    if (next == 0) break;
    if (next < 0 || next > PhysicalBlocksUsed()) RaiseTableError(BlobBuffersCorrupt);
    TVDBBlock* nextBlock = nullptr;
    if (!FetchBlock(next, true, CalcBlobBlocksLeft(size, read), nextBlock)) {
      Retry = true;
      break;
    }
    // Held twice: the chain runs back into the block in hand.
    const bool heldTwice = nextBlock->UseCount() > 1;
    block.Replace(nextBlock);
    if (heldTwice) RaiseTableError(BlobBuffersCorrupt);
  }
  Buffer.FIsDirty = false;
  if (Retry) return;
  block.Release();
  if (read != size) RaiseTableError(BlobEndedPrematurely);
  Buffer.DecompressBuffer();
  Buffer.FIsDirty = false;
}

void TVDBCursor::WriteBlobBlocks(TVDBBlobBuffer& Buffer) {
  // The open buffer keeps the plain value; the stored form is made aside.
  std::vector<Byte> compressed;
  const bool isCompressed = Buffer.CompressBuffer(compressed);
  const Byte* data = isCompressed ? compressed.data() : Buffer.Buffer();
  const Integer size = isCompressed ? static_cast<Integer>(compressed.size()) : Buffer.FSize;
  const Integer blockBytes = std::max<Integer>(BlobBlockBufferSize(), 1);
  TBlockHold block(*this);
  Integer oldTotal = 0;
  if (Buffer.FBlockNumber != 0) {
    if (Buffer.FBlockNumber < 0 || Buffer.FBlockNumber > PhysicalBlocksUsed()) RaiseTableError(BlobBuffersCorrupt);
    block.Block() =
        TakeBlockForWrite(*this, [&](TVDBBlock*& B) { return FetchBlock(Buffer.FBlockNumber, false, 1, B); });
    oldTotal = block->TotalLength();
  } else {
    block.Block() = TakeBlockForWrite(*this, [&](TVDBBlock*& B) { return AllocateBlock(B); });
    Buffer.FBlockNumber = block->Number();
  }
  block->SetSignature(Buffer.FSignature);
  block->SetTotalLength(size);
  Integer written = 0;
  while (true) {
    const Integer count = std::min(blockBytes, size - written);
    written += block->PutBlockData(0, static_cast<Word>(count), data + written);
    if (written >= size) break;
    const Integer next = block->NextNumber();
    TVDBBlock* nextBlock = nullptr;
    if (next != 0) {
      if (next < 0 || next > PhysicalBlocksUsed()) RaiseTableError(BlobBuffersCorrupt);
      const Integer ahead = CalcBlobBlocksLeft(oldTotal, written);
      nextBlock = TakeBlockForWrite(*this, [&](TVDBBlock*& B) { return FetchBlock(next, true, ahead, B); });
      if (nextBlock->UseCount() > 1) {
        ReleaseBlock(nextBlock);
        RaiseTableError(BlobBuffersCorrupt);
      }
    } else {
      nextBlock = TakeBlockForWrite(*this, [&](TVDBBlock*& B) { return AllocateBlock(B); });
    }
    block->SetNextNumber(nextBlock->Number());
    nextBlock->SetPrevNumber(block->Number());
    nextBlock->SetSignature(0);
    nextBlock->SetTotalLength(0);
    block.Replace(nextBlock);
  }
  block.Release();
  if (written != size) RaiseTableError(BlobEndedPrematurely);
  Buffer.FIsDirty = false;
}

void TVDBCursor::ClearBlobBlocks(TVDBBlobBuffer& Buffer) {
  if (Buffer.FBlockNumber == 0) return;
  if (Buffer.FBlockNumber < 0 || Buffer.FBlockNumber > PhysicalBlocksUsed()) RaiseTableError(BlobBuffersCorrupt);
  TBlockHold block(*this);
  block.Block() =
      TakeBlockForWrite(*this, [&](TVDBBlock*& B) { return FetchBlock(Buffer.FBlockNumber, false, 1, B); });
  // The head of an empty value holds no bytes either: a total of 0 beside
  // a head that holds some is damage.
  block->SetTotalLength(0);
  block->SetLength(0);
  block->SetSignature(Buffer.FSignature);
}

// --- Record-level operations ------------------------------------------------------------------

namespace {

// Calls Visit (buffer) for every open buffer in handle order.
template <class TVisit>
void ForEachBlobBuffer(const TVDBHandleObjects& Handles, TVisit Visit) {
  Integer handle = 0;
  TVDBHandleObject* object = nullptr;
  while (Handles.NextObject(handle, object)) Visit(*static_cast<TVDBBlobBuffer*>(object));
}

}  // namespace

bool TVDBCursor::SaveDirtyBlobs() {
  std::vector<TVDBBlobBuffer*> dirty;
  ForEachBlobBuffer(*FBlobBuffers, [&](TVDBBlobBuffer& B) {
    if (B.FIsDirty && B.FOpenMode != BlobOpenCopy) dirty.push_back(&B);
  });
  for (const TVDBBlobBuffer* buffer : dirty)
    if (buffer->FRecordNumber != dirty.front()->FRecordNumber) RaiseTableError(BlobBuffersCorrupt);
  for (TVDBBlobBuffer* buffer : dirty) {
    if (buffer->FSize <= 0)
      ClearBlobBlocks(*buffer);
    else
      WriteBlobBlocks(*buffer);
  }
  return !dirty.empty();
}

void TVDBCursor::UpdateBlobSignatures(Byte* RecordBuffer, bool UsePhysicalFields) {
  ForEachBlobBuffer(*FBlobBuffers, [&](TVDBBlobBuffer& B) {
    if (!B.FIsDirty || B.FOpenMode == BlobOpenCopy) return;
    B.FSignature = NextBlobSignature();
    StoreSignature(BlobDefinition(*this, B.FFieldDefinition->FieldNum, UsePhysicalFields), RecordBuffer,
                   B.FSignature);
  });
}

void TVDBCursor::UpdateBlobBlocks(Byte* RecordBuffer, bool ReuseBlockNumbers, bool UsePhysicalFields) {
  ForEachBlobBuffer(*FBlobBuffers, [&](TVDBBlobBuffer& B) {
    if (B.FOpenMode == BlobOpenCopy) return;
    const TVDBFieldDefinition& definition = BlobDefinition(*this, B.FFieldDefinition->FieldNum, UsePhysicalFields);
    if (ReuseBlockNumbers && B.FBlockNumber == 0) {
      const Integer head = FieldValue(definition, RecordBuffer);
      if (head > 0) B.FBlockNumber = head;
    } else {
      WriteFieldValue(definition, RecordBuffer, &B.FBlockNumber, false, false);
    }
  });
}

void TVDBCursor::CopyBlobBlocks(const Byte* SourceRecordBuffer, Byte* DestRecordBuffer, bool UsePhysicalFields) {
  const Word count = UsePhysicalFields ? PhysicalFieldCount() : FFieldCount;
  for (Word position = 1; position <= count; ++position) {
    const TVDBFieldDefinition& definition = BlobDefinition(*this, FieldAt(*this, position, UsePhysicalFields),
                                                           UsePhysicalFields);
    if (definition.DataType != dtBlob) continue;
    const Integer value = FieldValue(definition, SourceRecordBuffer);
    WriteFieldValue(definition, DestRecordBuffer, &value, false, true);
    StoreSignature(definition, DestRecordBuffer, FieldSignature(definition, SourceRecordBuffer));
  }
}

void TVDBCursor::DeleteAllBlobs(Byte* RecordBuffer) {
  const Word count = PhysicalFieldCount();
  for (Word position = 1; position <= count; ++position) {
    const Word field = FieldAt(*this, position, true);
    if (GetPhysicalFieldDefinition(field)->DataType != dtBlob) continue;
    Integer size = 0;
    OpenBlob(field, RecordBuffer, BlobOpenReadWrite, true, true, size);
    TruncateBlob(field, RecordBuffer, 0, true);
  }
}

void TVDBCursor::CancelAllBlobs(Byte* RecordBuffer) {
  for (Word position = 1; position <= FFieldCount; ++position) {
    const Word field = FieldAt(*this, position, false);
    const TVDBFieldDefinition& definition = *GetFieldDefinition(field);
    if (definition.DataType != dtBlob || RecordBuffer[definition.Offset] != 1) continue;
    if (!ValidBlobHandle(field, RecordBuffer, false)) continue;
    const TVDBBlobBuffer& buffer = DecodeBlobHandle(field, RecordBuffer, false);
    if (!buffer.FIsDirty || buffer.FEngineAllocated) FreeBlob(field, RecordBuffer, false, true);
  }
}

void TVDBCursor::FreeAllBlobs(bool ForceFree, bool /*NoRemoteCall*/) {
  if (FBlobBuffers == nullptr) return;
  std::vector<TVDBBlobBuffer*> freed;
  ForEachBlobBuffer(*FBlobBuffers, [&](TVDBBlobBuffer& B) {
    if (ForceFree || B.FEngineAllocated) freed.push_back(&B);
  });
  for (TVDBBlobBuffer* buffer : freed) {
    FBlobBuffers->RemoveObject(buffer, false);
    delete buffer;
  }
}

void TVDBCursor::CreateBlobCopies(Byte* RecordBuffer, bool UsePhysicalFields) {
  const Word count = UsePhysicalFields ? PhysicalFieldCount() : FFieldCount;
  for (Word position = 1; position <= count; ++position) {
    const Word field = FieldAt(*this, position, UsePhysicalFields);
    if (BlobDefinition(*this, field, UsePhysicalFields).DataType != dtBlob) continue;
    Integer size = 0;
    OpenBlob(field, RecordBuffer, BlobOpenCopy, UsePhysicalFields, false, size);
  }
}

void TVDBCursor::FreeBlobCopies(Byte* RecordBuffer, bool UsePhysicalFields) {
  const Word count = UsePhysicalFields ? PhysicalFieldCount() : FFieldCount;
  for (Word position = 1; position <= count; ++position) {
    const Word field = FieldAt(*this, position, UsePhysicalFields);
    const TVDBFieldDefinition& definition = BlobDefinition(*this, field, UsePhysicalFields);
    if (definition.DataType != dtBlob || definition.ExpressionField) continue;
    if (!ValidBlobHandle(field, RecordBuffer, UsePhysicalFields)) continue;
    FreeBlob(field, RecordBuffer, UsePhysicalFields, false);
  }
}

}  // namespace vdb::cursor
