// Writing records: inserts into an empty chain and into freed records, every
// index kept, auto-increment counters, the validity checks, and writes that
// fail part-way (a key violation, a page allocation that fails, a damaged
// free-record chain) leaving the table's files exactly as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_key_encodings.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/core/vdb_table_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "platform/silent_abort.h"
#include "platform/string_list.h"
#include "support/child_process.h"
#include "support/engine_error_code.h"
#include "support/file_contents.h"
#include "support/index_tree_builder.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;
using vdbtest::EngineErrorCode;

constexpr Word FQty = 1;
constexpr Word FName = 2;
constexpr Word FCode = 3;
constexpr Word FAuto = 4;

const std::vector<vdbtest::TestField> kFields{
    {.Name = "Qty", .DataType = dtInteger},
    {.Name = "Name", .DataType = dtString, .Length = 20},
    {.Name = "Code", .DataType = dtInteger},
    {.Name = "Auto", .DataType = dtInteger, .SubType = sdtAutoInc},
};
// Slot 1 non-unique, slot 2 unique.
const std::vector<vdbtest::TestIndex> kIndexes{{"ByQty", {FQty}}, {"ByCode", {FCode}, true}};

class CursorWritesTest : public ::testing::Test {
 protected:
  void Open(const std::vector<vdbtest::TestField>& Fields = kFields,
            const std::vector<vdbtest::TestIndex>& Indexes = kIndexes,
            const vdbtest::TestIndex* Primary = nullptr) {
    vdbtest::CreateTestTable(Db.Database(), Name, Fields, Indexes, Primary);
    Cursor = Db.NewCursor(Name);
    Cursor->SetSourceTable(true);  // physical order
    Cursor->OpenCursor();
    Cursor->ReadUnlockTable();
  }
  void TearDown() override {
    TVDBCursor::AllocatePageHook = nullptr;
    TVDBCursor::WriteStepHook = nullptr;
    GetEngineManager().FTransLockTimeout = 90;
    GetEngineManager().FWriteLockTimeout = 90;
    GetEngineManager().FOnTrigger = nullptr;
    GetEngineManager().FOnError = nullptr;
  }

  std::vector<Byte> Row(Integer Qty, const std::string& Name, Integer Code, Integer Auto = 0) {
    std::vector<Byte> buffer(Cursor->RecordSize(), 0);
    Cursor->InitRecord(buffer.data());
    Cursor->PutField(FQty, buffer.data(), &Qty);
    Cursor->PutField(FName, buffer.data(), Name.c_str());
    Cursor->PutField(FCode, buffer.data(), &Code);
    if (Auto != 0) Cursor->PutField(FAuto, buffer.data(), &Auto);
    return buffer;
  }
  // Starts an edit of the current record; its copy in Buffer.
  void Edit(std::vector<Byte>& Buffer) {
    Buffer.assign(Cursor->RecordSize(), 0);
    ASSERT_EQ(Cursor->GetCurrentRecord(Buffer.data(), false), vdb::cursor::ReadOK);
    ASSERT_EQ(Cursor->GetCurrentRecord(Buffer.data(), true), vdb::cursor::ReadOK);
  }
  // Changes the data header the way another process would: in the file.
  template <class F>
  void ChangeHeader(F&& Change) {
    Cursor->WriteLockTable();
    Change();
    Cursor->FlushBuffers(true, false, true, false, false);
    Cursor->WriteUnlockTable();
  }
  Integer Insert(std::vector<Byte> Buffer) {
    Cursor->AppendRecord(Buffer.data(), true);
    return TVDBCursor::GetRecordNo(Buffer.data());
  }
  Integer IntField(Word Field, const Byte* Buffer) {
    Integer value = 0;
    bool blank = true;
    Cursor->GetField(Field, Buffer, &value, blank);
    return blank ? -1 : value;
  }
  // Whether slot Slot holds the key of Buffer.
  bool HasKey(Byte Slot, const std::vector<Byte>& Buffer) {
    const Byte selected = Cursor->IndexPos();
    Cursor->InternalSetIndexPos(Slot);
    std::array<Byte, vdb::cursor::MaxKeyBufferSize> key{};
    Cursor->GetKeyValues(Buffer.data(), key.data());
    Cursor->ReadLockTable();
    const bool found = Cursor->KeyExists(key.data());
    Cursor->ReadUnlockTable();
    Cursor->InternalSetIndexPos(selected);
    return found;
  }
  // The stored record Number.
  std::vector<Byte> Stored(Integer Number) {
    std::vector<Byte> buffer(Cursor->RecordSize(), 0);
    // A read of the cache may take the read lock: given back at the end.
    TVDBCursor::ReadCheckScope check(*Cursor, false);
    EXPECT_TRUE(Cursor->ReadRecordToBuffer(Number, false, vdb::cursor::DirectionNone, buffer.data(), false));
    return buffer;
  }
  // The table's files after a flush of everything in the cache.
  std::map<std::string, std::vector<Byte>> Files() { return vdbtest::TableFileBytes(*Cursor, Db.Folder(), Name); }
  // A failed write changes nothing a later reader sees: every byte of
  // every file is as it was.
  void ExpectUnchanged(const std::map<std::string, std::vector<Byte>>& Before, Integer Count,
                       Integer NextFree) {
    EXPECT_EQ(Cursor->TotalRecordCount(), Count);
    EXPECT_EQ(Cursor->NextFreeRecordNumber(), NextFree);
    const auto after = Files();
    ASSERT_EQ(after.size(), Before.size());
    for (const auto& [name, bytes] : Before) EXPECT_TRUE(after.at(name) == bytes) << name;
  }

  vdbtest::CursorDatabase Db;
  std::string Name = "Items";
  TVDBCursor* Cursor = nullptr;
};

