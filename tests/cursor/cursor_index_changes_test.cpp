// Adding and dropping indexes: keys built from every record, duplicates of a
// unique index as data-lost events (a handler that stops leaves all three
// files as they were; otherwise the duplicates are purged and the table
// stays consistent), a failure part-way putting the index file back, the
// index backup of an earlier optimise left alone, processes killed during a
// build or its purge, a purge whose flush and putting back both fail, the
// checks and their error codes, dropping by name, and the index dump.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_os_files.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/core/vdb_table_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "support/child_process.h"
#include "support/engine_error_code.h"
#include "support/file_contents.h"
#include "support/repair_trial.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;
using vdbtest::EngineErrorCode;

constexpr Word FQty = 1;
constexpr Word FName = 2;
constexpr Word FCode = 3;
constexpr Word FNotes = 4;

const std::vector<vdbtest::TestField> kFields{
    {.Name = "Qty", .DataType = dtInteger},
    {.Name = "Name", .DataType = dtString, .Length = 20},
    {.Name = "Code", .DataType = dtInteger},
    {.Name = "Notes", .DataType = dtBlob, .SubType = sdtMemo},
};

class CursorIndexChangesTest : public ::testing::Test {
 protected:
  void TearDown() override {
    TVDBCursor::IndexBuildHook = nullptr;
    TVDBCursor::IndexBuildMemory = kSortedBuild;
    SetOSFaultHook(nullptr);
  }
  // The two ways of building: keys sorted in memory, or added one by one.
  static constexpr Int64 kSortedBuild = Int64{256} << 20;
  static void BuildOneByOne(bool Value) { TVDBCursor::IndexBuildMemory = Value ? 0 : kSortedBuild; }

  // Opens the table (created on first use), exclusively unless asked; the
  // open's log lines go to Log when given.
  TVDBCursor* Open(bool Exclusive = true, bool ReadOnly = false, std::vector<std::string>* Log = nullptr) {
    if (!Created) vdbtest::CreateTestTable(Db.Database(), Name, kFields);
    Created = true;
    TVDBCursor* cursor = Db.NewCursor(Name);
    cursor->SetExclusive(Exclusive);
    cursor->SetReadOnly(ReadOnly);
    if (Log != nullptr) cursor->SetOnLog([Log](const AnsiString& Line) { Log->push_back(Line); });
    cursor->SetSourceTable(true);
    cursor->OpenCursor();
    cursor->ReadUnlockTable();
    return cursor;
  }
  // Opens the table exclusively with one record for each code (record i has
  // Qty i and the name "N<i>"); the automatic primary index holds them all.
  // Sealed, the records are appended through the cursor, with the record
  // IDs and checksums a verification expects.
  void Load(const std::vector<Integer>& Codes, bool Sealed = false) {
    Cursor = Open();
    for (std::size_t i = 0; i < Codes.size(); ++i) {
      auto row = Row(static_cast<Integer>(i + 1), "N" + std::to_string(i + 1), Codes[i]);
      if (Sealed)
        Cursor->AppendRecord(row.data());
      else
        vdbtest::AppendTestRecord(*Cursor->TableManager(), row.data());
    }
    if (!Sealed) Cursor->RebuildPrimaryIndex();
    Cursor->FlushBuffers(true, false, true, true, true);
  }
  std::vector<Byte> Row(Integer Qty, const std::string& Text, Integer Code) {
    std::vector<Byte> buffer(Cursor->RecordSize(), 0);
    Cursor->InitRecord(buffer.data());
    Cursor->PutField(FQty, buffer.data(), &Qty);
    Cursor->PutField(FName, buffer.data(), Text.c_str());
    Cursor->PutField(FCode, buffer.data(), &Code);
    return buffer;
  }
  TVDBIndexDefinition Definition(const std::string& IndexName, std::vector<Word> Fields, bool Unique) {
    return vdbtest::MakeIndexDefinition(vdbtest::MakeFieldDefinitions(kFields),
                                        {IndexName, std::move(Fields), Unique});
  }
  void AddSecondary(const std::string& IndexName, std::vector<Word> Fields, bool Unique,
                    bool SuppressKeyViolation = false) {
    TVDBIndexDefinition definition = Definition(IndexName, std::move(Fields), Unique);
    Cursor->AddSecondaryIndex(definition, SuppressKeyViolation, true, true);
  }
  std::vector<Byte> Stored(Integer Number) {
    std::vector<Byte> buffer(Cursor->RecordSize(), 0);
    EXPECT_TRUE(Cursor->ReadRecordToBuffer(Number, false, vdb::cursor::DirectionNone, buffer.data(), false));
    return buffer;
  }
  Integer Code(Integer Number) {
    Integer value = 0;
    bool blank = true;
    Cursor->GetField(FCode, Stored(Number).data(), &value, blank);
    return value;
  }
  Integer KeyCount(Byte Slot) {
    Integer a = 0, b = 0, c = 0, d = 0, keys = 0;
    Cursor->GetIndexSpaceStats(Slot, a, b, c, d, keys);
    return keys;
  }
  // The table's files after a flush of everything in the cache.
  std::map<std::string, std::vector<Byte>> Files() {
    Cursor->FlushBuffers(true, false, false, false, false);
    return vdbtest::ReadTableFiles(Db.Folder(), Name);
  }
  // The names of the files in the database folder.
  std::set<std::string> FolderNames() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Db.Folder()))
      names.insert(entry.path().filename().string());
    return names;
  }
  // The closed table verifies clean (a verification writes nothing).
  bool VerifiesClean() {
    const vdbtest::TableRepairRun run = vdbtest::RunTableRepair(Db.Folder(), Name, true);
    for (const std::string& finding : run.Findings()) ADD_FAILURE() << Name << ": " << finding;
    return run.Clean();
  }
  // Every index holds exactly the records in use, each tree is sound, and
  // the free-record chain holds every other record.
  void ExpectConsistent() {
    const Integer count = Cursor->TotalRecordCount();
    const Integer used = Cursor->PhysicalRecordsUsed();
    const Byte selected = Cursor->IndexPos();
    Integer inUse = 0;
    for (Integer n = 1; n <= used; ++n)
      if (TVDBCursor::GetRecordStatus(Stored(n).data()) != vdb::cursor::RecordFree) ++inUse;
    EXPECT_EQ(inUse, count);
    for (Byte slot = 0; slot <= Cursor->IndexCount(); ++slot) {
      EXPECT_EQ(KeyCount(slot), count) << int(slot);
      Cursor->InternalSetIndexPos(slot);
      if (count > 0) {
        EXPECT_TRUE(Cursor->VerifyIndexPage(Cursor->GetRootPageNumber(), nullptr, count)) << int(slot);
      }
      std::array<Byte, vdb::cursor::MaxKeyBufferSize> key{};
      for (Integer n = 1; n <= used; ++n) {
        const auto stored = Stored(n);
        if (TVDBCursor::GetRecordStatus(stored.data()) == vdb::cursor::RecordFree) continue;
        key.fill(0);
        Cursor->GetKeyValues(stored.data(), key.data());
        EXPECT_TRUE(Cursor->KeyExistsForRecord(key.data(), n)) << int(slot) << " " << n;
      }
    }
    Cursor->InternalSetIndexPos(selected);
    Integer chain = 0;
    for (Integer next = Cursor->NextFreeRecordNumber(); next != 0 && next <= used && chain <= used; ++chain) {
      TVDBRecord* record = nullptr;
      ASSERT_TRUE(Cursor->FetchRecord(next, false, vdb::cursor::DirectionNone, record, false));
      EXPECT_EQ(record->Status(), vdb::cursor::RecordFree);
      next = record->NextFreeNumber();
      Cursor->ReleaseRecord(record);
    }
    EXPECT_EQ(chain, used - count);
  }

  vdbtest::CursorDatabase Db;
  std::string Name = "Parts";
  bool Created = false;
  TVDBCursor* Cursor = nullptr;
};

