// Cached updates: the copy of an empty table; changes, deletions and
// additions (some of them changed or deleted again in the copy) carried back
// exactly, the table verifying clean; freeing the copy leaves the table's
// files alone; a record another process changed after the copy was filled;
// the responses of the error event; and a record whose slot another record
// took before the apply.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/dataset/vdb_engine_error.h"
#include "platform/silent_abort.h"
#include "support/child_process.h"
#include "support/engine_error_code.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;
using vdbtest::ErrorCodeOf;

constexpr Word fCode = 1;
constexpr Word fName = 2;
constexpr Word fQty = 3;
const char* const kTable = "Items";
const std::vector<vdbtest::TestField> kFields{{.Name = "Code", .DataType = dtInteger},
                                              {.Name = "Name", .DataType = dtString, .Length = 20},
                                              {.Name = "Qty", .DataType = dtInteger}};
const std::vector<vdbtest::TestIndex> kIndexes{{"ByCode", {fCode}, true}};

struct Item {
  Integer Code;
  std::string Name;
  Integer Qty;
  bool operator==(const Item&) const = default;
  bool operator<(const Item& Other) const { return Code < Other.Code; }
};

void Fill(TVDBCursor& Cursor, const Item& Value, std::vector<Byte>& Record) {
  Cursor.InitRecord(Record.data());
  Cursor.PutField(fCode, Record.data(), &Value.Code);
  Cursor.PutField(fName, Record.data(), Value.Name.c_str());
  Cursor.PutField(fQty, Record.data(), &Value.Qty);
}

void Add(TVDBCursor& Cursor, const Item& Value) {
  std::vector<Byte> record(Cursor.RecordSize());
  Fill(Cursor, Value, record);
  Cursor.AppendRecord(record.data());
}

Item ItemOf(TVDBCursor& Cursor, const Byte* Record) {
  Item item{};
  char name[32] = {};
  bool blank = true;
  Cursor.GetField(fCode, Record, &item.Code, blank);
  Cursor.GetField(fName, Record, name, blank);
  Cursor.GetField(fQty, Record, &item.Qty, blank);
  item.Name = name;
  return item;
}

// The items of the cursor, by code.
std::vector<Item> ItemsOf(TVDBCursor& Cursor) {
  std::vector<Item> items;
  std::vector<Byte> record(Cursor.RecordSize());
  Cursor.ForceRefresh();
  Cursor.SetToBegin();
  while (Cursor.GetNextRecord(record.data()) == vdb::cursor::ReadOK) items.push_back(ItemOf(Cursor, record.data()));
  std::sort(items.begin(), items.end());
  return items;
}

// Stands the cursor on the record of Code and reads it (locked for a change).
std::vector<Byte> Edit(TVDBCursor& Cursor, Integer Code, bool Lock = true) {
  std::vector<Byte> record(Cursor.RecordSize());
  Cursor.ForceRefresh();
  Cursor.SetToBegin();
  while (Cursor.GetNextRecord(record.data()) == vdb::cursor::ReadOK) {
    if (ItemOf(Cursor, record.data()).Code == Code) {
      Cursor.GetCurrentRecord(record.data(), Lock);
      return record;
    }
  }
  ADD_FAILURE() << "no record " << Code;
  return record;
}

void Change(TVDBCursor& Cursor, Integer Code, const Item& Value) {
  std::vector<Byte> record = Edit(Cursor, Code);
  Cursor.PutField(fCode, record.data(), &Value.Code);
  Cursor.PutField(fName, record.data(), Value.Name.c_str());
  Cursor.PutField(fQty, record.data(), &Value.Qty);
  Cursor.ModifyRecord(record.data());
}

void Remove(TVDBCursor& Cursor, Integer Code) {
  std::vector<Byte> record = Edit(Cursor, Code, false);
  Cursor.DeleteRecord(record.data());
}

Item Numbered(Integer Code) { return {Code, "n" + std::to_string(Code), Code}; }

