// BLOB values of a cursor: opening and sharing open values, reading and
// changing them, writing their block chains (block boundaries, shorter
// rewrites, compression), and a chain rewritten or a record deleted by
// another cursor while an older record buffer still refers to it.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "engine/core/vdb_table_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_session_manager.h"
#include "support/child_process.h"
#include "support/engine_error_code.h"
#include "support/random_bytes.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb::core;
using vdb::cursor::BlobOpenRead;
using vdb::cursor::BlobOpenReadWrite;
using vdb::cursor::TVDBCursor;
using vdbtest::ErrorCodeOf;

enum : Word { fID = 1, fMemo, fData };

// The table's block size is 512: 494 data bytes a block.
constexpr Integer kBlockBytes = 494;

std::vector<Byte> Pattern(Integer Size, Byte Seed = 1) {
  std::vector<Byte> bytes(static_cast<std::size_t>(Size));
  for (Integer i = 0; i < Size; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<Byte>(Seed + i * 7 + i / 251);
  return bytes;
}

// The BLOB part of a record write: new signatures, the chains written,
// the chain heads stored in the record, which then goes into slot Number
// (a new record when 0). The caller's open values stay open.
Integer WriteBlobRecord(TVDBCursor& C, const std::vector<Byte>& Record, Integer Number) {
  std::vector<Byte> stored = Record;
  C.UpdateBlobSignatures(stored.data(), false);
  C.SaveDirtyBlobs();
  C.UpdateBlobBlocks(stored.data(), false, false);
  C.FreeAllBlobs(false);
  TVDBTableManager& table = *C.TableManager();
  if (Number == 0) {
    Number = vdbtest::AppendTestRecord(table, stored.data());
  } else {
    TVDBRecord* record = nullptr;
    table.GetRecord(nullptr, Number, false, rdNone, record);
    std::memcpy(record->Buffer() + 9, stored.data() + 9, table.RecordSize() - 9u);
    record->SetIsDirty(true);
    table.PutRecord(record);
  }
  C.FlushBuffers(false, false, true, false, true);
  return Number;
}

class CursorBlobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vdbtest::CreateTestTable(Db.Database(), "Docs",
                             {{.Name = "ID", .DataType = dtInteger},
                              {.Name = "Memo", .DataType = dtBlob, .SubType = sdtMemo},
                              {.Name = "Data", .DataType = dtBlob, .SubType = sdtNone}});
    Cursor = Open();
  }

  TVDBCursor* Open() {
    TVDBCursor* cursor = Db.NewCursor("Docs");
    cursor->SetSourceTable(true);
    cursor->OpenCursor();
    return cursor;
  }
  std::vector<Byte> NewRecord(Integer Id) {
    std::vector<Byte> record(Cursor->RecordSize(), 0);
    Cursor->PutField(fID, record.data(), &Id);
    return record;
  }
  // Puts Value into the open read-write BLOB of Field, replacing it.
  void SetValue(TVDBCursor& C, std::vector<Byte>& Record, Word Field, const std::vector<Byte>& Value) {
    C.TruncateBlob(Field, Record.data(), 0, false);
    C.PutBlob(Field, Record.data(), 0, Value.data(), static_cast<Integer>(Value.size()), false);
  }
  // Opens Field read-write, puts Value in, writes the record (see Write) and
  // frees the value again.
  Integer Store(TVDBCursor& C, std::vector<Byte>& Record, Word Field, const std::vector<Byte>& Value,
                Integer Number = 0) {
    Integer size = 0;
    C.OpenBlob(Field, Record.data(), BlobOpenReadWrite, false, false, size);
    SetValue(C, Record, Field, Value);
    Number = Write(C, Record, Number);
    C.FreeBlob(Field, Record.data(), false, false);
    return Number;
  }
  Integer Write(TVDBCursor& C, const std::vector<Byte>& Record, Integer Number = 0) {
    return WriteBlobRecord(C, Record, Number);
  }
  std::vector<Byte> Stored(TVDBCursor& C, Integer Number) {
    std::vector<Byte> record(C.RecordSize(), 0);
    EXPECT_TRUE(C.ReadRecordToBuffer(Number, false, 0, record.data(), false));
    return record;
  }
  std::vector<Byte> Read(TVDBCursor& C, std::vector<Byte>& Record, Word Field) {
    Integer size = -1;
    C.OpenBlob(Field, Record.data(), BlobOpenRead, false, false, size);
    std::vector<Byte> value(static_cast<std::size_t>(size));
    Integer actual = 0;
    C.GetBlob(Field, Record.data(), 0, value.data(), size, actual, false);
    EXPECT_EQ(actual, size);
    C.FreeBlob(Field, Record.data(), false, false);
    return value;
  }
  Integer OpenBuffers(TVDBCursor& C) {
    Integer count = 0;
    Integer handle = 0;
    TVDBHandleObject* object = nullptr;
    while (C.BlobBuffers().NextObject(handle, object)) ++count;
    return count;
  }
  Integer FieldValue(const std::vector<Byte>& Record, Word Field) {
    Integer value = 0;
    bool blank = false;
    Cursor->GetField(Field, Record.data(), &value, blank);
    return value;
  }
  // A record whose field refers to the chain at Head without a signature.
  void PutHead(std::vector<Byte>& Record, Word Field, Integer Head) {
    Cursor->PutField(Field, Record.data(), &Head);
  }
  bool Blank(const std::vector<Byte>& Record, Word Field) {
    bool blank = false;
    Cursor->GetField(Field, Record.data(), nullptr, blank);
    return blank;
  }

  vdbtest::CursorDatabase Db;
  TVDBCursor* Cursor = nullptr;
};

