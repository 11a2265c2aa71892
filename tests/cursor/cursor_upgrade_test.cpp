// Upgrading tables of the older formats, on the project's own old-format
// fixtures (support/old_table_writer.h): each version upgraded and checked
// value by value, the tables that must not be touched, the old files that
// cannot be right, failures at every step before and inside the swap, and
// the legacy default texts.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/core/vdb_table_manager.h"
#include "engine/core/vdb_table_swap.h"
#include "engine/cursor/vdb_cursor.h"
#include "platform/currency.h"
#include "support/engine_error_code.h"
#include "support/file_contents.h"
#include "support/old_table_writer.h"
#include "support/repair_trial.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;
using vdbtest::ErrorCodeOf;
using vdbtest::OldField;
using vdbtest::OldRecord;
using vdbtest::OldTable;
using vdbtest::OldValue;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes Pattern(std::size_t Size, int Seed) {
  Bytes b(Size);
  for (std::size_t i = 0; i < Size; ++i) b[i] = static_cast<std::uint8_t>((i * 7 + static_cast<std::size_t>(Seed) * 31) % 251);
  return b;
}

// A table of every version: ID, Name (string 20), Amount (BCD, 2 places),
// Counter (auto-increment), Ratio (float), and with BLOBs Notes (memo) and
// Picture (graphic); records 3 and 5 deleted; BLOB values of several
// blocks, an empty one and a null one.
OldTable Fixture(std::uint8_t Version, bool Blobs, std::int32_t BlockSize = 512) {
  OldTable t;
  t.Version = Version;
  t.BlobBlockSize = BlockSize;
  t.Fields = {{.Name = "ID", .DataType = 6},
              {.Name = "Name", .DataType = 1, .Length = 20, .CharCase = 2, .Default = "none"},
              {.Name = "Amount", .DataType = 8, .Decimals = 2},
              {.Name = "Counter", .DataType = 6, .SubType = 29},
              {.Name = "Ratio", .DataType = 7}};
  if (Blobs) {
    t.Fields.push_back({.Name = "Notes", .DataType = 3, .SubType = 22});
    t.Fields.push_back({.Name = "Picture", .DataType = 3, .SubType = 26});
  }
  const char* names[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot"};
  for (int r = 0; r < 6; ++r) {
    OldRecord rec;
    rec.RecordID = 10 + r;
    rec.Deleted = r == 2 || r == 4;
    rec.Values = {OldValue::Int32(100 + r), OldValue::Text(names[r], 20),
                  Version >= 5 ? OldValue::Bytes([&] {
                    Bytes bcd(34, 0);
                    vdb::platform::CurrToBcdField((1234 + r) * 100, bcd.data(), 2);
                    return bcd;
                  }())
                               : OldValue::LegacyDecimal(1234 + r, 2),
                  OldValue::Int32(500 + r), OldValue::Float(0.5 * r)};
    if (r == 1) rec.Values[4] = OldValue::None();
    if (Blobs) {
      const std::size_t sizes[] = {1500, 0, 40, 3000, 7, 2200};
      rec.Values.push_back(r == 1 ? OldValue::None() : OldValue::BlobOf(Pattern(sizes[r], r)));
      rec.Values.push_back(OldValue::BlobOf(Pattern(sizes[5 - r] / 2 + 1, 40 + r)));
    }
    t.Records.push_back(rec);
  }
  t.LastRecordID = 21;
  t.Primary = {};
  t.Indexes = {{.Name = "ByName", .KeyFields = {2}, .CaseInsensitive = true},
               {.Name = "ByAmount", .KeyFields = {3, 1}, .Unique = true, .Descending = true}};
  return t;
}

std::vector<std::string> TableFiles(const std::string& Folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Folder)) {
    const std::string name = entry.path().filename().string();
    if (name != "vdb.lck") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class UpgradeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    TVDBTableSwap::RenameHook = nullptr;
    TVDBTableSwap::StepHook = nullptr;
  }
  std::string Path(const std::string& Ext, const std::string& Name = "Old") const {
    return Db.Folder() + "/" + Name + Ext;
  }
  std::map<std::string, std::vector<Byte>> OldFiles(const std::string& Name = "Old") const {
    std::map<std::string, std::vector<Byte>> files;
    for (const char* ext : {".dat", ".idx", ".blb"})
      if (fs::exists(Path(ext, Name))) files[ext] = vdbtest::ReadFileBytes(Path(ext, Name));
    return files;
  }
  Word Upgrade(const std::string& Name = "Old", std::function<void(TVDBCursor&)> Prepare = nullptr) {
    TVDBCursor* cursor = Db.NewCursor(Name);
    cursor->SetExclusive(true);
    cursor->SetOnLog([this](const AnsiString& Line) { Lines.push_back(Line); });
    if (Prepare) Prepare(*cursor);
    return ErrorCodeOf([&] { cursor->UpgradeTable(true, true); });
  }
  // Nothing but the old files: no upgrade file, staged file or marker.
  void ExpectUntouched(const std::map<std::string, std::vector<Byte>>& Before) {
    EXPECT_EQ(OldFiles(), Before);
    std::vector<std::string> expected;
    for (const auto& [ext, bytes] : Before) expected.push_back("Old" + ext);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(TableFiles(Db.Folder()), expected);
  }
  // Opens the upgraded table and compares it with what the writer wrote.
  void ExpectUpgraded(const OldTable& T, const std::map<std::string, std::vector<Byte>>& Before) {
    for (const auto& [ext, bytes] : Before) {
      const std::string aside = ext == ".dat" ? ".dup" : ext == ".idx" ? ".iup" : ".bup";
      EXPECT_EQ(vdbtest::ReadFileBytes(Path(aside)), bytes) << aside;
    }
    for (const char* ext : {".swp", ".dsg", ".isg", ".bsg"}) EXPECT_FALSE(fs::exists(Path(ext))) << ext;
    // The upgrade's lines, then the repair's, then the upgrade's end.
    ASSERT_GE(Lines.size(), 4u);
    EXPECT_EQ(Lines.front().rfind("Upgrade of table Old to version 4.00 started at ", 0), 0u) << Lines.front();
    EXPECT_EQ(Lines.back().rfind("Upgrade of table Old to version 4.00 completed at ", 0), 0u) << Lines.back();
    std::size_t repair = 0;
    while (repair < Lines.size() && Lines[repair].rfind("Repair of table Old started at ", 0) != 0) ++repair;
    ASSERT_LT(repair, Lines.size());
    EXPECT_EQ(std::find(Lines.begin(), Lines.end(),
                        "Field definitions of Old upgraded to latest table version 4.00") -
                  Lines.begin() < static_cast<std::ptrdiff_t>(repair),
              true);
    EXPECT_NE(std::find(Lines.begin(), Lines.begin() + static_cast<std::ptrdiff_t>(repair),
                        std::to_string(T.Records.size()) + " records of Old upgraded to latest table version 4.00"),
              Lines.begin() + static_cast<std::ptrdiff_t>(repair));

    TVDBCursor* cursor = Db.NewCursor("Old");
    cursor->OpenCursor();
    std::size_t active = 0;
    for (const OldRecord& r : T.Records) active += !r.Deleted;
    EXPECT_EQ(cursor->GetRecordCount(), static_cast<Integer>(active));
    EXPECT_EQ(cursor->LastRecordID(), T.LastRecordID);
    // The old last record ID, or the highest auto-increment value kept
    // when a record holds a higher one (the repair raises the counter).
    Integer lastAutoInc = T.LastRecordID;
    for (const OldRecord& r : T.Records)
      if (!r.Deleted) lastAutoInc = std::max<Integer>(lastAutoInc, 500 + (r.RecordID - 10));
    EXPECT_EQ(cursor->LastAutoIncID(), lastAutoInc);
    // The index definitions as written.
    TVDBTableManager& table = *cursor->TableManager();
    ASSERT_EQ(table.IndexCount(), T.Indexes.size());
    for (std::size_t s = 0; s < T.Indexes.size(); ++s) {
      const TVDBIndexDefinition& d = *table.GetIndexDefinition(static_cast<Byte>(s + 1));
      EXPECT_EQ(d.IndexName, T.Indexes[s].Name);
      EXPECT_EQ(d.KeyUnique, T.Indexes[s].Unique);
      EXPECT_EQ(d.KeyDescending, T.Indexes[s].Descending);
      EXPECT_EQ(d.KeyCaseInsensitive, T.Indexes[s].CaseInsensitive);
      ASSERT_EQ(d.KeyFieldCount, T.Indexes[s].KeyFields.size());
      for (std::size_t k = 0; k < T.Indexes[s].KeyFields.size(); ++k)
        EXPECT_EQ(d.KeyFields[k], T.Indexes[s].KeyFields[k]);
    }
    const bool primaryDefined = !T.Primary.KeyFields.empty() && !(T.Version >= 3 && T.AutoPrimaryFlag);
    EXPECT_EQ(table.GetIndexDefinition(0)->KeyFields[0], primaryDefined ? T.Primary.KeyFields[0] : 65535);

    // Every record as written, in RecordID order.
    cursor->SetIndexName("");
    std::vector<Byte> buffer(cursor->RecordSize());
    cursor->SetToBegin();
    std::size_t r = 0;
    while (cursor->GetNextRecord(buffer.data()) == vdb::cursor::ReadOK) {
      while (r < T.Records.size() && T.Records[r].Deleted) ++r;
      ASSERT_LT(r, T.Records.size());
      const OldRecord& old = T.Records[r];
      SCOPED_TRACE("record " + std::to_string(old.RecordID));
      EXPECT_EQ(TVDBCursor::GetRecordID(buffer.data()), old.RecordID);
      for (Word p = 1; p <= cursor->FieldCount(); ++p) {
        const TVDBFieldDefinition& f = *cursor->GetFieldDefinitionByPos(p);
        const OldValue& v = old.Values[p - 1u];
        SCOPED_TRACE(f.FieldName);
        bool blank = true;
        cursor->GetField(p, buffer.data(), nullptr, blank);
        if (f.DataType == dtBlob) {
          Integer size = 0;
          cursor->OpenBlob(p, buffer.data(), 1, false, false, size);
          Bytes contents(static_cast<std::size_t>(size));
          Integer read = 0;
          if (size > 0) cursor->GetBlob(p, buffer.data(), 0, contents.data(), size, read, false);
          cursor->FreeBlob(p, buffer.data(), false, false);
          EXPECT_EQ(contents, v.Null ? Bytes{} : v.Blob);
          continue;
        }
        ASSERT_EQ(blank, v.Null);
        if (v.Null) continue;
        Bytes expected = v.Raw;
        if (f.DataType == dtBCD && T.Version < 5) {
          expected.assign(34, 0);
          vdb::platform::CurrToBcdField((1234 + static_cast<Integer>(r)) * 100, expected.data(), 2);
        }
        expected.resize(f.DataSize, 0);
        EXPECT_EQ(Bytes(buffer.begin() + f.Offset + 1, buffer.begin() + f.Offset + 1 + f.DataSize), expected);
      }
      ++r;
    }
    cursor->CloseCursor(true);
    const vdbtest::TableRepairRun verify = [&] {
      if (!T.Encrypted) return vdbtest::RunTableRepair(Db.Folder(), "Old", true);
      // A fresh session that knows the password.
      vdbtest::TableRepairRun run;
      TVDBCursor* check = Db.NewCursor("Old");
      check->SetExclusive(true);
      check->SetOnLog([&](const AnsiString& Line) { run.Lines.push_back(Line); });
      run.Result = check->RepairTable(true, false, false, true, false, false);
      return run;
    }();
    EXPECT_TRUE(verify.Result);
    for (const std::string& finding : verify.Findings()) ADD_FAILURE() << finding;
  }

  vdbtest::CursorDatabase Db;
  std::vector<std::string> Lines;
};

