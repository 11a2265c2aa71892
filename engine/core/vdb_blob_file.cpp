#include "engine/core/vdb_blob_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_table_file_signature.h"

namespace vdb::core {

namespace {

// Offsets of the header fields.
constexpr std::size_t hoUpdateStamp = 0;
constexpr std::size_t hoEmptySpace1 = 4;
constexpr std::size_t hoVersionNum = 8;
constexpr std::size_t hoFileSignature = 9;
constexpr std::size_t hoNextFreeBlock = 25;
constexpr std::size_t hoNextEndingBlock = 29;
constexpr std::size_t hoIsDirty = 33;
constexpr std::size_t hoEmptySpace = 34;

// Offsets of the block header fields.
constexpr std::size_t boPrevNumber = 0;
constexpr std::size_t boNextNumber = 4;
constexpr std::size_t boLength = 8;
constexpr std::size_t boSignature = 10;
constexpr std::size_t boTotalLength = 14;

static_assert(hoEmptySpace + std::tuple_size_v<decltype(TVDBBlobHeader::EmptySpace)> == BlobHeaderSize);
static_assert(boTotalLength + 4 == BlockHeaderSize);

// Blocks read to confirm a block size.
constexpr Int64 CheckedLeadingBlocks = 8;

}  // namespace

bool IsValidBlobBlockSize(Integer BlockSize) {
  return BlockSize >= MinBlobBlockSize && BlockSize <= MaxBlobBlockSize && BlockSize % 8 == 0;
}

// --- Serialisation ----------------------------------------------------------

void ReadBlobHeader(TVDBConstByteSpan Buffer, TVDBBlobHeader& Header) {
  CheckByteRange(Buffer.size(), 0, BlobHeaderSize);
  Header.UpdateStamp = GetInteger(Buffer, hoUpdateStamp);
  Header.EmptySpace1 = GetInteger(Buffer, hoEmptySpace1);
  Header.VersionNum = GetByte(Buffer, hoVersionNum);
  GetDigest(Buffer, hoFileSignature, Header.FileSignature);
  Header.NextFreeBlock = GetInteger(Buffer, hoNextFreeBlock);
  Header.NextEndingBlock = GetInteger(Buffer, hoNextEndingBlock);
  Header.IsDirty = GetBoolean(Buffer, hoIsDirty);
  GetBytes(Buffer, hoEmptySpace, Header.EmptySpace.data(), Header.EmptySpace.size());
}

void WriteBlobHeader(const TVDBBlobHeader& Header, TVDBByteSpan Buffer) {
  CheckByteRange(Buffer.size(), 0, BlobHeaderSize);
  PutInteger(Buffer, hoUpdateStamp, Header.UpdateStamp);
  PutInteger(Buffer, hoEmptySpace1, Header.EmptySpace1);
  PutByte(Buffer, hoVersionNum, Header.VersionNum);
  PutDigest(Buffer, hoFileSignature, Header.FileSignature);
  PutInteger(Buffer, hoNextFreeBlock, Header.NextFreeBlock);
  PutInteger(Buffer, hoNextEndingBlock, Header.NextEndingBlock);
  PutBoolean(Buffer, hoIsDirty, Header.IsDirty);
  PutBytes(Buffer, hoEmptySpace, Header.EmptySpace.data(), Header.EmptySpace.size());
}

void ReadBlockHeader(TVDBConstByteSpan Buffer, TVDBBlockHeader& Header) {
  CheckByteRange(Buffer.size(), 0, BlockHeaderSize);
  Header.PrevNumber = GetInteger(Buffer, boPrevNumber);
  Header.NextNumber = GetInteger(Buffer, boNextNumber);
  Header.Length = GetWord(Buffer, boLength);
  Header.Signature = GetInteger(Buffer, boSignature);
  Header.TotalLength = GetInteger(Buffer, boTotalLength);
}

void WriteBlockHeader(const TVDBBlockHeader& Header, TVDBByteSpan Buffer) {
  CheckByteRange(Buffer.size(), 0, BlockHeaderSize);
  PutInteger(Buffer, boPrevNumber, Header.PrevNumber);
  PutInteger(Buffer, boNextNumber, Header.NextNumber);
  PutWord(Buffer, boLength, Header.Length);
  PutInteger(Buffer, boSignature, Header.Signature);
  PutInteger(Buffer, boTotalLength, Header.TotalLength);
}

// --- TVDBBlock ----------------------------------------------------------------

TVDBBlock::TVDBBlock(TVDBBlobFile* Owner) : TVDBBuffer(Owner) {
  // The allocation holds the whole data area; the bytes in use follow Length.
  FSize = 0;
}

TVDBBlobFile* TVDBBlock::BlobFile() const {
  return static_cast<TVDBBlobFile*>(FBufferedFile);
}

Integer TVDBBlock::DataSize() const {
  return FBufferedFile != nullptr ? std::max(FBufferedFile->BufferSize(), 0) : 0;
}

void TVDBBlock::RaiseInvalidLength() const {
  BlobFile()->RaiseTableError(10029);
}

void TVDBBlock::Copy(const TVDBBuffer& ToCopy) {
  TVDBBuffer::Copy(ToCopy);
  const auto* other = dynamic_cast<const TVDBBlock*>(&ToCopy);
  if (other == nullptr) return;
  FHeader = other->FHeader;
  // The whole data area, not only the bytes both had in use: the copy
  // writes the same block to disk.
  const Integer n = std::min({FBufferSize, other->FBufferSize, DataSize()});
  if (n > 0) std::memcpy(FBuffer, other->FBuffer, static_cast<std::size_t>(n));
  SetSize(other->FSize);
}

void TVDBBlock::Initialize(Byte DefinitionPos) {
  TVDBBuffer::Initialize(DefinitionPos);
  FHeader = TVDBBlockHeader{};
  FSize = 0;
}

void TVDBBlock::Read(Byte* ReadBuffer) {
  if (FUseCount > 0 || FIsDirty || FReadFlag) {
    FReadFlag = false;
    return;
  }
  TVDBBlobFile* file = BlobFile();
  const Integer blockSize = file->BlobBlockSize();
  const Integer dataSize = DataSize();
  if (blockSize <= BlockHeaderSize || dataSize != blockSize - BlockHeaderSize) file->RaiseBuffersCorrupt();
  if (file->Encrypted()) file->TableManager()->Decrypt(ReadBuffer, blockSize);
  if (FBufferSize < dataSize) SetBufferSize(dataSize);
  ReadBlockHeader(TVDBConstByteSpan(ReadBuffer, BlockHeaderSize), FHeader);
  std::memcpy(FBuffer, ReadBuffer + BlockHeaderSize, static_cast<std::size_t>(dataSize));
  // A length from disk beyond the data area is kept in the header (the
  // repair reports and corrects it); the bytes in use never exceed the area.
  FSize = std::min<Integer>(FHeader.Length, dataSize);
  FIsDirty = false;
}

void TVDBBlock::Write(Byte* WriteBuffer) {
  TVDBBlobFile* file = BlobFile();
  const Integer blockSize = file->BlobBlockSize();
  const Integer dataSize = DataSize();
  if (blockSize <= BlockHeaderSize || dataSize != blockSize - BlockHeaderSize) file->RaiseBuffersCorrupt();
  WriteBlockHeader(FHeader, TVDBByteSpan(WriteBuffer, BlockHeaderSize));
  const Integer n = std::min(FBufferSize, dataSize);
  if (n > 0) std::memcpy(WriteBuffer + BlockHeaderSize, FBuffer, static_cast<std::size_t>(n));
  if (n < dataSize) {
    std::memset(WriteBuffer + BlockHeaderSize + n, 0, static_cast<std::size_t>(dataSize - n));
  }
  if (file->Encrypted()) file->TableManager()->Encrypt(WriteBuffer, blockSize);
  FWriteFlag = false;
  FIsDirty = false;
}

Word TVDBBlock::GetBlockData(Word Offset, Word LengthToGet, void* BlobBuffer) {
  const Integer dataSize = DataSize();
  if (LengthToGet > dataSize) RaiseInvalidLength();
  const Word count = std::min(LengthToGet, FHeader.Length);
  // The length may come from a corrupt block: never read past the area.
  if (Integer{Offset} + count > dataSize) RaiseInvalidLength();
  if (Integer{Offset} + count > FBufferSize) BlobFile()->RaiseBuffersCorrupt();
  if (count > 0) std::memcpy(BlobBuffer, FBuffer + Offset, count);
  return count;
}

Word TVDBBlock::PutBlockData(Word Offset, Word LengthToSet, const void* BlobBuffer) {
  const Integer dataSize = DataSize();
  if (LengthToSet > dataSize || Integer{Offset} + LengthToSet > dataSize) RaiseInvalidLength();
  if (Integer{Offset} + LengthToSet > FBufferSize) BlobFile()->RaiseBuffersCorrupt();
  SetLength(static_cast<Word>(Offset + LengthToSet));
  if (LengthToSet > 0) std::memcpy(FBuffer + Offset, BlobBuffer, LengthToSet);
  FIsDirty = true;
  return LengthToSet;
}

void TVDBBlock::TruncateBlockData(Word Offset) {
  const Integer dataSize = DataSize();
  if (Offset >= dataSize) RaiseInvalidLength();
  if (dataSize > FBufferSize) BlobFile()->RaiseBuffersCorrupt();
  SetLength(Offset);
  std::memset(FBuffer + Offset, 0, static_cast<std::size_t>(dataSize - Offset));
  FIsDirty = true;
}

void TVDBBlock::SetLength(Word Value) {
  if (Value == FHeader.Length) return;
  FHeader.Length = Value;
  SetSize(Value);
  FIsDirty = true;
}

void TVDBBlock::SetTotalLength(Integer Value) {
  if (Value == FHeader.TotalLength) return;
  FHeader.TotalLength = Value;
  FIsDirty = true;
}

void TVDBBlock::SetSignature(Integer Value) {
  if (Value == FHeader.Signature) return;
  FHeader.Signature = Value;
  FIsDirty = true;
}

void TVDBBlock::SetPrevNumber(Integer Value) {
  if (Value == FHeader.PrevNumber) return;
  FHeader.PrevNumber = Value;
  FIsDirty = true;
}

void TVDBBlock::SetNextNumber(Integer Value) {
  if (Value == FHeader.NextNumber) return;
  FHeader.NextNumber = Value;
  FIsDirty = true;
}

// --- TVDBBlobFile -------------------------------------------------------------

TVDBBlobFile::TVDBBlobFile(TVDBBufferedFileOwner* Owner) : TVDBBufferedFile(Owner) {}

TVDBBlobFile::~TVDBBlobFile() = default;

AnsiString TVDBBlobFile::GetProperFileName() const {
  return FTableManager->ProperTableName();
}

void TVDBBlobFile::RaiseTableError(Word ErrorCode) const {
  GetEngineManager().RaiseError(ErrorCode, {.DatabaseName = ProperDatabaseName(), .TableName = TableName()});
}

void TVDBBlobFile::TakeBlockSize(Word ErrorCode) {
  // Every buffer and transfer of the file is sized from the block size:
  // a corrupt value must not get that far.
  const Integer blockSize = FTableManager->BlobBlockSize();
  if (!IsValidBlobBlockSize(blockSize)) RaiseTableError(ErrorCode);
  FBlobBlockSize = blockSize;
}

void TVDBBlobFile::OpenFile() {
  OpenWithBlockSize(false);
}

namespace {

// The header of a BLOB file that holds no block yet.
TVDBBlobHeader EmptyBlobHeader(bool Dirty) {
  TVDBBlobHeader header{};
  header.VersionNum = BlobFileVersion;
  header.FileSignature = GetEngineManager().FSignatureDigest;
  header.NextEndingBlock = 1;
  header.IsDirty = Dirty;
  return header;
}

}  // namespace

void TVDBBlobFile::OpenFileForRepair() {
  OpenWithBlockSize(true);
}

void TVDBBlobFile::OpenWithHeaderLost() {
  if (FIsOpen) return;
  FBlockSizeJudgement = bsAgrees;
  FCountedBlocks = 0;
  TakeBlockSize(8961);
  TVDBBufferedFile::OpenFile();
  FHeader = EmptyBlobHeader(false);
  try {
    InitializeBuffers();
  } catch (...) {
    CloseFile();
    throw;
  }
}

void TVDBBlobFile::RenewHeader() {
  FHeader.IsDirty = true;
}

void TVDBBlobFile::OpenWithBlockSize(bool JudgeBlockSize) {
  const bool wasOpen = FIsOpen;
  if (!wasOpen) {
    FBlockSizeJudgement = bsAgrees;
    FCountedBlocks = 0;
    if (!JudgeBlockSize) TakeBlockSize(8961);
    TVDBBufferedFile::OpenFile();
  }
  try {
    FHeader = TVDBBlobHeader{};
    ReadHeader();
    if (const Word error = TableFileHeaderError(FHeader.VersionNum, FHeader.FileSignature))
      RaiseTableError(error);
    if (!wasOpen && JudgeBlockSize) JudgeBlockSizeFromFile();
    InitializeBuffers();
  } catch (...) {
    if (!wasOpen) CloseFile();
    throw;
  }
}

bool TVDBBlobFile::BlockHeadersCoherent(Integer BlockSize) {
  const Int64 blockBytes = GetSize() - BlobHeaderSize;
  const Int64 blocks = blockBytes / BlockSize;
  const Int64 checked = std::min<Int64>(blocks, CheckedLeadingBlocks);
  std::vector<Byte> bytes(static_cast<std::size_t>(BlockSize), 0);
  Int64 incoherent = 0;
  for (Int64 n = 1; n <= checked; ++n) {
    const Int64 position = BlobHeaderSize + (n - 1) * BlockSize;
    {
      TVDBEngineFileGuard guard(*this);
      if (Seek(position, soFromBeginning) != position) return false;
      if (Read(bytes.data(), BlockSize, true) != BlockSize) return false;
    }
    if (Encrypted()) FTableManager->Decrypt(bytes.data(), BlockSize);
    TVDBBlockHeader header;
    ReadBlockHeader(bytes, header);
    const auto inFile = [&](Integer Number) { return Number >= 0 && Number <= blocks; };
    if (!inFile(header.PrevNumber) || !inFile(header.NextNumber) || header.PrevNumber == n ||
        header.NextNumber == n || header.Length > BlockSize - BlockHeaderSize || header.TotalLength < 0) {
      ++incoherent;
    }
  }
  // One damaged block among several does not hide the size of the others.
  return incoherent == 0 || (checked >= 3 && incoherent == 1);
}

void TVDBBlobFile::JudgeBlockSizeFromFile() {
  const Integer stated = FTableManager->BlobBlockSize();
  const Int64 blockBytes = std::max<Int64>(GetSize() - BlobHeaderSize, 0);
  // The data header's size, and the size that the file and the block count
  // give together.
  std::vector<Integer> candidates{stated};
  const Int64 counted = static_cast<Int64>(FHeader.NextEndingBlock) - 1;
  if (counted >= 1 && blockBytes % counted == 0 && blockBytes / counted <= MaxBlobBlockSize) {
    const auto fromFile = static_cast<Integer>(blockBytes / counted);
    if (fromFile != stated) candidates.push_back(fromFile);
  }
  // A size is confirmed when whole blocks of it fill the file (or, for the
  // data header's own size, the blocks the header counts fill it up to a
  // partial last block) and the first blocks read as blocks.
  std::vector<Integer> confirmed;
  for (const Integer size : candidates) {
    if (!IsValidBlobBlockSize(size)) continue;
    const bool whole = blockBytes % size == 0;
    // (A file whose tail is lost holds fewer blocks than it counts.)
    const bool countedWithPartial = size == stated && counted >= 0 && blockBytes / size <= counted;
    if ((whole || countedWithPartial) && BlockHeadersCoherent(size)) confirmed.push_back(size);
  }
  if (confirmed.size() == 1) {
    FBlobBlockSize = confirmed.front();
    FBlockSizeJudgement = FBlobBlockSize == stated ? bsAgrees : bsMended;
  } else {
    // Nothing is sized from a size that the file does not confirm beyond
    // the buffers of this open; the repair changes nothing.
    FBlobBlockSize = IsValidBlobBlockSize(stated) ? stated : MinBlobBlockSize;
    FBlockSizeJudgement = bsNotFixable;
  }
}

void TVDBBlobFile::CreateFile() {
  TakeBlockSize(9498);
  TVDBBufferedFile::CreateFile();
  FHeader = EmptyBlobHeader(true);
  FCountedBlocks = 0;
}

std::unique_ptr<TVDBBuffer> TVDBBlobFile::CreateBuffer() {
  return std::make_unique<TVDBBlock>(this);
}

void TVDBBlobFile::RaiseBuffersCorrupt() {
  RaiseTableError(8963);
}

void TVDBBlobFile::CheckFileFull() {
  // The block count itself is at its limit as well when no further block
  // number exists.
  if (FileSize() > GetEngineManager().FMaximumFileSize ||
      GetIOBlocksUsed() >= std::numeric_limits<Integer>::max() - 1) {
    RaiseTableError(9479);
  }
}

void TVDBBlobFile::AddIOBlock() {
  FHeader.NextEndingBlock = GetIOBlocksUsed() + 2;
  FHeader.IsDirty = true;
}

Integer TVDBBlobFile::GetMaxBufferCount() {
  const TVDBEngineManager& engine = GetEngineManager();
  const Integer bufferSize = GetBufferSize();
  if (bufferSize <= 0) return engine.FMaxBlobBufferCount;
  return std::max(std::min(engine.FMaxBlobBufferSize / bufferSize, engine.FMaxBlobBufferCount), 1);
}

Integer TVDBBlobFile::GetReadAheadBufferCount() {
  return 1;
}

Integer TVDBBlobFile::GetIOBlockSize() const {
  return FBlobBlockSize;
}

Integer TVDBBlobFile::GetBufferSize() const {
  return FBlobBlockSize > BlockHeaderSize ? FBlobBlockSize - BlockHeaderSize : 0;
}

Int64 TVDBBlobFile::GetHeaderSize() const {
  return BlobHeaderSize;
}

Integer TVDBBlobFile::GetIOBlocksUsed() const {
  // A header that counts less than no blocks has none.
  return FHeader.NextEndingBlock > 1 ? FHeader.NextEndingBlock - 1 : 0;
}

Integer TVDBBlobFile::GetLastUpdateStamp() const {
  return FHeader.UpdateStamp;
}

Integer TVDBBlobFile::GetMRUBuffers() const {
  return 4;
}

Integer TVDBBlobFile::GetBufferExpand() const {
  return 32;
}

Integer TVDBBlobFile::CalcReadAhead(TVDBBufferedFileClient* Cursor, Byte /*Direction*/, Integer /*Limit*/) {
  if (Cursor == nullptr) return FReadAheadBuffers;
  return Cursor->GetReadAheadBlockCount(FReadAheadBuffers);
}

void TVDBBlobFile::ReadHeader() {
  std::array<Byte, BlobHeaderSize> bytes{};
  {
    TVDBEngineFileGuard guard(*this);
    if (Seek(0, soFromBeginning) != 0) RaiseFileError(9217);
    Read(bytes.data(), BlobHeaderSize, false);
  }
  if (Encrypted()) FTableManager->Decrypt(bytes.data(), BlobHeaderSize);
  ReadBlobHeader(bytes, FHeader);
  FHeader.IsDirty = false;
}

bool TVDBBlobFile::WriteHeader(bool ForceHeader) {
  if (!ForceHeader && !FHeader.IsDirty) return false;
  // The stamp is raised in memory only once the header is on disk, so that
  // a failed write does not look like another writer's change.
  TVDBBlobHeader header = FHeader;
  header.UpdateStamp = NextUpdateStamp(header.UpdateStamp);
  std::array<Byte, BlobHeaderSize> bytes{};
  WriteBlobHeader(header, bytes);
  if (Encrypted()) FTableManager->Encrypt(bytes.data(), BlobHeaderSize);
  {
    TVDBEngineFileGuard guard(*this);
    if (Seek(0, soFromBeginning) != 0) RaiseFileError(9218);
    Write(bytes.data(), BlobHeaderSize);
  }
  FHeader.UpdateStamp = header.UpdateStamp;
  FTableManager->SetWrittenTo(true);
  FHeader.IsDirty = false;
  return true;
}

void TVDBBlobFile::UpdateHeaderStamp() {
  FHeader.UpdateStamp = NextUpdateStamp(FHeader.UpdateStamp);
  FHeader.IsDirty = true;
  FTableManager->SetWrittenTo(true);
}

void TVDBBlobFile::ClearHeader() {
  TVDBBufferedFile::ClearHeader();
  FHeader.VersionNum = BlobFileVersion;
  FHeader.UpdateStamp = 0;
  FHeader.NextEndingBlock = 1;
  FHeader.NextFreeBlock = 0;
  FHeader.IsDirty = true;
}

void TVDBBlobFile::CheckHeader() {
  if (!ValidBlockNumber(FHeader.NextFreeBlock)) RaiseTableError(8961);
  // The file's size and block count must fit the block size it is read with.
  const Int64 blockBytes = std::max<Int64>(GetSize() - BlobHeaderSize, 0);
  if (FBlobBlockSize <= 0 || blockBytes % FBlobBlockSize != 0 ||
      static_cast<Int64>(FHeader.NextEndingBlock) - 1 != blockBytes / FBlobBlockSize) {
    RaiseTableError(8961);
  }
}

bool TVDBBlobFile::RepairHeader(const TVDBRepairLogEvent& OnLog, bool VerifyOnly) {
  namespace text = header_findings;
  TVDBRepairLog log(OnLog, VerifyOnly);
  const bool repair = !VerifyOnly;
  const Int64 blockSize = FBlobBlockSize;
  const Int64 headerSize = BlobHeaderSize;
  FCountedBlocks = GetIOBlocksUsed();

  // The block size, judged at the open by the file's own evidence.
  if (FBlockSizeJudgement != bsAgrees) {
    log.Finding(text::BlobBlockSizeInvalid(), FBlockSizeJudgement == bsMended ? reFixed : reCannotBeFixed);
  }
  const bool fixable = FBlockSizeJudgement != bsNotFixable;
  const TVDBRepairEnding ending = fixable ? reFixed : reCannotBeFixed;

  Int64 fileSize = GetSize();
  if (blockSize > 0 && fileSize > headerSize && (fileSize - headerSize) % blockSize != 0) {
    const Int64 remainder = (fileSize - headerSize) % blockSize;
    log.Finding(text::BlobBlocksNotAligned(), ending);
    if (repair && fixable) {
      CutFile(fileSize - remainder);
      fileSize -= remainder;
    }
  }
  const Int64 blocks = blockSize > 0 && fileSize > headerSize ? (fileSize - headerSize) / blockSize : 0;
  const Int64 expectedEnding = std::min<Int64>(blocks + 1, std::numeric_limits<Integer>::max());
  if (FHeader.NextEndingBlock != expectedEnding) {
    log.Finding(text::BlobBlockCountInvalid(), ending);
    if (repair && fixable) FHeader.NextEndingBlock = static_cast<Integer>(expectedEnding);
  }
  // Judged against the block count the file has, which a repair has just
  // stored, so that a verification reports what the repair corrects.
  const Integer next = FHeader.NextFreeBlock;
  if (next != 0 && (next < 1 || next > expectedEnding - 1)) {
    log.Finding(text::NextFreeBlockInvalid(), ending);
    if (repair && fixable) FHeader.NextFreeBlock = 0;
  }

  // Every other field of the header is stored as read: one that found
  // nothing is not written.
  if (repair && fixable && (!log.Clean() || FHeader.VersionNum != BlobFileVersion)) {
    FHeader.VersionNum = BlobFileVersion;
    FHeader.IsDirty = true;
  }
  return log.Clean();
}

bool TVDBBlobFile::CheckForChanges() {
  const Integer stamp = FHeader.UpdateStamp;
  ReadHeader();
  return FHeader.UpdateStamp != stamp;
}

Integer TVDBBlobFile::GetNextFreeBlockNumber() const {
  return FHeader.NextFreeBlock != 0 ? FHeader.NextFreeBlock : FHeader.NextEndingBlock;
}

void TVDBBlobFile::SetNextFreeBlockNumber(Integer Value) {
  if (Value == FHeader.NextFreeBlock) return;
  FHeader.NextFreeBlock = Value;
  FHeader.IsDirty = true;
}

bool TVDBBlobFile::ValidBlockNumber(Integer BlockNum) const {
  if (BlockNum == 0) return true;
  return FHeader.NextEndingBlock > 1 && BlockNum >= 1 && BlockNum <= GetIOBlocksUsed();
}

}  // namespace vdb::core
