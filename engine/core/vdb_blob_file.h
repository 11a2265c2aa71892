// The BLOB file of a table and its cached blocks.
//
// A table with BLOB fields keeps their values in a BLOB file: a 512-byte
// header followed by blocks of the table's BLOB block size, block N at
// 512 + (N - 1) x block size. Every block is an 18-byte block header and a
// data area of block size - 18 bytes. A BLOB value is a chain of blocks
// linked through PrevNumber and NextNumber; the first block of a chain carries
// the value's signature and its total length. Unused blocks form the free
// chain headed by the file header's NextFreeBlock and linked through
// NextNumber.
//
// The cursor builds and reads the chains; this unit gives the format, the
// header transfer and the operations on one block. In an encrypted table the
// header and every whole block are enciphered.
#pragma once

#include <array>
#include <memory>

#include "engine/core/vdb_buffer.h"
#include "engine/core/vdb_buffered_file.h"
#include "engine/core/vdb_byte_order.h"
#include "engine/core/vdb_md5.h"
#include "engine/core/vdb_repair_log.h"
#include "engine/core/vdb_types.h"

namespace vdb::core {

// Sizes and limits of the format.
inline constexpr Integer BlobHeaderSize = 512;
inline constexpr Integer BlockHeaderSize = 18;
inline constexpr Byte BlobFileVersion = 6;
// The block sizes a table may have: a multiple of 8 from 64 to 65536.
inline constexpr Integer MinBlobBlockSize = 64;
inline constexpr Integer MaxBlobBlockSize = 65536;

// Whether a block size is one a table may have.
bool IsValidBlobBlockSize(Integer BlockSize);

// The header of a BLOB file (512 bytes on disk).
struct TVDBBlobHeader {
  Integer UpdateStamp = 0;             // 0: change counter
  Integer EmptySpace1 = 0;             // 4: reserved
  Byte VersionNum = 0;                 // 8
  TMD5Digest FileSignature{};          // 9: digest of the engine signature
  Integer NextFreeBlock = 0;           // 25: head of the free chain, 0 when empty
  Integer NextEndingBlock = 0;         // 29: blocks in the file + 1
  bool IsDirty = false;                // 33: the header changed in memory
  std::array<Byte, 478> EmptySpace{};  // 34: reserved
};

// The header of one block (18 bytes on disk).
struct TVDBBlockHeader {
  Integer PrevNumber = 0;   // 0: previous block of the chain, 0 for the first
  Integer NextNumber = 0;   // 4: next block of the chain (or of the free chain)
  Word Length = 0;          // 8: bytes of the data area in use
  Integer Signature = 0;    // 10: the BLOB's signature in a chain's first block
  Integer TotalLength = 0;  // 14: the BLOB's stored length in a chain's first block
};

// Field-by-field transfer between the records and their bytes on disk.
// Buffer must hold 512 (header) or 18 (block header) bytes.
void ReadBlobHeader(TVDBConstByteSpan Buffer, TVDBBlobHeader& Header);
void WriteBlobHeader(const TVDBBlobHeader& Header, TVDBByteSpan Buffer);
void ReadBlockHeader(TVDBConstByteSpan Buffer, TVDBBlockHeader& Header);
void WriteBlockHeader(const TVDBBlockHeader& Header, TVDBByteSpan Buffer);

class TVDBBlobFile;

// One cached block. The buffer holds the data area; FHeader the block header.
// The buffer's Size follows Length.
class TVDBBlock : public TVDBBuffer {
 public:
  explicit TVDBBlock(TVDBBlobFile* Owner);

  // The inherited operation, then the block header (Copy copies the whole
  // data area, so that the copy is the same block).
  void Copy(const TVDBBuffer& ToCopy) override;
  void Initialize(Byte DefinitionPos) override;
  // A clean block takes its header and data area from the block's bytes in
  // the read buffer, deciphered in place in an encrypted table.
  void Read(Byte* ReadBuffer) override;
  // Places the block header and the whole data area at WriteBuffer,
  // enciphered in place in an encrypted table.
  void Write(Byte* WriteBuffer) override;