TEST_F(CursorBlobsTest, NewValueGrowsWithZerosAndReadsByOffset) {
  std::vector<Byte> record = NewRecord(1);
  Integer size = -1;
  Cursor->OpenBlob(fMemo, record.data(), BlobOpenReadWrite, false, false, size);
  EXPECT_EQ(size, 0);
  EXPECT_TRUE(Blank(record, fMemo));
  EXPECT_LT(FieldValue(record, fMemo), 0);

  const std::vector<Byte> ten = Pattern(10, 40);
  Cursor->PutBlob(fMemo, record.data(), 5, ten.data(), 10, false);
  Cursor->GetBlobSize(fMemo, record.data(), size, false);
  EXPECT_EQ(size, 15);
  EXPECT_FALSE(Blank(record, fMemo));

  std::vector<Byte> out(20, 0xEE);
  Integer actual = -1;
  Cursor->GetBlob(fMemo, record.data(), 0, out.data(), 20, actual, false);
  EXPECT_EQ(actual, 15);
  EXPECT_EQ(std::vector<Byte>(out.begin(), out.begin() + 5), std::vector<Byte>(5, 0));
  EXPECT_EQ(std::vector<Byte>(out.begin() + 5, out.begin() + 15), ten);
  Cursor->GetBlob(fMemo, record.data(), 12, out.data(), 10, actual, false);
  EXPECT_EQ(actual, 3);
  Cursor->GetBlob(fMemo, record.data(), 15, out.data(), 10, actual, false);
  EXPECT_EQ(actual, 0);
  Cursor->GetBlob(fMemo, record.data(), 400, out.data(), 10, actual, false);
  EXPECT_EQ(actual, 0);

  // Written and read back through another cursor from a fresh buffer.
  const Integer number = Write(*Cursor, record);
  TVDBCursor* reader = Open();
  std::vector<Byte> stored = Stored(*reader, number);
  std::vector<Byte> expected(5, 0);
  expected.insert(expected.end(), ten.begin(), ten.end());
  EXPECT_EQ(Read(*reader, stored, fMemo), expected);
  EXPECT_EQ(OpenBuffers(*reader), 0);
}