TEST_F(CursorWritesTest, InsertsAppendKeepEveryIndexAndReuseFreedRecords) {
  Open();
  EXPECT_EQ(Insert(Row(5, "a", 10)), 1);
  EXPECT_EQ(Insert(Row(5, "b", 20)), 2);
  EXPECT_EQ(Insert(Row(7, "c", 30)), 3);
  EXPECT_EQ(Cursor->TotalRecordCount(), 3);
  for (Integer n = 1; n <= 3; ++n) {
    const auto stored = Stored(n);
    EXPECT_EQ(TVDBCursor::GetRecordID(stored.data()), n);
    EXPECT_EQ(IntField(FAuto, stored.data()), n);
    for (Byte slot = 0; slot <= 2; ++slot) EXPECT_TRUE(HasKey(slot, stored)) << n << " " << int(slot);
  }
  // The stored hash of a table without BLOB fields covers the bytes after
  // the 25 bytes of the record header.
  const auto second = Stored(2);
  TMD5Digest digest{};
  MD5OfBuffer(second.data() + 25, Cursor->PhysicalRecordSize() - 25u, digest);
  EXPECT_TRUE(MD5DigestsEqual(TVDBCursor::GetRecordHash(second.data()), digest));

  Cursor->SetCurrentRecord(2);
  std::vector<Byte> copy;
  Edit(copy);
  ASSERT_NO_THROW(Cursor->CancelRecord());
  ASSERT_NO_THROW(Cursor->DeleteRecord(copy.data(), true));
  EXPECT_EQ(Cursor->TotalRecordCount(), 2);
  EXPECT_EQ(Cursor->NextFreeRecordNumber(), 2);
  for (Byte slot = 0; slot <= 2; ++slot) EXPECT_FALSE(HasKey(slot, second));

  EXPECT_EQ(Insert(Row(9, "d", 20)), 2);  // the freed record, and its unique code again
  EXPECT_EQ(Cursor->NextFreeRecordNumber(), 4);
  EXPECT_EQ(Insert(Row(1, "e", 40)), 4);
  EXPECT_EQ(IntField(FQty, Stored(2).data()), 9);
  EXPECT_EQ(TVDBCursor::GetRecordID(Stored(2).data()), 4);
}

TEST_F(CursorWritesTest, ModifyMovesChangedKeysAndRefusesAStaleCopy) {
  Open();
  Insert(Row(5, "a", 10));
  Insert(Row(6, "b", 20));
  Cursor->SetCurrentRecord(1);
  std::vector<Byte> edit;
  Edit(edit);
  const auto old = edit;
  const Integer code = 11;
  Cursor->PutField(FCode, edit.data(), &code);
  Cursor->ModifyRecord(edit.data(), true, true);
  const auto stored = Stored(1);
  EXPECT_EQ(IntField(FCode, stored.data()), 11);
  EXPECT_EQ(TVDBCursor::GetRecordID(stored.data()), 1);
  EXPECT_FALSE(HasKey(2, old));
  EXPECT_TRUE(HasKey(2, stored));
  EXPECT_TRUE(HasKey(1, stored));

  // A change onto the other record's unique code.
  Edit(edit);
  const auto before = Files();
  const Integer taken = 20;
  Cursor->PutField(FCode, edit.data(), &taken);
  EXPECT_EQ(EngineErrorCode([&] { Cursor->ModifyRecord(edit.data(), true, true); }), 9729);
  Cursor->CancelRecord();
  ExpectUnchanged(before, 2, 3);

  // Deleting with a copy that no longer matches the record.
  Edit(edit);
  Cursor->CancelRecord();
  edit[30] ^= 0xFF;
  TVDBCursor::PutRecordHash({}, edit.data());
  EXPECT_EQ(EngineErrorCode([&] { Cursor->DeleteRecord(edit.data(), true); }), 8708);
  ExpectUnchanged(before, 2, 3);
}

// An edit of a record made current by its number while an index is
// selected, the index standing on another record: the edit locks and
// writes that record, the other stays as it was and unlocked. A change of a
// record the edit no longer holds locked is refused and writes nothing.
TEST_F(CursorWritesTest, AnEditWritesOnlyTheRecordItHoldsLocked) {
  Open();
  Insert(Row(30, "a", 1));
  Insert(Row(20, "b", 2));
  Insert(Row(10, "c", 3));
  Cursor->SetIndexPos(1);  // by quantity
  std::vector<Byte> shown(Cursor->RecordSize(), 0);
  ASSERT_EQ(Cursor->GetNextRecord(shown.data()), vdb::cursor::ReadOK);
  const Integer standing = Cursor->GetPhysicalRecordNumber();
  ASSERT_NE(standing, 1);
  const auto untouched = Stored(standing);
  Cursor->SetCurrentRecord(1);
  std::vector<Byte> edit;
  Edit(edit);
  const Integer code = 7;
  Cursor->PutField(FCode, edit.data(), &code);
  ASSERT_NO_THROW(Cursor->ModifyRecord(edit.data(), true, false));
  EXPECT_EQ(IntField(FCode, Stored(1).data()), 7);
  EXPECT_EQ(Stored(standing), untouched);
  // Neither record is left locked: another cursor locks both.
  TVDBCursor* other = Db.NewCursor(Name);
  other->SetSourceTable(true);
  other->OpenCursor();
  other->ReadUnlockTable();
  for (Integer n : {Integer{1}, standing}) {
    other->SetCurrentRecord(n);
    std::vector<Byte> theirs(other->RecordSize(), 0);
    ASSERT_EQ(other->GetCurrentRecord(theirs.data(), false), vdb::cursor::ReadOK);
    EXPECT_NO_THROW(other->GetCurrentRecord(theirs.data(), true)) << "record " << n;
    other->CancelRecord();
  }
  other->CloseCursor(false);
  delete other;

  // The lock given up before the write.
  Cursor->SetCurrentRecord(2);
  Edit(edit);
  Cursor->UnlockRecord(2);
  const auto before = Files();
  Cursor->PutField(FCode, edit.data(), &code);
  EXPECT_EQ(EngineErrorCode([&] { Cursor->ModifyRecord(edit.data(), true, false); }), 10258);
  ExpectUnchanged(before, 3, 4);
}