// Codes with duplicates: records 3 and 5 repeat the codes of records 1 and
// 2, record 6 the code of record 1 again.
const std::vector<Integer> kDuplicateCodes{10, 20, 10, 30, 20, 10, 40};

TEST_F(CursorIndexChangesTest, AStoppingHandlerLeavesEveryFileAsItWasAndRaises9729) {
  Load(kDuplicateCodes);
  AddSecondary("ByQty", {FQty}, false);
  const auto before = Files();
  ASSERT_EQ(before.size(), 3u);  // data, index and BLOB file
  std::vector<std::string> events;
  Cursor->SetOnDataLost([&](Byte Cause, const AnsiString& Context, bool& Continue, bool&) {
    events.push_back(std::to_string(Cause) + ":" + Context);
    Continue = false;
  });
  for (const bool oneByOne : {false, true}) {
    SCOPED_TRACE(oneByOne ? "one by one" : "sorted");
    BuildOneByOne(oneByOne);
    events.clear();
    TVDBIndexDefinition definition = Definition("ByCode", {FCode}, true);
    try {
      Cursor->AddSecondaryIndex(definition, false, true, true);
      FAIL() << "no error";
    } catch (const std::exception& E) {
      EXPECT_EQ(TVDBEngineManager::ConvertExceptionToCode(E), 9729);
      EXPECT_NE(std::string(E.what()).find("ByCode"), std::string::npos) << E.what();
    }
    EXPECT_EQ(events, std::vector<std::string>{"1:ByCode"});
    EXPECT_TRUE(Files() == before);
    EXPECT_EQ(Cursor->IndexCount(), 1);
    EXPECT_EQ(Cursor->TotalRecordCount(), 7);
    ExpectConsistent();
  }

  // The unique primary index is refused the same way.
  TVDBIndexDefinition primary = Definition("", {FCode}, true);
  EXPECT_EQ(EngineErrorCode([&] { Cursor->AddPrimaryIndex(primary, false, true, true); }), 9729);
  EXPECT_TRUE(Files() == before);
  EXPECT_TRUE(Cursor->AutoPrimaryIndex());
  EXPECT_FALSE(std::filesystem::exists(Db.Folder() + "/" + Name + ".ibk"));
}

