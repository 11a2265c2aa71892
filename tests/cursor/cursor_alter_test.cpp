// Altering a table: the three paths (definitions in place, indexes rebuilt,
// every record copied into a new structure), value conversions and the
// data-lost events they give, key violations on both paths, the last
// auto-increment value, and what is left after a handler stops the run, an
// injected failure at each step, and a process killed while it alters.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/vdb_data_file.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_file_registry.h"
#include "engine/core/vdb_os_files.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/core/vdb_table_swap.h"
#include "engine/dataset/vdb_engine_error.h"
#include "support/child_process.h"
#include "support/engine_error_code.h"
#include "support/file_contents.h"
#include "support/repair_trial.h"
#include "support/table_file_editor.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;
using vdbtest::ErrorCodeOf;
namespace fs = std::filesystem;

constexpr Word FID = 1;
constexpr Word FName = 2;
constexpr Word FCode = 3;
constexpr Word FNotes = 4;
const char* const kTable = "Parts";
constexpr Integer kRecords = 60;

const std::vector<vdbtest::TestField> kFields{
    {.Name = "ID", .DataType = dtInteger, .SubType = sdtAutoInc},
    {.Name = "Name", .DataType = dtString, .Length = 20},
    {.Name = "Code", .DataType = dtString, .Length = 10},
    {.Name = "Notes", .DataType = dtBlob, .SubType = sdtMemo},
};

std::string NameOf(Integer I) {
  // Every tenth name repeats the one before it.
  const Integer n = I % 10 == 0 ? I - 1 : I;
  char text[16];
  std::snprintf(text, sizeof text, "N%03d", static_cast<int>(n));
  return text;
}
// A code that reads as a number, except every thirteenth.
std::string CodeOf(Integer I) {
  return I % 13 == 0 ? "x" + std::to_string(I) : std::to_string(I * 3);
}
// Memo texts: none for every fifth record, longer than a string field for
// every fourth, short otherwise.
std::string NotesOf(Integer I) {
  if (I % 5 == 0) return "";
  if (I % 4 == 0) return std::string(600, static_cast<char>('a' + I % 26));
  return "note " + std::to_string(I);
}

// The definitions and properties of a table, as AlterTable takes them.
struct Definition {
  Integer LocaleID = 0;
  Word Major = 0;
  Word Minor = 0;
  bool Encrypted = false;
  std::string Password;
  std::string Description;
  Integer PageSize = 0;
  Integer BlockSize = 0;
  std::vector<TVDBFieldDefinition> Fields;
  std::vector<TVDBIndexDefinition> Indexes = std::vector<TVDBIndexDefinition>(IndexDefinitionSlots);
  Byte IndexCount = 0;

  TVDBFieldDefinition& Field(const std::string& Name) {
    for (TVDBFieldDefinition& field : Fields)
      if (field.FieldName == Name) return field;
    throw std::logic_error("no field " + Name);
  }
  void DropField(const std::string& Name) {
    std::erase_if(Fields, [&](const TVDBFieldDefinition& F) { return F.FieldName == Name; });
  }
  void AddField(const vdbtest::TestField& Field, Word Number) {
    TVDBFieldDefinition definition = vdbtest::MakeFieldDefinitions({Field}).front();
    definition.FieldNum = Number;
    Fields.push_back(definition);
  }
  TVDBIndexDefinition& Index(const std::string& Name) {
    for (Byte slot = 1; slot <= IndexCount; ++slot)
      if (Indexes[slot].IndexName == Name) return Indexes[slot];
    throw std::logic_error("no index " + Name);
  }
  void AddIndex(const std::string& Name, std::vector<Word> Keys, bool Unique) {
    TVDBIndexDefinition& index = Indexes.at(++IndexCount);
    index = TVDBIndexDefinition();
    index.IndexName = Name;
    index.KeyUnique = Unique;
    for (std::size_t i = 0; i < Keys.size(); ++i) index.KeyFields[i] = Keys[i];
  }
  void DropIndex(const std::string& Name) {
    for (Byte slot = 1; slot <= IndexCount; ++slot) {
      if (Indexes[slot].IndexName != Name) continue;
      for (Byte s = slot; s < IndexCount; ++s) Indexes[s] = Indexes[s + 1];
      Indexes[IndexCount--] = TVDBIndexDefinition();
      return;
    }
    throw std::logic_error("no index " + Name);
  }
};

// A record of a table by field name: values as text ("<null>" for null),
// and its RecordID.
using Record = std::map<std::string, std::string>;

std::string BlobText(TVDBCursor& Cursor, Word Position, Byte* Buffer) {
  Integer size = 0;
  Cursor.OpenBlob(Position, Buffer, 1, false, false, size);
  std::string text(static_cast<std::size_t>(size), '\0');
  Integer read = 0;
  if (size > 0) Cursor.GetBlob(Position, Buffer, 0, text.data(), size, read, false);
  Cursor.FreeBlob(Position, Buffer, false, false);
  return text;
}

std::vector<Record> RecordsOf(TVDBCursor& Cursor) {
  std::vector<Record> records;
  std::vector<Byte> buffer(Cursor.RecordSize());
  Cursor.SetToBegin();
  while (Cursor.GetNextRecord(buffer.data()) == vdb::cursor::ReadOK) {
    if (TVDBCursor::GetRecordStatus(buffer.data()) != vdb::cursor::RecordInUse) continue;
    Record record;
    record["RecordID"] = std::to_string(TVDBCursor::GetRecordID(buffer.data()));
    for (Word position = 1; position <= Cursor.FieldCount(); ++position) {
      const TVDBFieldDefinition& field = *Cursor.GetFieldDefinitionByPos(position);
      bool blank = true;
      Cursor.GetField(position, buffer.data(), nullptr, blank);
      std::string value = "<null>";
      if (!blank && field.DataType == dtBlob) {
        value = BlobText(Cursor, position, buffer.data());
      } else if (!blank) {
        std::vector<Byte> bytes(field.DataSize + 1u, 0);
        Cursor.GetField(position, buffer.data(), bytes.data(), blank);
        if (field.DataType == dtString) {
          value = reinterpret_cast<const char*>(bytes.data());
        } else if (field.DataType == dtInteger) {
          Integer number = 0;
          std::memcpy(&number, bytes.data(), sizeof number);
          value = std::to_string(number);
        } else if (field.DataType == dtFloat) {
          double number = 0;
          std::memcpy(&number, bytes.data(), sizeof number);
          value = std::to_string(number);
        }
      }
      record[field.FieldName] = value;
    }
    records.push_back(record);
  }
  return records;
}