TEST_F(CursorWritesTest, TriggersFrameEveryWriteAndTheErrorHookCanRetry) {
  Open();
  std::vector<std::pair<int, Integer>> calls;
  GetEngineManager().FOnTrigger = [&](Byte Type, auto*, auto*, auto*, Integer Number, Byte*, Byte*) {
    calls.emplace_back(Type, Number);
  };
  Insert(Row(5, "a", 10));
  EXPECT_EQ(calls, (std::vector<std::pair<int, Integer>>{{0, -1}, {1, 1}}));

  // A failing insert: the hook's 2 runs it again, its 0 lets it fail.
  calls.clear();
  std::vector<Word> answers{2, 0};
  std::vector<int> errorTypes;
  GetEngineManager().FOnError = [&](Byte Type, auto*, auto*, auto*, Integer, Byte*, const std::exception&,
                                    Byte& Response) {
    errorTypes.push_back(Type);
    Response = static_cast<Byte>(answers.at(errorTypes.size() - 1));
  };
  EXPECT_EQ(EngineErrorCode([&] { Insert(Row(6, "b", 10)); }), 9729);
  EXPECT_EQ(errorTypes, (std::vector<int>{0, 0}));
  EXPECT_EQ(calls, (std::vector<std::pair<int, Integer>>{{0, -1}, {0, -1}}));
  EXPECT_EQ(Cursor->TotalRecordCount(), 1);

  calls.clear();
  Cursor->SetCurrentRecord(1);
  std::vector<Byte> copy;
  Edit(copy);
  Cursor->CancelRecord();
  Cursor->DeleteRecord(copy.data(), true);
  EXPECT_EQ(calls, (std::vector<std::pair<int, Integer>>{{4, 1}, {5, 1}}));
}

TEST_F(CursorWritesTest, WritesThatRefreshTheViewKeepARangeCounted) {
  Open();
  Insert(Row(4, "a", 1));
  Insert(Row(6, "b", 2));
  Cursor->SetIndexPos(1);  // by quantity
  const auto low = Row(5, "", 0);
  const auto high = Row(7, "", 0);
  Cursor->SetRange(false, low.data(), 1, high.data(), 1);
  EXPECT_EQ(Cursor->RecordCount(), 1);
  Insert(Row(7, "c", 3));
  EXPECT_EQ(Cursor->RecordCount(), 2);
  Insert(Row(9, "d", 4));
  EXPECT_EQ(Cursor->RecordCount(), 2);
  Cursor->SetCurrentRecord(3);
  std::vector<Byte> copy;
  Edit(copy);
  Cursor->CancelRecord();
  Cursor->DeleteRecord(copy.data(), true);
  EXPECT_EQ(Cursor->RecordCount(), 1);
}

TEST_F(CursorWritesTest, AnAppendLeavesTheViewWhereASearchForItsKeyPutsIt) {
  // The primary index on the RecordID (appends in key order), the
  // non-unique and the unique index (keys in random order), each with leaf
  // splits and trees of several levels, outside and inside a transaction.
  for (const Byte slot : {Byte{0}, Byte{1}, Byte{2}}) {
    SCOPED_TRACE(int{slot});
    Name = "Items" + std::to_string(slot);
    Open();
    Cursor->SetIndexPos(slot);
    // The view's position: the record, its place in the index, the ends and
    // the current key.
    const auto position = [&] {
      const Byte* key = Cursor->GetCurrentKey();
      std::vector<Byte> state(key, key + (key != nullptr ? Cursor->KeySize() : 0));
      std::vector<Byte> record(Cursor->RecordSize(), 0);
      EXPECT_EQ(Cursor->GetCurrentRecord(record.data(), false), vdb::cursor::ReadOK);
      state.insert(state.end(), record.begin(), record.end());
      for (const Integer value : {Cursor->GetPhysicalRecordNumber(), Cursor->GetRecordNumber(),
                                  Integer{Cursor->IsBOF()}, Integer{Cursor->IsEOF()}}) {
        state.push_back(static_cast<Byte>(value & 0xFF));
        state.push_back(static_cast<Byte>((value >> 8) & 0xFF));
      }
      return state;
    };
    vdb::platform::TStringList tables;
    tables.Add(Name);
    for (Integer i = 1; i <= 2400; ++i) {
      if (i == 1201) Db.Database().StartTransaction(false, &tables);
      const Integer number = Insert(Row((i * 7919) % 601, "n", (i * 4001) % 100003));
      const auto after = position();
      ASSERT_EQ(Cursor->GetPhysicalRecordNumber(), number) << i;
      {
        TVDBCursor::ReadCheckScope check(*Cursor, false);
        Cursor->RepositionCurrentRecord();
      }
      ASSERT_EQ(position(), after) << i;
    }
    Db.Database().CommitTransaction(false, true, false);
    Cursor->CloseCursor(false);
  }
}

TEST_F(CursorWritesTest, AutoIncrementFollowsExplicitValuesAndWraps) {
  Open();
  EXPECT_EQ(IntField(FAuto, Stored(Insert(Row(1, "a", 1))).data()), 1);
  EXPECT_EQ(IntField(FAuto, Stored(Insert(Row(1, "b", 2, 1000))).data()), 1000);
  EXPECT_EQ(Cursor->LastAutoIncID(), 1000);
  EXPECT_EQ(IntField(FAuto, Stored(Insert(Row(1, "c", 3))).data()), 1001);
  EXPECT_EQ(Db.Session().SessionLastAutoInc(), 1001);
  EXPECT_EQ(IntField(FAuto, Stored(Insert(Row(1, "d", 4, 50))).data()), 50);
  EXPECT_EQ(Cursor->LastAutoIncID(), 1001);
  ChangeHeader([&] { Cursor->SetLastAutoIncID(2147483647); });
  EXPECT_EQ(IntField(FAuto, Stored(Insert(Row(1, "e", 5))).data()), 1);
  EXPECT_EQ(Cursor->LastAutoIncID(), 1);
}

