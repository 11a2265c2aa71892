// What a repair leaves must verify clean, optimise and take its place as a
// sound table would: records whose status byte a changed byte garbled in an
// enciphered table (the record ID beside it garbled too) never come back
// with an ID the table did not give out, nor move the next record ID up to
// one; and required fields keep a value, so that verification, repair and
// optimise agree on a BLOB file lost or a flag byte nulled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/vdb_data_header.h"
#include "engine/core/vdb_field_definition.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_index_definition.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/cursor/vdb_blob_buffer.h"
#include "engine/cursor/vdb_cursor.h"
#include "support/engine_error_code.h"
#include "support/table_file_editor.h"
#include "support/temp_table_settings.h"
#include "support/test_cursor_tables.h"
#include "support/test_table_owner.h"

namespace {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;
using vdbtest::TableFile;
using vdbtest::TableFileEditor;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

constexpr Word FQty = 1;
constexpr Word FName = 2;
constexpr Word FMemo = 3;
const char* const kTable = "Items";
const char* const kPassword = "Estimating 2024";

std::string NameOf(Integer I) {
  return "Name" + std::to_string(I);
}
std::string MemoOf(Integer I) {
  return "memo of item " + std::to_string(I) + std::string(700, 'x');
}

// One record as the cursor reads it.
struct Item {
  Integer Number = 0;
  bool Live = false;
  Integer ID = 0;
  bool QtyBlank = true;
  Integer Qty = 0;
  bool NameBlank = true;
  std::string Name;
  // The memo's flag byte as stored, and the size of its value.
  Byte MemoFlag = 0;
  Integer MemoSize = 0;
};

struct RepairRun {
  bool Result = false;
  Lines Findings;
};

class CursorRepairedTablesTest : public ::testing::Test {
 protected:
  // The table: a required quantity, name and memo, a unique index on the
  // quantity and one on the name (and with MemoWords, the text index on the
  // memo); Count records through the cursor's own writes, each with a memo
  // of two blocks.
  void Build(bool Enciphered, Integer Count, bool MemoWords = false) {
    FEnciphered = Enciphered;
    if (Enciphered) Db.Session().AddPassword(kPassword);
    std::vector<TVDBFieldDefinition> fields = vdbtest::MakeFieldDefinitions(
        {{.Name = "Qty", .DataType = dtInteger, .Required = true},
         {.Name = "Name", .DataType = dtString, .Length = 30, .Required = true},
         {.Name = "Memo", .DataType = dtBlob, .SubType = sdtMemo, .Required = true}});
    std::vector<TVDBIndexDefinition> indexes(IndexDefinitionSlots);
    indexes[1] = vdbtest::MakeIndexDefinition(fields, {"ByQty", {FQty}, true});
    indexes[2] = vdbtest::MakeIndexDefinition(fields, {"ByName", {FName}});
    if (MemoWords) indexes[TextIndexPos].KeyFields[0] = FMemo;
    {
      TVDBCursor* creator = Db.NewCursor(kTable);
      creator->SetExclusive(true);
      creator->CreateTable(0, 1, 0, Enciphered, Enciphered ? kPassword : "", "Items", 4096, 512, 0, nullptr,
                           TVDBCharSet{}, TVDBCharSet{}, false, static_cast<Word>(fields.size()), fields, 2,
                           indexes, false);
    }
    TVDBCursor* cursor = Db.NewCursor(kTable);
    cursor->OpenCursor();
    std::vector<Byte> buffer(cursor->RecordSize(), 0);
    for (Integer i = 1; i <= Count; ++i) {
      cursor->InitRecord(buffer.data());
      const Integer qty = i * 10;
      cursor->PutField(FQty, buffer.data(), &qty);
      cursor->PutField(FName, buffer.data(), NameOf(i).c_str());
      const std::string memo = MemoOf(i);
      Integer size = 0;
      cursor->OpenBlob(FMemo, buffer.data(), vdb::cursor::BlobOpenReadWrite, false, false, size);
      cursor->PutBlob(FMemo, buffer.data(), 0, memo.data(), static_cast<Integer>(memo.size()), false);
      cursor->AppendRecord(buffer.data());
      while (cursor->ValidBlobHandle(FMemo, buffer.data(), false))
        cursor->FreeBlob(FMemo, buffer.data(), false, false);
    }
    cursor->CloseCursor(false);
  }