TEST_F(CursorBlobsTest, ChainsTakeWholeBlocksAndReadBack) {
  const struct {
    Integer Size;
    Integer Blocks;
  } cases[] = {{1, 1}, {kBlockBytes, 1}, {kBlockBytes + 1, 2}, {4 * kBlockBytes + 17, 5}};
  Integer blocks = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Size);
    std::vector<Byte> record = NewRecord(c.Size);
    const std::vector<Byte> value = Pattern(c.Size, static_cast<Byte>(c.Size));
    const Integer number = Store(*Cursor, record, fData, value);
    blocks += c.Blocks;
    EXPECT_EQ(Cursor->PhysicalBlocksUsed(), blocks);
    // The caller's buffer holds the chain head again, like the stored record.
    std::vector<Byte> stored = Stored(*Cursor, number);
    EXPECT_EQ(FieldValue(record, fData), FieldValue(stored, fData));
    EXPECT_EQ(Read(*Cursor, stored, fData), value);
  }
}

TEST_F(CursorBlobsTest, ShorterRewriteKeepsTheChainLinked) {
  std::vector<Byte> record = NewRecord(1);
  Integer size = 0;
  const Integer number = Store(*Cursor, record, fData, Pattern(3 * kBlockBytes));
  EXPECT_EQ(Cursor->PhysicalBlocksUsed(), 3);

  std::vector<Byte> stored = Stored(*Cursor, number);
  Cursor->OpenBlob(fData, stored.data(), BlobOpenReadWrite, false, false, size);
  EXPECT_EQ(size, 3 * kBlockBytes);
  const std::vector<Byte> shorter = Pattern(100, 9);
  SetValue(*Cursor, stored, fData, shorter);
  Write(*Cursor, stored, number);
  Cursor->FreeBlob(fData, stored.data(), false, false);

  EXPECT_EQ(Cursor->PhysicalBlocksUsed(), 3);
  std::vector<Byte> again = Stored(*Cursor, number);
  const Integer head = FieldValue(again, fData);
  vdb::core::TVDBBlock* block = nullptr;
  ASSERT_TRUE(Cursor->FetchBlock(head, false, 1, block));
  EXPECT_EQ(block->TotalLength(), 100);
  EXPECT_NE(block->NextNumber(), 0);
  Cursor->ReleaseBlock(block);
  EXPECT_EQ(Read(*Cursor, again, fData), shorter);

  // A longer value again reuses the linked blocks before taking new ones.
  Store(*Cursor, again, fData, Pattern(3 * kBlockBytes, 3), number);
  EXPECT_EQ(Cursor->PhysicalBlocksUsed(), 3);
  std::vector<Byte> last = Stored(*Cursor, number);
  EXPECT_EQ(Read(*Cursor, last, fData), Pattern(3 * kBlockBytes, 3));
}

TEST_F(CursorBlobsTest, CompressedValuesStoreTheCompressedLength) {
  Cursor->GetFieldDefinition(fMemo)->Compression = 6;
  std::vector<Byte> record = NewRecord(1);
  Integer size = 0;
  Cursor->OpenBlob(fMemo, record.data(), BlobOpenReadWrite, false, false, size);
  std::vector<Byte> value(5000);
  for (std::size_t i = 0; i < value.size(); ++i) value[i] = static_cast<Byte>('a' + i % 5);
  SetValue(*Cursor, record, fMemo, value);
  const Integer number = Write(*Cursor, record);
  // The still-open buffer holds the plain value, not the stored bytes.
  Integer actual = 0;
  std::vector<Byte> open(value.size() + 1);
  Cursor->GetBlob(fMemo, record.data(), 0, open.data(), static_cast<Integer>(open.size()), actual, false);
  open.resize(static_cast<std::size_t>(actual));
  EXPECT_EQ(open, value);
  Cursor->FreeBlob(fMemo, record.data(), false, false);

  std::vector<Byte> stored = Stored(*Cursor, number);
  vdb::core::TVDBBlock* block = nullptr;
  ASSERT_TRUE(Cursor->FetchBlock(FieldValue(stored, fMemo), false, 1, block));
  const Integer total = block->TotalLength();
  Cursor->ReleaseBlock(block);
  EXPECT_GT(total, 0);
  EXPECT_LT(total, kBlockBytes);
  EXPECT_EQ(Cursor->PhysicalBlocksUsed(), 1);
  EXPECT_EQ(Read(*Cursor, stored, fMemo), value);
}

