// Record writes of a table with BLOB fields: values written with the record,
// changed, emptied by a delete and their chains taken over by the next
// record in the slot; a failure at each step of an insert, a change and a
// delete (and a damaged free-block head, and a full disk at each write of
// the flush) leaving all three files as they were, with the error hook's retry starting from there; and the
// private copies of the old values that update triggers read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/vdb_blob_file.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_os_files.h"
#include "engine/core/vdb_table_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "support/engine_error_code.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb::core;
using vdb::cursor::BlobOpenRead;
using vdb::cursor::BlobOpenReadWrite;
using vdb::cursor::TVDBCursor;
using vdbtest::EngineErrorCode;

enum : Word { fID = 1, fMemo, fNote };

std::vector<Byte> Text(std::size_t Size, char Seed) {
  std::vector<Byte> bytes(Size);
  for (std::size_t i = 0; i < Size; ++i) bytes[i] = static_cast<Byte>(Seed + i % 23);
  return bytes;
}

class CursorBlobWritesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vdbtest::CreateTestTable(Db.Database(), Name,
                             {{.Name = "ID", .DataType = dtInteger},
                              {.Name = "Memo", .DataType = dtBlob, .SubType = sdtMemo},
                              {.Name = "Note", .DataType = dtBlob, .SubType = sdtMemo}},
                             {{"ByID", {fID}, true}});
    Cursor = Db.NewCursor(Name);
    Cursor->SetSourceTable(true);
    Cursor->OpenCursor();
    Cursor->ReadUnlockTable();
  }
  void TearDown() override {
    TVDBCursor::WriteStepHook = nullptr;
    SetOSFaultHook(nullptr);
    GetEngineManager().FOnTrigger = nullptr;
    GetEngineManager().FOnError = nullptr;
  }

  // A new record with ID and, for each value given, the BLOB field opened
  // read-write with the value put in (left open: the caller frees it).
  std::vector<Byte> Row(Integer Id, const std::map<Word, std::vector<Byte>>& Values) {
    std::vector<Byte> record(Cursor->RecordSize(), 0);
    Cursor->InitRecord(record.data());
    Cursor->PutField(fID, record.data(), &Id);
    for (const auto& [field, value] : Values) Put(record, field, value);
    return record;
  }
  // Opens Field of Record read-write (when not open) and replaces its value.
  void Put(std::vector<Byte>& Record, Word Field, const std::vector<Byte>& Value) {
    Integer size = 0;
    if (!Cursor->ValidBlobHandle(Field, Record.data(), false))
      Cursor->OpenBlob(Field, Record.data(), BlobOpenReadWrite, false, false, size);
    Cursor->TruncateBlob(Field, Record.data(), 0, false);
    Cursor->PutBlob(Field, Record.data(), 0, Value.data(), static_cast<Integer>(Value.size()), false);
  }
  // Frees every value the record buffer has open.
  void FreeAll(std::vector<Byte>& Record) {
    for (Word field : {fMemo, fNote})
      while (Cursor->ValidBlobHandle(field, Record.data(), false)) Cursor->FreeBlob(field, Record.data(), false, false);
  }
  Integer Insert(std::map<Word, std::vector<Byte>> Values, Integer Id) {
    auto record = Row(Id, Values);
    Cursor->AppendRecord(record.data(), true);
    FreeAll(record);
    return TVDBCursor::GetRecordNo(record.data());
  }
  // The record Number as stored, and the value of one of its fields.
  std::vector<Byte> Stored(Integer Number) {
    std::vector<Byte> record(Cursor->RecordSize(), 0);
    // A read of the cache may take the read lock: given back at the end.
    TVDBCursor::ReadCheckScope check(*Cursor, false);
    EXPECT_TRUE(Cursor->ReadRecordToBuffer(Number, false, 0, record.data(), false));
    return record;
  }
  std::vector<Byte> Value(Integer Number, Word Field) {
    auto record = Stored(Number);
    Integer size = -1;
    Cursor->OpenBlob(Field, record.data(), BlobOpenRead, false, false, size);
    std::vector<Byte> value(static_cast<std::size_t>(size));
    Integer actual = 0;
    Cursor->GetBlob(Field, record.data(), 0, value.data(), size, actual, false);
    Cursor->FreeBlob(Field, record.data(), false, false);
    return value;
  }
  Integer Head(const std::vector<Byte>& Record, Word Field) {
    Integer head = 0;
    std::memcpy(&head, Record.data() + Cursor->GetFieldDefinition(Field)->Offset + 1, 4);
    return head;
  }
  // Starts an edit of record Number: the cursor on it, its copy locked.
  std::vector<Byte> Edit(Integer Number) {
    Cursor->SetCurrentRecord(Number);
    std::vector<Byte> record(Cursor->RecordSize(), 0);
    EXPECT_EQ(Cursor->GetCurrentRecord(record.data(), false), vdb::cursor::ReadOK);
    EXPECT_EQ(Cursor->GetCurrentRecord(record.data(), true), vdb::cursor::ReadOK);
    return record;
  }
  Integer OpenBuffers() {
    Integer count = 0;
    Integer handle = 0;
    TVDBHandleObject* object = nullptr;
    while (Cursor->BlobBuffers().NextObject(handle, object)) ++count;
    return count;
  }
  std::map<std::string, std::vector<Byte>> Files() { return vdbtest::TableFileBytes(*Cursor, Db.Folder(), Name); }
  void ExpectFiles(const std::map<std::string, std::vector<Byte>>& Before) {
    const auto after = Files();
    ASSERT_EQ(after.size(), Before.size());
    for (const auto& [name, bytes] : Before) EXPECT_TRUE(after.at(name) == bytes) << name;
  }

  vdbtest::CursorDatabase Db;
  std::string Name = "Docs";
  TVDBCursor* Cursor = nullptr;
};