  TableFileEditor Editor() const { return TableFileEditor(Db.Folder(), kTable); }

  RepairRun Repair(bool VerifyOnly, std::vector<std::pair<Byte, std::string>>* Lost = nullptr) {
    RepairRun run;
    TVDBCursor* cursor = Db.NewCursor(kTable);
    cursor->SetExclusive(true);
    cursor->SetOnLog([&](const AnsiString& Line) { run.Findings.push_back(Line); });
    if (Lost != nullptr)
      cursor->SetOnDataLost(
          [&](Byte Cause, const AnsiString& Context, bool&, bool&) { Lost->emplace_back(Cause, Context); });
    run.Result = cursor->RepairTable(VerifyOnly, false, true, true, false, false);
    // The start and end lines are no findings.
    EXPECT_GE(run.Findings.size(), 2u);
    if (run.Findings.size() >= 2) run.Findings = Lines(run.Findings.begin() + 1, run.Findings.end() - 1);
    return run;
  }

  // The engine error an optimise raises (0 for none), under the tool's
  // settings: its temporary tables in the database folder.
  Word Optimise() {
    const vdbtest::ScopedTempTableSettings tool(vdbtest::TempTableSettings::ToolInDatabaseFolder);
    TVDBCursor* cursor = Db.NewCursor(kTable);
    cursor->SetExclusive(true);
    return vdbtest::EngineErrorCode([&] { cursor->OptimizeTable("ByName", true, false); });
  }

  std::vector<Item> Items() {
    std::vector<Item> items;
    TVDBCursor* cursor = Db.NewCursor(kTable);
    cursor->SetSourceTable(true);
    cursor->OpenCursor();
    const Word memoOffset = cursor->GetPhysicalFieldDefinitionByPos(FMemo)->Offset;
    std::vector<Byte> record(cursor->RecordSize(), 0);
    for (Integer n = 1; n <= cursor->PhysicalRecordsUsed(); ++n) {
      EXPECT_TRUE(cursor->ReadRecordToBuffer(n, false, vdb::cursor::DirectionNone, record.data(), false));
      Item item;
      item.Number = n;
      item.Live = TVDBCursor::GetRecordStatus(record.data()) == vdb::cursor::RecordInUse;
      item.ID = TVDBCursor::GetRecordID(record.data());
      if (item.Live) {
        cursor->GetField(FQty, record.data(), &item.Qty, item.QtyBlank);
        char name[32] = {};
        cursor->GetField(FName, record.data(), name, item.NameBlank);
        item.Name = name;
        item.MemoFlag = record[memoOffset];
        cursor->OpenBlob(FMemo, record.data(), vdb::cursor::BlobOpenRead, false, false, item.MemoSize);
        cursor->FreeBlob(FMemo, record.data(), false, false);
      }
      items.push_back(item);
    }
    cursor->CloseCursor(false);
    return items;
  }

  Integer LastRecordID() {
    TVDBCursor* cursor = Db.NewCursor(kTable);
    cursor->OpenCursor();
    const Integer last = cursor->LastRecordID();
    cursor->CloseCursor(false);
    return last;
  }

  // Verification, repair, verification and optimise agree: the first
  // verification finds what the repair mends and writes nothing, the second
  // finds nothing, and the table then optimises and verifies clean again.
  RepairRun VerifyRepairVerifyOptimise(std::vector<std::pair<Byte, std::string>>* Lost = nullptr) {
    const auto damaged = Editor().Snapshot();
    const RepairRun verify = Repair(true);
    EXPECT_FALSE(verify.Result);
    EXPECT_EQ(Editor().Snapshot(), damaged) << "the verification wrote";
    const RepairRun repair = Repair(false, Lost);
    EXPECT_FALSE(repair.Result);
    const RepairRun second = Repair(true);
    EXPECT_TRUE(second.Result);
    EXPECT_EQ(second.Findings, Lines{});
    EXPECT_EQ(Optimise(), 0);
    const RepairRun optimised = Repair(true);
    EXPECT_TRUE(optimised.Result);
    EXPECT_EQ(optimised.Findings, Lines{});
    return repair;
  }