TEST_F(CursorBlobsTest, OpensShareOneBufferAndHandlesAreChecked) {
  std::vector<Byte> record = NewRecord(1);
  Integer size = 0;
  const Integer number = Store(*Cursor, record, fMemo, Pattern(30));
  std::vector<Byte> stored = Stored(*Cursor, number);
  const Integer head = FieldValue(stored, fMemo);
  ASSERT_GT(head, 0);

  // A field holding a chain head is no open value.
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->FreeBlob(fMemo, stored.data(), false, false); }), 10030);
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->GetBlobSize(fMemo, stored.data(), size, false); }), 10030);
  EXPECT_FALSE(Cursor->ValidBlobHandle(fMemo, stored.data(), false));

  Cursor->OpenBlob(fMemo, stored.data(), BlobOpenRead, false, false, size);
  Cursor->OpenBlob(fMemo, stored.data(), BlobOpenRead, false, false, size);
  EXPECT_EQ(OpenBuffers(*Cursor), 1);
  const Integer handle = FieldValue(stored, fMemo);
  EXPECT_EQ(Cursor->FindBlobBuffer(-handle)->UseCount(), 2);
  EXPECT_TRUE(Cursor->ValidBlobHandle(fMemo, stored.data(), false));

  // Read-only values do not change.
  const std::vector<Byte> junk(8, 0xFF);
  Cursor->PutBlob(fMemo, stored.data(), 0, junk.data(), 8, false);
  Cursor->TruncateBlob(fMemo, stored.data(), 2, false);
  Cursor->GetBlobSize(fMemo, stored.data(), size, false);
  EXPECT_EQ(size, 30);
  EXPECT_FALSE(Cursor->FindBlobBuffer(-handle)->IsDirty());

  Cursor->FreeBlob(fMemo, stored.data(), false, false);
  EXPECT_EQ(FieldValue(stored, fMemo), handle);
  Cursor->FreeBlob(fMemo, stored.data(), false, false);
  EXPECT_EQ(FieldValue(stored, fMemo), head);
  EXPECT_EQ(OpenBuffers(*Cursor), 0);

  // A negative value that names no open buffer.
  const Integer stale = -77;
  Cursor->PutField(fMemo, stored.data(), &stale);
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->OpenBlob(fMemo, stored.data(), BlobOpenRead, false, false, size); }), 9998);
  EXPECT_EQ(OpenBuffers(*Cursor), 0);
}

TEST_F(CursorBlobsTest, MegabyteValuesRoundTrip) {
  Cursor->GetFieldDefinition(fMemo)->Compression = 6;
  std::vector<Byte> text;
  const std::string words = "Concrete slab, 150 mm, C30/37, per square metre; formwork and rebar extra.\n";
  while (text.size() < (1u << 20)) text.insert(text.end(), words.begin(), words.end());
  text.resize(1u << 20);
  const std::vector<Byte> noise = vdbtest::RandomBytes(1u << 20, 15);

  std::vector<Byte> record = NewRecord(1);
  Integer number = Store(*Cursor, record, fMemo, text);
  std::vector<Byte> stored = Stored(*Cursor, number);
  number = Store(*Cursor, stored, fData, noise, number);
  // The text is stored in far fewer blocks than its plain length needs.
  EXPECT_LT(Cursor->PhysicalBlocksUsed(), 2 * ((1 << 20) / kBlockBytes + 1));

  std::vector<Byte> again = Stored(*Cursor, number);
  EXPECT_TRUE(Read(*Cursor, again, fMemo) == text);
  EXPECT_TRUE(Read(*Cursor, again, fData) == noise);
}