TEST_F(CursorIndexChangesTest, ARecordWithADamagedStatusByteStopsTheBuildAndChangesNothing) {
  Load({10, 20, 30, 40, 50});
  TVDBRecord* record = nullptr;
  ASSERT_TRUE(Cursor->FetchRecord(3, false, vdb::cursor::DirectionNone, record, false));
  record->SetStatus(7);
  Cursor->ReleaseRecord(record);
  const auto before = Files();
  for (const bool oneByOne : {false, true}) {
    SCOPED_TRACE(oneByOne ? "one by one" : "sorted");
    BuildOneByOne(oneByOne);
    TVDBIndexDefinition secondary = Definition("ByCode", {FCode}, false);
    EXPECT_EQ(EngineErrorCode([&] { Cursor->AddSecondaryIndex(secondary, false, true, true); }), 8962);
    TVDBIndexDefinition primary = Definition("", {FCode}, true);
    EXPECT_EQ(EngineErrorCode([&] { Cursor->AddPrimaryIndex(primary, false, true, true); }), 8962);
    EXPECT_TRUE(Files() == before);
    EXPECT_EQ(Cursor->IndexCount(), 0);
    EXPECT_TRUE(Cursor->AutoPrimaryIndex());
  }
}

struct PurgeCase {
  const char* What;
  bool Handler;
  bool StopAsking;
  bool Suppress;
  std::size_t Events;
};

TEST_F(CursorIndexChangesTest, DuplicatesArePurgedAndTheTableStaysConsistent) {
  const PurgeCase cases[] = {
      {"no handler", false, false, false, 0},
      {"handler that stops asking", true, true, false, 1},
      {"handler that goes on", true, false, false, 3},
      {"key violations suppressed", true, false, true, 0},
  };
  for (const bool oneByOne : {false, true})
  for (const PurgeCase& c : cases) {
    SCOPED_TRACE(std::string(c.What) + (oneByOne ? ", one by one" : ", sorted"));
    BuildOneByOne(oneByOne);
    Name = std::string("Parts") + std::to_string(&c - cases) + (oneByOne ? "o" : "s");
    Created = false;
    Load(kDuplicateCodes);
    AddSecondary("ByQty", {FQty}, false);
    std::size_t events = 0;
    if (c.Handler) {
      Cursor->SetOnDataLost([&](Byte, const AnsiString&, bool&, bool& StopAsking) {
        ++events;
        StopAsking = c.StopAsking;
      });
    }
    AddSecondary("ByCode", {FCode}, true, c.Suppress);
    EXPECT_EQ(events, c.Events);
    // The second record met of each code is purged.
    EXPECT_EQ(Cursor->TotalRecordCount(), 4);
    for (const Integer purged : {3, 5, 6})
      EXPECT_EQ(TVDBCursor::GetRecordStatus(Stored(purged).data()), vdb::cursor::RecordFree) << purged;
    EXPECT_EQ(Code(1), 10);
    EXPECT_EQ(Code(2), 20);
    EXPECT_EQ(Cursor->IndexCount(), 2);
    ExpectConsistent();
    EXPECT_FALSE(std::filesystem::exists(Db.Folder() + "/" + Name + ".ibk"));
  }
}

TEST_F(CursorIndexChangesTest, AUniquePrimaryIndexPurgesTheDuplicatesFromEveryIndex) {
  Load(kDuplicateCodes);
  AddSecondary("ByQty", {FQty}, false);
  AddSecondary("ByName", {FName}, true);
  const Integer pagesBefore = Cursor->PhysicalPagesUsed();
  TVDBIndexDefinition primary = Definition("", {FCode}, true);
  Cursor->AddPrimaryIndex(primary, false, true, true);
  EXPECT_EQ(primary.KeySize, 5);
  EXPECT_EQ(primary.KeyFieldCount, 1);
  EXPECT_FALSE(Cursor->AutoPrimaryIndex());
  EXPECT_EQ(Cursor->TotalRecordCount(), 4);
  ExpectConsistent();
  // The page of the automatic index went onto the free-page chain.
  EXPECT_EQ(Cursor->PhysicalPagesUsed(), pagesBefore + 1);
  EXPECT_LE(Cursor->GetNextFreePageNumber(), pagesBefore);
  // A second primary index is refused with the table unchanged.
  const auto before = Files();
  TVDBIndexDefinition again = Definition("", {FQty}, true);
  EXPECT_EQ(EngineErrorCode([&] { Cursor->AddPrimaryIndex(again, false, true, true); }), 9993);
  EXPECT_TRUE(Files() == before);
}