struct FixtureCase {
  const char* Name;
  std::function<OldTable()> Make;
};

TEST_F(UpgradeTest, EveryOldVersionBecomesAWholeTableOfTheCurrentOne) {
  const FixtureCase cases[] = {
      {"v0, 265/76-byte forms, 2560-byte index header", [] { return Fixture(0, false); }},
      {"v2 with BLOB fields", [] { return Fixture(2, true); }},
      {"v3, byte 3978 set",
       [] {
         OldTable t = Fixture(3, true);
         t.Primary = {.KeyFields = {1}, .Unique = true};
         t.AutoPrimaryFlag = true;
         return t;
       }},
      {"v3, byte 3978 clear",
       [] {
         OldTable t = Fixture(3, true);
         t.Primary = {.KeyFields = {1}, .Unique = true};
         return t;
       }},
      {"v4, character case and 8-byte BLOB offsets", [] { return Fixture(4, true); }},
      {"v5, text index and three parameter pages",
       [] {
         OldTable t = Fixture(5, true);
         t.TextKeyFields = {2, 6};
         t.TextParams = true;
         for (int w = 0; w < 700; ++w) t.StopWords.push_back("stopword" + std::to_string(1000 + w));
         t.SpaceChars[4] = 0x01;   // ' '
         t.IncludeChars[8] = 0xFF;
         t.IncludeChars[12] = 0xFE;
         return t;
       }},
      {"v4 encrypted",
       [] {
         OldTable t = Fixture(4, true);
         t.Encrypted = true;
         t.Password = "oldsecret";
         return t;
       }},
      {"v2, block size 1020", [] { return Fixture(2, true, 1020); }},
  };
  for (const FixtureCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const std::string& name : TableFiles(Db.Folder())) fs::remove(Db.Folder() + "/" + name);
    Lines.clear();
    const OldTable t = c.Make();
    const vdbtest::OldTableLayout layout = vdbtest::WriteOldTable(Db.Folder(), "Old", t);
    if (t.Encrypted) Db.Session().AddPassword(t.Password);
    const auto before = OldFiles();
    ASSERT_EQ(Upgrade(), 0);
    ExpectUpgraded(t, before);
    if (t.Version == 5) {
      ASSERT_EQ(layout.TextParamPages.size(), 3u);
      TVDBCursor* cursor = Db.NewCursor("Old");
      cursor->OpenCursor();
      EXPECT_EQ(cursor->TextStopWords().Count(), 700);
      EXPECT_TRUE(cursor->TextSpaceChars().Contains(' '));
      const TVDBIndexDefinition& text = *cursor->TableManager()->GetIndexDefinition(TextIndexPos);
      EXPECT_EQ(text.KeyFieldCount, 2);
      EXPECT_EQ(text.KeyFields[1], 6);
      cursor->CloseCursor(true);
    }
    if (t.Version == 4 && !t.Encrypted) {
      TVDBCursor* cursor = Db.NewCursor("Old");
      cursor->OpenCursor();
      EXPECT_EQ(cursor->GetFieldDefinitionByPos(2)->CharCase, 2);
      cursor->CloseCursor(true);
    }
    if (t.Encrypted) Db.Session().DeleteAllPasswords();
  }
}