TEST_F(CursorBlobsTest, WritesTakeEffectOnlyWhereAnOpenerAskedToWrite) {
  std::vector<Byte> record = NewRecord(1);
  const Integer number = Store(*Cursor, record, fMemo, Pattern(40));
  std::vector<Byte> stored = Stored(*Cursor, number);

  // A private copy never changes: no error, nothing dirty, nothing written.
  Cursor->CreateBlobCopies(stored.data(), false);
  const std::vector<Byte> junk(8, 0xFF);
  Cursor->PutBlob(fMemo, stored.data(), 0, junk.data(), 8, false);
  Cursor->TruncateBlob(fMemo, stored.data(), 3, false);
  Integer size = 0;
  Cursor->GetBlobSize(fMemo, stored.data(), size, false);
  EXPECT_EQ(size, 40);
  EXPECT_FALSE(Cursor->SaveDirtyBlobs());
  Cursor->FreeBlobCopies(stored.data(), false);
  EXPECT_EQ(OpenBuffers(*Cursor), 0);

  // A read-write open over a value open for reading makes it writable.
  Cursor->OpenBlob(fMemo, stored.data(), BlobOpenRead, false, false, size);
  Cursor->OpenBlob(fMemo, stored.data(), BlobOpenReadWrite, false, false, size);
  SetValue(*Cursor, stored, fMemo, Pattern(700, 9));
  Write(*Cursor, stored, number);
  Cursor->FreeBlob(fMemo, stored.data(), false, false);
  Cursor->FreeBlob(fMemo, stored.data(), false, false);
  EXPECT_EQ(OpenBuffers(*Cursor), 0);
  std::vector<Byte> again = Stored(*Cursor, number);
  EXPECT_EQ(Read(*Cursor, again, fMemo), Pattern(700, 9));
}

TEST_F(CursorBlobsTest, AHandleNumberReusedAfterFreeingAllNamesOnlyTheNewValue) {
  std::vector<Byte> first = NewRecord(1);
  std::vector<Byte> second = NewRecord(2);
  const Integer one = Store(*Cursor, first, fMemo, Pattern(20, 1));
  const Integer two = Store(*Cursor, second, fMemo, Pattern(30, 2));
  std::vector<Byte> older = Stored(*Cursor, one);
  std::vector<Byte> newer = Stored(*Cursor, two);

  Integer size = 0;
  Cursor->OpenBlob(fMemo, older.data(), BlobOpenRead, false, false, size);
  Cursor->FreeAllBlobs(true);
  Cursor->OpenBlob(fMemo, newer.data(), BlobOpenRead, false, false, size);
  // Both fields hold a handle with the same table number.
  ASSERT_LT(FieldValue(older, fMemo), 0);
  EXPECT_EQ((-FieldValue(older, fMemo)) & 0xFFFF, (-FieldValue(newer, fMemo)) & 0xFFFF);

  EXPECT_FALSE(Cursor->ValidBlobHandle(fMemo, older.data(), false));
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->GetBlobSize(fMemo, older.data(), size, false); }), 10030);
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->FreeBlob(fMemo, older.data(), false, false); }), 10030);
  Cursor->GetBlobSize(fMemo, newer.data(), size, false);
  EXPECT_EQ(size, 30);
  Cursor->FreeBlob(fMemo, newer.data(), false, false);
  EXPECT_EQ(OpenBuffers(*Cursor), 0);
}