// A fixture table of Count items 1 to Count, open shared on ByCode.
class CachedUpdatesTest : public ::testing::Test {
 protected:
  void Create(Integer Count) {
    vdbtest::CreateTestTable(Db.Database(), kTable, kFields, kIndexes);
    Real = Db.NewCursor(kTable);
    Real->OpenCursor();
    Real->SetIndexName("ByCode");
    for (Integer code = 1; code <= Count; ++code) Add(*Real, Numbered(code));
    Real->ForceRefresh();
  }
  // Whether a fresh exclusive cursor finds the table sound (the others
  // closed first).
  bool Verifies() {
    Real->CloseCursor(false);
    TVDBCursor* check = Db.NewCursor(kTable);
    check->SetExclusive(true);
    const bool sound = check->RepairTable(true, false, false, false, false, false);
    delete check;
    Real->OpenCursor();
    return sound;
  }

  vdbtest::CursorDatabase Db;
  TVDBCursor* Real = nullptr;
};

TEST_F(CachedUpdatesTest, AnEmptyTableGivesAnEmptyCopyOfItsStructure) {
  Create(0);
  TVDBCursor* copy = Real->GetCachedUpdatesCursor();
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->IsOpen());
  EXPECT_TRUE(copy->CachedUpdates());
  EXPECT_EQ(copy->RecordCount(), 0);
  EXPECT_EQ(copy->FieldCount(), Real->FieldCount());
  EXPECT_EQ(copy->TableManager()->IndexCount(), Real->TableManager()->IndexCount());
  EXPECT_EQ(copy->IndexName(), "ByCode");
  EXPECT_TRUE(copy->IndexIsUnique(1));
  EXPECT_TRUE(copy->DatabaseManager()->InMemory());
}

TEST_F(CachedUpdatesTest, AnEncryptedTableGivesAnEncryptedCopy) {
  Db.Session().AddPassword("secret");
  vdbtest::CreateTestTable(Db.Database(), kTable, kFields, kIndexes, nullptr, 0, true, "secret");
  Real = Db.NewCursor(kTable);
  Real->OpenCursor();
  Add(*Real, Numbered(1));
  Real->ForceRefresh();
  TVDBCursor& copy = *Real->GetCachedUpdatesCursor();
  EXPECT_TRUE(copy.Encrypted());
  Change(copy, 1, {1, "changed", 2});
  copy.ApplyCachedUpdatesToCursor(*Real, false);
  EXPECT_EQ(ItemsOf(*Real), std::vector<Item>{(Item{1, "changed", 2})});
  Real->FreeCachedUpdatesObjects();
  EXPECT_EQ(Real->FCacheSessionManager, nullptr);
}

TEST_F(CachedUpdatesTest, ChangesReachTheTableExactly) {
  // 100 records whose numbers in the table are not those they get in the
  // copy.
  Create(105);
  for (Integer code = 1; code <= 5; ++code) Remove(*Real, code);
  Real->ForceRefresh();
  TVDBCursor& copy = *Real->GetCachedUpdatesCursor();
  ASSERT_EQ(copy.RecordCount(), 100);
  std::map<Integer, Item> expected;
  for (Integer code = 6; code <= 105; ++code) expected[code] = Numbered(code);
  for (Integer code = 6; code <= 15; ++code) {
    const Item changed{code, "changed" + std::to_string(code), 1000 + code};
    Change(copy, code, changed);
    expected[code] = changed;
  }
  for (Integer code = 16; code <= 20; ++code) {
    Remove(copy, code);
    expected.erase(code);
  }
  for (Integer code = 201; code <= 207; ++code) {
    Add(copy, Numbered(code));
    expected[code] = Numbered(code);
  }
  Add(copy, Numbered(301));
  Add(copy, Numbered(302));
  Remove(copy, 301);
  Remove(copy, 302);
  Add(copy, Numbered(401));
  const Item later{401, "added then changed", 4};
  Change(copy, 401, later);
  expected[401] = later;
  // The table is as it was until the apply.
  EXPECT_EQ(ItemsOf(*Real).size(), 100u);

  copy.ApplyCachedUpdatesToCursor(*Real, false);
  std::vector<Item> want;
  for (const auto& [code, item] : expected) want.push_back(item);
  EXPECT_EQ(ItemsOf(*Real), want);
  EXPECT_TRUE(Verifies());
}