// The table verifies clean (a verification writes nothing).
bool VerifiesClean(vdbtest::CursorDatabase& Db, const std::string& Table) {
  const vdbtest::TableRepairRun run = vdbtest::RunTableRepair(Db.Folder(), Table, true);
  for (const std::string& finding : run.Findings()) ADD_FAILURE() << Table << ": " << finding;
  return run.Clean();
}

// One data-lost event.
struct Lost {
  Byte Cause;
  std::string Context;
  bool operator==(const Lost&) const = default;
};
void PrintTo(const Lost& L, std::ostream* Out) {
  *Out << int(L.Cause) << " " << L.Context;
}

class CursorAlterTest : public ::testing::Test {
 protected:
  void TearDown() override {
    TVDBCursor::AlterStepHook = nullptr;
    vdb::core::TVDBTableSwap::RenameHook = nullptr;
    SetOSFaultHook(nullptr);
  }

  // The table: kRecords records (every ninth deleted), ID counted by the
  // auto-increment field.
  void Fill(const std::string& Name = kTable, bool Encrypted = false) {
    vdbtest::CreateTestTable(Base->Database(), Name, kFields, {{"ByName", {FName}}, {"ByCode", {FCode}, true}},
                             nullptr, 0, Encrypted, Encrypted ? "Old secret" : "");
    TVDBCursor* cursor = Base->NewCursor(Name);
    cursor->SetExclusive(true);
    cursor->OpenCursor();
    std::vector<Byte> buffer(cursor->RecordSize());
    for (Integer i = 1; i <= kRecords; ++i) {
      cursor->InitRecord(buffer.data());
      cursor->PutField(FName, buffer.data(), NameOf(i).c_str());
      cursor->PutField(FCode, buffer.data(), CodeOf(i).c_str());
      const std::string notes = NotesOf(i);
      if (!notes.empty()) {
        Integer size = 0;
        cursor->OpenBlob(FNotes, buffer.data(), 2, false, false, size);
        cursor->PutBlob(FNotes, buffer.data(), 0, notes.data(), static_cast<Integer>(notes.size()), false);
      }
      cursor->AppendRecord(buffer.data());
      while (cursor->ValidBlobHandle(FNotes, buffer.data(), false))
        cursor->FreeBlob(FNotes, buffer.data(), false, false);
    }
    for (Integer number = 9; number <= kRecords; number += 9) {
      cursor->SetCurrentRecord(number);
      cursor->GetCurrentRecord(buffer.data(), true);
      cursor->DeleteRecord(buffer.data());
    }
    cursor->CloseCursor(false);
  }

  void DeleteRecord(const std::string& Name, Integer Number) {
    TVDBCursor* cursor = Base->NewCursor(Name);
    cursor->SetExclusive(true);
    cursor->OpenCursor();
    std::vector<Byte> buffer(cursor->RecordSize());
    cursor->SetCurrentRecord(Number);
    cursor->GetCurrentRecord(buffer.data(), true);
    cursor->DeleteRecord(buffer.data());
    cursor->CloseCursor(false);
  }

  Definition Current(const std::string& Name = kTable) {
    TVDBCursor* cursor = Base->NewCursor(Name);
    cursor->OpenCursor();
    Definition d;
    d.LocaleID = cursor->LocaleID();
    d.Major = cursor->UserMajorVersion();
    d.Minor = cursor->UserMinorVersion();
    d.Encrypted = cursor->Encrypted();
    d.Password = cursor->Password();
    d.Description = cursor->Description();
    d.PageSize = cursor->IndexPageSize();
    d.BlockSize = cursor->BlobBlockSize();
    for (Word position = 1; position <= cursor->PhysicalFieldCount(); ++position)
      d.Fields.push_back(*cursor->TableManager()->GetFieldDefinitionByPos(position));
    d.IndexCount = cursor->IndexCount();
    for (Byte slot = 0; slot <= d.IndexCount; ++slot) d.Indexes[slot] = *cursor->GetIndexDefinition(slot);
    d.Indexes[TextIndexPos] = *cursor->GetIndexDefinition(TextIndexPos);
    cursor->CloseCursor(false);
    return d;
  }

  // An exclusive cursor with a data-lost handler that notes each event and
  // sets StopAsking after StopAskingAfter events and Continue false at event
  // StopAt (0: never).
  TVDBCursor* Alterer(std::size_t StopAskingAfter = 1000, std::size_t StopAt = 0,
                      const std::string& Name = kTable) {
    TVDBCursor* cursor = Base->NewCursor(Name);
    cursor->SetExclusive(true);
    cursor->SetOnDataLost([this, StopAskingAfter, StopAt](Byte Cause, const AnsiString& Context,
                                                          bool& Continue, bool& StopAsking) {
      Events.push_back({Cause, Context});
      if (Events.size() >= StopAskingAfter) StopAsking = true;
      if (Events.size() == StopAt) Continue = false;
    });
    cursor->SetOnProgress([this](Word Percent) { Progress.push_back(Percent); });
    return cursor;
  }

  void Alter(TVDBCursor& Cursor, Definition D, Integer LastAutoIncID = -1, bool SuppressBackups = false) {
    Cursor.AlterTable(D.LocaleID, D.Major, D.Minor, D.Encrypted, D.Password, D.Description, D.PageSize,
                      D.BlockSize, LastAutoIncID, nullptr, TVDBCharSet{}, TVDBCharSet{}, SuppressBackups,
                      true, true, static_cast<Word>(D.Fields.size()), D.Fields, D.IndexCount, D.Indexes);
  }

  std::vector<Record> Records(const std::string& Name = kTable) {
    TVDBCursor* cursor = Base->NewCursor(Name);
    cursor->SetSourceTable(true);
    cursor->OpenCursor();
    std::vector<Record> records = RecordsOf(*cursor);
    cursor->CloseCursor(false);
    return records;
  }

  // Every index of the table holds one key for each record in use.
  void ExpectIndexesSound(const std::string& Name = kTable) {
    TVDBCursor* cursor = Base->NewCursor(Name);
    cursor->OpenCursor();
    const Integer inUse = cursor->CountRecordsInUse();
    EXPECT_EQ(cursor->TotalRecordCount(), inUse);
    for (Byte slot = 0; slot <= cursor->IndexCount(); ++slot) {
      cursor->InternalSetIndexPos(slot);
      EXPECT_TRUE(cursor->VerifyIndexPage(cursor->GetRootPageNumber(), nullptr, inUse)) << int(slot);
    }
    cursor->CloseCursor(false);
  }