TEST_F(CursorIndexChangesTest, AFailurePartWayPutsTheIndexFileBackAndRaises) {
  std::vector<Integer> codes;
  for (Integer i = 1; i <= 150; ++i) codes.push_back(i % 7 == 0 ? 7 : 1000 + i);  // duplicates of 7 before 100
  Load(codes);
  AddSecondary("ByQty", {FQty}, false);
  const auto before = Files();
  // The 100th key, and the third of the purges that follow the keys.
  const std::pair<Integer, bool> failures[] = {{100, false}, {21, true}};
  for (const bool oneByOne : {false, true})
  for (const auto& [failAt, purging] : failures) {
    SCOPED_TRACE(std::string(purging ? "purge" : "key") + (oneByOne ? ", one by one" : ", sorted"));
    BuildOneByOne(oneByOne);
    Integer purges = 0;
    TVDBCursor::IndexBuildHook = [&](Integer Number, bool Purging) {
      if (Purging) ++purges;
      if (Purging == purging && (Purging ? purges == 3 : Number == failAt)) Cursor->RaiseTableError(8965);
    };
    EXPECT_EQ(EngineErrorCode([&] { AddSecondary("ByCode", {FCode}, true); }), 8965);
    TVDBCursor::IndexBuildHook = nullptr;
    const auto after = Files();
    for (const auto& [file, bytes] : before) {
      const auto& now = after.at(file);
      std::size_t at = 0;
      while (at < bytes.size() && at < now.size() && bytes[at] == now[at]) ++at;
      EXPECT_TRUE(now == bytes) << file << " differs at " << at << " sizes " << bytes.size() << " " << now.size();
    }
    EXPECT_EQ(Cursor->IndexCount(), 1);
    EXPECT_EQ(Cursor->TotalRecordCount(), 150);
    ExpectConsistent();
    // No backup or copy is left behind.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Db.Folder()))
      names.push_back(entry.path().filename().string());
    EXPECT_EQ(names.size(), before.size() + 1) << ::testing::PrintToString(names);  // and the lock file
  }

  // Without the failure the same build purges the duplicates.
  AddSecondary("ByCode", {FCode}, true);
  EXPECT_EQ(Cursor->TotalRecordCount(), 150 - 20);
  ExpectConsistent();
}

TEST_F(CursorIndexChangesTest, ATreeOfManyPagesIsBuiltSoundAndTakesUpdatesAfterwards) {
  struct Case {
    const char* What;
    Byte Compression;
  };
  for (const Case& c : {Case{"plain keys", 0}, Case{"compressed keys", 3}}) {
    SCOPED_TRACE(c.What);
    Name = std::string("Many") + std::to_string(c.Compression);
    Created = false;
    std::vector<Integer> codes;
    for (Integer i = 0; i < 2000; ++i) codes.push_back((i * 7919) % 2000);
    Load(codes);
    TVDBIndexDefinition definition = Definition("ByName", {FName}, false);
    definition.KeyCompressionType = c.Compression;
    Cursor->AddSecondaryIndex(definition, false, true, true);
    AddSecondary("ByCode", {FCode}, true);
    Integer inner = 0, innerSpace = 0, leaves = 0, leafSpace = 0, keys = 0;
    Cursor->GetIndexSpaceStats(1, inner, innerSpace, leaves, leafSpace, keys);
    EXPECT_EQ(inner, 1);  // a root above the leaves
    EXPECT_GT(leaves, 10);
    EXPECT_EQ(keys, 2000);

    // Keys taken out and put back through the tree updates.
    Cursor->InternalSetIndexPos(1);
    std::array<Byte, vdb::cursor::MaxKeyBufferSize> key{};
    for (Integer n = 1; n <= 2000; n += 7) {
      key.fill(0);
      Cursor->GetKeyValues(Stored(n).data(), key.data());
      Cursor->DeleteKey(key.data());
    }
    for (Integer n = 1; n <= 2000; n += 7) {
      key.fill(0);
      Cursor->GetKeyValues(Stored(n).data(), key.data());
      Cursor->AddKey(key.data(), n);
    }
    EXPECT_TRUE(Cursor->VerifyIndexPage(Cursor->GetRootPageNumber(), nullptr, 2000));
    ExpectConsistent();
  }
}