  // Copies min(LengthToGet, Length) bytes from Offset of the data area to
  // BlobBuffer; result the count. 10029 when LengthToGet, or the bytes to
  // copy from Offset, exceed the data area.
  Word GetBlockData(Word Offset, Word LengthToGet, void* BlobBuffer);
  // Copies LengthToSet bytes of BlobBuffer to Offset of the data area;
  // Length := Offset + LengthToSet; dirty; result LengthToSet. 10029 when
  // the bytes do not fit into the data area.
  Word PutBlockData(Word Offset, Word LengthToSet, const void* BlobBuffer);
  // Length := Offset and the data area from Offset on is zeroed; dirty.
  // 10029 when Offset is at or beyond the end of the data area.
  void TruncateBlockData(Word Offset);

  // Header fields. A setter marks the block dirty when the value changes;
  // SetLength also sets Size.
  Word Length() const { return FHeader.Length; }
  void SetLength(Word Value);
  Integer TotalLength() const { return FHeader.TotalLength; }
  void SetTotalLength(Integer Value);
  Integer Signature() const { return FHeader.Signature; }
  void SetSignature(Integer Value);
  Integer PrevNumber() const { return FHeader.PrevNumber; }
  void SetPrevNumber(Integer Value);
  Integer NextNumber() const { return FHeader.NextNumber; }
  void SetNextNumber(Integer Value);

  const TVDBBlockHeader& Header() const { return FHeader; }

 protected:
  // Bytes of the data area (the file's BufferSize).
  Integer DataSize() const;
  // Raises 10029 naming the table and the database.
  [[noreturn]] void RaiseInvalidLength() const;
  TVDBBlobFile* BlobFile() const;

  TVDBBlockHeader FHeader;
};

// The buffered BLOB file of a table manager.
class TVDBBlobFile : public TVDBBufferedFile {
 public:
  explicit TVDBBlobFile(TVDBBufferedFileOwner* Owner);
  ~TVDBBlobFile() override;

  // --- Engine file --------------------------------------------------------

  // The table manager's ProperTableName.
  AnsiString GetProperFileName() const override;
  // Opens the file, reads and checks its header and sets up the cache.
  // A block size outside what a table may have: 8961, before anything is
  // sized from it. A version other than 6: 12035 below 7, else 12036; a
  // foreign signature: 12036. A failing open leaves the file closed.
  void OpenFile() override;
  // The open of a verification or repair: the block size is judged by the
  // file's own evidence rather than taken from the data header. Candidates
  // are the data header's size and the size that the file size and the
  // block count give; one is confirmed when it is a size a table may have,
  // whole blocks of it fill the file (for the data header's size: or the
  // file holds no more blocks than the header counts, its tail lost) and
  // the first blocks read as blocks.
  // Exactly one confirmed: the file is read with it (BlockSizeMended when
  // it is not the data header's); otherwise BlockSizeNotFixable.
  void OpenFileForRepair();
  // The open of a verification or repair of a file too short to hold its
  // header, and so holding no block: the header is made in memory as
  // CreateFile makes it, with the data header's block size; nothing is
  // written. RenewHeader (a repair) marks it dirty, so that the flush
  // writes it and the file holds the header alone.
  void OpenWithHeaderLost();
  void RenewHeader();
  bool BlockSizeMended() const { return FBlockSizeJudgement == bsMended; }
  bool BlockSizeNotFixable() const { return FBlockSizeJudgement == bsNotFixable; }
  // Creates the file with a new header (version 6, the engine's signature,
  // no blocks), dirty. A block size outside what a table may have: 9498.
  void CreateFile() override;

  // --- Buffered file ------------------------------------------------------