TEST_F(UpgradeTest, AVersionTwoTableGetsTheBlobSignaturesOfItsRecordNumbers) {
  const OldTable t = Fixture(2, true);
  vdbtest::WriteOldTable(Db.Folder(), "Old", t);
  ASSERT_EQ(Upgrade(), 0);
  TVDBCursor* cursor = Db.NewCursor("Old");
  cursor->OpenCursor();
  std::vector<Byte> buffer(cursor->RecordSize());
  cursor->SetToBegin();
  int seen = 0;
  while (cursor->GetNextRecord(buffer.data()) == vdb::cursor::ReadOK) {
    const Integer number = cursor->CurrentRecord()->Number();
    for (Word n = 1; n <= 2; ++n) EXPECT_EQ(cursor->GetBlobSignature(5 + n, buffer.data(), false), (number - 1) * 2 + n);
    ++seen;
  }
  EXPECT_EQ(seen, 4);
  cursor->CloseCursor(true);
}

TEST_F(UpgradeTest, ReservedFieldNamesAreRenamedOrRefused) {
  OldTable t = Fixture(4, false);
  t.Fields[4].Name = "RecordHash";
  vdbtest::WriteOldTable(Db.Folder(), "Old", t);
  ASSERT_EQ(Upgrade(), 0);
  EXPECT_NE(std::find(Lines.begin(), Lines.end(),
                      "Field name 'RecordHash' is a reserved field name and has been changed to '_RecordHash'"),
            Lines.end());
  TVDBCursor* cursor = Db.NewCursor("Old");
  cursor->OpenCursor();
  EXPECT_EQ(cursor->GetFieldDefinitionByPos(5)->FieldName, "_RecordHash");
  cursor->CloseCursor(true);

  // Both names: the renamed one clashes, and nothing is touched.
  for (const std::string& name : TableFiles(Db.Folder())) fs::remove(Db.Folder() + "/" + name);
  t.Fields[3].Name = "_RecordHash";
  vdbtest::WriteOldTable(Db.Folder(), "Old", t);
  const auto before = OldFiles();
  EXPECT_EQ(Upgrade(), 10038);
  ExpectUntouched(before);
}