TEST_F(CursorIndexChangesTest, APurgeEmptiesTheRecordsBlobValuesAndTakesItsTextWords) {
  // Name and Notes are text-indexed.
  std::vector<TVDBFieldDefinition> fields = vdbtest::MakeFieldDefinitions(kFields);
  std::vector<TVDBIndexDefinition> indexes(IndexDefinitionSlots);
  indexes[TextIndexPos].KeyFields[0] = FName;
  indexes[TextIndexPos].KeyFields[1] = FNotes;
  TVDBCursor* creator = Db.NewCursor(Name);
  creator->SetExclusive(true);
  creator->CreateTable(0, 1, 0, false, "", "Parts", 4096, 512, 0, nullptr, TVDBCharSet{}, TVDBCharSet{}, false,
                       static_cast<Word>(fields.size()), fields, 0, indexes, false);
  Created = true;
  Cursor = Open();
  const std::vector<std::pair<std::string, std::string>> values{
      {"alpha", "apple"}, {"beta", "banana"}, {"gamma", "cherry"}, {"delta", "damson"}};
  const Integer codes[] = {10, 20, 10, 30};
  for (std::size_t i = 0; i < values.size(); ++i) {
    auto row = Row(static_cast<Integer>(i + 1), values[i].first, codes[i]);
    Integer size = 0;
    Cursor->OpenBlob(FNotes, row.data(), vdb::cursor::BlobOpenReadWrite, false, false, size);
    Cursor->PutBlob(FNotes, row.data(), 0, values[i].second.data(), static_cast<Integer>(values[i].second.size()),
                    false);
    Cursor->AppendRecord(row.data(), false);
    while (Cursor->ValidBlobHandle(FNotes, row.data(), false)) Cursor->FreeBlob(FNotes, row.data(), false, false);
  }
  ASSERT_EQ(KeyCount(TextIndexPos), 8);
  const auto notesHead = [&](Integer Number) {
    Integer head = 0;
    std::memcpy(&head, Stored(Number).data() + Cursor->GetFieldDefinition(FNotes)->Offset + 1, 4);
    return head;
  };
  const Integer head = notesHead(3);
  ASSERT_GT(head, 0);

  AddSecondary("ByCode", {FCode}, true);
  EXPECT_EQ(Cursor->TotalRecordCount(), 3);
  EXPECT_EQ(TVDBCursor::GetRecordStatus(Stored(3).data()), vdb::cursor::RecordFree);
  ExpectConsistent();
  // The purged record's words went; its chain stays with the record, empty.
  EXPECT_EQ(KeyCount(TextIndexPos), 6);
  EXPECT_EQ(notesHead(3), head);
  TVDBBlock* block = nullptr;
  ASSERT_TRUE(Cursor->FetchBlock(head, false, 1, block));
  EXPECT_EQ(block->TotalLength(), 0);
  Cursor->ReleaseBlock(block);
  // The other values are whole.
  auto first = Stored(1);
  Integer size = 0;
  Cursor->OpenBlob(FNotes, first.data(), vdb::cursor::BlobOpenRead, false, false, size);
  std::string text(static_cast<std::size_t>(size), ' ');
  Integer actual = 0;
  Cursor->GetBlob(FNotes, first.data(), 0, text.data(), size, actual, false);
  Cursor->FreeBlob(FNotes, first.data(), false, false);
  EXPECT_EQ(text, "apple");
}

// A child that builds the unique index on Code over the table Args[2] in
// folder Args[0] with a small index cache, one key at a time when Args[1] is
// "1", and waits to be killed at record 1500.
int KilledBuilder(const std::vector<std::string>& Args) {
  GetEngineManager().FMaxIndexBufferSize = 4 * 4096;
  if (Args.at(1) == "1") TVDBCursor::IndexBuildMemory = 0;
  TVDBSessionManager* session = nullptr;
  GetEngineManager().StartSession(session);
  TVDBDatabaseManager* database = session->OpenDatabase("Main", Args.at(0), false, false, false);
  auto* cursor = new TVDBCursor(database);
  cursor->SetTableName(Args.at(2));
  cursor->SetExclusive(true);
  cursor->OpenCursor();
  TVDBCursor::IndexBuildHook = [](Integer Number, bool) {
    if (Number != 1500) return;
    vdbtest::ChildWriteLine("building");
    vdbtest::ChildReadLine();
  };
  TVDBIndexDefinition definition = vdbtest::MakeIndexDefinition(vdbtest::MakeFieldDefinitions(kFields),
                                                                {"ByCode", {FCode}, true});
  cursor->AddSecondaryIndex(definition, false, true, true);
  return 1;
}
const bool KilledBuilderRegistered = vdbtest::RegisterChild("killed_builder", KilledBuilder);

// One key at a time, so that the cache writes pages of the new tree while
// the build goes on.
TEST_F(CursorIndexChangesTest, ABuildWhoseProcessIsKilledLeavesTheTableAsItWas) {
  Name = "Killed";
  std::vector<Integer> codes;
  for (Integer i = 0; i < 2000; ++i) codes.push_back(i);
  Load(codes);
  // Free pages for the build to take.
  AddSecondary("ByName", {FName}, true);
  Cursor->DeleteIndex("ByName");
  AddSecondary("ByQty", {FQty}, false);
  Cursor->CloseCursor(false);

  vdbtest::Child builder("killed_builder", {Db.Folder(), "1", Name});
  ASSERT_EQ(builder.ReadLine(), "building");
  builder.Kill();
  builder.Wait();

  Cursor = Open();
  EXPECT_EQ(Cursor->IndexCount(), 1);
  EXPECT_EQ(Cursor->TotalRecordCount(), 2000);
  AddSecondary("ByCode", {FCode}, true);
  EXPECT_EQ(Cursor->IndexCount(), 2);
  ExpectConsistent();
}

