// One cached block of a buffered table file: a record, an index page or a
// BLOB block. TVDBBuffer holds the content and the cache's bookkeeping; the
// kinds (records, pages, blocks) add their own headers and the translation
// between the content and the block's bytes on disk.
#pragma once

#include <cstddef>

#include "engine/core/vdb_buffer_memory.h"
#include "engine/core/vdb_types.h"

namespace vdb::core {

class TVDBBufferedFile;

class TVDBBuffer : public TVDBBaseObject {
public:
  // Sized to the owner's BufferSize, zero-filled and clean.
  explicit TVDBBuffer(TVDBBufferedFile* Owner);
  ~TVDBBuffer() override;

  // Buffers of every kind, and their contents, come from the cache's
  // memory (vdb_buffer_memory.h).
  static void* operator new(std::size_t Size) { return AllocateBufferMemory(Size); }
  static void operator delete(void* Memory, std::size_t Size) noexcept { FreeBufferMemory(Memory, Size); }

  // Takes the other buffer's dirty flag, number and min(Size, other Size)
  // content bytes.
  virtual void Copy(const TVDBBuffer& ToCopy);
  // Size bytes in from BufferToCopy; the buffer becomes dirty.
  virtual void CopyBuffer(const void* BufferToCopy);
  // Size bytes out to BufferToCopyTo.
  virtual void CopyToBuffer(void* BufferToCopyTo) const;
  // Zero-fills the whole allocation and clears the write, read and dirty
  // flags. DefinitionPos is the index slot of a page, 0 otherwise.
  virtual void Initialize(Byte DefinitionPos);
  // Takes the block's bytes from its slot of a physical read. A buffer that
  // is in use, dirty or carries the read flag keeps its content (the read
  // flag is cleared); otherwise it becomes a clean copy of the block. A kind
  // may decipher the slot in place.
  virtual void Read(Byte* ReadBuffer);
  // Puts the block's bytes into its slot of a physical write; the write and
  // dirty flags are cleared. A kind may encipher the slot in place.
  virtual void Write(Byte* WriteBuffer);
  // Whether the first Size bytes (at most 65535) are equal.
  virtual bool IsEqualTo(const TVDBBuffer& ToCompare) const;
  virtual bool IsEqualToBuffer(const void* BufferToCompare) const;

  void IncUseCount() {
    if (FUseCount < 0xFFFF) ++FUseCount;
  }
  // Never below 0.
  void DecUseCount() {
    if (FUseCount > 0) --FUseCount;
  }
  void ClearUseCount() { FUseCount = 0; }
  // A buffer that left its file's cache while a caller held it (the cache
  // was dropped by change detection, emptying or closing): the file keeps it
  // alive, out of the cache, until its last user gives it back.
  bool Detached() const { return FDetached; }
  void SetDetached(bool Value) { FDetached = Value; }
  // A buffer of its file's walk group, outside the cache (see
  // TVDBBufferedFile::FillWalkGroup).
  bool InWalkGroup() const { return FInWalkGroup; }
  void SetInWalkGroup(bool Value) { FInWalkGroup = Value; }

  // Grows the allocation to NewSize zeroed bytes, never shrinking; 0
  // releases it (and the content size becomes 0).
  void SetBufferSize(Integer NewSize);

  // Properties.
  TVDBBufferedFile* BufferedFile() const { return FBufferedFile; }
  Byte* Buffer() const { return FBuffer; }
  bool IsDirty() const { return FIsDirty; }
  void SetIsDirty(bool Value) { FIsDirty = Value; }
  bool WriteFlag() const { return FWriteFlag; }
  void SetWriteFlag(bool Value) { FWriteFlag = Value; }
  bool ReadFlag() const { return FReadFlag; }
  void SetReadFlag(bool Value) { FReadFlag = Value; }
  // The neighbours in the owner's most-recently-used list: the buffer used
  // before this one (towards the most recent end) and after it; nil at the
  // ends and for a buffer in no list. The links live in the list.
  TVDBBuffer* PrevBuffer() const;
  TVDBBuffer* NextBuffer() const;
  // The buffer's place in its file's list of recently used buffers
  // (NoRecencySlot when it is in none).
  static constexpr Cardinal NoRecencySlot = 0xFFFFFFFFu;
  Cardinal RecencySlot() const { return FRecencySlot; }
  void SetRecencySlot(Cardinal Value) { FRecencySlot = Value; }
  Word UseCount() const { return FUseCount; }
  Integer Number() const { return FNumber; }
  void SetNumber(Integer Value) { FNumber = Value; }
  Integer Size() const { return FSize; }
  // When the value changes, the allocation grows to it if needed (never
  // shrinking) and the content size becomes the value.
  void SetSize(Integer Value);
  // Bytes allocated.
  Integer BufferSize() const { return FBufferSize; }

protected:
  // The bytes a block's slot and the content have in common: the file's
  // BufferSize, bounded by the allocation and the block size on disk.
  Integer TransferSize() const;

  TVDBBufferedFile* FBufferedFile;
  bool FIsDirty = false;
  bool FWriteFlag = false;
  bool FReadFlag = false;
  bool FDetached = false;
  bool FInWalkGroup = false;
  Word FUseCount = 0;
  Integer FNumber = 0;
  Byte* FBuffer = nullptr;
  Integer FBufferSize = 0;
  Integer FSize = 0;
  Cardinal FRecencySlot = NoRecencySlot;
};

}  // namespace vdb::core
