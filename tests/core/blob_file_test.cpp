#include "engine/core/vdb_blob_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/vdb_engine_manager.h"
#include "engine/dataset/vdb_engine_error.h"
#include "support/engine_error_code.h"
#include "support/file_contents.h"
#include "support/golden_bytes.h"
#include "support/temp_dir.h"
#include "support/test_table_owner.h"

namespace vdb::core {
namespace {

using vdbtest::ErrorCodeOf;
using vdbtest::ReadFileBytes;
using vdbtest::WriteFileBytes;
constexpr Integer kBlockSize = 512;
constexpr Integer kDataSize = kBlockSize - BlockHeaderSize;  // 494

// The bytes of a BLOB value: a pattern that differs from block to block.
std::vector<Byte> ValueBytes(std::size_t Count) {
  std::vector<Byte> bytes(Count);
  for (std::size_t i = 0; i < Count; ++i) bytes[i] = static_cast<Byte>(i * 7 + 3);
  return bytes;
}

class BlobFileTest : public ::testing::Test {
 protected:
  std::string Path() const { return Dir / "table.blb"; }

  std::unique_ptr<TVDBBlobFile> NewFile() {
    auto file = std::make_unique<TVDBBlobFile>(&Owner);
    file->SetFileName(Path());
    return file;
  }

  // A new, empty BLOB file on disk (header written, file closed).
  void CreateEmptyFile() {
    auto file = NewFile();
    file->CreateFile();
    file->WriteHeader(true);
    file->CloseFile();
  }

  // Writes Value as a chain with the block primitives the cursor uses:
  // every block comes from the head of the free chain (here: appended), and
  // only the first block carries the signature and the total length.
  // Result: the number of the chain's first block.
  Integer WriteChain(TVDBBlobFile& File, const std::vector<Byte>& Value, Integer Signature) {
    const auto take = [&]() {
      TVDBBlobHeader header;
      File.GetHeader(header);
      TVDBBuffer* buffer = nullptr;
      EXPECT_TRUE(File.GetBuffer(nullptr, 0, File.GetNextFreeBlockNumber(), false, rdNone, buffer));
      auto* block = static_cast<TVDBBlock*>(buffer);
      if (header.NextFreeBlock != 0) File.SetNextFreeBlockNumber(block->NextNumber());
      block->Initialize(0);
      return block;
    };
    TVDBBlock* block = take();
    const Integer first = block->Number();
    block->SetSignature(Signature);
    block->SetTotalLength(static_cast<Integer>(Value.size()));
    std::size_t done = 0;
    for (;;) {
      const auto count = static_cast<Word>(std::min<std::size_t>(kDataSize, Value.size() - done));
      EXPECT_EQ(block->PutBlockData(0, count, Value.data() + done), count);
      done += count;
      if (done == Value.size()) break;
      // The next block is taken while this one is still held, as a chain
      // writer does.
      TVDBBlock* next = take();
      block->SetNextNumber(next->Number());
      next->SetPrevNumber(block->Number());
      File.PutBuffer(block);
      block = next;
    }
    File.PutBuffer(block);
    File.FlushBuffers();
    File.WriteHeader(false);
    return first;
  }

  TVDBBlock* Fetch(TVDBBlobFile& File, Integer Number) {
    TVDBBuffer* buffer = nullptr;
    EXPECT_TRUE(File.GetBuffer(nullptr, 0, Number, false, rdNone, buffer));
    return static_cast<TVDBBlock*>(buffer);
  }