TEST_F(CursorIndexChangesTest, AddingAnIndexLeavesTheIndexBackupOfAnEarlierOptimiseAsItWas) {
  Load(kDuplicateCodes);
  AddSecondary("ByQty", {FQty}, false);
  Cursor->CloseCursor(false);
  TVDBCursor* optimizer = Db.NewCursor(Name);
  optimizer->SetExclusive(true);
  ASSERT_EQ(optimizer->OptimizeTable("", false, false), 7);
  const std::string backupPath = Db.Folder() + "/" + Name + ".ibk";
  const std::vector<Byte> backup = vdbtest::ReadFileBytes(backupPath);
  Cursor = Open();
  const std::set<std::string> names = FolderNames();
  ASSERT_EQ(names.count(Name + ".ibk"), 1u);
  struct Case {
    const char* What;
    std::function<void()> Add;
  };
  const Case cases[] = {
      {"a secondary index", [&] { AddSecondary("ByName", {FName}, false); }},
      {"a build a handler stops",
       [&] {
         Cursor->SetOnDataLost([](Byte, const AnsiString&, bool& Continue, bool&) { Continue = false; });
         EXPECT_EQ(EngineErrorCode([&] { AddSecondary("ByCode", {FCode}, true); }), 9729);
         Cursor->SetOnDataLost(nullptr);
       }},
      {"a build that fails",
       [&] {
         TVDBCursor::IndexBuildHook = [&](Integer Number, bool) {
           if (Number == 4) Cursor->RaiseTableError(8965);
         };
         EXPECT_EQ(EngineErrorCode([&] { AddSecondary("ByCode", {FCode}, true); }), 8965);
         TVDBCursor::IndexBuildHook = nullptr;
       }},
      {"a unique index whose duplicates are purged", [&] { AddSecondary("ByCode", {FCode}, true); }},
      {"a primary index",
       [&] {
         TVDBIndexDefinition primary = Definition("", {FQty}, true);
         Cursor->AddPrimaryIndex(primary, false, true, true);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    c.Add();
    EXPECT_EQ(vdbtest::ReadFileBytes(backupPath), backup);
    EXPECT_EQ(FolderNames(), names);
  }
  EXPECT_EQ(Cursor->IndexCount(), 3);
  EXPECT_FALSE(Cursor->AutoPrimaryIndex());
  ExpectConsistent();
}

// A child that adds to the table Args[1] in folder Args[0] the unique index
// on Code, as the primary index when Args[2] is "primary", with small caches
// and one key at a time, and dies without unwinding when it reaches, for
// the Args[4]-th time, a record of the build (Args[3] "build") or of the
// purge that follows it ("purge").
int KilledIndexAdder(const std::vector<std::string>& Args) {
  GetEngineManager().FMaxIndexBufferSize = 4 * 4096;
  GetEngineManager().FMaxDataBufferSize = 4096;
  TVDBCursor::IndexBuildMemory = 0;
  vdbtest::CursorDatabase db(Args.at(0));
  db.Session().SetPrivateDirectory(Args.at(0));
  TVDBCursor* cursor = db.NewCursor(Args.at(1));
  cursor->SetExclusive(true);
  cursor->OpenCursor();
  const bool purge = Args.at(3) == "purge";
  TVDBCursor::IndexBuildHook = [purge, at = std::stoi(Args.at(4)), seen = 0](Integer, bool Purging) mutable {
    if (Purging == purge && ++seen == at) _exit(9);
  };
  const bool primary = Args.at(2) == "primary";
  TVDBIndexDefinition definition = vdbtest::MakeIndexDefinition(vdbtest::MakeFieldDefinitions(kFields),
                                                                {primary ? "" : "ByCode", {FCode}, true});
  if (primary)
    cursor->AddPrimaryIndex(definition, true, true, true);
  else
    cursor->AddSecondaryIndex(definition, true, true, true);
  return 0;
}
const bool KilledIndexAdderRegistered = vdbtest::RegisterChild("killed_index_adder", KilledIndexAdder);

TEST_F(CursorIndexChangesTest, AnIndexAddWhoseProcessIsKilledIsUndoneByTheNextOpen) {
  struct Case {
    const char* Kind;
    const char* Phase;
    int At;
  };
  // Each code is held by two records: half of them are purged.
  const Case cases[] = {{"primary", "build", 1500},
                        {"secondary", "build", 1500},
                        {"primary", "purge", 600},
                        {"secondary", "purge", 600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Kind) + " " + c.Phase);
    Name = std::string("Killed") + c.Kind + c.Phase;
    Created = false;
    std::vector<Integer> codes;
    for (Integer i = 0; i < 2000; ++i) codes.push_back(i % 1000);
    Load(codes, true);
    AddSecondary("ByQty", {FQty}, false);
    Cursor->CloseCursor(false);
    const std::set<std::string> names = FolderNames();

    vdbtest::Child adder("killed_index_adder", {Db.Folder(), Name, c.Kind, c.Phase, std::to_string(c.At)});
    ASSERT_EQ(adder.Wait(), 9);
    EXPECT_GT(FolderNames().size(), names.size());  // the copies the build kept

    // The next open puts the table back as it was, and its log says so.
    std::vector<std::string> log;
    Cursor = Open(true, false, &log);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log.front().find("was put back"), std::string::npos) << log.front();
    EXPECT_EQ(FolderNames(), names);
    EXPECT_EQ(Cursor->IndexCount(), 1);
    EXPECT_TRUE(Cursor->AutoPrimaryIndex());
    EXPECT_EQ(Cursor->TotalRecordCount(), 2000);
    ExpectConsistent();
    Cursor->CloseCursor(false);
    EXPECT_TRUE(VerifiesClean());
  }
}