  std::map<std::string, std::vector<Byte>> Files(const std::string& Name = kTable) const {
    return vdbtest::ReadTableFiles(Db.Folder(), Name);
  }
  // The records of the data file, its headers and definitions left out.
  std::vector<Byte> RecordArea(Word FieldCount) const {
    std::vector<Byte> bytes = vdbtest::ReadFileBytes(Db.Folder() + "/" + kTable + ".dat");
    bytes.erase(bytes.begin(), bytes.begin() + DataFileHeaderSize(FieldCount));
    return bytes;
  }
  bool Exists(const std::string& Extension) const {
    return fs::exists(Db.Folder() + "/" + kTable + Extension);
  }
  // Files of the folder apart from the table's own three and the lock file.
  std::vector<std::string> OtherFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Db.Folder())) {
      const std::string extension = entry.path().extension().string();
      if (entry.path().stem() == kTable &&
          (extension == ".dat" || extension == ".idx" || extension == ".blb"))
        continue;
      if (extension != ".lck") names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  vdbtest::CursorDatabase Db;
  // The database the helpers work on: Db unless a test chooses another.
  vdbtest::CursorDatabase* Base = &Db;
  std::vector<Lost> Events;
  std::vector<Word> Progress;
};

std::vector<Record> Without(std::vector<Record> Records, const std::string& Field) {
  for (Record& record : Records) record.erase(Field);
  return Records;
}

// --- Full restructure -------------------------------------------------------------------

TEST_F(CursorAlterTest, AddingAFieldWithADefaultCopiesEveryRecord) {
  Fill();
  const std::vector<Record> before = Records();
  ASSERT_EQ(before.size(), 54u);
  Definition d = Current();
  d.AddField({.Name = "Price", .DataType = dtInteger, .Default = "7"}, 5);
  TVDBCursor* cursor = Alterer();
  Alter(*cursor, d);
  EXPECT_FALSE(cursor->IsOpen());
  EXPECT_TRUE(Events.empty());
  ASSERT_FALSE(Progress.empty());
  EXPECT_TRUE(std::is_sorted(Progress.begin(), Progress.end()));
  EXPECT_EQ(Progress.back(), 100);
  EXPECT_EQ(std::count(Progress.begin(), Progress.end(), 100), 1);

  const std::vector<Record> after = Records();
  ASSERT_EQ(after.size(), before.size());
  for (const Record& record : after) EXPECT_EQ(record.at("Price"), "7");
  EXPECT_EQ(Without(after, "Price"), before);
  // The old table stays as backup files; the new one counts on.
  EXPECT_EQ(OtherFiles(), (std::vector<std::string>{"Parts.bbk", "Parts.dbk", "Parts.ibk"}));
  TVDBCursor* check = Db.NewCursor(kTable);
  check->OpenCursor();
  EXPECT_EQ(check->LastRecordID(), kRecords);
  EXPECT_EQ(check->LastAutoIncID(), kRecords);
  EXPECT_EQ(check->GetFieldDefinitionByPos(5)->FieldNum, 5);
  check->CloseCursor(false);
  ExpectIndexesSound();
  EXPECT_TRUE(VerifiesClean(Db, kTable));
}

TEST_F(CursorAlterTest, DroppingAFieldAsksUntilStopAsking) {
  Fill();
  const std::vector<Record> before = Records();
  Definition d = Current();
  d.DropIndex("ByCode");
  d.DropField("Code");
  // Notes moves to position 3 and keeps its number.
  TVDBCursor* cursor = Alterer(3);
  Alter(*cursor, d, -1, true);
  EXPECT_EQ(Events, (std::vector<Lost>(3, Lost{3, "Code"})));
  EXPECT_EQ(Records(), Without(before, "Code"));
  EXPECT_TRUE(OtherFiles().empty());
  TVDBCursor* check = Db.NewCursor(kTable);
  check->OpenCursor();
  EXPECT_EQ(check->GetFieldDefinitionByPos(3)->FieldName, "Notes");
  EXPECT_EQ(check->GetFieldDefinitionByPos(3)->FieldNum, 3);
  check->CloseCursor(false);
  EXPECT_TRUE(VerifiesClean(Db, kTable));
}

// Conversions of one field of a one-field table: the value as stored
// before, the field it becomes, and what it holds afterwards.
TEST_F(CursorAlterTest, ValuesAreConvertedOrReportedAsLost) {
  struct Case {
    const char* What;
    vdbtest::TestField From;
    std::string Value;
    vdbtest::TestField To;
    std::string Expected;
    bool Lost;
  };
  const Case cases[] = {
      {"a number text to an integer",
       {.Name = "V", .DataType = dtString, .Length = 10},
       "42",
       {.Name = "V", .DataType = dtInteger},
       "42",
       false},
      {"a bad text to an integer",
       {.Name = "V", .DataType = dtString, .Length = 10},
       "x42",
       {.Name = "V", .DataType = dtInteger},
       "<null>",
       true},
      {"an integer to a text",
       {.Name = "V", .DataType = dtInteger},
       "-17",
       {.Name = "V", .DataType = dtString, .Length = 8},
       "-17",
       false},
      {"a text cut to a shorter length",
       {.Name = "V", .DataType = dtString, .Length = 10},
       "abcdefghij",
       {.Name = "V", .DataType = dtString, .Length = 4},
       "abcd",
       false},
      {"a text into a memo",
       {.Name = "V", .DataType = dtString, .Length = 10},
       "into memo",
       {.Name = "V", .DataType = dtBlob, .SubType = sdtMemo},
       "into memo",
       false},
      {"a short memo to a text",
       {.Name = "V", .DataType = dtBlob, .SubType = sdtMemo},
       "short",
       {.Name = "V", .DataType = dtString, .Length = 8},
       "short",
       false},
      {"a long memo cut to a text",
       {.Name = "V", .DataType = dtBlob, .SubType = sdtMemo},
       "longer than eight",
       {.Name = "V", .DataType = dtString, .Length = 8},
       "longer t",
       true},
      {"a memo to an integer",
       {.Name = "V", .DataType = dtBlob, .SubType = sdtMemo},
       "12",
       {.Name = "V", .DataType = dtInteger},
       "<null>",
       true},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "Conv" + std::to_string(++n);
    vdbtest::CreateTestTable(Db.Database(), name, {{.Name = "K", .DataType = dtInteger}, c.From});
    TVDBCursor* cursor = Db.NewCursor(name);
    cursor->SetExclusive(true);
    cursor->OpenCursor();
    std::vector<Byte> buffer(cursor->RecordSize());
    cursor->InitRecord(buffer.data());
    const Integer key = 1;
    cursor->PutField(1, buffer.data(), &key);
    if (c.From.DataType == dtBlob) {
      Integer size = 0;
      cursor->OpenBlob(2, buffer.data(), 2, false, false, size);
      cursor->PutBlob(2, buffer.data(), 0, c.Value.data(), static_cast<Integer>(c.Value.size()), false);
    } else if (c.From.DataType == dtInteger) {
      const Integer value = std::stoi(c.Value);
      cursor->PutField(2, buffer.data(), &value);
    } else {
      cursor->PutField(2, buffer.data(), c.Value.c_str());
    }
    cursor->AppendRecord(buffer.data());
    cursor->CloseCursor(false);

    Definition d = Current(name);
    TVDBFieldDefinition& field = d.Fields[1];
    field = vdbtest::MakeFieldDefinitions({c.To}).front();
    field.FieldNum = 2;
    Events.clear();
    Alter(*Alterer(1000, 0, name), d, -1, true);
    const std::vector<Record> records = Records(name);
    ASSERT_EQ(records.size(), 1u) << c.What;
    EXPECT_EQ(records[0].at("V"), c.Expected) << c.What;
    EXPECT_EQ(Events, (c.Lost ? std::vector<Lost>{{4, "V"}} : std::vector<Lost>{})) << c.What;
    EXPECT_TRUE(VerifiesClean(Db, name)) << c.What;
  }
}