TEST_F(CursorBlobWritesTest, ValuesAreWrittenChangedEmptiedAndTheirChainsReused) {
  const auto memo = Text(1500, 'a');  // several blocks
  const Integer first = Insert({{fMemo, memo}, {fNote, Text(10, 'n')}}, 1);
  const Integer second = Insert({{fMemo, Text(20, 'b')}}, 2);
  EXPECT_EQ(Value(first, fMemo), memo);
  EXPECT_EQ(Value(first, fNote), Text(10, 'n'));
  EXPECT_EQ(Value(second, fMemo), Text(20, 'b'));
  EXPECT_TRUE(Value(second, fNote).empty());
  EXPECT_EQ(OpenBuffers(), 0);

  // A change of the value alone leaves the hash, and so the record's
  // identity for other cursors, as it was.
  const auto hash = TVDBCursor::GetRecordHash(Stored(first).data());
  auto edit = Edit(first);
  Put(edit, fMemo, Text(700, 'c'));
  Cursor->ModifyRecord(edit.data(), true, true);
  FreeAll(edit);
  EXPECT_EQ(Value(first, fMemo), Text(700, 'c'));
  EXPECT_TRUE(MD5DigestsEqual(TVDBCursor::GetRecordHash(Stored(first).data()), hash));

  // A delete empties every value; the next record in the slot takes the
  // chains over and the BLOB file does not grow.
  const Integer head = Head(Stored(first), fMemo);
  const Int64 blobSize = Cursor->BlobFileSize();
  edit = Edit(first);
  Cursor->CancelRecord();
  Cursor->DeleteRecord(edit.data(), true);
  EXPECT_EQ(Cursor->TotalRecordCount(), 1);
  EXPECT_EQ(Insert({{fMemo, Text(900, 'd')}}, 3), first);
  EXPECT_EQ(Head(Stored(first), fMemo), head);
  EXPECT_EQ(Value(first, fMemo), Text(900, 'd'));
  EXPECT_TRUE(Value(first, fNote).empty());
  EXPECT_EQ(Cursor->BlobFileSize(), blobSize);
  Cursor->FlushBuffers(true, false, false, false, false);
  EXPECT_EQ(Cursor->BlobFileSize(), blobSize);
}

// A freed slot whose record still names a live chain (the engine's own
// delete empties every value first; damage or another writer may not): the
// next record in the slot takes the chain over, yet a field it gave no value
// reads empty, and a value it does give replaces the old one.
TEST_F(CursorBlobWritesTest, AValueLeftByAFreedRecordIsNotReadAsTheNextRecordsValue) {
  const Integer freed = Insert({{fMemo, Text(600, 'o')}, {fNote, Text(40, 'p')}}, 1);
  vdbtest::FreeTestRecord(*Cursor->TableManager(), freed);
  Cursor->FlushBuffers(true, false, true, true, true);
  Cursor->CloseCursor(false);
  Cursor->OpenCursor();
  Cursor->ReadUnlockTable();
  ASSERT_EQ(Insert({{fNote, Text(12, 'n')}}, 2), freed);
  EXPECT_TRUE(Value(freed, fMemo).empty());
  EXPECT_EQ(Value(freed, fNote), Text(12, 'n'));
}