TEST_F(UpgradeTest, CurrentAndNewerTablesAreLeftAlone) {
  vdbtest::CreateTestTable(Db.Database(), "Old", {{.Name = "ID", .DataType = dtInteger}});
  const auto before = OldFiles();
  std::map<std::string, fs::file_time_type> times;
  for (const auto& [ext, bytes] : before) times[ext] = fs::last_write_time(Path(ext));
  ASSERT_EQ(Upgrade(), 0);
  EXPECT_EQ(Lines, std::vector<std::string>{"Old is already at the highest table version of 4.00, upgrade aborted"});
  ExpectUntouched(before);
  for (const auto& [ext, time] : times) EXPECT_EQ(fs::last_write_time(Path(ext)), time);

  for (const std::string& name : TableFiles(Db.Folder())) fs::remove(Db.Folder() + "/" + name);
  Lines.clear();
  vdbtest::WriteOldTable(Db.Folder(), "Old", Fixture(7, false));
  const auto newer = OldFiles();
  ASSERT_EQ(Upgrade(), 0);
  EXPECT_EQ(Lines, std::vector<std::string>{
                       "Old is already at a higher table version then the current engine version, upgrade aborted"});
  ExpectUntouched(newer);
}

TEST_F(UpgradeTest, EncryptedTablesNeedTheirPassword) {
  OldTable t = Fixture(4, true);
  t.Encrypted = true;
  t.Password = "oldsecret";
  vdbtest::WriteOldTable(Db.Folder(), "Old", t);
  const auto before = OldFiles();
  int asked = 0;
  Db.Session().SetOnPassword([&] { return ++asked < 0; });
  EXPECT_EQ(Upgrade(), 10498);
  EXPECT_EQ(asked, 1);
  ExpectUntouched(before);

  Db.Session().AddPassword("oldsecret");
  ASSERT_EQ(Upgrade(), 0);
  TVDBDataHeader header;
  AnsiString password;
  Db.NewCursor("Old")->GetDataHeader(header, password);
  EXPECT_TRUE(header.Encrypted);
  EXPECT_EQ(password, "oldsecret");  // the digest names the session's password
  // Without the password the table does not open.
  Db.Session().DeleteAllPasswords();
  EXPECT_EQ(ErrorCodeOf([&] { Db.NewCursor("Old")->OpenCursor(); }), 10498);
  // Nothing of the data is left in the clear.
  const std::vector<Byte> data = vdbtest::ReadFileBytes(Path(".dat"));
  const std::string text(data.begin(), data.end());
  EXPECT_EQ(text.find("charlie"), std::string::npos);
}