TEST_F(CursorIndexChangesTest, APurgeWhoseFlushAndPuttingBackFailKeepsTheCopiesAndNamesThem) {
  Load(kDuplicateCodes, true);
  AddSecondary("ByQty", {FQty}, false);
  const auto before = Files();
  const std::set<std::string> names = FolderNames();
  // Every write fails from the first purge on: the flush of the purged
  // table, then the copying back.
  bool failing = false;
  TVDBCursor::IndexBuildHook = [&](Integer, bool Purging) { failing = failing || Purging; };
  SetOSFaultHook([&](const char* Step) { return failing && std::string(Step) == "write" ? EIO : 0; });
  std::string message;
  try {
    AddSecondary("ByCode", {FCode}, true);
    ADD_FAILURE() << "no error";
  } catch (const std::exception& E) {
    message = E.what();
  }
  SetOSFaultHook(nullptr);
  TVDBCursor::IndexBuildHook = nullptr;
  ASSERT_TRUE(failing);
  for (const char* extension : {".rsp", ".icp", ".dcp", ".bcp"}) {
    EXPECT_TRUE(std::filesystem::exists(Db.Folder() + "/" + Name + extension)) << extension;
    EXPECT_NE(message.find(Name + extension), std::string::npos) << message;
  }
  try {
    Cursor->CloseCursor(false);
  } catch (const std::exception&) {
  }

  // The next open puts the table back from the copies.
  std::vector<std::string> log;
  Cursor = Open(true, false, &log);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log.front().find("was put back"), std::string::npos) << log.front();
  EXPECT_TRUE(Files() == before);
  EXPECT_EQ(FolderNames(), names);
  EXPECT_EQ(Cursor->IndexCount(), 1);
  EXPECT_EQ(Cursor->TotalRecordCount(), 7);
  ExpectConsistent();
  Cursor->CloseCursor(false);
  EXPECT_TRUE(VerifiesClean());
}

TEST_F(CursorIndexChangesTest, TheChecksRaiseTheirCodesAndChangeNothing) {
  Load({1, 2, 3});
  struct Case {
    const char* What;
    std::vector<Word> Fields;
    std::string IndexName;
    Word UnknownField;
    Word Code;
  };
  // Three strings of 512 bytes exceed a third of a 4096-byte page.
  const std::vector<vdbtest::TestField> wide{{.Name = "A", .DataType = dtString, .Length = 512},
                                             {.Name = "B", .DataType = dtString, .Length = 512},
                                             {.Name = "C", .DataType = dtString, .Length = 512}};
  const Case cases[] = {
      {"no key fields", {}, "Empty", 0, 10026},
      {"a BLOB key field", {4}, "ByNotes", 0, 12292},
      {"only an unknown key field", {FQty}, "ByNine", 9, 10026},
      {"a duplicate name, other case", {FQty}, "byqty", 0, 10027},
      {"a name that is no identifier", {FQty}, "1st", 0, 10022},
  };
  AddSecondary("ByQty", {FQty}, false);
  const auto withIndex = Files();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TVDBIndexDefinition definition = Definition(c.IndexName, c.Fields, false);
    if (c.UnknownField != 0) definition.KeyFields[0] = c.UnknownField;
    EXPECT_EQ(EngineErrorCode([&] { Cursor->AddSecondaryIndex(definition, false, true, true); }), c.Code);
    EXPECT_TRUE(Files() == withIndex);
    EXPECT_EQ(Cursor->IndexCount(), 1);
  }

  // A key too long for the index pages.
  vdbtest::CreateTestTable(Db.Database(), "Wide", wide);
  TVDBCursor* wideCursor = Db.NewCursor("Wide");
  wideCursor->SetExclusive(true);
  wideCursor->OpenCursor();
  TVDBIndexDefinition long_ =
      vdbtest::MakeIndexDefinition(vdbtest::MakeFieldDefinitions(wide), {"ByAll", {1, 2, 3}, true});
  EXPECT_EQ(EngineErrorCode([&] { wideCursor->AddSecondaryIndex(long_, false, true, true); }), 10026);

  // Shared and read-only cursors may not change indexes.
  Cursor->CloseCursor(false);
  TVDBCursor* shared = Open(false);
  TVDBIndexDefinition definition = Definition("ByCode", {FCode}, true);
  EXPECT_EQ(EngineErrorCode([&] { shared->AddSecondaryIndex(definition, false, true, true); }), 10253);
  EXPECT_EQ(EngineErrorCode([&] { shared->DeleteIndex("ByQty"); }), 10253);
  shared->CloseCursor(false);
  TVDBCursor* readOnly = Open(true, true);
  EXPECT_EQ(EngineErrorCode([&] { readOnly->AddSecondaryIndex(definition, false, true, true); }), 11013);
  EXPECT_EQ(EngineErrorCode([&] { readOnly->DeleteAllIndexes(); }), 11013);
  EXPECT_EQ(EngineErrorCode([&] { readOnly->DeleteIndex("Nope"); }), 11013);
  readOnly->CloseCursor(false);
}