// An injected failure at each fallible step of each write, answered by the
// error hook with a retry: the failing pass changes nothing on disk, and the
// retry writes as if it were the first.
TEST_F(CursorBlobWritesTest, AFailureAtEachStepChangesNoFileAndTheRetryStartsClean) {
  Insert({{fMemo, Text(1200, 'a')}}, 1);
  Insert({{fMemo, Text(30, 'b')}, {fNote, Text(5, 'x')}}, 2);
  for (const char* step : {"keys", "blobs", "record"}) {
    for (int kind = 0; kind < 3; ++kind) {
      SCOPED_TRACE(std::string(step) + " " + std::to_string(kind));
      const auto before = Files();
      bool failed = false;
      TVDBCursor::WriteStepHook = [&](const char* Step) {
        if (std::strcmp(Step, step) == 0 && !failed) {
          failed = true;
          // What the failing pass left is what a reader would see now.
          throw std::runtime_error("injected");
        }
      };
      std::map<std::string, std::vector<Byte>> atFailure;
      GetEngineManager().FOnError = [&](Byte, auto*, auto*, auto*, Integer, Byte*, const std::exception&,
                                        Byte& Response) {
        TVDBCursor::WriteStepHook = nullptr;
        atFailure = Files();
        Response = 2;
      };
      const Integer count = Cursor->TotalRecordCount();
      if (kind == 0) {
        auto record = Row(10, {{fMemo, Text(2000, 'z')}, {fNote, Text(3, 'q')}});
        Cursor->AppendRecord(record.data(), true);
        FreeAll(record);
        const Integer number = TVDBCursor::GetRecordNo(record.data());
        EXPECT_EQ(Value(number, fMemo), Text(2000, 'z'));
        EXPECT_EQ(Value(number, fNote), Text(3, 'q'));
        EXPECT_EQ(Cursor->TotalRecordCount(), count + 1);
      } else if (kind == 1) {
        auto edit = Edit(1);
        Put(edit, fMemo, Text(3000, 'm'));
        Put(edit, fNote, {});
        Cursor->ModifyRecord(edit.data(), true, true);
        FreeAll(edit);
        EXPECT_EQ(Value(1, fMemo), Text(3000, 'm'));
        EXPECT_TRUE(Value(1, fNote).empty());
      } else {
        const Integer number = Cursor->PhysicalRecordsUsed();
        auto edit = Edit(number);
        Cursor->CancelRecord();
        Cursor->DeleteRecord(edit.data(), true);
        EXPECT_EQ(Cursor->TotalRecordCount(), count - 1);
      }
      ASSERT_TRUE(failed);
      ASSERT_EQ(atFailure.size(), before.size());
      for (const auto& [name, bytes] : before) EXPECT_TRUE(atFailure.at(name) == bytes) << name;
      EXPECT_EQ(OpenBuffers(), 0);
      GetEngineManager().FOnError = nullptr;
    }
  }
}

TEST_F(CursorBlobWritesTest, ANonZeroFreeBlockHeadIsDamageAndChangesNothing) {
  Insert({{fMemo, Text(600, 'a')}}, 1);
  // The header of a file whose free-block chain names a block of the
  // first record's chain.
  Cursor->WriteLockTable();
  Cursor->SetNextFreeBlockNumber(Head(Stored(1), fMemo));
  Cursor->FlushBuffers(true, false, true, false, true);
  Cursor->WriteUnlockTable();
  const auto before = Files();
  auto record = Row(2, {{fMemo, Text(50, 'b')}});
  EXPECT_EQ(EngineErrorCode([&] { Cursor->AppendRecord(record.data(), true); }), 8963);
  FreeAll(record);
  EXPECT_EQ(Cursor->TotalRecordCount(), 1);
  ExpectFiles(before);
  EXPECT_EQ(Value(1, fMemo), Text(600, 'a'));
}

TEST_F(CursorBlobWritesTest, UpdateTriggersReadTheOldValueFromPrivateCopies) {
  Insert({{fMemo, Text(800, 'o')}}, 1);
  std::vector<Byte> seen;
  GetEngineManager().FOnTrigger = [&](Byte Type, auto*, auto*, TVDBCursor* C, Integer, Byte*, Byte* Old) {
    if (Type == 2) C->CreateBlobCopies(Old, true);
    if (Type != 3) return;
    Integer size = 0;
    C->GetBlobSize(fMemo, Old, size, true);
    seen.resize(static_cast<std::size_t>(size));
    Integer actual = 0;
    C->GetBlob(fMemo, Old, 0, seen.data(), size, actual, true);
  };
  auto edit = Edit(1);
  Put(edit, fMemo, Text(40, 'n'));
  Cursor->ModifyRecord(edit.data(), true, true);
  FreeAll(edit);
  EXPECT_EQ(seen, Text(800, 'o'));
  EXPECT_EQ(Value(1, fMemo), Text(40, 'n'));
  EXPECT_EQ(OpenBuffers(), 0);
}

}  // namespace