TEST_F(UpgradeTest, OldFilesThatCannotBeRightAreRefusedAndKept) {
  struct Case {
    const char* Name;
    std::function<void(OldTable&)> Change;
    std::function<void(const vdbtest::OldTableLayout&)> Damage;
  };
  const auto patch = [this](const std::string& Ext, std::size_t At, std::vector<Byte> Value) {
    std::vector<Byte> bytes = vdbtest::ReadFileBytes(Path(Ext));
    std::copy(Value.begin(), Value.end(), bytes.begin() + static_cast<std::ptrdiff_t>(At));
    vdbtest::WriteFileBytes(Path(Ext), bytes);
  };
  const Case cases[] = {
      {"block size 0", nullptr, [&](const auto&) { patch(".dat", 4, {0, 0, 0, 0}); }},
      {"a field past the record", nullptr,
       [&](const vdbtest::OldTableLayout& L) {
         const std::size_t at = 127 + 4 * L.FieldDefinitionSize + 90;
         patch(".dat", at, {static_cast<Byte>(L.RecordLength - 2), static_cast<Byte>((L.RecordLength - 2) >> 8)});
       }},
      {"40 indexes", nullptr, [&](const auto&) { patch(".idx", 13, {40}); }},
      {"key field 99", [](OldTable& T) { T.Indexes[0].KeyFields = {99}; }, nullptr},
      {"a looping parameter chain",
       [](OldTable& T) {
         T.TextParams = true;
         for (int w = 0; w < 700; ++w) T.StopWords.push_back("stopword" + std::to_string(w));
       },
       [&](const vdbtest::OldTableLayout& L) {
         const std::size_t last = L.IndexHeaderSize + (L.TextParamPages.back() - 1) * 4096u;
         const auto first = static_cast<Byte>(L.TextParamPages.front());
         patch(".idx", last + 7, {first, 0, 0, 0});
       }},
      {"a data file cut inside a record", nullptr,
       [&](const vdbtest::OldTableLayout& L) {
         fs::resize_file(Path(".dat"), L.RecordsStart + 3 * L.RecordLength + L.RecordLength / 2);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const std::string& name : TableFiles(Db.Folder())) fs::remove(Db.Folder() + "/" + name);
    OldTable t = Fixture(5, true);
    if (c.Change) c.Change(t);
    const vdbtest::OldTableLayout layout = vdbtest::WriteOldTable(Db.Folder(), "Old", t);
    if (c.Damage) c.Damage(layout);
    const auto before = OldFiles();
    EXPECT_EQ(Upgrade(), 12036);
    ExpectUntouched(before);
  }
}

TEST_F(UpgradeTest, ABlobOffsetOffABlockBoundaryLosesOnlyThatValue) {
  const OldTable t = Fixture(4, true);
  const vdbtest::OldTableLayout layout = vdbtest::WriteOldTable(Db.Folder(), "Old", t);
  // Record 4's memo value points one byte into a block.
  std::vector<Byte> data = vdbtest::ReadFileBytes(Path(".dat"));
  data[layout.RecordsStart + 3 * layout.RecordLength + layout.FieldOffsets[5] + 1] += 1;
  vdbtest::WriteFileBytes(Path(".dat"), data);
  ASSERT_EQ(Upgrade(), 0);
  bool named = false;
  for (const std::string& line : Lines) named = named || line.find("physical record # 4(") != std::string::npos;
  EXPECT_TRUE(named);
  EXPECT_TRUE(vdbtest::RunTableRepair(Db.Folder(), "Old", true).Clean());
  TVDBCursor* cursor = Db.NewCursor("Old");
  cursor->OpenCursor();
  std::vector<Byte> buffer(cursor->RecordSize());
  cursor->SetToBegin();
  while (cursor->GetNextRecord(buffer.data()) == vdb::cursor::ReadOK) {
    const Integer number = cursor->CurrentRecord()->Number();
    Integer size = 0;
    cursor->OpenBlob(6, buffer.data(), 1, false, false, size);
    cursor->FreeBlob(6, buffer.data(), false, false);
    const std::size_t expected = number == 4 ? 0 : t.Records[static_cast<std::size_t>(number - 1)].Values[5].Blob.size();
    EXPECT_EQ(static_cast<std::size_t>(size), expected) << number;
  }
  cursor->CloseCursor(true);
}

TEST_F(UpgradeTest, AFailureAtAnyStepLeavesTheOldFilesAndASecondRunSucceeds) {
  struct Case {
    std::string Name;
    std::function<void(TVDBCursor&)> Arm;
  };
  std::vector<Case> cases = {
      {"after the records",
       [](TVDBCursor& C) {
         C.SetOnSteppedProgress([](const AnsiString& Step, Word Percent) {
           if (Step == "Upgrading records for Old" && Percent == 100) throw std::runtime_error("stop");
         });
       }},
      {"during the repair",
       [](TVDBCursor& C) {
         C.SetOnSteppedProgress([](const AnsiString& Step, Word) {
           if (Step.find("Upgrading") == std::string::npos) throw std::runtime_error("stop");
         });
       }},
  };
  for (int rename = 1; rename <= 6; ++rename) {
    cases.push_back({"rename " + std::to_string(rename), [rename](TVDBCursor&) {
                       TVDBTableSwap::RenameHook = [rename](int Step) {
                         if (Step == rename) throw std::runtime_error("rename fails");
                       };
                     }});
  }
  const OldTable t = Fixture(3, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const std::string& name : TableFiles(Db.Folder())) fs::remove(Db.Folder() + "/" + name);
    vdbtest::WriteOldTable(Db.Folder(), "Old", t);
    const auto before = OldFiles();
    Lines.clear();
    EXPECT_NE(vdbtest::EngineErrorCode([&] { Upgrade("Old", c.Arm); }), 0);
    TVDBTableSwap::RenameHook = nullptr;
    ExpectUntouched(before);
    Lines.clear();
    ASSERT_EQ(Upgrade(), 0);
    ExpectUpgraded(t, before);
  }
}