TEST_F(CachedUpdatesTest, FreeingTheCopyLeavesTheTableAlone) {
  Create(20);
  const auto before = vdbtest::TableFileBytes(*Real, Db.Folder(), kTable);
  TVDBCursor& copy = *Real->GetCachedUpdatesCursor();
  Change(copy, 3, {3, "not applied", 0});
  Add(copy, Numbered(99));
  // Filling the copy again forgets its changes.
  Real->GetCachedUpdatesCursor();
  EXPECT_EQ(ItemsOf(copy), ItemsOf(*Real));
  Real->FreeCachedUpdatesObjects();
  EXPECT_EQ(Real->CacheCursor(), nullptr);
  EXPECT_EQ(Real->FCacheDatabaseManager, nullptr);
  EXPECT_EQ(Real->FCacheSessionManager, nullptr);
  EXPECT_EQ(vdbtest::TableFileBytes(*Real, Db.Folder(), kTable), before);
  // Closing a cursor frees its copy too.
  Real->GetCachedUpdatesCursor();
  Real->CloseCursor(false);
  EXPECT_EQ(Real->CacheCursor(), nullptr);
  EXPECT_EQ(Real->FCacheSessionManager, nullptr);
}

// A second process: changes the Qty of the record Code in the table.
int QtyChanger(const std::vector<std::string>& Args) {
  TVDBSessionManager* session = nullptr;
  GetEngineManager().StartSession(session);
  TVDBDatabaseManager* database = session->OpenDatabase("Main", Args.at(0), false, false, false);
  auto* cursor = new TVDBCursor(database);
  cursor->SetTableName(kTable);
  cursor->OpenCursor();
  const Integer code = std::stoi(Args.at(1));
  std::vector<Byte> record = Edit(*cursor, code);
  const Integer qty = 777;
  cursor->PutField(fQty, record.data(), &qty);
  cursor->ModifyRecord(record.data());
  cursor->CloseCursor(false);
  vdbtest::ChildWriteLine("done");
  GetEngineManager().CloseSession(session);
  return 0;
}
const bool QtyChangerRegistered = vdbtest::RegisterChild("qty_changer", QtyChanger);

TEST_F(CachedUpdatesTest, ARecordAnotherProcessChangedReachesTheHandler) {
  Create(10);
  TVDBCursor& copy = *Real->GetCachedUpdatesCursor();
  Change(copy, 3, {3, "mine", 3});
  Change(copy, 4, {4, "mine too", 4});
  {
    vdbtest::Child changer("qty_changer", {Db.Folder(), "3"});
    ASSERT_EQ(changer.ReadLine(), "done");
    ASSERT_EQ(changer.Wait(), 0);
  }
  std::vector<std::pair<Word, Byte>> errors;
  Integer storedQty = 0;
  Integer recordNumber = 0;
  Real->SetOnCacheError([&](Integer RecordNumber, Word, Byte*, Byte* OldRecordBuffer, const std::exception& E,
                            Byte OperationType, bool, Byte& Response) {
    errors.emplace_back(TVDBEngineManager::ConvertExceptionToCode(E), OperationType);
    recordNumber = RecordNumber;
    // The record as stored now: the other process's change.
    storedQty = ItemOf(*Real, OldRecordBuffer).Qty;
    Response = 3;
  });
  copy.ApplyCachedUpdatesToCursor(*Real, false);
  EXPECT_EQ(errors, (std::vector<std::pair<Word, Byte>>{{8708, 1}}));
  EXPECT_EQ(recordNumber, 3);
  EXPECT_EQ(storedQty, 777);
  const std::vector<Item> items = ItemsOf(*Real);
  EXPECT_EQ(items[2], (Item{3, "n3", 777}));
  EXPECT_EQ(items[3], (Item{4, "mine too", 4}));
  EXPECT_TRUE(Verifies());
}