TEST_F(CursorBlobsTest, OlderRecordBufferSeesRewriteAndDeletion) {
  std::vector<Byte> record = NewRecord(1);
  Integer size = 0;
  const Integer number = Store(*Cursor, record, fMemo, Pattern(700, 1));

  // The reader holds the record as it was; a writer rewrites the value.
  TVDBCursor* reader = Open();
  std::vector<Byte> old = Stored(*reader, number);
  TVDBCursor* writer = Open();
  std::vector<Byte> current = Stored(*writer, number);
  Store(*writer, current, fMemo, Pattern(1200, 2), number);

  std::vector<Byte> older = old;
  EXPECT_EQ(Read(*reader, older, fMemo), Pattern(1200, 2));
  std::vector<Byte> rewritten = Stored(*writer, number);
  EXPECT_EQ(reader->GetBlobSignature(fMemo, older.data(), false),
            writer->GetBlobSignature(fMemo, rewritten.data(), false));
  EXPECT_EQ(FieldValue(older, fMemo), FieldValue(rewritten, fMemo));

  // Rewritten once more and the record deleted: the old buffer fails
  // cleanly and leaves no open value behind.
  Store(*writer, current, fMemo, Pattern(50, 3), number);
  vdbtest::FreeTestRecord(*writer->TableManager(), number);
  writer->FlushBuffers(false, false, true, false, false);
  EXPECT_EQ(ErrorCodeOf([&] { reader->OpenBlob(fMemo, old.data(), BlobOpenRead, false, false, size); }), 8708);
  EXPECT_EQ(OpenBuffers(*reader), 0);
}

TEST_F(CursorBlobsTest, DeletedRecordEmptiesItsChainsInPlace) {
  std::vector<Byte> record = NewRecord(1);
  const Integer number = Store(*Cursor, record, fMemo, Pattern(600));

  std::vector<Byte> stored = Stored(*Cursor, number);
  const Integer head = FieldValue(stored, fMemo);
  Cursor->DeleteAllBlobs(stored.data());
  Cursor->UpdateBlobSignatures(stored.data(), true);
  EXPECT_TRUE(Cursor->SaveDirtyBlobs());
  Cursor->UpdateBlobBlocks(stored.data(), false, true);
  Cursor->FreeAllBlobs(false);
  EXPECT_EQ(OpenBuffers(*Cursor), 0);
  EXPECT_EQ(FieldValue(stored, fMemo), head);
  vdb::core::TVDBBlock* block = nullptr;
  ASSERT_TRUE(Cursor->FetchBlock(head, false, 1, block));
  EXPECT_EQ(block->TotalLength(), 0);
  EXPECT_EQ(block->Signature(), Cursor->GetBlobSignature(fMemo, stored.data(), true));
  Cursor->ReleaseBlock(block);
  EXPECT_EQ(Cursor->PhysicalBlocksUsed(), 2);
}

TEST_F(CursorBlobsTest, DamagedChainsAreErrorsAndLeaveNoValueOpen) {
  const struct {
    const char* Damage;
    Word Error;
  } cases[] = {{"next beyond the blocks", 8963}, {"next to itself", 8963}, {"chain too short", 8711},
               {"total beyond the file", 8711}, {"head beyond the blocks", 8963}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Damage);
    std::vector<Byte> record = NewRecord(1);
    const Integer number = Store(*Cursor, record, fData, Pattern(2 * kBlockBytes + 5));
    std::vector<Byte> stored = Stored(*Cursor, number);
    const Integer head = FieldValue(stored, fData);
    vdb::core::TVDBBlock* block = nullptr;
    ASSERT_TRUE(Cursor->FetchBlock(head, false, 1, block));
    const std::string damage = c.Damage;
    if (damage == "next beyond the blocks") block->SetNextNumber(Cursor->PhysicalBlocksUsed() + 1);
    if (damage == "next to itself") block->SetNextNumber(head);
    if (damage == "chain too short") block->SetNextNumber(0);
    if (damage == "total beyond the file") block->SetTotalLength(Cursor->PhysicalBlocksUsed() * kBlockBytes + 1);
    Cursor->ReleaseBlock(block);
    if (damage == "head beyond the blocks") {
      const Integer beyond = Cursor->PhysicalBlocksUsed() + 1;
      Cursor->PutPhysicalField(fData, stored.data(), &beyond);
    }
    Integer size = 0;
    EXPECT_EQ(ErrorCodeOf([&] { Cursor->OpenBlob(fData, stored.data(), BlobOpenRead, false, false, size); }),
              c.Error);
    EXPECT_EQ(OpenBuffers(*Cursor), 0);
  }
}