TEST_F(CursorAlterTest, ChangingATypeReportsEachValueThatCannotBeConverted) {
  Fill();
  const std::vector<Record> before = Records();
  Definition d = Current();
  d.Field("Code") = vdbtest::MakeFieldDefinitions({{.Name = "Code", .DataType = dtInteger}}).front();
  d.Field("Code").FieldNum = FCode;
  // The bad codes all become null, which the unique index would refuse
  // more than once.
  d.Index("ByCode").KeyUnique = false;
  TVDBCursor* cursor = Alterer();
  Alter(*cursor, d);
  std::vector<Lost> expected;
  for (const Record& record : before)
    if (record.at("Code")[0] == 'x') expected.push_back({4, "Code"});
  ASSERT_EQ(expected.size(), 4u);
  EXPECT_EQ(Events, expected);
  const std::vector<Record> after = Records();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    const std::string& old = before[i].at("Code");
    EXPECT_EQ(after[i].at("Code"), old[0] == 'x' ? "<null>" : old) << i;
  }
  EXPECT_TRUE(VerifiesClean(Db, kTable));
}

// --- Key violations on both paths -------------------------------------------------------

TEST_F(CursorAlterTest, MakingAFieldUniqueWithDuplicates) {
  for (const bool restructure : {true, false}) {
    SCOPED_TRACE(restructure ? "full restructure" : "index rebuild");
    const std::string name = restructure ? "Whole" : "Indexes";
    Fill(name);
    const std::vector<Record> before = Records(name);
    Definition d = Current(name);
    d.Index("ByName").KeyUnique = true;
    if (restructure) d.AddField({.Name = "Extra", .DataType = dtInteger}, 5);
    Events.clear();
    TVDBCursor* cursor = Alterer(1000, 0, name);
    Alter(*cursor, d);
    // The second record of each name is reported and does not stay.
    std::vector<Record> kept;
    std::vector<Lost> expected;
    std::set<std::string> names;
    for (const Record& record : before) {
      if (!names.insert(record.at("Name")).second) {
        expected.push_back({1, "ByName"});
        continue;
      }
      kept.push_back(record);
    }
    ASSERT_EQ(expected.size(), 5u);
    EXPECT_EQ(Events, expected);
    const std::vector<Record> after = Records(name);
    EXPECT_EQ(restructure ? Without(after, "Extra") : after, kept);
    ExpectIndexesSound(name);
    EXPECT_TRUE(VerifiesClean(Db, name));
  }
}

// --- Index rebuild and definitions only -------------------------------------------------

TEST_F(CursorAlterTest, AddingAndDroppingIndexesRewritesNoRecord) {
  Fill();
  const std::vector<Record> before = Records();
  const std::vector<Byte> records = RecordArea(4);
  const std::vector<Byte> blobs = vdbtest::ReadFileBytes(Db.Folder() + "/Parts.blb");
  Definition d = Current();
  d.DropIndex("ByName");
  d.AddIndex("ByNameCode", {FName, FCode}, true);
  d.AddIndex("ByID", {FID}, false);
  // The names and notes become text-indexed.
  d.Indexes[TextIndexPos].KeyFields[0] = FName;
  d.Indexes[TextIndexPos].KeyFields[1] = FNotes;
  TVDBCursor* cursor = Alterer();
  Alter(*cursor, d);
  EXPECT_TRUE(Events.empty());
  ASSERT_FALSE(Progress.empty());
  EXPECT_EQ(Progress.back(), 100);
  EXPECT_EQ(RecordArea(4), records);
  EXPECT_EQ(vdbtest::ReadFileBytes(Db.Folder() + "/Parts.blb"), blobs);
  EXPECT_EQ(Records(), before);
  // Only the index file has a backup.
  EXPECT_EQ(OtherFiles(), std::vector<std::string>{"Parts.ibk"});
  TVDBCursor* check = Db.NewCursor(kTable);
  check->OpenCursor();
  ASSERT_EQ(check->IndexCount(), 3);
  EXPECT_EQ(check->GetIndexDefinition(1)->IndexName, "ByCode");
  EXPECT_EQ(check->GetIndexDefinition(2)->IndexName, "ByNameCode");
  EXPECT_EQ(check->GetIndexDefinition(3)->IndexName, "ByID");
  // Every name is a word of its own, and the notes add theirs (the
  // verification below finds each record's words in the index).
  Integer internal = 0, internalSpace = 0, external = 0, externalSpace = 0, words = 0;
  check->GetIndexSpaceStats(TextIndexPos, internal, internalSpace, external, externalSpace, words);
  EXPECT_GT(words, 54);
  check->SetIndexName("ByID");
  const std::vector<Record> byID = RecordsOf(*check);
  check->CloseCursor(false);
  EXPECT_TRUE(std::is_sorted(byID.begin(), byID.end(), [](const Record& A, const Record& B) {
    return std::stoi(A.at("ID")) < std::stoi(B.at("ID"));
  }));
  ExpectIndexesSound();
  EXPECT_TRUE(VerifiesClean(Db, kTable));

  // Dropping back to one index, no backups kept.
  fs::remove(Db.Folder() + "/Parts.ibk");
  d = Current();
  d.DropIndex("ByNameCode");
  d.DropIndex("ByID");
  Alter(*Alterer(), d, -1, true);
  EXPECT_EQ(RecordArea(4), records);
  EXPECT_TRUE(OtherFiles().empty());
  ExpectIndexesSound();
  EXPECT_TRUE(VerifiesClean(Db, kTable));
}