namespace {

// A full disk at each write of a write's flush: the files end with their
// old contents (the headers with later stamps, so that readers see the
// change back), and the write succeeds once the disk has room again.
TEST_F(CursorBlobWritesTest, AFullDiskWhileAWriteIsFlushedLeavesTheOldContents) {
  Insert({{fMemo, Text(1200, 'a')}}, 1);
  Insert({{fMemo, Text(30, 'b')}}, 2);
  // The bytes after each file's 512-byte header (whose stamps, time of the
  // last update and flag of unsaved changes move on; the counters and chain
  // heads the headers hold are compared through the cursor). Bytes 1-4 of a
  // record in use hold its own number or 0, as its last write left them (a
  // read takes the number from its place): they are left out.
  const std::size_t recordsAt = 512 + 768 * 3;
  const std::size_t recordLength = static_cast<std::size_t>(Cursor->TableManager()->RecordSize());
  const auto contents = [&] {
    auto files = Files();
    for (auto& [name, bytes] : files) {
      if (name.find(".dat") != std::string::npos)
        for (std::size_t at = recordsAt; at + recordLength <= bytes.size(); at += recordLength)
          if (bytes[at] == 0) std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at + 1), 4, Byte{0});
      bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(512, bytes.size())));
    }
    return files;
  };
  const auto write = [&](int Kind) {
    if (Kind == 0) {
      auto record = Row(10, {{fMemo, Text(2000, 'z')}});
      try {
        Cursor->AppendRecord(record.data(), true);
      } catch (...) {
        FreeAll(record);
        throw;
      }
      FreeAll(record);
    } else if (Kind == 1) {
      auto edit = Edit(1);
      Put(edit, fMemo, Text(3000, 'm'));
      try {
        Cursor->ModifyRecord(edit.data(), true, true);
      } catch (...) {
        Cursor->CancelRecord();
        FreeAll(edit);
        throw;
      }
      FreeAll(edit);
    } else {
      auto edit = Edit(2);
      Cursor->CancelRecord();
      Cursor->DeleteRecord(edit.data(), true);
    }
  };
  for (int kind = 0; kind < 3; ++kind) {
    for (int failAt = 1;; ++failAt) {
      SCOPED_TRACE(std::to_string(kind) + " at write " + std::to_string(failAt));
      const auto before = contents();
      const Integer count = Cursor->TotalRecordCount();
      const Integer nextFree = Cursor->NextFreeRecordNumber();
      const Integer lastID = Cursor->LastRecordID();
      const Integer blocks = Cursor->PhysicalBlocksUsed();
      const Integer pages = Cursor->PhysicalPagesUsed();
      const Integer signature = Cursor->LastBlobSignature();
      int writes = 0;
      SetOSFaultHook([&](const char* Step) { return std::string(Step) == "write" && ++writes == failAt ? ENOSPC : 0; });
      const Word code = EngineErrorCode([&] { write(kind); });
      SetOSFaultHook(nullptr);
      if (code == 0) break;  // every write of the flush has failed once
      EXPECT_EQ(Cursor->TotalRecordCount(), count);
      EXPECT_EQ(Cursor->NextFreeRecordNumber(), nextFree);
      EXPECT_EQ(Cursor->LastRecordID(), lastID);
      EXPECT_EQ(Cursor->PhysicalBlocksUsed(), blocks);
      EXPECT_EQ(Cursor->PhysicalPagesUsed(), pages);
      EXPECT_EQ(Cursor->LastBlobSignature(), signature);
      const auto after = contents();
      ASSERT_EQ(after.size(), before.size());
      for (const auto& [name, bytes] : before) {
        const auto& now = after.at(name);
        std::size_t at = 0;
        while (at < bytes.size() && at < now.size() && bytes[at] == now[at]) ++at;
        EXPECT_TRUE(now == bytes) << name << " sizes " << bytes.size() << " " << now.size() << " first difference " << at;
      }
      EXPECT_EQ(OpenBuffers(), 0);
      ASSERT_LT(failAt, 50);
    }
  }
  EXPECT_EQ(Value(1, fMemo), Text(3000, 'm'));
  EXPECT_EQ(Cursor->TotalRecordCount(), 2);
}

}  // namespace