TEST_F(CursorWritesTest, AKeyViolationInALaterIndexChangesNothing) {
  Open();
  Insert(Row(5, "a", 10));
  Insert(Row(6, "b", 20));
  const auto before = Files();
  const Integer lastID = Cursor->LastRecordID();
  const Integer lastAuto = Cursor->LastAutoIncID();
  EXPECT_EQ(EngineErrorCode([&] { Insert(Row(8, "c", 20)); }), 9729);
  EXPECT_EQ(Cursor->LastRecordID(), lastID);
  EXPECT_EQ(Cursor->LastAutoIncID(), lastAuto);
  ExpectUnchanged(before, 2, 3);
}

TEST_F(CursorWritesTest, AnAppendRefusedByAUniqueIndexNamesTheFirstIndexViolatedAndChangesNothing) {
  const vdbtest::TestIndex primary{"ByCode", {FCode}, true};
  Open(kFields, {{"ByQty", {FQty}}, {"ByName", {FName}, true}}, &primary);
  Insert(Row(1, "a", 10));
  Insert(Row(2, "b", 20));
  // The index each refusal names.
  const auto refusal = [&](std::vector<Byte> Buffer) -> std::string {
    try {
      Insert(std::move(Buffer));
    } catch (const std::exception& E) {
      EXPECT_EQ(EngineErrorCode([&] { throw; }), 9729);
      const std::string text = E.what();
      for (const char* index : {"Primary", "ByName"})
        if (text.find(index) != std::string::npos) return index;
      return text;
    }
    return "none";
  };
  const auto expectRefusals = [&] {
    EXPECT_EQ(refusal(Row(3, "c", 10)), "Primary");
    EXPECT_EQ(refusal(Row(3, "a", 10)), "Primary");
    EXPECT_EQ(refusal(Row(3, "a", 30)), "ByName");
  };
  const auto before = Files();
  const Integer lastID = Cursor->LastRecordID();
  const Integer lastAuto = Cursor->LastAutoIncID();
  expectRefusals();
  EXPECT_EQ(Cursor->LastRecordID(), lastID);
  EXPECT_EQ(Cursor->LastAutoIncID(), lastAuto);
  ExpectUnchanged(before, 2, 3);

  // Inside a transaction: the refused appends leave its buffers as they
  // were, and the next append takes the next record.
  vdb::platform::TStringList tables;
  tables.Add(Name);
  Db.Database().StartTransaction(false, &tables);
  Insert(Row(3, "e", 50));
  expectRefusals();
  EXPECT_EQ(refusal(Row(4, "d", 50)), "Primary");
  EXPECT_EQ(refusal(Row(4, "e", 40)), "ByName");
  EXPECT_EQ(Cursor->TotalRecordCount(), 3);
  EXPECT_EQ(Insert(Row(4, "d", 40)), 4);
  EXPECT_TRUE(HasKey(0, Stored(4)));
  EXPECT_TRUE(HasKey(2, Stored(4)));
  Db.Database().RollbackTransaction(false);
  ExpectUnchanged(before, 2, 3);

  // A freed record is reused: the keys are searched before the free-record
  // chain is read, as always.
  Cursor->SetCurrentRecord(2);
  std::vector<Byte> copy;
  Edit(copy);
  Cursor->CancelRecord();
  Cursor->DeleteRecord(copy.data(), true);
  EXPECT_EQ(refusal(Row(3, "a", 10)), "Primary");
  EXPECT_EQ(refusal(Row(3, "a", 30)), "ByName");
  EXPECT_EQ(Insert(Row(3, "b", 20)), 2);
}

TEST_F(CursorWritesTest, AFailedPageAllocationInALaterIndexPutsTheEarlierOnesBack) {
  // Each allocation number from the first to the third: the first index
  // trees of an empty table take a root page each.
  for (int failAt = 1; failAt <= 3; ++failAt) {
    SCOPED_TRACE(failAt);
    Name = "Items" + std::to_string(failAt);
    Open();
    const auto before = Files();
    int allocations = 0;
    TVDBCursor::AllocatePageHook = [&] {
      if (++allocations == failAt) throw std::runtime_error("no page");
    };
    EXPECT_THROW(Insert(Row(5, "a", 10)), std::exception);
    TVDBCursor::AllocatePageHook = nullptr;
    ExpectUnchanged(before, 0, 1);
    // The table takes the same record afterwards.
    EXPECT_EQ(Insert(Row(5, "a", 10)), 1);
    EXPECT_TRUE(HasKey(2, Stored(1)));
    Cursor->CloseCursor(false);
  }
}

TEST_F(CursorWritesTest, AFreeChainNamingARecordInUseIsDamageNotAnOverwrite) {
  Open();
  Insert(Row(5, "a", 10));
  Insert(Row(6, "b", 20));
  for (const Integer next : {1, 7}) {
    SCOPED_TRACE(next);
    ChangeHeader([&] { Cursor->SetNextFreeRecordNumber(next); });
    const auto first = Stored(1);
    EXPECT_EQ(EngineErrorCode([&] { Insert(Row(8, "c", 30)); }), 8962);
    EXPECT_TRUE(Stored(1) == first);
    EXPECT_EQ(Cursor->TotalRecordCount(), 2);
    EXPECT_FALSE(HasKey(2, Row(8, "c", 30)));
  }
}