TEST_F(CursorAlterTest, ChangingOnlyDescriptionsRewritesNoRecord) {
  Fill();
  const std::vector<Byte> records = RecordArea(4);
  const auto files = Files();
  Definition d = Current();
  d.Description = "Parts of the estimate";
  d.Major = 3;
  d.Minor = 1;
  d.Field("Name").FieldName = "Title";
  d.Index("ByName").IndexName = "ByTitle";
  Alter(*Alterer(), d);
  EXPECT_EQ(RecordArea(4), records);
  EXPECT_EQ(Files().at("Parts.blb"), files.at("Parts.blb"));
  EXPECT_TRUE(OtherFiles().empty());
  TVDBCursor* check = Db.NewCursor(kTable);
  check->OpenCursor();
  EXPECT_EQ(check->Description(), "Parts of the estimate");
  EXPECT_EQ(check->UserMajorVersion(), 3);
  EXPECT_EQ(check->UserMinorVersion(), 1);
  EXPECT_EQ(check->GetFieldDefinitionByPos(FName)->FieldName, "Title");
  check->SetIndexName("ByTitle");
  EXPECT_EQ(RecordsOf(*check).size(), 54u);
  check->CloseCursor(false);
  EXPECT_TRUE(VerifiesClean(Db, kTable));
}

// --- The last auto-increment value ------------------------------------------------------

TEST_F(CursorAlterTest, TheLastAutoIncrementValueIsKeptOrRaised) {
  struct Case {
    Integer Requested;
    Integer Expected;
  };
  // The counter stands at 60; the highest value a record holds is 59.
  const Case cases[] = {{-1, kRecords}, {10, kRecords - 1}, {500, 500}};
  int n = 0;
  for (const bool restructure : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.Requested) + (restructure ? " restructure" : " in place"));
      const std::string name = "Counted" + std::to_string(++n);
      Fill(name);
      DeleteRecord(name, kRecords);
      Definition d = Current(name);
      if (restructure)
        d.AddField({.Name = "Extra", .DataType = dtInteger}, 5);
      else
        d.Description = "counted";
      Alter(*Alterer(1000, 0, name), d, c.Requested);
      TVDBCursor* check = Db.NewCursor(name);
      check->OpenCursor();
      EXPECT_EQ(check->LastAutoIncID(), c.Expected);
      check->CloseCursor(false);
    }
  }
}

TEST_F(CursorAlterTest, TheInMemoryDatabaseIsAlteredInMemory) {
  vdbtest::CursorDatabase memory(true);
  Base = &memory;
  Fill();
  const std::vector<Record> before = Records();
  Definition d = Current();
  d.AddField({.Name = "Price", .DataType = dtInteger, .Default = "7"}, 5);
  Alter(*Alterer(), d);
  EXPECT_EQ(Without(Records(), "Price"), before);
  d = Current();
  d.AddIndex("ByID", {FID}, true);
  Alter(*Alterer(), d);
  EXPECT_EQ(Without(Records(), "Price"), before);
  ExpectIndexesSound();
  // No backups are kept in memory.
  for (const char* extension : {".dbk", ".ibk", ".bbk"})
    EXPECT_FALSE(FileExists(GetEngineManager(), memory.Database().Directory() + kTable + extension, true, false))
        << extension;
  EXPECT_TRUE(FileExists(GetEngineManager(), memory.Database().Directory() + kTable + ".dat", true, false));
  EXPECT_TRUE(Events.empty());
  Base = &Db;
}

// --- Preconditions, stops, failures and kills -------------------------------------------

TEST_F(CursorAlterTest, PreconditionsAndBadDefinitionsChangeNothing) {
  Fill();
  const auto files = Files();
  Definition d = Current();
  TVDBCursor* open = Alterer();
  open->OpenCursor();
  EXPECT_EQ(ErrorCodeOf([&] { Alter(*open, d); }), 10031);
  open->CloseCursor(false);
  TVDBCursor* shared = Db.NewCursor(kTable);
  EXPECT_EQ(ErrorCodeOf([&] { Alter(*shared, d); }), 10253);
  TVDBCursor* readOnly = Alterer();
  readOnly->SetReadOnly(true);
  EXPECT_EQ(ErrorCodeOf([&] { Alter(*readOnly, d); }), 11013);
  Definition twice = d;
  twice.AddField({.Name = "NAME", .DataType = dtInteger}, 5);
  EXPECT_EQ(ErrorCodeOf([&] { Alter(*Alterer(), twice); }), 10038);
  Definition badKey = d;
  badKey.AddIndex("ByNothing", {9}, false);
  EXPECT_EQ(ErrorCodeOf([&] { Alter(*Alterer(), badKey); }), 10023);
  EXPECT_EQ(Files(), files);
  EXPECT_TRUE(OtherFiles().empty());
}

TEST_F(CursorAlterTest, ARecordWithADamagedStatusByteStopsTheAlterationAndChangesNothing) {
  struct Case {
    const char* What;
    void (*Change)(Definition&);
    Integer LastAutoIncID;
  };
  const Case cases[] = {
      {"a full restructure", [](Definition& D) { D.AddField({.Name = "Extra", .DataType = dtInteger}, 5); }, -1},
      {"an index rebuild", [](Definition& D) { D.AddIndex("ByNameToo", {FName}, false); }, -1},
      {"a lower auto-increment value in place", [](Definition& D) { D.Description = "counted"; }, 10},
  };
  Fill();
  vdbtest::TableFileEditor(Db.Folder(), kTable).SetRecordStatus(5, 7);
  const auto files = Files();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Definition d = Current();
    c.Change(d);
    Events.clear();
    EXPECT_EQ(ErrorCodeOf([&] { Alter(*Alterer(), d, c.LastAutoIncID); }), 8962);
    EXPECT_TRUE(Events.empty());
    EXPECT_EQ(Files(), files);
    EXPECT_TRUE(OtherFiles().empty());
  }
}

TEST_F(CursorAlterTest, AHandlerThatStopsLeavesTheFilesAsTheyWere) {
  struct Case {
    const char* What;
    void (*Change)(Definition&);
    Byte Cause;
  };
  const Case cases[] = {
      {"a dropped field",
       [](Definition& D) {
         D.DropIndex("ByCode");
         D.DropField("Code");
       },
       3},
      {"a duplicate under a full restructure",
       [](Definition& D) {
         D.Index("ByName").KeyUnique = true;
         D.AddField({.Name = "Extra", .DataType = dtInteger}, 5);
       },
       1},
      {"a duplicate under an index rebuild", [](Definition& D) { D.Index("ByName").KeyUnique = true; }, 1},
      {"a duplicate under a rebuild with a new text index",
       [](Definition& D) {
         D.Index("ByName").KeyUnique = true;
         D.Indexes[TextIndexPos].KeyFields[0] = FNotes;
       },
       1},
  };
  Fill();
  const auto files = Files();
  for (const Case& c : cases) {
    for (const std::size_t stopAt : {1u, 3u}) {
      Definition d = Current();
      c.Change(d);
      Events.clear();
      Alter(*Alterer(1000, stopAt), d);
      ASSERT_EQ(Events.size(), stopAt) << c.What;
      EXPECT_EQ(Events.back().Cause, c.Cause) << c.What;
      EXPECT_EQ(Files(), files) << c.What << " " << stopAt;
      EXPECT_TRUE(OtherFiles().empty()) << c.What;
    }
  }
  EXPECT_TRUE(VerifiesClean(Db, kTable));
}