  vdbtest::TempDir Dir{"vdb_blob"};
  vdbtest::TestTableOwner Owner;
};

TEST(BlobBlockFormat, BlockHeaderFieldsAtTheirOffsets) {
  TVDBBlockHeader header;
  header.PrevNumber = 0x04030201;
  header.NextNumber = 0x08070605;
  header.Length = 0x0A09;
  header.Signature = 0x0E0D0C0B;
  header.TotalLength = 0x1211100F;
  std::vector<Byte> bytes(BlockHeaderSize, 0xCC);
  WriteBlockHeader(header, bytes);
  vdbtest::ExpectGoldenBytes(bytes, {
                                        {"PrevNumber", 0, {0x01, 0x02, 0x03, 0x04}},
                                        {"NextNumber", 4, {0x05, 0x06, 0x07, 0x08}},
                                        {"Length", 8, {0x09, 0x0A}},
                                        {"Signature", 10, {0x0B, 0x0C, 0x0D, 0x0E}},
                                        {"TotalLength", 14, {0x0F, 0x10, 0x11, 0x12}},
                                    });
  TVDBBlockHeader back;
  ReadBlockHeader(bytes, back);
  EXPECT_EQ(back.PrevNumber, header.PrevNumber);
  EXPECT_EQ(back.NextNumber, header.NextNumber);
  EXPECT_EQ(back.Length, header.Length);
  EXPECT_EQ(back.Signature, header.Signature);
  EXPECT_EQ(back.TotalLength, header.TotalLength);
}

TEST_F(BlobFileTest, NewFileHasOnlyItsHeader) {
  auto file = NewFile();
  file->CreateFile();
  EXPECT_TRUE(file->WriteHeader(true));
  EXPECT_EQ(file->GetNextFreeBlockNumber(), 1);
  EXPECT_EQ(file->IOBlocksUsed(), 0);
  EXPECT_EQ(file->FileSize(), 512);
  EXPECT_FALSE(file->WriteHeader(false));
  file->CloseFile();

  const std::vector<Byte> bytes = ReadFileBytes(Path());
  ASSERT_EQ(bytes.size(), 512u);
  TVDBBlobHeader header;
  ReadBlobHeader(bytes, header);
  EXPECT_EQ(header.UpdateStamp, 1);
  EXPECT_EQ(header.VersionNum, 6);
  EXPECT_TRUE(MD5DigestsEqual(header.FileSignature, GetEngineManager().FSignatureDigest));
  EXPECT_EQ(header.NextFreeBlock, 0);
  EXPECT_EQ(header.NextEndingBlock, 1);
  EXPECT_TRUE(std::all_of(bytes.begin() + 34, bytes.end(), [](Byte b) { return b == 0; }));

  // The cache limit follows the BLOB buffer settings: 32768 div 494.
  file->OpenFile();
  EXPECT_EQ(file->BufferCapacity(), 66);
  file->CheckHeader();
  EXPECT_TRUE(file->ValidBlockNumber(0));
  EXPECT_FALSE(file->ValidBlockNumber(-1));
  EXPECT_FALSE(file->ValidBlockNumber(1));
}

TEST_F(BlobFileTest, ThousandByteValueTakesThreeBlocks) {
  const std::vector<Byte> value = ValueBytes(1000);
  {
    auto file = NewFile();
    file->CreateFile();
    file->WriteHeader(true);
    file->InitializeBuffers();
    EXPECT_EQ(WriteChain(*file, value, 4711), 1);
    EXPECT_EQ(file->IOBlocksUsed(), 3);
    file->CloseFile();
  }

  // On disk: the header, then three blocks of 512 bytes.
  const std::vector<Byte> bytes = ReadFileBytes(Path());
  ASSERT_EQ(bytes.size(), 512u + 3 * 512u);
  const struct {
    Integer Prev, Next;
    Word Length;
    Integer Signature, Total;
  } expected[] = {{0, 2, 494, 4711, 1000}, {1, 3, 494, 0, 0}, {2, 0, 12, 0, 0}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i + 1);
    TVDBBlockHeader h;
    ReadBlockHeader(TVDBConstByteSpan(bytes).subspan(512 + 512 * i, 18), h);
    EXPECT_EQ(h.PrevNumber, expected[i].Prev);
    EXPECT_EQ(h.NextNumber, expected[i].Next);
    EXPECT_EQ(h.Length, expected[i].Length);
    EXPECT_EQ(h.Signature, expected[i].Signature);
    EXPECT_EQ(h.TotalLength, expected[i].Total);
  }
  // The unused rest of the last block's data area is zero.
  EXPECT_TRUE(std::all_of(bytes.begin() + 512 + 1024 + 18 + 12, bytes.end(), [](Byte b) { return b == 0; }));