TEST_F(CachedUpdatesTest, TheResponsesOfTheErrorEvent) {
  struct Case {
    const char* Name;
    bool Handler;
    Byte Response;
    // What the apply raises: an engine error code, or 1 for the silent abort.
    Word Raises;
    std::vector<Integer> Codes;
    int Calls;
  };
  // The copy changes item 1, then adds 21, 22 and 23; the table got 21 and
  // 22 of its own after the copy was filled, so their appends fail.
  const std::vector<Case> cases = {
      {"raise", true, 0, 9729, {1, 21, 22}, 1},
      {"stop", true, 1, 1, {1, 21, 22}, 1},
      {"retry mended", true, 2, 0, {1, 21, 22, 23, 1021, 1022}, 2},
      {"skip", true, 7, 0, {1, 21, 22, 23}, 2},
      {"no handler", false, 0, 9729, {1, 21, 22}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    vdbtest::CursorDatabase db;
    vdbtest::CreateTestTable(db.Database(), kTable, kFields, kIndexes);
    TVDBCursor& real = *db.NewCursor(kTable);
    real.OpenCursor();
    real.SetIndexName("ByCode");
    Add(real, Numbered(1));
    real.ForceRefresh();
    TVDBCursor& copy = *real.GetCachedUpdatesCursor();
    Change(copy, 1, {1, "changed", 100});
    for (Integer code = 21; code <= 23; ++code) Add(copy, Numbered(code));
    Add(real, {21, "theirs", 0});
    Add(real, {22, "theirs", 0});
    int calls = 0;
    if (c.Handler) {
      real.SetOnCacheError([&](Integer, Word, Byte* RecordBuffer, Byte*, const std::exception& E, Byte OperationType,
                               bool Retrying, Byte& Response) {
        ++calls;
        EXPECT_EQ(TVDBEngineManager::ConvertExceptionToCode(E), 9729);
        EXPECT_EQ(OperationType, 0);
        EXPECT_FALSE(Retrying);
        Response = c.Response;
        if (c.Response == 2) {
          // The mend: the record takes another code.
          Integer code = 0;
          bool blank = true;
          real.GetField(fCode, RecordBuffer, &code, blank);
          code += 1000;
          real.PutField(fCode, RecordBuffer, &code);
        }
      });
    }
    Word raised = 0;
    try {
      copy.ApplyCachedUpdatesToCursor(real, false);
    } catch (const vdb::platform::EAbort&) {
      raised = 1;
    } catch (const vdb::dataset::EVDBEngineError& E) {
      raised = E.ErrorCode();
    }
    EXPECT_EQ(raised, c.Raises);
    EXPECT_EQ(calls, c.Calls);
    std::vector<Integer> codes;
    for (const Item& item : ItemsOf(real)) codes.push_back(item.Code);
    EXPECT_EQ(codes, c.Codes);
    // The change before the failures stays applied.
    EXPECT_EQ(ItemsOf(real).front(), (Item{1, "changed", 100}));
  }
}

TEST_F(CachedUpdatesTest, ARecordWhoseSlotWasTakenIsNeverOverwritten) {
  Create(10);
  TVDBCursor& copy = *Real->GetCachedUpdatesCursor();
  Change(copy, 5, {5, "mine", 50});
  Remove(copy, 6);
  // The table's records 5 and 6 go, and records with the very same values
  // take their slots.
  Remove(*Real, 5);
  Add(*Real, Numbered(5));
  Remove(*Real, 6);
  Add(*Real, Numbered(6));
  std::vector<std::pair<Word, Byte>> errors;
  Real->SetOnCacheError([&](Integer, Word, Byte*, Byte*, const std::exception& E, Byte OperationType, bool,
                            Byte& Response) {
    errors.emplace_back(TVDBEngineManager::ConvertExceptionToCode(E), OperationType);
    Response = 3;
  });
  copy.ApplyCachedUpdatesToCursor(*Real, false);
  EXPECT_EQ(errors, (std::vector<std::pair<Word, Byte>>{{8708, 1}, {8708, 2}}));
  const std::vector<Item> items = ItemsOf(*Real);
  ASSERT_EQ(items.size(), 10u);
  EXPECT_EQ(items[4], Numbered(5));
  EXPECT_EQ(items[5], Numbered(6));
  EXPECT_TRUE(Verifies());
}

}  // namespace