TEST_F(CursorAlterTest, AFailureAtEachStepLeavesTheWholeTable) {
  struct Case {
    const char* Step;
    int Occurrence;
    bool Restructure;
  };
  const Case cases[] = {{"open", 1, true},    {"create", 1, true},      {"record", 1, true},
                        {"record", 30, true}, {"swap", 1, true},        {"backup", 1, false},
                        {"drop", 1, false},   {"build", 1, false},      {"build", 40, false},
                        {"purge", 2, false},  {"definitions", 1, false}};
  Fill();
  const std::vector<Record> before = Records();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Step) + " " + std::to_string(c.Occurrence));
    Definition d = Current();
    d.Index("ByName").KeyUnique = true;
    d.AddIndex("ByID", {FID}, true);
    if (c.Restructure) d.AddField({.Name = "Extra", .DataType = dtInteger}, 5);
    int seen = 0;
    TVDBCursor::AlterStepHook = [&](const char* Step) {
      if (std::string(Step) == c.Step && ++seen == c.Occurrence) throw std::runtime_error("injected");
    };
    TVDBCursor* cursor = Alterer();
    EXPECT_THROW(Alter(*cursor, d), std::runtime_error);
    TVDBCursor::AlterStepHook = nullptr;
    EXPECT_FALSE(cursor->IsOpen());
    EXPECT_EQ(Records(), before);
    EXPECT_TRUE(OtherFiles().empty());
    ExpectIndexesSound();
    EXPECT_TRUE(VerifiesClean(Db, kTable));
  }
}

TEST_F(CursorAlterTest, ATemporaryPasswordGoesOnEveryPath) {
  Fill();
  const std::vector<Record> before = Records();
  Definition d = Current();
  d.Encrypted = true;
  d.Password = "New secret";
  TVDBSessionManager& session = Db.Session();
  TVDBCursor::AlterStepHook = [](const char* Step) {
    if (std::string(Step) == "record") throw std::runtime_error("injected");
  };
  EXPECT_THROW(Alter(*Alterer(), d), std::runtime_error);
  TVDBCursor::AlterStepHook = nullptr;
  EXPECT_FALSE(session.CheckForPassword("New secret"));
  EXPECT_EQ(Records(), before);

  Alter(*Alterer(), d, -1, true);
  EXPECT_FALSE(session.CheckForPassword("New secret"));
  // The table now opens only with the new password.
  EXPECT_EQ(ErrorCodeOf([&] { Records(); }), 10498);
  session.AddPassword("New secret");
  EXPECT_EQ(Records(), before);
  ExpectIndexesSound();
}

// The engine keeps a few records and pages in its caches at most, so that
// a copy writes to its files while its records are appended.
class SmallCaches {
 public:
  SmallCaches() {
    TVDBEngineManager& engine = GetEngineManager();
    engine.FMaxDataBufferCount = 4;
    engine.FMaxIndexBufferCount = 4;
    engine.FMaxBlobBufferCount = 4;
  }
  ~SmallCaches() {
    TVDBEngineManager& engine = GetEngineManager();
    engine.FMaxDataBufferCount = FData;
    engine.FMaxIndexBufferCount = FIndex;
    engine.FMaxBlobBufferCount = FBlob;
  }
  SmallCaches(const SmallCaches&) = delete;
  SmallCaches& operator=(const SmallCaches&) = delete;

 private:
  Integer FData = GetEngineManager().FMaxDataBufferCount;
  Integer FIndex = GetEngineManager().FMaxIndexBufferCount;
  Integer FBlob = GetEngineManager().FMaxBlobBufferCount;
};

TEST_F(CursorAlterTest, AnAlterWhoseTemporaryFolderRefusesWritesRaisesAndChangesNothing) {
  const SmallCaches caches;
  Fill();
  const auto files = Files();
  const std::vector<Record> before = Records();
  Definition d = Current();
  d.AddField({.Name = "Price", .DataType = dtInteger, .Default = "7"}, 5);
  // From the tenth record copied on, the next writes fail as on a full
  // disk, then the disk has room again. The OS layer calls a copy of its
  // hook: the counts live outside it.
  static int refused = 0;
  static bool full = false;
  refused = 0;
  full = false;
  int records = 0;
  TVDBCursor::AlterStepHook = [&](const char* Step) {
    if (std::string(Step) == "record" && ++records == 10) full = true;
  };
  SetOSFaultHook([](const char* Step) {
    if (!full || std::string(Step) != "write") return 0;
    if (++refused == 40) full = false;
    return ENOSPC;
  });
  const Word code = ErrorCodeOf([&] { Alter(*Alterer(), d); });
  SetOSFaultHook(nullptr);
  EXPECT_EQ(code, 9218);
  EXPECT_GT(refused, 0);
  // No record was let go as lost: the run ended at the first refusal.
  EXPECT_TRUE(Events.empty());
  EXPECT_EQ(Files(), files);
  EXPECT_TRUE(OtherFiles().empty());
  EXPECT_EQ(Records(), before);
  EXPECT_TRUE(VerifiesClean(Db, kTable));
}