TEST_F(CursorWritesTest, LimitsOfStringsFollowTheLocaleAndTimestampsAndDecimalsTheirValues) {
  vdbtest::CreateTestTable(Db.Database(), Name,
                           {{.Name = "Code", .DataType = dtString, .Length = 10, .Minimum = "b"},
                            {.Name = "At", .DataType = dtTimeStamp, .Minimum = "2020-01-01 08:00:00"},
                            {.Name = "Amount", .DataType = dtBCD, .Decimals = 2, .Maximum = "99.50"}},
                           {}, nullptr, 1033);
  Cursor = Db.NewCursor(Name);
  Cursor->SetSourceTable(true);
  Cursor->OpenCursor();
  Cursor->ReadUnlockTable();
  struct Case {
    const char* Code;
    double AtMsecs;  // 0: blank
    Currency Amount;  // in ten-thousandths; -1: blank
    Word Expected;
  };
  // A timestamp counts the milliseconds from 1 January of year 1: 2020-01-01
  // is day 737425.
  const double eight = 737425.0 * MSecsPerDay + 8 * 3600000.0;
  const Case cases[] = {
      {"c", eight, 995000, 0},
      // Upper case sorts after lower case in the locale, before it in bytes.
      {"B", 0, -1, 0},
      {"a", 0, -1, 9730},
      {"c", eight - 1, -1, 9730},
      {"c", 0, 995100, 9731},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Code);
    std::vector<Byte> buffer(Cursor->RecordSize(), 0);
    Cursor->InitRecord(buffer.data());
    Cursor->PutField(1, buffer.data(), c.Code);
    if (c.AtMsecs != 0) Cursor->PutField(2, buffer.data(), &c.AtMsecs);
    if (c.Amount >= 0) {
      std::array<Byte, BcdFieldSize> bcd{};
      CurrToBcdField(c.Amount, bcd.data(), 2);
      Cursor->PutField(3, buffer.data(), bcd.data());
    }
    EXPECT_EQ(EngineErrorCode([&] { Cursor->CheckRecordValidity(buffer.data()); }), c.Expected);
  }
}

TEST_F(CursorWritesTest, AFreeIndexPageThatStillHasEntriesIsDamageNotAnOverwrite) {
  Open();
  Insert(Row(5, "a", 10));
  // The third index looks empty and the free-page chain names its page,
  // which still holds the first record's key.
  ChangeHeader([&] {
    Cursor->InternalSetIndexPos(2);
    const Integer page = Cursor->GetRootPageNumber();
    Cursor->SetRootPageNumber(0);
    Cursor->SetNextFreePageNumber(page);
    Cursor->InternalSetIndexPos(vdb::core::NoIndexPos);
  });
  const auto before = Files();
  EXPECT_EQ(EngineErrorCode([&] { Insert(Row(6, "b", 20)); }), 8965);
  ExpectUnchanged(before, 1, 2);
}

TEST_F(CursorWritesTest, ValidityChecksRaiseTheirCodes) {
  Open({{.Name = "Qty", .DataType = dtInteger, .Minimum = "0", .Maximum = "100"},
        {.Name = "Name", .DataType = dtString, .Length = 20, .Required = true},
        {.Name = "Code", .DataType = dtString, .Length = 20, .Minimum = "b"},
        {.Name = "At", .DataType = dtTime, .Minimum = "08:00"}},
       {});
  struct Case {
    const char* What;
    bool QtyBlank;
    Integer Qty;
    const char* Name;
    const char* Code;
    Integer AtMsecs;  // -1: blank
    Word Expected;
  };
  const Case cases[] = {
      {"all valid", false, 5, "x", "c", 9 * 3600000 + 1800000, 0},
      {"blank integer passes its minimum", true, 0, "x", "c", -1, 0},
      {"below minimum", false, -1, "x", "c", -1, 9730},
      {"above maximum", false, 101, "x", "c", -1, 9731},
      {"required string empty", false, 1, "", "c", -1, 9732},
      {"blank string under a minimum", false, 1, "x", "", -1, 9730},
      {"time below its minimum", false, 1, "x", "c", 7 * 3600000 + 900000, 9730},
  };
  Integer count = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<Byte> buffer(Cursor->RecordSize(), 0);
    Cursor->InitRecord(buffer.data());
    if (!c.QtyBlank) Cursor->PutField(1, buffer.data(), &c.Qty);
    Cursor->PutField(2, buffer.data(), c.Name);
    Cursor->PutField(3, buffer.data(), c.Code);
    if (c.AtMsecs >= 0) Cursor->PutField(4, buffer.data(), &c.AtMsecs);
    EXPECT_EQ(EngineErrorCode([&] { Cursor->AppendRecord(buffer.data()); }), c.Expected);
    if (c.Expected == 0) ++count;
    EXPECT_EQ(Cursor->TotalRecordCount(), count);
  }
}

}  // namespace

// --- Transactions, other cursors and other processes ---------------------------------------------