  // Read back through a new open of the file.
  auto file = NewFile();
  file->OpenFile();
  EXPECT_EQ(file->IOBlocksUsed(), 3);
  file->CheckHeader();
  std::vector<Byte> read(1000);
  std::size_t done = 0;
  Integer number = 1;
  TVDBBlock* head = Fetch(*file, 1);
  EXPECT_EQ(head->TotalLength(), 1000);
  EXPECT_EQ(head->Signature(), 4711);
  file->PutBuffer(head);
  while (number != 0) {
    TVDBBlock* block = Fetch(*file, number);
    done += block->GetBlockData(0, static_cast<Word>(std::min<std::size_t>(kDataSize, 1000 - done)),
                                read.data() + done);
    number = block->NextNumber();
    file->PutBuffer(block);
  }
  EXPECT_EQ(done, 1000u);
  EXPECT_EQ(read, value);
}

TEST_F(BlobFileTest, BlockDataStaysInsideTheDataArea) {
  auto file = NewFile();
  file->CreateFile();
  file->InitializeBuffers();
  TVDBBlock* block = Fetch(*file, 1);
  const std::vector<Byte> data = ValueBytes(kDataSize + 1);

  // A write of the whole data area succeeds; one byte more, or a write that
  // would run past the end from its offset, raises 10029 and changes nothing.
  EXPECT_EQ(block->PutBlockData(0, kDataSize, data.data()), kDataSize);
  EXPECT_EQ(block->Length(), kDataSize);
  EXPECT_EQ(block->Size(), kDataSize);
  EXPECT_TRUE(block->IsDirty());
  EXPECT_EQ(ErrorCodeOf([&] { block->PutBlockData(0, kDataSize + 1, data.data()); }), 10029);
  EXPECT_EQ(ErrorCodeOf([&] { block->PutBlockData(1, kDataSize, data.data()); }), 10029);
  EXPECT_EQ(ErrorCodeOf([&] { block->PutBlockData(kDataSize, 1, data.data()); }), 10029);
  EXPECT_EQ(block->Length(), kDataSize);
  EXPECT_EQ(block->PutBlockData(kDataSize - 4, 4, data.data()), 4);
  EXPECT_EQ(block->Length(), kDataSize);

  // Asking for more than Length gives Length bytes.
  std::vector<Byte> out(kDataSize + 1, 0xEE);
  EXPECT_EQ(block->PutBlockData(0, 10, data.data()), 10);
  EXPECT_EQ(block->GetBlockData(0, 200, out.data()), 10);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 10, data.begin()));
  EXPECT_EQ(out[10], 0xEE);
  EXPECT_EQ(ErrorCodeOf([&] { block->GetBlockData(0, kDataSize + 1, out.data()); }), 10029);

  // Truncation: at or beyond the data size raises; 0 leaves zeros only.
  EXPECT_EQ(ErrorCodeOf([&] { block->TruncateBlockData(kDataSize); }), 10029);
  EXPECT_EQ(ErrorCodeOf([&] { block->TruncateBlockData(0xFFFF); }), 10029);
  block->PutBlockData(0, kDataSize, data.data());
  block->TruncateBlockData(3);
  EXPECT_EQ(block->Length(), 3);
  EXPECT_TRUE(std::all_of(block->Buffer() + 3, block->Buffer() + kDataSize, [](Byte b) { return b == 0; }));
  block->TruncateBlockData(0);
  EXPECT_EQ(block->Length(), 0);
  EXPECT_EQ(block->Size(), 0);
  EXPECT_TRUE(std::all_of(block->Buffer(), block->Buffer() + kDataSize, [](Byte b) { return b == 0; }));
  file->PutBuffer(block);
}

TEST_F(BlobFileTest, SettersMarkDirtyOnlyOnAChange) {
  auto file = NewFile();
  file->CreateFile();
  file->InitializeBuffers();
  TVDBBlock* block = Fetch(*file, 1);
  ASSERT_FALSE(block->IsDirty());
  block->SetNextNumber(0);
  block->SetPrevNumber(0);
  block->SetSignature(0);
  block->SetTotalLength(0);
  block->SetLength(0);
  EXPECT_FALSE(block->IsDirty());
  block->SetTotalLength(5);
  EXPECT_TRUE(block->IsDirty());

  // A copy is the same block: header and whole data area.
  TVDBBlock copy(file.get());
  copy.Initialize(0);
  const std::vector<Byte> data = ValueBytes(kDataSize);
  block->PutBlockData(0, 100, data.data());
  block->SetNextNumber(9);
  copy.Copy(*block);
  EXPECT_EQ(copy.Length(), 100);
  EXPECT_EQ(copy.NextNumber(), 9);
  EXPECT_EQ(copy.TotalLength(), 5);
  EXPECT_EQ(std::memcmp(copy.Buffer(), block->Buffer(), kDataSize), 0);
  file->PutBuffer(block);
}

TEST_F(BlobFileTest, CorruptLengthOnDiskNeverOverruns) {
  {
    auto file = NewFile();
    file->CreateFile();
    file->WriteHeader(true);
    file->InitializeBuffers();
    WriteChain(*file, ValueBytes(300), 1);
    file->CloseFile();
  }
  std::vector<Byte> bytes = ReadFileBytes(Path());
  PutWord(bytes, 512 + 8, 60000);  // block 1's Length
  WriteFileBytes(Path(), bytes);

  auto file = NewFile();
  file->OpenFile();
  TVDBBlock* block = Fetch(*file, 1);
  EXPECT_EQ(block->Length(), 60000);
  EXPECT_LE(block->Size(), kDataSize);
  std::vector<Byte> out(kDataSize);
  EXPECT_EQ(block->GetBlockData(0, kDataSize, out.data()), kDataSize);
  EXPECT_EQ(ErrorCodeOf([&] { block->GetBlockData(100, kDataSize, out.data()); }), 10029);
  file->PutBuffer(block);
}