TEST_F(CursorIndexChangesTest, TheBuildCoversEveryRecordWhateverTheRangeAndReportsProgress) {
  std::vector<Integer> codes;
  for (Integer i = 1; i <= 40; ++i) codes.push_back(i);
  Load(codes);
  AddSecondary("ByQty", {FQty}, false);
  Cursor->SetIndexName("ByQty");
  const Integer low = 5;
  const Integer high = 9;
  std::vector<Byte> lowRow = Row(low, "", 0);
  std::vector<Byte> highRow = Row(high, "", 0);
  Cursor->SetRange(false, lowRow.data(), 1, highRow.data(), 1);
  ASSERT_EQ(Cursor->RecordCount(), 5);
  std::vector<Word> progress;
  Cursor->SetOnProgress([&](Word Percent) { progress.push_back(Percent); });
  AddSecondary("ByCode", {FCode}, true);
  EXPECT_EQ(KeyCount(2), 40);
  EXPECT_FALSE(Cursor->RangeInEffect());
  EXPECT_EQ(Cursor->IndexName(), "ByQty");
  EXPECT_EQ(Cursor->RecordCount(), 40);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  ExpectConsistent();

  // An empty table only takes the definition, without progress.
  Name = "Empty";
  Created = false;
  Cursor = Open();
  progress.clear();
  Cursor->SetOnProgress([&](Word Percent) { progress.push_back(Percent); });
  AddSecondary("ByCode", {FCode}, true);
  EXPECT_EQ(Cursor->IndexCount(), 1);
  EXPECT_TRUE(progress.empty());
  EXPECT_EQ(Cursor->DumpIndex(1), "");
}

TEST_F(CursorIndexChangesTest, DroppingByNameIgnoresCaseAndThePrimaryGivesWayToTheAutomaticOne) {
  Load({5, 6, 7, 8});
  AddSecondary("ByQty", {FQty}, false);
  AddSecondary("ByCode", {FCode}, true);
  TVDBIndexDefinition primary = Definition("", {FName}, true);
  Cursor->AddPrimaryIndex(primary, false, true, true);
  Cursor->SetIndexName("ByCode");

  Cursor->DeleteIndex("  byqty ");
  EXPECT_EQ(Cursor->IndexCount(), 1);
  EXPECT_EQ(Cursor->IndexName(), "");  // back on the primary index
  EXPECT_EQ(Cursor->GetIndexDefinition(1)->IndexName, "ByCode");
  ExpectConsistent();
  EXPECT_EQ(EngineErrorCode([&] { Cursor->DeleteIndex("ByQty"); }), 10022);

  Cursor->DeleteIndex("");
  EXPECT_TRUE(Cursor->AutoPrimaryIndex());
  EXPECT_EQ(Cursor->TotalRecordCount(), 4);
  ExpectConsistent();

  AddSecondary("ByQty", {FQty}, false);
  const Integer pages = Cursor->PhysicalPagesUsed();
  Cursor->DeleteAllIndexes();
  EXPECT_EQ(Cursor->IndexCount(), 0);
  EXPECT_TRUE(Cursor->AutoPrimaryIndex());
  ExpectConsistent();
  // A build appends its pages; the freed ones stay on the free-page chain.
  const Integer freeHead = Cursor->GetNextFreePageNumber();
  EXPECT_LE(freeHead, pages);
  AddSecondary("ByCode", {FCode}, true);
  EXPECT_EQ(Cursor->PhysicalPagesUsed(), pages + 1);
  EXPECT_EQ(Cursor->GetNextFreePageNumber(), freeHead);
  ExpectConsistent();

  // The definitions as the file holds them after the table was closed.
  Cursor->CloseCursor(false);
  Cursor = Open();
  EXPECT_EQ(Cursor->IndexCount(), 1);
  ExpectConsistent();
}

TEST_F(CursorIndexChangesTest, TheDumpEscapesKeyBytesAndRefusesAnEncryptedTable) {
  Load({0x41, 0x5C, 7});
  AddSecondary("ByName", {FName}, true);
  const std::string dump = Cursor->DumpIndex(1);
  EXPECT_EQ(dump.rfind("\r\n\r\nRoot/External Page # ", 0), 0u) << dump;
  EXPECT_NE(dump.find("Key Count: 3\r\n"), std::string::npos);
  EXPECT_NE(dump.find("\\x01N1\\x00"), std::string::npos) << dump;  // null flag, text, terminator
  EXPECT_NE(dump.find("Row/Page Pointer: 3\r\n\r\n"), std::string::npos);
  for (const char c : dump) EXPECT_TRUE(c == '\r' || c == '\n' || (c >= 0x20 && c < 0x7F));

  vdbtest::CreateTestTable(Db.Database(), "Secret", kFields, {}, nullptr, 0, true, "pw-for-dump");
  Db.Session().AddPassword("pw-for-dump");
  TVDBCursor* secret = Db.NewCursor("Secret");
  secret->SetExclusive(true);
  secret->OpenCursor();
  EXPECT_EQ(EngineErrorCode([&] { secret->DumpIndex(0); }), 11013);
  EXPECT_EQ(secret->DumpIndex(0, true), "");
}

}  // namespace