namespace {

// A second process on table Args[1] of the folder Args[0]: answers each
// "count" with the record count it sees after refreshing under the read
// lock, "code N" with whether the unique index of slot 2 holds code N
// ("found" or "absent"), "lock N" by locking record N ("locked"), "table"
// by locking the table ("locked"); it ends when its input ends.
int TableWatcher(const std::vector<std::string>& Args) {
  TVDBSessionManager* session = nullptr;
  GetEngineManager().StartSession(session);
  TVDBDatabaseManager* database = session->OpenDatabase("Main", Args.at(0), false, false, false);
  auto* cursor = new TVDBCursor(database);
  cursor->SetTableName(Args.at(1));
  cursor->SetSourceTable(true);
  cursor->OpenCursor();
  cursor->ReadUnlockTable();
  for (std::string line = vdbtest::ChildReadLine(); !line.empty(); line = vdbtest::ChildReadLine()) {
    if (line == "count") {
      cursor->ReadLockTable();
      const Integer count = cursor->TotalRecordCount();
      cursor->ReadUnlockTable();
      vdbtest::ChildWriteLine(std::to_string(count));
    } else if (line.rfind("code ", 0) == 0) {
      const Integer code = std::stoi(line.substr(5));
      std::vector<Byte> buffer(cursor->RecordSize(), 0);
      cursor->InitRecord(buffer.data());
      cursor->PutField(FCode, buffer.data(), &code);
      std::array<Byte, vdb::cursor::MaxKeyBufferSize> key{};
      cursor->ReadLockTable();
      const Byte selected = cursor->IndexPos();
      cursor->InternalSetIndexPos(2);
      cursor->GetKeyValues(buffer.data(), key.data());
      const bool found = cursor->KeyExists(key.data());
      cursor->InternalSetIndexPos(selected);
      cursor->ReadUnlockTable();
      vdbtest::ChildWriteLine(found ? "found" : "absent");
    } else if (line.rfind("lock ", 0) == 0) {
      // As a read does, the read lock the record lock took is released.
      cursor->LockRecord(std::stoi(line.substr(5)));
      cursor->ReadUnlockTable();
      vdbtest::ChildWriteLine("locked");
    } else if (line == "table") {
      cursor->LockTable();
      cursor->ReadUnlockTable();
      vdbtest::ChildWriteLine("locked");
    }
  }
  GetEngineManager().CloseSession(session);
  return 0;
}
const bool TableWatcherRegistered = vdbtest::RegisterChild("table_watcher", TableWatcher);

TEST_F(CursorWritesTest, InsideATransactionAFailedWriteLeavesItsBuffersAndRollbackLeavesTheFiles) {
  GetEngineManager().FTransLockTimeout = 5;
  GetEngineManager().FWriteLockTimeout = 5;
  Open();
  Insert(Row(1, "a", 1));
  const auto before = Files();
  vdbtest::Child watcher("table_watcher", {Db.Folder(), Name});
  ASSERT_EQ((watcher.Send("count"), watcher.ReadLine()), "1");

  // A transaction over the table (a database-wide one would wait for the
  // other process to close the database).
  vdb::platform::TStringList tables;
  tables.Add(Name);
  Db.Database().StartTransaction(false, &tables);
  Insert(Row(2, "b", 2));
  Insert(Row(3, "c", 3));
  // A write failing after its keys went in: the transaction's buffers are
  // as the two inserts left them.
  const Integer lastID = Cursor->LastRecordID();
  TVDBCursor::WriteStepHook = [](const char* Step) {
    if (std::string(Step) == "record") throw std::runtime_error("injected");
  };
  EXPECT_THROW(Insert(Row(4, "d", 4)), std::runtime_error);
  TVDBCursor::WriteStepHook = nullptr;
  EXPECT_EQ(Cursor->TotalRecordCount(), 3);
  EXPECT_EQ(Cursor->LastRecordID(), lastID);
  EXPECT_EQ(Cursor->NextFreeRecordNumber(), 4);
  EXPECT_FALSE(HasKey(2, Row(4, "d", 4)));
  EXPECT_TRUE(HasKey(2, Row(3, "c", 3)));
  // Nothing reaches the files, and another process sees none of it.
  Cursor->SetCurrentRecord(1);
  std::vector<Byte> edit;
  Edit(edit);
  const Integer code = 50;
  Cursor->PutField(FCode, edit.data(), &code);
  Cursor->ModifyRecord(edit.data(), true, true);
  ASSERT_EQ((watcher.Send("count"), watcher.ReadLine()), "1");

  Db.Database().RollbackTransaction(false);
  EXPECT_EQ(Cursor->TotalRecordCount(), 1);
  ExpectUnchanged(before, 1, 2);
  EXPECT_EQ(IntField(FCode, Stored(1).data()), 1);

  // Committed rows are seen by the other process only after the commit.
  Db.Database().StartTransaction(false, &tables);
  Insert(Row(2, "b", 2));
  Insert(Row(3, "c", 3));
  ASSERT_EQ((watcher.Send("count"), watcher.ReadLine()), "1");
  Db.Database().CommitTransaction(false, true, false);
  ASSERT_EQ((watcher.Send("count"), watcher.ReadLine()), "3");
  EXPECT_TRUE(HasKey(2, Stored(3)));
}

TEST_F(CursorWritesTest, AWriteFailingAfterItsKeysLeavesEveryIndexPageAndItsDirtyFlagAsItWas) {
  Open();
  // Every page of the index file as the cache holds it, with its dirty flag
  // (inside the transaction every page is cached).
  const auto pages = [&] {
    std::vector<std::pair<std::vector<Byte>, bool>> all;
    TVDBCursor::ReadCheckScope check(*Cursor, false);
    for (Integer n = 1; n <= Cursor->PhysicalPagesUsed(); ++n) {
      vdb::core::TVDBPage* page = nullptr;
      EXPECT_TRUE(Cursor->GetPage(n, page));
      all.emplace_back(vdbtest::PageImage(*page), page->IsDirty());
      Cursor->PutPage(page);
    }
    return all;
  };
  const auto failAtRecord = [&](Integer Qty, Integer Code) {
    TVDBCursor::WriteStepHook = [](const char* Step) {
      if (std::string(Step) == "record") throw std::runtime_error("injected");
    };
    EXPECT_THROW(Insert(Row(Qty, "x", Code)), std::runtime_error);
    TVDBCursor::WriteStepHook = nullptr;
  };
  // Trees of several levels; the pages dirty from the transaction's
  // earlier writes, some of them from the write just before.
  vdb::platform::TStringList tables;
  tables.Add(Name);
  Db.Database().StartTransaction(false, &tables);
  for (Integer i = 1; i <= 3000; ++i) Insert(Row((i * 7919) % 3001, "n", i));
  for (Integer i = 0; i < 20; ++i) {
    const auto before = pages();
    failAtRecord((i * 4001) % 3001, 20000 + i);
    ASSERT_EQ(pages(), before) << i;
    if (i % 2 == 0) Insert(Row((i * 4001) % 3001, "y", 30000 + i));
  }
  Db.Database().CommitTransaction(false, true, false);
  // Outside a transaction the files are as they were.
  const auto files = Files();
  const Integer count = Cursor->TotalRecordCount();
  for (Integer i = 0; i < 5; ++i) failAtRecord((i * 4001) % 3001, 40000 + i);
  ExpectUnchanged(files, count, count + 1);
}

TEST_F(CursorWritesTest, AnotherProcessFindsOnlyTheCommittedAppendsOfATransactionWithRefusedAndFailedOnes) {
  Open();
  for (Integer i = 1; i <= 3; ++i) Insert(Row(i, "a", i));
  vdbtest::Child watcher("table_watcher", {Db.Folder(), Name});
  const auto ask = [&](const std::string& Line) { return (watcher.Send(Line), watcher.ReadLine()); };
  ASSERT_EQ(ask("count"), "3");
  vdb::platform::TStringList tables;
  tables.Add(Name);
  Db.Database().StartTransaction(false, &tables);
  // Trees of several levels; between the appends some are refused by the
  // unique index and some fail after their keys went in.
  for (Integer i = 0; i < 2000; ++i) {
    const Integer code = 100 + (i * 1237) % 2000;
    Insert(Row((i * 7919) % 997, "n", code));
    if (i % 100 == 50) {
      EXPECT_EQ(EngineErrorCode([&] { Insert(Row(1, "r", code)); }), 9729);
      TVDBCursor::WriteStepHook = [](const char* Step) {
        if (std::string(Step) == "record") throw std::runtime_error("injected");
      };
      EXPECT_THROW(Insert(Row(2, "f", 5000 + i)), std::runtime_error);
      TVDBCursor::WriteStepHook = nullptr;
    }
  }
  EXPECT_EQ(ask("count"), "3");
  EXPECT_EQ(ask("code 100"), "absent");
  EXPECT_EQ(ask("code 2"), "found");
  Db.Database().CommitTransaction(false, true, false);
  EXPECT_EQ(ask("count"), "2003");
  for (const Integer code : {100, 1099, 2099}) EXPECT_EQ(ask("code " + std::to_string(code)), "found") << code;
  for (const Integer code : {5050, 5150, 2100}) EXPECT_EQ(ask("code " + std::to_string(code)), "absent") << code;
  // A committed record is locked by the other process as any other.
  EXPECT_EQ(ask("lock 2003"), "locked");
  EXPECT_EQ(EngineErrorCode([&] { Cursor->LockRecord(2003); }), 10258);
}

TEST_F(CursorWritesTest, LocksOfOtherCursorsAndProcessesStopAWriteAndChangeNothing) {
  Db.Session().SetLockRetries(2);
  Db.Session().SetLockWait(2);
  Open();
  Insert(Row(1, "a", 1));
  Insert(Row(2, "b", 2));
  const auto before = Files();

  // The pessimistic edit of one cursor holds the record against another
  // cursor of the same database.
  TVDBCursor* other = Db.NewCursor(Name);
  other->SetSourceTable(true);
  other->OpenCursor();
  other->ReadUnlockTable();
  Cursor->SetCurrentRecord(1);
  std::vector<Byte> edit;
  Edit(edit);
  other->SetCurrentRecord(1);
  std::vector<Byte> theirs(other->RecordSize(), 0);
  ASSERT_EQ(other->GetCurrentRecord(theirs.data(), false), vdb::cursor::ReadOK);
  EXPECT_EQ(EngineErrorCode([&] { other->GetCurrentRecord(theirs.data(), true); }), 10258);
  EXPECT_EQ(EngineErrorCode([&] { other->DeleteRecord(theirs.data(), true); }), 10258);
  Cursor->CancelRecord();
  ExpectUnchanged(before, 2, 3);

  // Another process: a record lock stops the delete after the retries, its
  // table lock stops an insert (whose record it cannot lock).
  vdbtest::Child watcher("table_watcher", {Db.Folder(), Name});
  ASSERT_EQ((watcher.Send("lock 2"), watcher.ReadLine()), "locked");
  Cursor->SetCurrentRecord(2);
  EXPECT_EQ(EngineErrorCode([&] { Cursor->LockTable(); }), 10241);
  std::vector<Byte> copy(Cursor->RecordSize(), 0);
  ASSERT_EQ(Cursor->GetCurrentRecord(copy.data(), false), vdb::cursor::ReadOK);
  EXPECT_EQ(EngineErrorCode([&] { Cursor->DeleteRecord(copy.data(), true); }), 10258);
  watcher.Kill();
  watcher.Wait();
  vdbtest::Child locker("table_watcher", {Db.Folder(), Name});
  ASSERT_EQ((locker.Send("table"), locker.ReadLine()), "locked");
  EXPECT_EQ(EngineErrorCode([&] { Insert(Row(3, "c", 3)); }), 10258);
  locker.Kill();
  locker.Wait();
  ExpectUnchanged(before, 2, 3);
}

TEST_F(CursorWritesTest, OptimisticChangesMeetTheConflictAndTheHookCanAbortSilently) {
  Db.Session().SetLockProtocol(lpOptimistic);
  Open();
  Insert(Row(1, "a", 1));
  // A cursor of another database changes the record after this one read it.
  TVDBDatabaseManager* second = Db.Session().OpenDatabase("Second", Db.Folder(), false, false, false);
  auto* foreign = new TVDBCursor(second);
  foreign->SetTableName(Name);
  foreign->SetSourceTable(true);
  foreign->OpenCursor();
  foreign->ReadUnlockTable();

  Cursor->SetCurrentRecord(1);
  std::vector<Byte> mine;
  Edit(mine);
  foreign->SetCurrentRecord(1);
  std::vector<Byte> theirs(foreign->RecordSize(), 0);
  ASSERT_EQ(foreign->GetCurrentRecord(theirs.data(), false), vdb::cursor::ReadOK);
  ASSERT_EQ(foreign->GetCurrentRecord(theirs.data(), true), vdb::cursor::ReadOK);
  const Integer qty = 9;
  foreign->PutField(FQty, theirs.data(), &qty);
  foreign->ModifyRecord(theirs.data(), true, true);

  const Integer code = 7;
  Cursor->PutField(FCode, mine.data(), &code);
  const auto before = Files();
  EXPECT_EQ(EngineErrorCode([&] { Cursor->ModifyRecord(mine.data(), true, true); }), 8708);
  ExpectUnchanged(before, 1, 2);

  // The error hook's answer 1: the silent abort in place of the error.
  Edit(mine);
  GetEngineManager().FOnError = [](Byte, auto*, auto*, auto*, Integer, Byte*, const std::exception&,
                                   Byte& Response) { Response = 1; };
  EXPECT_THROW(Insert(Row(2, "b", 1)), vdb::platform::EAbort);
  EXPECT_EQ(Cursor->TotalRecordCount(), 1);
  EXPECT_EQ(IntField(FQty, Stored(1).data()), 9);
}

}  // namespace