TEST_F(BlobFileTest, OpenRefusesForeignAndOldHeaders) {
  CreateEmptyFile();
  const std::vector<Byte> good = ReadFileBytes(Path());
  TMD5Digest common;
  MD5OfString("VDB_SIG", common);
  TMD5Digest foreign;
  MD5OfString("another engine", foreign);

  const struct {
    const char* Name;
    Byte Version;
    const TMD5Digest* Signature;
    Word Expected;
  } cases[] = {
      {"version 6", 6, nullptr, 0},
      {"common signature", 6, &common, 0},
      {"version 5", 5, nullptr, 12035},
      {"version 0", 0, nullptr, 12035},
      {"version 7", 7, nullptr, 12036},
      {"version 255", 255, nullptr, 12036},
      {"foreign signature", 6, &foreign, 12036},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<Byte> bytes = good;
    PutByte(bytes, 8, c.Version);
    if (c.Signature != nullptr) PutDigest(bytes, 9, *c.Signature);
    WriteFileBytes(Path(), bytes);
    auto file = NewFile();
    EXPECT_EQ(ErrorCodeOf([&] { file->OpenFile(); }), c.Expected);
    EXPECT_EQ(file->IsOpen(), c.Expected == 0);
  }
}

TEST_F(BlobFileTest, OpenRefusesBlockSizesNoTableCanHave) {
  CreateEmptyFile();
  for (const Integer size : {0, 5, std::numeric_limits<Integer>::max(), -512, 56, 63, 100, 65544,
                             std::numeric_limits<Integer>::min()}) {
    SCOPED_TRACE(size);
    Owner.FBlobBlockSize = size;
    auto file = NewFile();
    EXPECT_EQ(ErrorCodeOf([&] { file->OpenFile(); }), 8961);
    EXPECT_FALSE(file->IsOpen());
    EXPECT_EQ(file->BufferSize(), 0);
  }
  for (const Integer size : {64, 4096, 65536}) {
    SCOPED_TRACE(size);
    Owner.FBlobBlockSize = size;
    auto file = NewFile();
    file->OpenFile();
    EXPECT_EQ(file->IOBlockSize(), size);
    EXPECT_EQ(file->BufferSize(), size - 18);
  }
  // Creating a file with such a size is refused as a definition error.
  Owner.FBlobBlockSize = 5;
  auto file = NewFile();
  EXPECT_EQ(ErrorCodeOf([&] { file->CreateFile(); }), 9498);
  EXPECT_FALSE(file->IsOpen());
}

TEST_F(BlobFileTest, CorruptBlockCountsNeverCrash) {
  CreateEmptyFile();
  const std::vector<Byte> good = ReadFileBytes(Path());
  for (const Integer ending :
       {std::numeric_limits<Integer>::min(), -1, 0, std::numeric_limits<Integer>::max()}) {
    SCOPED_TRACE(ending);
    std::vector<Byte> bytes = good;
    PutInteger(bytes, 29, ending);
    WriteFileBytes(Path(), bytes);
    auto file = NewFile();
    file->OpenFile();
    EXPECT_GE(file->IOBlocksUsed(), 0);
    TVDBBuffer* buffer = nullptr;
    const Word code = ErrorCodeOf([&] {
      file->GetBuffer(nullptr, 0, std::max(ending, 1), false, rdNone, buffer);
      file->PutBuffer(buffer);
    });
    // A file that claims no blocks appends block 1; one that claims every
    // block number is full or short.
    if (ending == std::numeric_limits<Integer>::max()) {
      EXPECT_TRUE(code == 9479 || code == 9217) << code;
    } else {
      EXPECT_EQ(code, 0);
    }
  }
}

TEST_F(BlobFileTest, CheckHeaderRefusesAnInvalidFreeBlock) {
  {
    auto file = NewFile();
    file->CreateFile();
    file->WriteHeader(true);
    file->InitializeBuffers();
    WriteChain(*file, ValueBytes(600), 2);  // blocks 1 and 2
    file->CloseFile();
  }
  const std::vector<Byte> good = ReadFileBytes(Path());
  for (const Integer freeBlock : {0, 1, 2, 3, -1}) {
    SCOPED_TRACE(freeBlock);
    std::vector<Byte> bytes = good;
    PutInteger(bytes, 25, freeBlock);
    WriteFileBytes(Path(), bytes);
    auto file = NewFile();
    file->OpenFile();
    const bool valid = freeBlock >= 0 && freeBlock <= 2;
    EXPECT_EQ(file->ValidBlockNumber(freeBlock), valid);
    EXPECT_EQ(ErrorCodeOf([&] { file->CheckHeader(); }), valid ? 0 : 8961);
    EXPECT_EQ(file->GetNextFreeBlockNumber(), freeBlock != 0 ? freeBlock : 3);
  }
}