// What the records' values cause (a value a rule refuses, a key a unique
// index holds already, a value that does not convert) is still the data-lost
// handler's to decide on, record by record.
TEST_F(CursorAlterTest, ValuesTheNewStructureRefusesGoToTheDataLostHandler) {
  Fill();
  const std::vector<Record> before = Records();
  Definition d = Current();
  // Every record lacks the new required value; codes become numbers.
  d.AddField({.Name = "Price", .DataType = dtInteger, .Required = true}, 5);
  d.Field("Code") = vdbtest::MakeFieldDefinitions({{.Name = "Code", .DataType = dtInteger}}).front();
  d.Field("Code").FieldNum = FCode;
  d.Index("ByCode").KeyUnique = false;
  d.Index("ByName").KeyUnique = true;
  TVDBCursor* cursor = Alterer(6);
  Alter(*cursor, d);
  ASSERT_EQ(Events.size(), 6u);
  // Record 1 has a valid code and the new field is missing: value rule.
  EXPECT_EQ(Events.front(), (Lost{2, "Price"}));
  EXPECT_TRUE(std::all_of(Events.begin(), Events.end(), [](const Lost& L) { return L.Cause == 2 || L.Cause == 4; }));
  // Once the handler stops asking, the records the rule refuses stay out.
  EXPECT_TRUE(Records().empty());
  EXPECT_TRUE(VerifiesClean(Db, kTable));

  // A duplicate and a conversion, the rest carried over.
  Fill("Second");
  Definition second = Current("Second");
  second.Field("Code") = vdbtest::MakeFieldDefinitions({{.Name = "Code", .DataType = dtInteger}}).front();
  second.Field("Code").FieldNum = FCode;
  second.Index("ByCode").KeyUnique = false;
  second.Index("ByName").KeyUnique = true;
  second.AddField({.Name = "Price", .DataType = dtInteger}, 5);
  Events.clear();
  Alter(*Alterer(1000, 0, "Second"), second);
  std::size_t duplicates = 0, conversions = 0;
  for (const Lost& event : Events) {
    duplicates += event == Lost{1, "ByName"};
    conversions += event == Lost{4, "Code"};
  }
  EXPECT_EQ(duplicates, 5u);
  EXPECT_EQ(conversions, 4u);
  EXPECT_EQ(Records("Second").size(), before.size() - 5);
  EXPECT_TRUE(VerifiesClean(Db, "Second"));
}

TEST_F(CursorAlterTest, ATableWhoseFilesAreReadOnlyIsRefusedUnchanged) {
  struct Case {
    const char* Path;
    void (*Change)(Definition&);
  };
  const Case paths[] = {
      {"definitions only", [](Definition& D) { D.Description = "changed"; }},
      {"index rebuild", [](Definition& D) { D.AddIndex("ByID", {FID}, true); }},
      {"full restructure", [](Definition& D) { D.AddField({.Name = "Extra", .DataType = dtInteger}, 5); }},
  };
  Fill();
  const auto files = Files();
  for (const Case& c : paths) {
    for (const char* extension : {".dat", ".idx", ".blb"}) {
      SCOPED_TRACE(std::string(c.Path) + ", " + extension + " read-only");
      const fs::path file = Db.Folder() + "/" + kTable + extension;
      fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
      Definition d = Current();
      c.Change(d);
      TVDBCursor* cursor = Alterer();
      EXPECT_EQ(ErrorCodeOf([&] { Alter(*cursor, d); }), 11013);
      EXPECT_FALSE(cursor->IsOpen());
      fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
      EXPECT_EQ(Files(), files);
      EXPECT_TRUE(OtherFiles().empty());
    }
  }
}

// The index backup of an index rebuild: made in the table's folder before
// anything changes, so that a folder that refuses it stops the alteration
// with nothing changed; put in place under its backup name once the
// alteration is on disk, where a failure is the backup's alone.
TEST_F(CursorAlterTest, ABackupThatCannotBeMadeIsReportedAsSuch) {
  Fill();
  const auto files = Files();
  const std::vector<Record> before = Records();
  Definition d = Current();
  d.AddIndex("ByID", {FID}, true);

  // The table's folder takes no file for the index backup: neither the
  // copy of the index file nor the backup itself can be created.
  static std::string folder;
  folder = Db.Folder();
  SetOSFaultHook([](const char* Step) {
    if (std::string(Step) != "share") return 0;
    bool refused = false;
    for (const char* extension : {".icp", ".ibk"}) {
      const fs::path file = folder + "/" + kTable + extension;
      if (!fs::exists(file)) continue;
      fs::remove(file);
      refused = true;
    }
    return refused ? ENOSPC : 0;
  });
  EXPECT_NE(ErrorCodeOf([&] { Alter(*Alterer(), d); }), 0);
  SetOSFaultHook(nullptr);
  EXPECT_EQ(Files(), files);
  EXPECT_TRUE(OtherFiles().empty());
  EXPECT_EQ(Current().IndexCount, 2);

  // The last step, the rename of the copy to the backup name, fails.
  static bool failRename = false;
  failRename = true;
  SetOSFaultHook([](const char* Step) {
    if (std::string(Step) != "rename" || !failRename) return 0;
    failRename = false;
    return EIO;
  });
  Word code = 0;
  AnsiString named;
  AnsiString text;
  try {
    Alter(*Alterer(), d);
  } catch (const vdb::dataset::EVDBEngineError& E) {
    code = E.ErrorCode();
    named = E.ErrorTableName();
    text = E.ErrorText();
  }
  SetOSFaultHook(nullptr);
  EXPECT_EQ(code, 11047);
  EXPECT_EQ(named, Db.Database().Directory() + kTable + ".ibk");
  EXPECT_EQ(text, "An unknown operating system error " + std::to_string(EIO) +
                      " occurred with the table or backup file '" + named + "'");
  // The alteration is in place and whole.
  EXPECT_EQ(Current().IndexCount, 3);
  EXPECT_EQ(Records(), before);
  ExpectIndexesSound();
  EXPECT_TRUE(VerifiesClean(Db, kTable));
  // The next open (above) put the backup in place.
  EXPECT_EQ(OtherFiles(), std::vector<std::string>{"Parts.ibk"});
}