  vdbtest::CursorDatabase Db;
  bool FEnciphered = false;
};

// A changed status byte in 64 records of an enciphered table garbles each
// record's ID with it (the record's hash, which leaves both out, still
// holds): none comes back with an ID the table never gave out, each goes to
// the data-lost handler with its physical record number as it is freed,
// the next record ID moves on by no more than one for each, and every other
// record stays as it was.
TEST_F(CursorRepairedTablesTest, StatusBytesChangedInAnEncipheredTableBringNoRecordBackWithAGarbledID) {
  constexpr Integer records = 200;
  Build(true, records);
  const std::vector<Item> sound = Items();
  const Integer lastID = LastRecordID();
  ASSERT_EQ(lastID, records);
  vdbtest::TestTableOwner cipher;
  cipher.SetPassword(kPassword);
  const TableFileEditor editor = Editor();
  std::set<Integer> damaged;
  for (Integer n = 3; damaged.size() < 64; n += 3) {
    // The byte changed so that the status it deciphers to is neither
    // active nor deleted.
    const std::vector<Byte> slot = editor.RecordBytes(n);
    for (int mask = 1; mask < 256; ++mask) {
      std::vector<Byte> plain = slot;
      plain[RecordStatusOffset] ^= static_cast<Byte>(mask);
      cipher.Decrypt(plain.data(), static_cast<Integer>(plain.size()));
      if (plain[RecordStatusOffset] <= RecordStatusFree) continue;
      editor.FlipByte(TableFile::Data, editor.RecordOffset(n) + RecordStatusOffset, static_cast<Byte>(mask));
      damaged.insert(n);
      break;
    }
  }
  Integer highestSound = 0;
  for (const Item& item : sound)
    if (damaged.count(item.Number) == 0) highestSound = std::max(highestSound, item.ID);

  std::vector<std::pair<Byte, std::string>> lost;
  VerifyRepairVerifyOptimise(&lost);
  const std::vector<Item> repaired = Items();
  std::map<Integer, const Item*> byID;
  for (const Item& item : repaired) {
    if (!item.Live) continue;
    EXPECT_GE(item.ID, 1);
    EXPECT_LE(item.ID, lastID) << "a record came back with an ID the table never gave out";
    byID[item.ID] = &item;
  }
  EXPECT_LT(LastRecordID(), highestSound + 65);
  // Every record of sound bytes is there as it was.
  for (const Item& item : sound) {
    if (damaged.count(item.Number) > 0) continue;
    ASSERT_EQ(byID.count(item.ID), 1u) << "record " << item.Number;
    const Item& now = *byID[item.ID];
    EXPECT_EQ(now.Name, item.Name);
    EXPECT_EQ(now.Qty, item.Qty);
    EXPECT_EQ(now.MemoSize, item.MemoSize);
  }
  // Every damaged record that is no longer live reached the handler, once,
  // named by its physical record number (the repair freed it before the
  // optimise left it out).
  const std::size_t gone = sound.size() - byID.size();
  std::multiset<std::string> named;
  for (const auto& [cause, context] : lost) {
    EXPECT_EQ(cause, 6) << context;
    named.insert(context);
  }
  EXPECT_EQ(lost.size(), gone);
  for (const Integer n : damaged) {
    const bool back = byID.count(sound[static_cast<std::size_t>(n - 1)].ID) > 0;
    EXPECT_EQ(named.count(std::to_string(n)), back ? 0u : 1u) << "record " << n;
  }
}

// A table whose required memo lost its BLOB file: the repair empties every
// memo to a value of no bytes, never to null (nor does the rebuild of a
// text index that reads the memos), so that the table verifies clean and
// optimises, and every record keeps an empty memo; a record deleted then
// leaves the table clean too. Plain and enciphered, with and without the
// memo in the text index.
TEST_F(CursorRepairedTablesTest, ARequiredMemoWhoseBlobFileIsLostKeepsAnEmptyValue) {
  struct Case {
    bool Enciphered;
    bool MemoWords;
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    SCOPED_TRACE(std::string(c.Enciphered ? "enciphered" : "plain") + (c.MemoWords ? ", memo words" : ""));
    for (const auto& entry : fs::directory_iterator(Db.Folder()))
      if (entry.path().extension() != ".lck") fs::remove(entry.path());
    constexpr Integer records = 25;
    Build(c.Enciphered, records, c.MemoWords);
    fs::remove(Editor().Path(TableFile::Blob));
    std::vector<std::pair<Byte, std::string>> lost;
    VerifyRepairVerifyOptimise(&lost);
    EXPECT_EQ(lost.size(), static_cast<std::size_t>(records));
    const std::vector<Item> items = Items();
    ASSERT_EQ(items.size(), static_cast<std::size_t>(records));
    for (const Item& item : items) {
      EXPECT_TRUE(item.Live);
      EXPECT_EQ(item.MemoFlag, 1) << "record " << item.Number << ": the memo is null";
      EXPECT_EQ(item.MemoSize, 0);
      EXPECT_FALSE(item.NameBlank);
    }
    // A deletion empties the value and leaves its flag.
    {
      TVDBCursor* cursor = Db.NewCursor(kTable);
      cursor->SetExclusive(true);
      cursor->OpenCursor();
      std::vector<Byte> record(cursor->RecordSize(), 0);
      cursor->SetCurrentRecord(7);
      ASSERT_EQ(cursor->GetCurrentRecord(record.data(), true), vdb::cursor::ReadOK);
      cursor->DeleteRecord(record.data());
      cursor->CloseCursor(false);
    }
    const RepairRun afterDelete = Repair(true);
    EXPECT_TRUE(afterDelete.Result);
    EXPECT_EQ(afterDelete.Findings, Lines{});
  }
}

// A slot overwritten with a copy of another record: the copy shares the
// record's memo chain, which only one of them keeps (the copy's memo
// becomes a value of no bytes), and its unique quantity, for which the
// index rebuild then deletes the copy. The deleted slot's memo, flagged
// with no chain, leaves the table clean; plain and enciphered.
TEST_F(CursorRepairedTablesTest, ACopiedRecordDeletedByTheRebuildLeavesTheTableClean) {
  for (const bool enciphered : {false, true}) {
    SCOPED_TRACE(enciphered ? "enciphered" : "plain");
    for (const auto& entry : fs::directory_iterator(Db.Folder()))
      if (entry.path().extension() != ".lck") fs::remove(entry.path());
    Build(enciphered, 12);
    const TableFileEditor editor = Editor();
    const std::vector<Byte> copy = editor.RecordBytes(3);
    editor.SetRecordBytes(7, 0, copy.data(), copy.size());
    VerifyRepairVerifyOptimise();
    const std::vector<Item> items = Items();
    EXPECT_EQ(items.size(), 11u);
    for (const Item& item : items) {
      EXPECT_TRUE(item.Live);
      EXPECT_EQ(item.MemoFlag, 1);
      if (item.ID == 3) {
        EXPECT_EQ(item.MemoSize, static_cast<Integer>(MemoOf(3).size()));
      }
    }
  }
}

// Bytes of a stored definition that nothing reads, which a new table's
// definitions may not hold, leave a table that verifies clean and
// optimises, every record kept: a compression level on the quantity (no
// BLOB field), a key field after the end of an index's list.
TEST_F(CursorRepairedTablesTest, BytesOfADefinitionThatNothingReadsDoNotStopTheOptimise) {
  struct Case {
    const char* Name;
    std::function<void(const TableFileEditor&)> Damage;
  };
  const std::vector<Case> cases{
      {"compression of the quantity",
       [](const TableFileEditor& E) {
         E.WriteByte(TableFile::Data, E.FieldDefinitionOffset(FQty) + field_definition_offsets::Compression,
                     63);
       }},
      {"key field after the end of ByName's list",
       [](const TableFileEditor& E) {
         const Int64 keyFields = static_cast<Int64>(IndexHeaderSize + 2 * IndexDefinitionSize +
                                                    index_definition_offsets::KeyFields);
         ASSERT_EQ(E.ReadWord(TableFile::Index, keyFields), FName);
         ASSERT_EQ(E.ReadWord(TableFile::Index, keyFields + 2), 0);
         E.WriteWord(TableFile::Index, keyFields + 6, FQty);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const auto& entry : fs::directory_iterator(Db.Folder()))
      if (entry.path().extension() != ".lck") fs::remove(entry.path());
    Build(false, 12);
    const std::vector<Item> sound = Items();
    c.Damage(Editor());
    const RepairRun verify = Repair(true);
    EXPECT_TRUE(verify.Result);
    EXPECT_EQ(verify.Findings, Lines{});
    EXPECT_EQ(Optimise(), 0);
    const RepairRun optimised = Repair(true);
    EXPECT_TRUE(optimised.Result);
    EXPECT_EQ(optimised.Findings, Lines{});
    std::map<Integer, std::string> before, after;
    for (const Item& item : sound) before[item.ID] = item.Name;
    for (const Item& item : Items()) after[item.ID] = item.Name;
    EXPECT_EQ(after, before);
  }
}

// A required field nulled by a damaged byte (its flag byte, or the whole
// value cleared): the verification reports it, the repair gives the field
// a value (what its bytes hold: the value itself after a changed flag byte,
// the field's empty value after a cleared one), and the table verifies
// clean and optimises, the value kept.
TEST_F(CursorRepairedTablesTest, ARequiredFieldNulledByADamagedByteIsReportedFilledAndOptimises) {
  struct Case {
    const char* Name;
    Word Field;
    // Clears the value bytes too.
    bool Cleared;
    std::function<void(const Item&)> Check;
  };
  const std::vector<Case> cases{
      {"quantity's flag byte", FQty, false, [](const Item& I) { EXPECT_EQ(I.Qty, 50); }},
      {"name's flag byte", FName, false, [](const Item& I) { EXPECT_EQ(I.Name, NameOf(5)); }},
      {"memo's flag byte", FMemo, false,
       [](const Item& I) { EXPECT_EQ(I.MemoSize, static_cast<Integer>(MemoOf(5).size())); }},
      {"name cleared", FName, true,
       [](const Item& I) {
         EXPECT_FALSE(I.NameBlank);
         EXPECT_EQ(I.Name, "");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const auto& entry : fs::directory_iterator(Db.Folder()))
      if (entry.path().extension() != ".lck") fs::remove(entry.path());
    Build(false, 12);
    const TableFileEditor editor = Editor();
    const Word offset = editor.FieldWord(c.Field, field_definition_offsets::Offset);
    const Word size = editor.FieldWord(c.Field, field_definition_offsets::DataSize);
    const std::vector<Byte> zeros(std::size_t{1} + (c.Cleared ? size : 0u), 0);
    editor.SetRecordBytes(5, offset, zeros.data(), zeros.size());
    const std::string finding = "Required field " +
                                std::string(c.Field == FQty    ? "Qty"
                                            : c.Field == FName ? "Name"
                                                               : "Memo") +
                                " of physical record # 5 is empty";
    const RepairRun verify = Repair(true);
    EXPECT_NE(std::find(verify.Findings.begin(), verify.Findings.end(), finding), verify.Findings.end());
    const RepairRun repair = VerifyRepairVerifyOptimise();
    EXPECT_NE(std::find(repair.Findings.begin(), repair.Findings.end(), finding + ", error fixed"),
              repair.Findings.end());
    bool found = false;
    for (const Item& item : Items()) {
      EXPECT_TRUE(item.Live);
      EXPECT_FALSE(item.QtyBlank);
      EXPECT_EQ(item.MemoFlag, 1);
      if (item.ID != 5) continue;
      found = true;
      c.Check(item);
    }
    EXPECT_TRUE(found);
  }
}

}  // namespace