TEST(ConvertLegacyDefault, OldTextsTakeTheCurrentForm) {
  struct Case {
    Integer Locale;
    Byte DataType;
    const char* Old;
    const char* Expected;
  };
  const Case cases[] = {
      {1033, dtDate, "date", "CURRENT_DATE"},
      {1033, dtDate, "12/31/1999", "1999-12-31"},
      {1031, dtDate, "31.12.1999", "1999-12-31"},
      {1031, dtFloat, "1,5", "1.5"},
      {1033, dtBCD, "12.75", "12.75"},
      {1033, dtTime, "TIME", "CURRENT_TIME"},
      {1033, dtTimeStamp, "Now", "CURRENT_TIMESTAMP"},
      {1033, dtTimeStamp, "DATE", "CURRENT_DATE"},
      {1033, dtTimeStamp, "time", "CURRENT_TIME"},
      {1033, dtTimeStamp, "12/31/1999 13:45:10", "1999-12-31 13:45:10"},
      {1033, dtDate, "not a date", "not a date"},
      {1033, dtDate, "", ""},
      {1033, dtString, "date", "date"},
      {1033, dtInteger, "12", "12"},
  };
  TVDBEngineManager& engine = GetEngineManager();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Old) + " under " + std::to_string(c.Locale));
    TVDBLocaleSettings settings;
    TVDBLocaleSettings saved;
    engine.GetDefaultLocaleSettings(c.Locale, settings);
    engine.LockLocaleSettings();
    engine.GetLocaleSettings(saved);
    engine.SetLocaleSettings(settings);
    const AnsiString result = TVDBCursor::ConvertLegacyDefault(c.Old, c.DataType);
    engine.SetLocaleSettings(saved);
    engine.UnlockLocaleSettings();
    EXPECT_EQ(result, c.Expected);
  }
}

}  // namespace