// A child that alters the table Args[1] in folder Args[0]: Args[2]
// "restructure" adds a field, "rebuild" adds an index, "rebuild-unique" also
// makes the name index unique (its duplicates are purged); it dies without
// unwinding at the Args[4]-th time it reaches the step Args[3] ("rename" for
// a rename of the swap, "os <step>" for a step of the OS layer once the
// rebuilt definitions are about to be written, else a step of the
// alteration).
int KilledAlterer(const std::vector<std::string>& Args) {
  vdbtest::CursorDatabase db(Args.at(0));
  // A copy left half-made by the kill stays in the test's folder.
  db.Session().SetPrivateDirectory(Args.at(0));
  const std::string step = Args.at(3);
  const int at = std::stoi(Args.at(4));
  if (step == "rename") {
    vdb::core::TVDBTableSwap::RenameHook = [at](int Step) {
      if (Step == at) _exit(9);
    };
  } else if (step.rfind("os ", 0) == 0) {
    // The OS layer calls a copy of its hook: the count lives outside it.
    static bool armed = false;
    static int seen = 0;
    TVDBCursor::AlterStepHook = [](const char* Name) {
      if (std::string(Name) == "definitions") armed = true;
    };
    SetOSFaultHook([osStep = step.substr(3), at](const char* Name) {
      if (armed && osStep == Name && ++seen == at) _exit(9);
      return 0;
    });
  } else {
    TVDBCursor::AlterStepHook = [step, at, seen = 0](const char* Name) mutable {
      if (step == Name && ++seen == at) _exit(9);
    };
  }
  TVDBCursor* cursor = db.NewCursor(Args.at(1));
  cursor->SetExclusive(true);
  cursor->OpenCursor();
  std::vector<TVDBFieldDefinition> fields;
  for (Word position = 1; position <= cursor->PhysicalFieldCount(); ++position)
    fields.push_back(*cursor->TableManager()->GetFieldDefinitionByPos(position));
  std::vector<TVDBIndexDefinition> indexes(IndexDefinitionSlots);
  Byte count = cursor->IndexCount();
  for (Byte slot = 0; slot <= count; ++slot) indexes[slot] = *cursor->GetIndexDefinition(slot);
  const Integer pageSize = cursor->IndexPageSize();
  const Integer blockSize = cursor->BlobBlockSize();
  cursor->CloseCursor(false);
  if (Args.at(2) == "restructure") {
    TVDBFieldDefinition extra =
        vdbtest::MakeFieldDefinitions({{.Name = "Extra", .DataType = dtInteger}}).front();
    extra.FieldNum = 5;
    fields.push_back(extra);
  } else {
    indexes[++count].IndexName = "ByID";
    indexes[count].KeyFields[0] = FID;
    if (Args.at(2) == "rebuild-unique") indexes[1].KeyUnique = true;
  }
  cursor->AlterTable(0, 0, 0, false, "", "Altered", pageSize, blockSize, -1, nullptr, TVDBCharSet{},
                     TVDBCharSet{}, false, false, false, static_cast<Word>(fields.size()), fields, count,
                     indexes);
  return 0;
}
const bool KilledAltererRegistered = vdbtest::RegisterChild("killed_alterer", KilledAlterer);

TEST_F(CursorAlterTest, AProcessKilledWhileAlteringLeavesTheWholeTable) {
  struct Case {
    const char* Kind;
    const char* Step;
    int At;
  };
  // Kills during the copy, once the table's files are set aside and the
  // first staged file is in place, during an index build, just before the
  // rebuilt indexes are written, and at writes, flushes, renames and
  // removals of files from then on (with and without records purged).
  const Case cases[] = {{"restructure", "record", 20},     {"restructure", "rename", 4},
                        {"rebuild", "build", 30},          {"rebuild", "definitions", 1},
                        {"rebuild", "os write", 3},        {"rebuild", "os write", 5},
                        {"rebuild", "os rename", 1},       {"rebuild-unique", "os write", 5},
                        {"rebuild-unique", "os write", 9}, {"rebuild-unique", "os share", 2}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Kind) + " " + c.Step + " " + std::to_string(c.At));
    const std::string name = "Killed" + std::to_string(++n);
    Fill(name);
    const std::vector<Record> before = Records(name);
    vdbtest::Child child("killed_alterer", {Db.Folder(), name, c.Kind, c.Step, std::to_string(c.At)});
    ASSERT_EQ(child.Wait(), 9);
    // The next open finds the table as it was or as the alteration left it,
    // with nothing left over from the run.
    std::vector<Record> after = Records(name);
    if (!after.empty() && after.front().count("Extra") > 0) after = Without(after, "Extra");
    std::vector<Record> expected = before;
    if (std::string(c.Kind) == "rebuild-unique" && Current(name).IndexCount == 3) {
      std::set<std::string> names;
      std::erase_if(expected, [&](const Record& R) { return !names.insert(R.at("Name")).second; });
    }
    EXPECT_EQ(after, expected);
    for (const char* extension : {".swp", ".rsp", ".dcp", ".icp", ".bcp"})
      EXPECT_FALSE(fs::exists(Db.Folder() + "/" + name + extension)) << extension;
    ExpectIndexesSound(name);
    EXPECT_TRUE(VerifiesClean(Db, name));
  }
}

}  // namespace

namespace {

// A full restructure collects the copy's keys and writes each tree whole
// after the last record; when the keys do not fit IndexBuildMemory each
// goes into its tree as the record comes. Both refuse the same records for
// a unique key, in the same order, also where the table's collation makes
// keys of different bytes equal.
TEST_F(CursorAlterTest, BulkAndKeyByKeyRestructuresRefuseTheSameRecords) {
  const std::vector<std::string> names{"abc", "ABC", "abd", "abc", "\xE9t\xE9", "ete", "Abd", "x", "abc "};
  for (const Integer locale : {0, 1033}) {
    std::vector<std::vector<Lost>> events;
    std::vector<std::vector<Record>> records;
    for (const Int64 memory : {TVDBCursor::IndexBuildMemory, Int64{0}}) {
      SCOPED_TRACE(std::to_string(locale) + (memory == 0 ? " key by key" : " in bulk"));
      const std::string name = "L" + std::to_string(locale) + (memory == 0 ? "Single" : "Bulk");
      vdbtest::CreateTestTable(Db.Database(), name,
                               {{.Name = "ID", .DataType = dtInteger}, {.Name = "Name", .DataType = dtString, .Length = 20}},
                               {{"ByName", {2}}}, nullptr, locale);
      TVDBCursor* filler = Db.NewCursor(name);
      filler->SetExclusive(true);
      filler->OpenCursor();
      std::vector<Byte> buffer(filler->RecordSize());
      for (std::size_t i = 0; i < names.size(); ++i) {
        filler->InitRecord(buffer.data());
        const Integer id = static_cast<Integer>(i);
        filler->PutField(1, buffer.data(), &id);
        filler->PutField(2, buffer.data(), names[i].c_str());
        filler->AppendRecord(buffer.data());
      }
      filler->CloseCursor(false);

      Definition d = Current(name);
      d.Index("ByName").KeyUnique = true;
      d.AddField({.Name = "Extra", .DataType = dtInteger}, 3);
      const Int64 saved = TVDBCursor::IndexBuildMemory;
      TVDBCursor::IndexBuildMemory = memory;
      Events.clear();
      try {
        Alter(*Alterer(1000, 0, name), d);
      } catch (...) {
        TVDBCursor::IndexBuildMemory = saved;
        throw;
      }
      TVDBCursor::IndexBuildMemory = saved;
      events.push_back(Events);
      records.push_back(Without(Records(name), "Extra"));
      ExpectIndexesSound(name);
      EXPECT_TRUE(VerifiesClean(Db, name));
    }
    EXPECT_EQ(events[0], events[1]);
    EXPECT_EQ(records[0], records[1]);
    // The repeated "abc" at least; under the collation names of other
    // bytes are equal too.
    EXPECT_GE(events[0].size(), locale == 0 ? 1u : 2u);
    EXPECT_EQ(records[0].size() + events[0].size(), names.size());
  }
}

}  // namespace