  std::unique_ptr<TVDBBuffer> CreateBuffer() override;
  [[noreturn]] void RaiseBuffersCorrupt() override;
  void CheckFileFull() override;
  void AddIOBlock() override;
  Integer GetMaxBufferCount() override;
  Integer GetReadAheadBufferCount() override;
  Integer GetIOBlockSize() const override;
  Integer GetBufferSize() const override;
  Int64 GetHeaderSize() const override;
  Integer GetIOBlocksUsed() const override;
  Integer GetLastUpdateStamp() const override;
  Integer GetMRUBuffers() const override;
  Integer GetBufferExpand() const override;
  // The cursor's read-ahead block count for the file's allowance (at most 1).
  Integer CalcReadAhead(TVDBBufferedFileClient* Cursor, Byte Direction, Integer Limit) override;
  void ReadHeader() override;
  bool WriteHeader(bool ForceHeader) override;
  void UpdateHeaderStamp() override;
  // Cuts the file after the header; no blocks, no free chain, stamp 0; dirty.
  void ClearHeader() override;
  // 8961 when NextFreeBlock is not a valid block number, or when the file's
  // size and NextEndingBlock do not fit the block size.
  void CheckHeader() override;
  // Verification (VerifyOnly) or repair of the header against the file size:
  // one line per finding through OnLog. A repair cuts a partial block off
  // the end of the file and corrects the block count and the free-block
  // pointer in memory (header then dirty); a verification writes nothing.
  // A block size that the open could not confirm is a finding that cannot
  // be fixed, and the repair then changes nothing. True when nothing was
  // found. File errors of the cut pass on.
  bool RepairHeader(const TVDBRepairLogEvent& OnLog, bool VerifyOnly) override;
  // Re-reads the header (dropping unsaved changes); whether the stamp changed.
  bool CheckForChanges() override;

  // --- BLOB file ----------------------------------------------------------

  // The header as it stands in memory.
  void GetHeader(TVDBBlobHeader& Header) const { Header = FHeader; }
  // Puts back a copy of the header taken before a failed update, its dirty
  // flag included (the caller then cuts the blocks it no longer counts).
  void RestoreHeader(const TVDBBlobHeader& Header) { FHeader = Header; }
  // The head of the free chain, or NextEndingBlock when the chain is empty.
  Integer GetNextFreeBlockNumber() const;
  void SetNextFreeBlockNumber(Integer Value);
  // True for 0 and, when the file has blocks, for 1 to IOBlocksUsed.
  bool ValidBlockNumber(Integer BlockNum) const;
  // The blocks the header counted when RepairHeader last judged it, before
  // a repair made the count follow the file (0 before the first judgement
  // of this open): those past the last block the file holds whole are the
  // lost tail of a cut file.
  Integer CountedBlocks() const { return FCountedBlocks; }

  // The block size the file was opened or created with.
  Integer BlobBlockSize() const { return FBlobBlockSize; }
  bool Encrypted() const { return FTableManager->Encrypted(); }

  // Raises ErrorCode naming the table and the database.
  [[noreturn]] void RaiseTableError(Word ErrorCode) const;

 protected:
  // Takes the owner's block size: checked, then kept for the file's life.
  // ErrorCode is raised when the size is not one a table may have.
  void TakeBlockSize(Word ErrorCode);
  void OpenWithBlockSize(bool JudgeBlockSize);
  void JudgeBlockSizeFromFile();
  // Whether the first blocks of the file read as blocks of BlockSize (all
  // but one of them, when there are three or more).
  bool BlockHeadersCoherent(Integer BlockSize);

  enum TBlockSizeJudgement : Byte { bsAgrees, bsMended, bsNotFixable };
  TBlockSizeJudgement FBlockSizeJudgement = bsAgrees;

  TVDBBlobHeader FHeader;
  // Set when the file is opened or created; 0 before.
  Integer FBlobBlockSize = 0;
  Integer FCountedBlocks = 0;
};

}  // namespace vdb::core