TEST_F(BlobFileTest, EncryptedTableEnciphersHeaderAndBlocks) {
  Owner.SetPassword("secret");
  const std::vector<Byte> value = ValueBytes(700);
  {
    auto file = NewFile();
    file->CreateFile();
    file->WriteHeader(true);
    file->InitializeBuffers();
    WriteChain(*file, value, 77);
    file->CloseFile();
  }
  const std::vector<Byte> raw = ReadFileBytes(Path());
  ASSERT_EQ(raw.size(), 512u + 2 * 512u);

  // Deciphered, the header and each whole block are the plain format.
  std::vector<Byte> plain = raw;
  Owner.Decrypt(plain.data(), 512);
  Owner.Decrypt(plain.data() + 512, 512);
  Owner.Decrypt(plain.data() + 1024, 512);
  TVDBBlobHeader header;
  ReadBlobHeader(plain, header);
  EXPECT_EQ(header.VersionNum, 6);
  EXPECT_EQ(header.NextEndingBlock, 3);
  TVDBBlockHeader block;
  ReadBlockHeader(TVDBConstByteSpan(plain).subspan(512, 18), block);
  EXPECT_EQ(block.Signature, 77);
  EXPECT_EQ(block.TotalLength, 700);
  EXPECT_TRUE(std::equal(value.begin(), value.begin() + kDataSize, plain.begin() + 512 + 18));
  // On disk none of it is plain.
  EXPECT_FALSE(std::equal(raw.begin(), raw.begin() + 64, plain.begin()));
  EXPECT_FALSE(std::equal(raw.begin() + 512, raw.begin() + 512 + 64, plain.begin() + 512));
  EXPECT_FALSE(std::equal(raw.begin() + 1024, raw.begin() + 1024 + 64, plain.begin() + 1024));

  // The table's own open reads it back.
  auto file = NewFile();
  file->OpenFile();
  EXPECT_EQ(file->IOBlocksUsed(), 2);
  TVDBBlock* head = Fetch(*file, 1);
  EXPECT_EQ(head->Signature(), 77);
  EXPECT_EQ(head->NextNumber(), 2);
  std::vector<Byte> out(kDataSize);
  EXPECT_EQ(head->GetBlockData(0, kDataSize, out.data()), kDataSize);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), value.begin()));
  file->PutBuffer(head);

  // Without the password the header does not pass as a BLOB file.
  file->CloseFile();
  Owner.SetPassword("");
  EXPECT_NE(ErrorCodeOf([&] { file->OpenFile(); }), 0);
}

TEST_F(BlobFileTest, ClearHeaderAndChangeDetection) {
  {
    auto file = NewFile();
    file->CreateFile();
    file->WriteHeader(true);
    file->InitializeBuffers();
    WriteChain(*file, ValueBytes(1200), 3);
    file->CloseFile();
  }
  auto reader = NewFile();
  reader->OpenFile();
  auto writer = NewFile();
  writer->OpenFile();
  EXPECT_FALSE(reader->CheckForChanges());

  writer->UpdateHeaderStamp();
  EXPECT_FALSE(reader->CheckForChanges());
  EXPECT_TRUE(writer->WriteHeader(false));
  EXPECT_TRUE(reader->CheckForChanges());
  EXPECT_FALSE(reader->CheckForChanges());

  // Changes in memory are dropped by the re-read.
  reader->SetNextFreeBlockNumber(2);
  EXPECT_FALSE(reader->CheckForChanges());
  EXPECT_EQ(reader->GetNextFreeBlockNumber(), 4);

  writer->ClearHeader();
  EXPECT_EQ(writer->IOBlocksUsed(), 0);
  EXPECT_EQ(writer->GetNextFreeBlockNumber(), 1);
  EXPECT_EQ(writer->LastUpdateStamp(), 0);
  writer->WriteHeader(false);
  EXPECT_EQ(ReadFileBytes(Path()).size(), 512u);
  EXPECT_TRUE(reader->CheckForChanges());
  EXPECT_EQ(reader->IOBlocksUsed(), 0);
  EXPECT_EQ(reader->LastUpdateStamp(), 1);
}

}  // namespace
}  // namespace vdb::core