// --- Many writes -------------------------------------------------------------------------------

namespace {

// 10,000 inserts with an auto-increment field, a unique string index, an
// index on a constrained integer and a memo; after reopening, every tree is
// sound and holds every record, and deletes followed by inserts reuse the
// records and their BLOB chains.
TEST_F(CursorWritesTest, TenThousandInsertsKeepEveryIndexSoundAcrossAReopen) {
  constexpr Integer kRows = 10000;
  const std::vector<vdbtest::TestField> fields{
      {.Name = "ID", .DataType = dtInteger, .SubType = sdtAutoInc},
      {.Name = "Name", .DataType = dtString, .Length = 24},
      {.Name = "Qty", .DataType = dtInteger, .Minimum = "0", .Maximum = "999"},
      {.Name = "Notes", .DataType = dtBlob, .SubType = sdtMemo},
  };
  // The inserts on an exclusive cursor, whose writes stay in the cache until
  // it closes; the rest shared.
  vdbtest::CreateTestTable(Db.Database(), Name, fields, {{"ByName", {2}, true}, {"ByQty", {3}}});
  Cursor = Db.NewCursor(Name);
  Cursor->SetSourceTable(true);
  Cursor->SetExclusive(true);
  Cursor->OpenCursor();
  const auto row = [&](Integer I, std::vector<Byte>& Buffer, const std::string& Memo) {
    Buffer.assign(Cursor->RecordSize(), 0);
    Cursor->InitRecord(Buffer.data());
    const std::string name = "item-" + std::to_string(I * 7919 % 100003);
    const Integer qty = I % 1000;
    Cursor->PutField(2, Buffer.data(), name.c_str());
    Cursor->PutField(3, Buffer.data(), &qty);
    Integer size = 0;
    Cursor->OpenBlob(4, Buffer.data(), vdb::cursor::BlobOpenReadWrite, false, false, size);
    Cursor->PutBlob(4, Buffer.data(), 0, Memo.data(), static_cast<Integer>(Memo.size()), false);
  };
  const auto memoOf = [](Integer I) { return std::string(static_cast<std::size_t>(20 + I % 300), char('a' + I % 26)); };
  std::vector<Byte> buffer;
  for (Integer i = 1; i <= kRows; ++i) {
    row(i, buffer, memoOf(i));
    Cursor->AppendRecord(buffer.data());
    Cursor->FreeBlob(4, buffer.data(), false, false);
  }
  Cursor->CloseCursor(false);
  Cursor = Db.NewCursor(Name);
  Cursor->SetSourceTable(true);
  Cursor->OpenCursor();
  Cursor->ReadUnlockTable();

  EXPECT_EQ(Cursor->TotalRecordCount(), kRows);
  EXPECT_EQ(Cursor->LastAutoIncID(), kRows);
  EXPECT_EQ(Cursor->LastRecordID(), kRows);
  const auto checkTrees = [&] {
    for (Byte slot = 0; slot <= 2; ++slot) {
      Cursor->InternalSetIndexPos(slot);
      const auto report =
          vdbtest::CheckIndexTree(*Cursor->TableManager()->IndexFile(), slot, [&](const Byte* A, const Byte* B) {
            return static_cast<int>(Cursor->CompareKeys(A, B, Cursor->KeySize()));
          });
      EXPECT_TRUE(report.Sound()) << int(slot) << ": " << (report.Findings.empty() ? "" : report.Findings[0]);
      EXPECT_EQ(static_cast<Integer>(report.Leaves.size()), Cursor->TotalRecordCount()) << int(slot);
    }
    Cursor->InternalSetIndexPos(vdb::core::NoIndexPos);
  };
  checkTrees();
  for (const Integer n : {1, 4321, kRows}) {
    const auto stored = Stored(n);
    EXPECT_EQ(IntField(1, stored.data()), n);
    EXPECT_EQ(TVDBCursor::GetRecordID(stored.data()), n);
  }

  // Every tenth record deleted, then as many inserted with values no longer
  // than before: the records and the BLOB chains are reused.
  const Int64 blobSize = Cursor->BlobFileSize();
  for (Integer n = 10; n <= 1000; n += 10) {
    Cursor->SetCurrentRecord(n);
    std::vector<Byte> copy;
    Edit(copy);
    Cursor->CancelRecord();
    Cursor->DeleteRecord(copy.data());
  }
  for (Integer i = 1; i <= 100; ++i) {
    row(kRows + i, buffer, std::string(10, 'z'));
    Cursor->AppendRecord(buffer.data());
    Cursor->FreeBlob(4, buffer.data(), false, false);
    EXPECT_LE(TVDBCursor::GetRecordNo(buffer.data()), 1000);
  }
  EXPECT_EQ(Cursor->TotalRecordCount(), kRows);
  EXPECT_EQ(Cursor->PhysicalRecordsUsed(), kRows);
  EXPECT_EQ(Cursor->LastAutoIncID(), kRows + 100);
  Cursor->FlushBuffers(true, false, false, false, false);
  EXPECT_EQ(Cursor->BlobFileSize(), blobSize);
  checkTrees();
}

}  // namespace
