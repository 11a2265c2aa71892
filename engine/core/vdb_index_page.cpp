#include "engine/core/vdb_index_page.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/core/vdb_buffered_file.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_index_definition.h"
#include "engine/core/vdb_key_encodings.h"
#include "engine/core/vdb_table_context.h"

namespace vdb::core {

namespace {

// Error of inconsistent index page buffers.
constexpr Word IndexBuffersCorruptError = 8965;

// Bytes of the number and of the lower-key count of an entry.
constexpr Integer NumberSize = 4;
// The record-number suffix of a non-unique key.
constexpr Integer SuffixSize = 4;

// Offsets of the parts of an in-memory entry after the key.
constexpr std::size_t NumberOffset = 0;
constexpr std::size_t LowerKeyCountOffset = 4;
constexpr std::size_t PrefixCountOffset = 8;
constexpr std::size_t TrailingCountOffset = 9;

// Copies N bytes of a fixed-size entry: a page holds hundreds, and short
// entries are copied without a call each.
void CopyEntry(Byte* To, const Byte* From, std::size_t N) {
  if (N >= 8 && N <= 16) {
    std::memcpy(To, From, 8);
    std::memcpy(To + N - 8, From + N - 8, 8);
  } else if (N >= 16 && N <= 32) {
    std::memcpy(To, From, 16);
    std::memcpy(To + N - 16, From + N - 16, 16);
  } else {
    std::memcpy(To, From, N);
  }
}

bool HasPrefixCount(Byte CompressionType) {
  return CompressionType == kcPrefix || CompressionType == kcPrefixAndTrailingZeros;
}

bool HasTrailingCount(Byte CompressionType) {
  return CompressionType == kcTrailingZeros || CompressionType == kcPrefixAndTrailingZeros;
}

// Whether the 4-byte record-number suffix of a key is stored apart from the
// compressed key bytes (so that its zero bytes never count as trailing
// zeros): a non-unique index with compression 2, or with compression 3 when
// at least 5 key bytes follow the shared prefix.
bool SuffixStoredApart(bool Unique, Byte CompressionType, Integer KeySize, Integer Prefix) {
  if (Unique) return false;
  if (CompressionType == kcTrailingZeros) return true;
  return CompressionType == kcPrefixAndTrailingZeros && KeySize - Prefix >= 5;
}

// Whether counts P and T fit a key of KeySize bytes in the given form.
// The largest trailing-zero count an entry with shared prefix Prefix can
// have (negative when the key cannot be stored in this form at all).
Integer MaxTrailingCount(bool Unique, Byte CompressionType, Integer KeySize, Integer Prefix) {
  Integer limit = KeySize - Prefix;
  if (SuffixStoredApart(Unique, CompressionType, KeySize, Prefix)) limit -= SuffixSize;
  // Zeros inside the record-number suffix never count.
  if (!Unique) limit = std::min(limit, KeySize - SuffixSize);
  return limit;
}

// Whether counts P and T fit a key of KeySize bytes in the given form.
bool CountsFitKey(bool Unique, Byte CompressionType, Integer KeySize, Integer Prefix, Integer Trailing) {
  if (Prefix > KeySize) return false;
  if (!HasTrailingCount(CompressionType)) return true;
  return Trailing <= MaxTrailingCount(Unique, CompressionType, KeySize, Prefix);
}

// A sum of counts as an Integer, whatever the stored counts hold.
Integer ClampToInteger(Int64 Value) {
  return static_cast<Integer>(
      std::clamp<Int64>(Value, std::numeric_limits<Integer>::min(), std::numeric_limits<Integer>::max()));
}

}  // namespace

// --- Page header ---------------------------------------------------------------

void WritePageHeader(const TVDBPageHeader& Header, TVDBByteSpan Dest) {
  CheckByteRange(Dest.size(), 0, PageHeaderSize);
  namespace o = page_header_offsets;
  PutByte(Dest, o::PageType, Header.PageType);
  PutWord(Dest, o::NumberOfKeys, Header.NumberOfKeys);
  PutInteger(Dest, o::LeftNumber, Header.LeftNumber);
  PutInteger(Dest, o::RightNumber, Header.RightNumber);
  PutWord(Dest, o::CompressedSize, Header.CompressedSize);
}

void ReadPageHeader(TVDBConstByteSpan Source, TVDBPageHeader& Header) {
  CheckByteRange(Source.size(), 0, PageHeaderSize);
  namespace o = page_header_offsets;
  Header.PageType = GetByte(Source, o::PageType);
  Header.NumberOfKeys = GetWord(Source, o::NumberOfKeys);
  Header.LeftNumber = GetInteger(Source, o::LeftNumber);
  Header.RightNumber = GetInteger(Source, o::RightNumber);
  Header.CompressedSize = GetWord(Source, o::CompressedSize);
}

// --- TVDBPage ------------------------------------------------------------------

TVDBPage::TVDBPage(TVDBBufferedFile* Owner) : TVDBBuffer(Owner) {}

TVDBPage::~TVDBPage() = default;

void TVDBPage::RaiseCorrupt() const {
  if (FBufferedFile != nullptr) FBufferedFile->RaiseBuffersCorrupt();
  GetEngineManager().RaiseError(IndexBuffersCorruptError);
}

Integer TVDBPage::PageDataSize() const {
  if (FBufferedFile == nullptr) return 0;
  const Integer blockSize = FBufferedFile->IOBlockSize();
  const Integer bufferSize = FBufferedFile->BufferSize();
  return std::max(std::min(bufferSize, blockSize - static_cast<Integer>(PageHeaderSize)), 0);
}

void TVDBPage::CheckPosition(Integer KeyCounter) const {
  if (KeyCounter < 1 || KeyCounter > FHeader.NumberOfKeys) RaiseCorrupt();
  // The content always holds the entries the header counts; guard anyway.
  if (static_cast<std::size_t>(KeyCounter) * EntrySize() > static_cast<std::size_t>(FBufferSize)) {
    RaiseCorrupt();
  }
}

void TVDBPage::Copy(const TVDBBuffer& BufferToCopy) {
  const auto* page = dynamic_cast<const TVDBPage*>(&BufferToCopy);
  if (page != nullptr) SetSize(page->Size());
  TVDBBuffer::Copy(BufferToCopy);
  if (page == nullptr) return;
  FHeader = page->FHeader;
  FKeySize = page->FKeySize;
  FKeyUnique = page->FKeyUnique;
  FKeyCompressionType = page->FKeyCompressionType;
  FNoKeyStatistics = page->FNoKeyStatistics;
}

void TVDBPage::Initialize(Byte DefinitionPos) {
  TVDBBuffer::Initialize(DefinitionPos);
  FHeader = TVDBPageHeader{};
  FKeySize = 0;
  FKeyUnique = false;
  FKeyCompressionType = kcNone;
  FNoKeyStatistics = false;
  SetSize(0);
  if (DefinitionPos >= IndexDefinitionSlots || FBufferedFile == nullptr) return;
  TVDBBufferedFileOwner* owner = FBufferedFile->TableManager();
  if (owner == nullptr) return;
  const TVDBIndexDefinition* definition = owner->GetIndexDefinition(DefinitionPos);
  if (definition == nullptr) return;
  FKeySize = definition->KeySize;
  FKeyUnique = definition->KeyUnique;
  FKeyCompressionType = definition->KeyCompressionType;
  FNoKeyStatistics = definition->NoKeyStatistics;
}

void TVDBPage::AllocateBuffer() {
  if (FBufferedFile != nullptr) SetSize(FBufferedFile->BufferSize());
}

// --- Reading and writing -------------------------------------------------------

void TVDBPage::Read(Byte* ReadBuffer) {
  if (FUseCount > 0 || FIsDirty || FReadFlag) {
    FReadFlag = false;
    return;
  }
  const Integer blockSize = FBufferedFile != nullptr ? FBufferedFile->IOBlockSize() : 0;
  if (blockSize < static_cast<Integer>(PageHeaderSize)) RaiseCorrupt();
  TVDBBufferedFileOwner* owner = FBufferedFile->TableManager();
  if (owner != nullptr && owner->Encrypted()) owner->Decrypt(ReadBuffer, blockSize);

  ReadPageHeader(TVDBConstByteSpan(ReadBuffer, static_cast<std::size_t>(blockSize)), FHeader);
  try {
    DecompressKeys(ReadBuffer + PageHeaderSize, PageDataSize());
  } catch (...) {
    // What was decoded is not a page: leave none of it behind.
    FHeader.NumberOfKeys = 0;
    FHeader.CompressedSize = 0;
    SetSize(0);
    FIsDirty = false;
    throw;
  }
  FIsDirty = false;
}

void TVDBPage::Write(Byte* WriteBuffer) {
  const Integer blockSize = FBufferedFile != nullptr ? FBufferedFile->IOBlockSize() : 0;
  if (blockSize < static_cast<Integer>(PageHeaderSize)) RaiseCorrupt();
  std::memset(WriteBuffer, 0, static_cast<std::size_t>(blockSize));
  const Integer dataSize = PageDataSize();
  const Integer used = CompressKeys(WriteBuffer + PageHeaderSize, dataSize);

  // The stored size is the size the entries take, so that a page always
  // reads back consistent with itself.
  TVDBPageHeader header = FHeader;
  header.CompressedSize = IsCompressedLeaf() ? static_cast<Word>(used) : 0;
  WritePageHeader(header, TVDBByteSpan(WriteBuffer, static_cast<std::size_t>(blockSize)));

  TVDBBufferedFileOwner* owner = FBufferedFile->TableManager();
  if (owner != nullptr && owner->Encrypted()) owner->Encrypt(WriteBuffer, blockSize);
  FWriteFlag = false;
  FIsDirty = false;
}

void TVDBPage::DecompressKeys(const Byte* Data, Integer DataSize) {
  const Integer count = FHeader.NumberOfKeys;
  const Integer keySize = FKeySize;
  const std::size_t entrySize = EntrySize();

  if (IsDataPage()) {
    FHeader.CompressedSize = 0;
    SetSize(DataSize);
    const Integer n = std::min(DataSize, FBufferSize);
    if (n > 0) std::memcpy(FBuffer, Data, static_cast<std::size_t>(n));
    return;
  }
  if (count == 0) {
    FHeader.CompressedSize = 0;
    SetSize(0);
    return;
  }
  if (!IsBranchPage() && !IsLeafPage()) RaiseCorrupt();

  if (!IsCompressedLeaf()) {
    // Fixed-size entries: key and number, and the lower-key count on a
    // branch page of an index with key statistics.
    const Integer diskEntry = keySize + NumberSize + (IsBranchPage() && !FNoKeyStatistics ? NumberSize : 0);
    if (Int64{count} * diskEntry > DataSize) RaiseCorrupt();
    FHeader.CompressedSize = 0;
    SetSize(static_cast<Integer>(count * entrySize));
    // The parts of the entries that are not on disk are zero.
    std::memset(FBuffer, 0, static_cast<std::size_t>(count) * entrySize);
    const auto diskBytes = static_cast<std::size_t>(diskEntry);
    for (Integer i = 1; i <= count; ++i)
      CopyEntry(EntryAt(i), Data + static_cast<std::size_t>(i - 1) * diskBytes, diskBytes);
    return;
  }

  // Compressed leaf. Every entry takes at least this many bytes (a count
  // byte of at most 255 per count, the number, and for the first entry the
  // whole key), which bounds the memory before any entry is decoded.
  const Byte compression = FKeyCompressionType;
  const bool unique = FKeyUnique;
  const Integer countBytes = (HasPrefixCount(compression) ? 1 : 0) + (HasTrailingCount(compression) ? 1 : 0);
  const Integer leftOut = (HasPrefixCount(compression) ? 255 : 0) + (HasTrailingCount(compression) ? 255 : 0);
  const Integer minEntry = countBytes + NumberSize + std::max(keySize - leftOut, 0);
  if (Int64{count - 1} * minEntry > DataSize) RaiseCorrupt();
  SetSize(static_cast<Integer>(count * entrySize));

  Integer pos = 0;
  for (Integer i = 1; i <= count; ++i) {
    Byte* entry = EntryAt(i);
    if (DataSize - pos < countBytes) RaiseCorrupt();
    Integer prefix = 0;
    Integer trailing = 0;
    if (HasPrefixCount(compression)) {
      // The first entry shares nothing: its byte is not read.
      if (i > 1) prefix = Data[pos];
      ++pos;
    }
    if (HasTrailingCount(compression)) trailing = Data[pos++];
    if (!CountsFitKey(unique, compression, keySize, prefix, trailing)) RaiseCorrupt();

    const bool apart = SuffixStoredApart(unique, compression, keySize, prefix);
    const Integer stored = keySize - prefix - trailing - (apart ? SuffixSize : 0);
    const Integer bytes = stored + (apart ? SuffixSize : 0) + NumberSize;
    if (stored < 0 || DataSize - pos < bytes) RaiseCorrupt();

    if (prefix > 0) std::memcpy(entry, EntryAt(i - 1), static_cast<std::size_t>(prefix));
    std::memcpy(entry + prefix, Data + pos, static_cast<std::size_t>(stored));
    pos += stored;
    std::memset(entry + prefix + stored, 0, static_cast<std::size_t>(trailing));
    if (apart) {
      std::memcpy(entry + keySize - SuffixSize, Data + pos, SuffixSize);
      pos += SuffixSize;
    }
    std::memcpy(entry + keySize + NumberOffset, Data + pos, NumberSize);
    pos += NumberSize;
    std::memset(entry + keySize + LowerKeyCountOffset, 0, NumberSize);
    entry[keySize + PrefixCountOffset] = static_cast<Byte>(prefix);
    entry[keySize + TrailingCountOffset] = static_cast<Byte>(trailing);
  }
  // The header's size must be what the entries take.
  if (FHeader.CompressedSize != pos) RaiseCorrupt();
}

Integer TVDBPage::CompressKeys(Byte* Data, Integer DataSize) {
  const Integer count = FHeader.NumberOfKeys;
  const Integer keySize = FKeySize;

  if (IsDataPage()) {
    const Integer n = std::min(DataSize, FBufferSize);
    if (n > 0) std::memcpy(Data, FBuffer, static_cast<std::size_t>(n));
    return 0;
  }
  if (count == 0) return 0;
  if (!IsBranchPage() && !IsLeafPage()) RaiseCorrupt();
  if (static_cast<std::size_t>(count) * EntrySize() > static_cast<std::size_t>(FBufferSize)) RaiseCorrupt();

  if (!IsCompressedLeaf()) {
    const Integer diskEntry = keySize + NumberSize + (IsBranchPage() && !FNoKeyStatistics ? NumberSize : 0);
    if (Int64{count} * diskEntry > DataSize) RaiseCorrupt();
    for (Integer i = 1; i <= count; ++i) {
      std::memcpy(Data + static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(diskEntry), EntryAt(i),
                  static_cast<std::size_t>(diskEntry));
    }
    return 0;
  }

  const Byte compression = FKeyCompressionType;
  const bool unique = FKeyUnique;
  Integer pos = 0;
  for (Integer i = 1; i <= count; ++i) {
    Byte* entry = EntryAt(i);
    // The stored counts are used as far as the keys bear them out: the
    // first entry shares no prefix, a prefix is never longer than the one
    // the previous key really shares, and only zero bytes are left out at
    // the end, so that the page always reads back as it is in memory. A
    // count corrected here is corrected in memory too.
    Integer prefix = 0;
    Integer trailing = 0;
    if (HasPrefixCount(compression) && i > 1) {
      prefix = std::min<Integer>(entry[keySize + PrefixCountOffset], keySize);
      const Byte* previous = EntryAt(i - 1);
      if (prefix > 0 && std::memcmp(previous, entry, static_cast<std::size_t>(prefix)) != 0) {
        prefix = CommonPrefixLength(previous, entry, static_cast<Word>(prefix));
      }
    }
    const bool apart = SuffixStoredApart(unique, compression, keySize, prefix);
    if (HasTrailingCount(compression)) {
      const Integer room = MaxTrailingCount(unique, compression, keySize, prefix);
      // A non-unique key shorter than its suffix has no room at all.
      if (room < 0) RaiseCorrupt();
      trailing = std::min<Integer>(entry[keySize + TrailingCountOffset], room);
      if (trailing > 0) {
        const Byte* last = entry + keySize - 1 - (apart ? SuffixSize : 0);
        trailing = TrailingZeroCount(last, static_cast<Word>(trailing));
      }
    }
    if (HasPrefixCount(compression)) entry[keySize + PrefixCountOffset] = static_cast<Byte>(prefix);
    if (HasTrailingCount(compression)) entry[keySize + TrailingCountOffset] = static_cast<Byte>(trailing);

    const Integer stored = keySize - prefix - trailing - (apart ? SuffixSize : 0);
    const Integer countBytes =
        (HasPrefixCount(compression) ? 1 : 0) + (HasTrailingCount(compression) ? 1 : 0);
    const Integer bytes = countBytes + stored + (apart ? SuffixSize : 0) + NumberSize;
    if (stored < 0 || DataSize - pos < bytes) RaiseCorrupt();

    if (HasPrefixCount(compression)) Data[pos++] = static_cast<Byte>(prefix);
    if (HasTrailingCount(compression)) Data[pos++] = static_cast<Byte>(trailing);
    std::memcpy(Data + pos, entry + prefix, static_cast<std::size_t>(stored));
    pos += stored;
    if (apart) {
      std::memcpy(Data + pos, entry + keySize - SuffixSize, SuffixSize);
      pos += SuffixSize;
    }
    std::memcpy(Data + pos, entry + keySize + NumberOffset, NumberSize);
    pos += NumberSize;
  }
  FHeader.CompressedSize = static_cast<Word>(pos);
  return pos;
}

// --- Entries -------------------------------------------------------------------

Byte* TVDBPage::GetKey(Integer KeyCounter) const {
  CheckPosition(KeyCounter);
  return EntryAt(KeyCounter);
}

void TVDBPage::InsertKey(const void* NewBuffer, Integer& KeyCounter) {
  const Integer count = FHeader.NumberOfKeys;
  if (KeyCounter < 0 || KeyCounter > count || count >= std::numeric_limits<Word>::max()) {
    RaiseCorrupt();
  }
  SetNumberOfKeys(static_cast<Word>(count + 1));
  const std::size_t entrySize = EntrySize();
  Byte* entry = FBuffer + static_cast<std::size_t>(KeyCounter) * entrySize;
  const std::size_t later = static_cast<std::size_t>(count - KeyCounter) * entrySize;
  if (later > 0) std::memmove(entry + entrySize, entry, later);
  std::memset(entry, 0, entrySize);
  if (FKeySize > 0) std::memcpy(entry, NewBuffer, FKeySize);
  ++KeyCounter;
  FIsDirty = true;
}

void TVDBPage::UpdateKey(const void* NewBuffer, Integer KeyCounter) {
  CheckPosition(KeyCounter);
  if (FKeySize > 0) std::memmove(EntryAt(KeyCounter), NewBuffer, FKeySize);
  FIsDirty = true;
}

void TVDBPage::DeleteKey(Integer& KeyCounter) {
  CheckPosition(KeyCounter);
  const Integer count = FHeader.NumberOfKeys;
  const std::size_t entrySize = EntrySize();
  Byte* entry = EntryAt(KeyCounter);
  const std::size_t later = static_cast<std::size_t>(count - KeyCounter) * entrySize;
  if (later > 0) std::memmove(entry, entry + entrySize, later);
  SetNumberOfKeys(static_cast<Word>(count - 1));
  if (KeyCounter > count - 1) KeyCounter = count - 1;
  FIsDirty = true;
}

void TVDBPage::TakeBackInsertedKey(Integer KeyCounter, const TVDBPageHeader& Header) {
  if (Header.NumberOfKeys + 1 != FHeader.NumberOfKeys) RaiseCorrupt();
  DeleteKey(KeyCounter);
  FHeader = Header;
}

Integer TVDBPage::GetRecordNumber(Integer KeyCounter) const {
  if (FHeader.NumberOfKeys == 0) return 0;
  CheckPosition(KeyCounter);
  return GetInteger(TVDBConstByteSpan(FBuffer, static_cast<std::size_t>(FSize)),
                    static_cast<std::size_t>(KeyCounter - 1) * EntrySize() + FKeySize + NumberOffset);
}

void TVDBPage::SetRecordNumber(Integer KeyCounter, Integer Value) {
  if (FHeader.NumberOfKeys == 0) return;
  CheckPosition(KeyCounter);
  PutInteger(TVDBByteSpan(FBuffer, static_cast<std::size_t>(FSize)),
             static_cast<std::size_t>(KeyCounter - 1) * EntrySize() + FKeySize + NumberOffset, Value);
  FIsDirty = true;
}

Integer TVDBPage::GetLowerKeyCount(Integer KeyCounter) const {
  if (IsLeafPage() || IsDataPage()) return 1;
  if (FHeader.NumberOfKeys == 0) return 0;
  CheckPosition(KeyCounter);
  return GetInteger(TVDBConstByteSpan(FBuffer, static_cast<std::size_t>(FSize)),
                    static_cast<std::size_t>(KeyCounter - 1) * EntrySize() + FKeySize + LowerKeyCountOffset);
}

void TVDBPage::SetLowerKeyCount(Integer KeyCounter, Integer Value) {
  if (!IsBranchPage() || FNoKeyStatistics || FHeader.NumberOfKeys == 0) return;
  CheckPosition(KeyCounter);
  PutInteger(TVDBByteSpan(FBuffer, static_cast<std::size_t>(FSize)),
             static_cast<std::size_t>(KeyCounter - 1) * EntrySize() + FKeySize + LowerKeyCountOffset, Value);
  FIsDirty = true;
}

void TVDBPage::IncLowerKeyCount(Integer KeyCounter) {
  if (!IsBranchPage() || FNoKeyStatistics || FHeader.NumberOfKeys == 0) return;
  const Integer value = GetLowerKeyCount(KeyCounter);
  SetLowerKeyCount(KeyCounter, value == std::numeric_limits<Integer>::max() ? value : value + 1);
}

void TVDBPage::DecLowerKeyCount(Integer KeyCounter) {
  if (!IsBranchPage() || FNoKeyStatistics || FHeader.NumberOfKeys == 0) return;
  const Integer value = GetLowerKeyCount(KeyCounter);
  SetLowerKeyCount(KeyCounter, value == std::numeric_limits<Integer>::min() ? value : value - 1);
}

Int64 TVDBPage::SumLowerKeyCounts(Integer Last) const {
  if (Last < 1) return 0;
  const std::size_t stride = EntrySize();
  const std::size_t first = static_cast<std::size_t>(FKeySize) + LowerKeyCountOffset;
  // The one range check of the counts read (the last lies furthest in).
  CheckByteRange(static_cast<std::size_t>(FSize), static_cast<std::size_t>(Last - 1) * stride + first, NumberSize);
  const Byte* at = FBuffer + first;
  Int64 sum = 0;
  for (Integer i = 1; i <= Last; ++i, at += stride) {
    const std::uint32_t value = std::uint32_t{at[0]} | (std::uint32_t{at[1]} << 8) | (std::uint32_t{at[2]} << 16) |
                                (std::uint32_t{at[3]} << 24);
    sum += static_cast<Integer>(value);
  }
  return sum;
}

Integer TVDBPage::GetPageKeyCount(Integer KeyCounter) const {
  if (!IsBranchPage()) return KeyCounter - 1;
  return ClampToInteger(SumLowerKeyCounts(std::min<Integer>(KeyCounter - 1, FHeader.NumberOfKeys)));
}

Integer TVDBPage::GetTotalLowerKeyCount() const {
  if (!IsBranchPage()) return FHeader.NumberOfKeys;
  return ClampToInteger(SumLowerKeyCounts(FHeader.NumberOfKeys));
}

Integer TVDBPage::GetMaximumKeys() const {
  const Integer entry = FKeySize + NumberSize + (IsBranchPage() && !FNoKeyStatistics ? NumberSize : 0);
  return PageDataSize() / entry;
}

bool TVDBPage::PageDataOverflowed() const {
  if (IsCompressedLeaf()) return FHeader.CompressedSize > PageDataSize();
  return FHeader.NumberOfKeys > GetMaximumKeys();
}

// --- Key compression -----------------------------------------------------------

Integer TVDBPage::CompressedEntrySize(Integer KeyCounter) const {
  const Integer prefix = GetPrefixCount(KeyCounter);
  const Integer trailing = GetTrailingCount(KeyCounter);
  switch (FKeyCompressionType) {
    case kcPrefix:
      return FKeySize - prefix + 5;
    case kcTrailingZeros:
      return FKeySize - trailing + 5;
    case kcPrefixAndTrailingZeros:
      return FKeySize - prefix - trailing + 6;
    default:
      return 0;
  }
}

void TVDBPage::RecalcCounts(Integer KeyCounter, Integer Previous) {
  switch (FKeyCompressionType) {
    case kcPrefix:
      SetPrefixCount(KeyCounter, CalcPrefixCount(Previous, KeyCounter));
      break;
    case kcTrailingZeros:
      SetTrailingCount(KeyCounter, CalcTrailingCount(KeyCounter, 0));
      break;
    case kcPrefixAndTrailingZeros: {
      const Byte prefix = CalcPrefixCount(Previous, KeyCounter);
      SetPrefixCount(KeyCounter, prefix);
      SetTrailingCount(KeyCounter, CalcTrailingCount(KeyCounter, prefix));
      break;
    }
    default:
      break;
  }
}

void TVDBPage::SetCompressedSize(Integer Value) {
  FHeader.CompressedSize = static_cast<Word>(std::clamp<Integer>(Value, 0, std::numeric_limits<Word>::max()));
}

void TVDBPage::UpdateKeyCompression(Integer KeyCounter, bool Inserted, bool CountsOnly) {
  if (!IsCompressedLeaf()) {
    SetCompressedSize(0);
    return;
  }
  CheckPosition(KeyCounter);
  const Integer count = FHeader.NumberOfKeys;
  // Only the prefix counts depend on the neighbouring entry.
  const bool nextChanges = HasPrefixCount(FKeyCompressionType) && KeyCounter < count;
  Integer size = FHeader.CompressedSize;
  auto add = [&](Integer K) {
    if (!CountsOnly) size += CompressedEntrySize(K);
  };
  auto remove = [&](Integer K) {
    if (!CountsOnly) size -= CompressedEntrySize(K);
  };
  if (Inserted) {
    RecalcCounts(KeyCounter, KeyCounter - 1);
    add(KeyCounter);
    if (nextChanges) {
      remove(KeyCounter + 1);
      RecalcCounts(KeyCounter + 1, KeyCounter);
      add(KeyCounter + 1);
    }
  } else {
    remove(KeyCounter);
    if (nextChanges) {
      remove(KeyCounter + 1);
      RecalcCounts(KeyCounter + 1, KeyCounter - 1);
      add(KeyCounter + 1);
    }
  }
  if (!CountsOnly) SetCompressedSize(size);
}

void TVDBPage::RecalcCompressedSize() {
  if (!IsCompressedLeaf()) {
    SetCompressedSize(0);
    return;
  }
  Integer size = 0;
  for (Integer i = 1; i <= FHeader.NumberOfKeys; ++i) size += CompressedEntrySize(i);
  SetCompressedSize(size);
}

Byte TVDBPage::CalcPrefixCount(Integer First, Integer Second) const {
  if (First == 0) return 0;
  CheckPosition(First);
  CheckPosition(Second);
  return static_cast<Byte>(CommonPrefixLength(EntryAt(First), EntryAt(Second), FKeySize));
}

Byte TVDBPage::CalcTrailingCount(Integer KeyCounter, Byte Prefix) const {
  CheckPosition(KeyCounter);
  const Integer keySize = FKeySize;
  const Byte* key = EntryAt(KeyCounter);
  if (FKeyUnique) {
    if (keySize - Prefix <= 0) return 0;
    return static_cast<Byte>(TrailingZeroCount(key + keySize - 1, static_cast<Word>(keySize - Prefix)));
  }
  if (keySize - Prefix < 5) return 0;
  return static_cast<Byte>(
      TrailingZeroCount(key + keySize - 5, static_cast<Word>(keySize - Prefix - SuffixSize)));
}

Byte TVDBPage::GetPrefixCount(Integer KeyCounter) const {
  CheckPosition(KeyCounter);
  return EntryAt(KeyCounter)[FKeySize + PrefixCountOffset];
}

void TVDBPage::SetPrefixCount(Integer KeyCounter, Byte Value) {
  CheckPosition(KeyCounter);
  Byte& count = EntryAt(KeyCounter)[FKeySize + PrefixCountOffset];
  if (count == Value) return;
  count = Value;
  FIsDirty = true;
}

Byte TVDBPage::GetTrailingCount(Integer KeyCounter) const {
  CheckPosition(KeyCounter);
  return EntryAt(KeyCounter)[FKeySize + TrailingCountOffset];
}

void TVDBPage::SetTrailingCount(Integer KeyCounter, Byte Value) {
  CheckPosition(KeyCounter);
  Byte& count = EntryAt(KeyCounter)[FKeySize + TrailingCountOffset];
  if (count == Value) return;
  count = Value;
  FIsDirty = true;
}

// --- Properties ----------------------------------------------------------------

void TVDBPage::SetPageType(Byte Value) {
  if (FHeader.PageType == Value) return;
  FHeader.PageType = Value;
  FIsDirty = true;
}

void TVDBPage::SetNumberOfKeys(Word Value) {
  const Integer oldSize = FSize;
  const auto newSize = static_cast<Integer>(static_cast<std::size_t>(Value) * EntrySize());
  SetSize(newSize);
  // Entries that appear hold zeros until the caller fills them.
  if (newSize > oldSize) {
    std::memset(FBuffer + oldSize, 0, static_cast<std::size_t>(newSize - oldSize));
  }
  if (FHeader.NumberOfKeys == Value) return;
  FHeader.NumberOfKeys = Value;
  FIsDirty = true;
}

void TVDBPage::SetLeftNumber(Integer Value) {
  if (FHeader.LeftNumber == Value) return;
  FHeader.LeftNumber = Value;
  FIsDirty = true;
}

void TVDBPage::SetRightNumber(Integer Value) {
  if (FHeader.RightNumber == Value) return;
  FHeader.RightNumber = Value;
  FIsDirty = true;
}

}  // namespace vdb::core