TEST_F(CursorBlobsTest, RewritingALoopedChainIsAnError) {
  std::vector<Byte> record = NewRecord(1);
  const Integer number = Store(*Cursor, record, fData, Pattern(2 * kBlockBytes));
  std::vector<Byte> stored = Stored(*Cursor, number);
  const Integer head = FieldValue(stored, fData);
  vdb::core::TVDBBlock* block = nullptr;
  ASSERT_TRUE(Cursor->FetchBlock(head, false, 1, block));
  block->SetNextNumber(head);
  Cursor->ReleaseBlock(block);
  // A new value takes over the chain of the record slot, as an insert does.
  Integer size = 0;
  std::vector<Byte> fresh = NewRecord(2);
  Cursor->OpenBlob(fData, fresh.data(), BlobOpenReadWrite, false, false, size);
  SetValue(*Cursor, fresh, fData, Pattern(3 * kBlockBytes));
  std::vector<Byte> slot = NewRecord(2);
  PutHead(slot, fData, head);
  Cursor->UpdateBlobBlocks(slot.data(), true, false);
  EXPECT_EQ(ErrorCodeOf([&] { Cursor->SaveDirtyBlobs(); }), 8963);
  Cursor->FreeAllBlobs(true);
  EXPECT_EQ(OpenBuffers(*Cursor), 0);
}

// A second process: rewrites the Data value of record 1 with Pattern(Args[1],
// 5) under the table's write lock when told "go", then reports "done".
int BlobRewriter(const std::vector<std::string>& Args) {
  TVDBSessionManager* session = nullptr;
  GetEngineManager().StartSession(session);
  TVDBDatabaseManager* database = session->OpenDatabase("Main", Args.at(0), false, false, false);
  auto* cursor = new TVDBCursor(database);
  cursor->SetTableName("Docs");
  cursor->SetSourceTable(true);
  cursor->OpenCursor();
  vdbtest::ChildWriteLine("ready");
  if (vdbtest::ChildReadLine() != "go") return 1;
  cursor->WriteLockTable();
  std::vector<Byte> record(cursor->RecordSize(), 0);
  cursor->ReadRecordToBuffer(1, false, 0, record.data(), false);
  Integer size = 0;
  cursor->OpenBlob(fData, record.data(), BlobOpenReadWrite, false, false, size);
  const std::vector<Byte> value = Pattern(std::stoi(Args.at(1)), 5);
  cursor->TruncateBlob(fData, record.data(), 0, false);
  cursor->PutBlob(fData, record.data(), 0, value.data(), static_cast<Integer>(value.size()), false);
  WriteBlobRecord(*cursor, record, 1);
  cursor->FreeBlob(fData, record.data(), false, false);
  cursor->WriteUnlockTable();
  vdbtest::ChildWriteLine("done");
  GetEngineManager().CloseSession(session);
  return 0;
}
const bool BlobRewriterRegistered = vdbtest::RegisterChild("blob_rewriter", BlobRewriter);

TEST_F(CursorBlobsTest, ARewriteInAnotherProcessIsReadThroughAnOlderRecordBuffer) {
  std::vector<Byte> record = NewRecord(1);
  const Integer number = Store(*Cursor, record, fData, Pattern(3 * kBlockBytes, 4));
  ASSERT_EQ(number, 1);
  std::vector<Byte> old = Stored(*Cursor, number);
  EXPECT_EQ(Read(*Cursor, old, fData), Pattern(3 * kBlockBytes, 4));

  vdbtest::Child writer("blob_rewriter", {Db.Folder(), std::to_string(5 * kBlockBytes + 3)});
  ASSERT_EQ(writer.ReadLine(), "ready");
  writer.Send("go");
  ASSERT_EQ(writer.ReadLine(), "done");
  EXPECT_EQ(writer.Wait(), 0);

  Db.Session().SetStrictChangeDetection(true);
  EXPECT_EQ(Read(*Cursor, old, fData), Pattern(5 * kBlockBytes + 3, 5));
  EXPECT_EQ(OpenBuffers(*Cursor), 0);
}

}  // namespace
