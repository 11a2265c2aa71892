// Editing through the dataset: rows edited, inserted, appended and deleted
// through the cursor, the record locks another process meets, rows changed
// under an edit, key violations, the error events' answers, required
// fields, copies of a row on append, the refusals of field writes, and the
// BLOB streams over memo fields.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/cursor/vdb_cursor.h"
#include "engine/dataset/vdb_blob_stream.h"
#include "engine/dataset/vdb_database.h"
#include "engine/dataset/vdb_dataset_layer.h"
#include "engine/dataset/vdb_session.h"
#include "platform/db_error.h"
#include "platform/field.h"
#include "platform/field_classes.h"
#include "platform/host_string.h"
#include "platform/silent_abort.h"
#include "support/child_process.h"
#include "support/engine_error_code.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"
#include "support/test_cursor_tables.h"
#include "support/test_table_dataset.h"

using namespace vdb;
using core::Byte;
using core::Integer;
using core::Word;
using cursor::TVDBCursor;
using dataset::TVDBDatabase;
using platform::HostText;
using platform::String;
using platform::TVariant;
using vdbtest::TestTableDataSet;

namespace {

using vdbtest::DatabaseErrorOf;

// The parts table: Code (unique index ByCode), Name, Qty, Notes (a memo)
// and Serial (auto-increment).
const std::vector<vdbtest::TestField> kPartFields{
    {.Name = "Code", .DataType = core::dtInteger},
    {.Name = "Name", .DataType = core::dtString, .Length = 20},
    {.Name = "Qty", .DataType = core::dtInteger},
    {.Name = "Notes", .DataType = core::dtBlob, .SubType = core::sdtMemo},
    {.Name = "Serial", .DataType = core::dtInteger, .SubType = core::sdtAutoInc}};
const std::vector<vdbtest::TestIndex> kPartIndexes{{.Name = "ByCode", .KeyFields = {1}, .Unique = true}};

std::string Utf8(const String& Text) { return platform::HostToUtf8(Text); }

// The parts table in Folder with Count rows (Code i, Name "Part <i>", Qty
// i), through a cursor.
void MakeParts(const std::string& Folder, Integer Count) {
  vdbtest::CursorDatabase setup(Folder);
  vdbtest::CreateTestTable(setup.Database(), "Parts", kPartFields, kPartIndexes);
  std::unique_ptr<TVDBCursor> cursor(setup.NewCursor("Parts"));
  cursor->SetExclusive(true);
  cursor->OpenCursor();
  std::vector<Byte> record(cursor->RecordSize());
  for (Integer i = 1; i <= Count; ++i) {
    cursor->InitRecord(record.data());
    cursor->PutField(1, record.data(), &i);
    const std::string name = "Part " + std::to_string(i);
    cursor->PutField(2, record.data(), name.c_str());
    cursor->PutField(3, record.data(), &i);
    cursor->AppendRecord(record.data(), true);
  }
  cursor->CloseCursor(false);
}

// A database component "PartsDatabase" on Folder and a dataset over its
// parts table (primary order, the automatic RecordID index: the order the
// rows were added in).
struct PartsDb {
  explicit PartsDb(const std::string& Folder, Byte LockRetries = 15, Word LockWait = 100) {
    dataset::GetDefaultSession()->SetLockRetryCount(LockRetries);
    dataset::GetDefaultSession()->SetLockWaitTime(LockWait);
    Database = std::make_unique<TVDBDatabase>(nullptr);
    Database->SetDatabaseName(HostText("PartsDatabase"));
    Database->SetDirectory(platform::PathToHost(Folder));
    Database->Open();
    Parts = std::make_unique<TestTableDataSet>();
    Parts->SetDatabaseName(HostText("PartsDatabase"));
    Parts->TableName = "Parts";
  }
  ~PartsDb() {
    Parts.reset();
    Database.reset();
  }
  platform::TField* F(const char* Name) const { return Parts->FieldByName(HostText(Name)); }
  // Moves to the row of Code (the rows are in code order).
  void Go(Integer Code) const {
    Parts->SetRecNo(Code);
    ASSERT_EQ(F("Code")->AsInteger(), Code);
  }

  std::unique_ptr<TVDBDatabase> Database;
  std::unique_ptr<TestTableDataSet> Parts;
};

// A second process over the parts table in the folder (argument 0), with
// short lock retries. Commands on standard input, one reply each:
//   "edit <n>"         Edit of row n: "ok <name>", or "error <code> <state>"
//   "post <name>"      the Name set and posted: "posted"
//   "cancel"           "cancelled"
//   "name <code>"      the Name of the row, read again: "<name>"
//   "editall"          every row edited and posted: "done <count>"
//   "change <code>"    the Qty of the row changed by +100: "changed"
//   "delete <code>"    the row deleted: "deleted"
int PartsEditor(const std::vector<std::string>& Args) {
  PartsDb db(Args.at(0), 2, 10);
  db.Parts->Open();
  std::string seen;
  for (;;) {
    const std::string line = vdbtest::ChildReadLine();
    if (line.empty() || line == "quit") return 0;
    const std::string command = line.substr(0, line.find(' '));
    const std::string arg = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
    try {
      if (command == "edit") {
        db.Parts->Refresh();
        db.Parts->SetRecNo(std::stoi(arg));
        seen = Utf8(db.F("Name")->AsString());
        const Word code = vdbtest::ErrorCodeOf([&] { db.Parts->Edit(); });
        vdbtest::ChildWriteLine(code == 0 ? "ok " + seen
                                          : "error " + std::to_string(code) + " " +
                                                std::to_string(static_cast<int>(db.Parts->State())));
      } else if (command == "post") {
        db.F("Name")->SetAsString(platform::Utf8ToHost(arg));
        db.Parts->Post();
        vdbtest::ChildWriteLine("posted");
      } else if (command == "cancel") {
        db.Parts->Cancel();
        vdbtest::ChildWriteLine("cancelled");
      } else if (command == "name") {
        db.Parts->Refresh();
        db.Go(std::stoi(arg));
        vdbtest::ChildWriteLine(Utf8(db.F("Name")->AsString()));
      } else if (command == "editall") {
        db.Parts->Refresh();
        int count = 0;
        for (db.Parts->First(); !db.Parts->Eof(); db.Parts->Next()) {
          db.Parts->Edit();
          db.F("Qty")->SetAsInteger(db.F("Qty")->AsInteger() + 1);
          db.Parts->Post();
          ++count;
        }
        vdbtest::ChildWriteLine("done " + std::to_string(count));
      } else if (command == "change" || command == "delete") {
        db.Parts->Refresh();
        db.Go(std::stoi(arg));
        if (command == "change") {
          db.Parts->Edit();
          db.F("Qty")->SetAsInteger(db.F("Qty")->AsInteger() + 100);
          db.Parts->Post();
          vdbtest::ChildWriteLine("changed");
        } else {
          db.Parts->Delete();
          vdbtest::ChildWriteLine("deleted");
        }
      } else {
        vdbtest::ChildWriteLine("unknown");
      }
    } catch (const std::exception& E) {
      vdbtest::ChildWriteLine(std::string("exception ") + E.what());
    }
  }
}
const bool PartsEditorRegistered = vdbtest::RegisterChild("parts_editor", PartsEditor);

class DataSetEditingTest : public ::testing::Test {
 protected:
  void SetUp() override { Dir = std::make_unique<vdbtest::TempDir>("vdb_editing"); }
  void TearDown() override {
    TVDBCursor::TruncateBlobHook = nullptr;
    Db.reset();
    Dir.reset();
  }
  PartsDb& Open(Integer Rows) {
    MakeParts(Dir->Path(), Rows);
    Db = std::make_unique<PartsDb>(Dir->Path());
    Db->Parts->Open();
    return *Db;
  }
  // The table's rows as "code:name:qty", through a fresh cursor.
  std::vector<std::string> Stored() {
    std::vector<std::string> rows;
    std::unique_ptr<TVDBCursor> cursor(new TVDBCursor(Db->Database->Handle()));
    cursor->SetTableName("Parts");
    cursor->OpenCursor();
    std::vector<Byte> record(cursor->RecordSize());
    while (cursor->GetNextRecord(record.data()) == 0) {
      Integer code = 0, qty = 0;
      char name[21] = {};
      bool blank = true;
      cursor->GetField(1, record.data(), &code, blank);
      cursor->GetField(2, record.data(), name, blank);
      cursor->GetField(3, record.data(), &qty, blank);
      rows.push_back(std::to_string(code) + ":" + name + ":" + std::to_string(qty));
    }
    cursor->CloseCursor(false);
    return rows;
  }

  std::unique_ptr<vdbtest::TempDir> Dir;
  std::unique_ptr<PartsDb> Db;
};

TEST_F(DataSetEditingTest, EditedRowsPersistAndTheirLocksAreReleased) {
  PartsDb& db = Open(1000);
  for (db.Parts->First(); !db.Parts->Eof(); db.Parts->Next()) {
    db.Parts->Edit();
    ASSERT_EQ(db.Parts->State(), platform::dsEdit);
    db.F("Name")->SetAsString(HostText("Edited ") + db.F("Code")->AsString());
    EXPECT_TRUE(db.Parts->Modified());
    db.Parts->Post();
    ASSERT_EQ(db.Parts->State(), platform::dsBrowse);
  }
  db.Parts->Close();
  db.Parts->Open();
  Integer rows = 0;
  for (db.Parts->First(); !db.Parts->Eof(); db.Parts->Next()) {
    ++rows;
    ASSERT_EQ(Utf8(db.F("Name")->AsString()), "Edited " + std::to_string(rows));
  }
  EXPECT_EQ(rows, 1000);
  // Another process can now edit every row.
  vdbtest::Child child("parts_editor", {Dir->Path()});
  child.Send("editall");
  EXPECT_EQ(child.ReadLine(60000), "done 1000");
  child.Send("quit");
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(DataSetEditingTest, ARowBeingEditedIsLockedForAnotherProcessUntilPosted) {
  PartsDb& db = Open(20);
  db.Go(10);
  db.Parts->Edit();
  db.F("Name")->SetAsString(HostText("Mine"));
  vdbtest::Child child("parts_editor", {Dir->Path()});
  child.Send("edit 10");
  EXPECT_EQ(child.ReadLine(), "error 10258 " + std::to_string(static_cast<int>(platform::dsBrowse)));
  // Another row is free.
  child.Send("edit 11");
  EXPECT_EQ(child.ReadLine(), "ok Part 11");
  child.Send("cancel");
  EXPECT_EQ(child.ReadLine(), "cancelled");
  db.Parts->Post();
  child.Send("edit 10");
  EXPECT_EQ(child.ReadLine(), "ok Mine");
  child.Send("post Theirs");
  EXPECT_EQ(child.ReadLine(), "posted");
  child.Send("name 10");
  EXPECT_EQ(child.ReadLine(), "Theirs");
  db.Parts->Refresh();
  db.Go(10);
  EXPECT_EQ(db.F("Name")->AsString(), HostText("Theirs"));
  child.Send("quit");
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(DataSetEditingTest, EditOfARowChangedOrDeletedElsewhereRaises8708AndStaysInBrowse) {
  PartsDb& db = Open(10);
  vdbtest::Child child("parts_editor", {Dir->Path()});
  for (const char* command : {"change", "delete"}) {
    SCOPED_TRACE(command);
    const Integer code = std::string(command) == "change" ? 3 : 4;
    db.Go(code);
    child.Send(std::string(command) + " " + std::to_string(code));
    ASSERT_EQ(child.ReadLine(), std::string(command) == "change" ? "changed" : "deleted");
    EXPECT_EQ(vdbtest::ErrorCodeOf([&] { db.Parts->Edit(); }), 8708);
    EXPECT_EQ(db.Parts->State(), platform::dsBrowse);
  }
  child.Send("quit");
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(DataSetEditingTest, AKeyViolationKeepsTheEditUntilCancelledAndChangesNothing) {
  PartsDb& db = Open(5);
  const auto before = Stored();
  db.Go(2);
  db.Parts->Edit();
  db.F("Code")->SetAsInteger(3);
  EXPECT_EQ(vdbtest::ErrorCodeOf([&] { db.Parts->Post(); }), 9729);
  EXPECT_EQ(db.Parts->State(), platform::dsEdit);
  db.Parts->Cancel();
  EXPECT_EQ(db.Parts->State(), platform::dsBrowse);
  EXPECT_EQ(db.F("Code")->AsInteger(), 2);
  EXPECT_EQ(Stored(), before);
  // The row is free again: an edit of it posts.
  db.Parts->Edit();
  db.F("Qty")->SetAsInteger(42);
  db.Parts->Post();
  EXPECT_EQ(Stored()[1], "2:Part 2:42");

  // A post that failed can be mended and posted again, and the lock goes
  // with it.
  db.Parts->Edit();
  db.F("Code")->SetAsInteger(3);
  EXPECT_EQ(vdbtest::ErrorCodeOf([&] { db.Parts->Post(); }), 9729);
  db.F("Code")->SetAsInteger(12);
  db.Parts->Post();
  EXPECT_EQ(Stored()[1], "12:Part 2:42");
  vdbtest::Child child("parts_editor", {Dir->Path()});
  child.Send("edit 2");
  EXPECT_EQ(child.ReadLine(), "ok Part 2");
  child.Send("quit");
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(DataSetEditingTest, PostErrorAnswersRetryAbortAndFail) {
  PartsDb& db = Open(5);
  const auto before = Stored();
  int calls = 0;
  std::vector<platform::TDataAction> answers;
  db.Parts->OnPostError = [&](platform::TDataSet*, platform::EDatabaseError&, platform::TDataAction& Action) {
    Action = answers.at(static_cast<std::size_t>(calls++));
  };
  db.Go(2);
  db.Parts->Edit();
  db.F("Code")->SetAsInteger(3);

  answers = {platform::daRetry, platform::daFail};
  EXPECT_EQ(vdbtest::ErrorCodeOf([&] { db.Parts->Post(); }), 9729);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(db.Parts->State(), platform::dsEdit);

  calls = 0;
  answers = {platform::daAbort};
  EXPECT_THROW(db.Parts->Post(), platform::EAbort);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(db.Parts->State(), platform::dsEdit);
  db.Parts->Cancel();
  EXPECT_EQ(Stored(), before);
}

TEST_F(DataSetEditingTest, ARequiredFieldLeftNullRaisesAndWritesNothing) {
  PartsDb& db = Open(2);
  const auto before = Stored();
  db.F("Name")->SetRequired(true);
  db.Parts->Append();
  db.F("Code")->SetAsInteger(9);
  EXPECT_EQ(Utf8(DatabaseErrorOf([&] { db.Parts->Post(); })), "Field 'Name' must have a value");
  EXPECT_EQ(db.Parts->State(), platform::dsInsert);
  db.Parts->Cancel();
  EXPECT_EQ(Stored(), before);
  // A read-only required field is not asked for.
  db.F("Name")->SetReadOnly(true);
  db.Parts->Append();
  db.F("Code")->SetAsInteger(9);
  db.Parts->Post();
  EXPECT_EQ(Stored().size(), 3u);
}

TEST_F(DataSetEditingTest, AppendThenCancelOnAnEmptyTableLeavesNoRow) {
  PartsDb& db = Open(0);
  db.Parts->Append();
  EXPECT_EQ(db.Parts->State(), platform::dsInsert);
  db.F("Code")->SetAsInteger(1);
  db.Parts->Cancel();
  EXPECT_EQ(db.Parts->State(), platform::dsBrowse);
  EXPECT_TRUE(db.Parts->IsEmpty());
  EXPECT_EQ(db.Parts->RecordCount(), 0);
  EXPECT_TRUE(Stored().empty());
  // Edit of an empty dataset inserts.
  db.Parts->Edit();
  EXPECT_EQ(db.Parts->State(), platform::dsInsert);
  db.F("Code")->SetAsInteger(1);
  db.Parts->Post();
  EXPECT_EQ(Stored(), std::vector<std::string>{"1::0"});
}

TEST_F(DataSetEditingTest, InsertPlacesTheNewRowAndAppendRecordStoresItsValues) {
  PartsDb& db = Open(3);
  db.Go(2);
  db.Parts->Insert();
  EXPECT_EQ(db.Parts->State(), platform::dsInsert);
  db.F("Code")->SetAsInteger(10);
  db.Parts->Post();
  EXPECT_EQ(db.F("Code")->AsInteger(), 10);

  db.Parts->AppendRecord({TVariant(Integer{20}), TVariant(HostText("Twenty")), TVariant(Integer{7})});
  EXPECT_EQ(db.Parts->State(), platform::dsBrowse);
  EXPECT_EQ(db.F("Code")->AsInteger(), 20);
  db.Parts->InsertRecord({TVariant(Integer{21}), TVariant::Null(), TVariant(Integer{8})});
  EXPECT_EQ(db.F("Code")->AsInteger(), 21);
  const auto after = Stored();
  ASSERT_EQ(after.size(), 6u);
  EXPECT_EQ(after[4], "20:Twenty:7");
  EXPECT_EQ(after[5], "21::8");

  // More values than fields: an error, and nothing written.
  std::vector<TVariant> tooMany(6, TVariant(Integer{30}));
  EXPECT_ANY_THROW(db.Parts->AppendRecord(tooMany));
  EXPECT_EQ(db.Parts->State(), platform::dsBrowse);
  EXPECT_EQ(Stored(), after);
}

TEST_F(DataSetEditingTest, AnInsertInAFullRingGivesItsPlaceBackOnCancel) {
  PartsDb& db = Open(20);
  db.Parts->SetBufferCount(5);
  db.Parts->SetRecNo(10);
  db.Parts->MoveBy(-2);
  db.Parts->MoveBy(2);  // row 10 with rows before and after it in the ring
  for (const bool post : {false, true}) {
    SCOPED_TRACE(post ? "post" : "cancel");
    db.Parts->Insert();
    EXPECT_EQ(db.Parts->State(), platform::dsInsert);
    EXPECT_TRUE(db.F("Code")->IsNull());
    if (post) {
      db.F("Code")->SetAsInteger(99);
      db.Parts->Post();
      EXPECT_EQ(db.F("Code")->AsInteger(), 99);
      db.Parts->Last();
      EXPECT_EQ(db.F("Code")->AsInteger(), 99);
      EXPECT_EQ(db.Parts->RecordCount(), 21);
    } else {
      db.Parts->Cancel();
      EXPECT_EQ(db.F("Code")->AsInteger(), 10);
      EXPECT_EQ(db.Parts->MoveBy(-1), -1);
      EXPECT_EQ(db.F("Code")->AsInteger(), 9);
      EXPECT_EQ(db.Parts->MoveBy(2), 2);
      EXPECT_EQ(db.F("Code")->AsInteger(), 11);
      db.Parts->SetRecNo(10);
    }
  }
}

TEST_F(DataSetEditingTest, CopyOnAppendCopiesTheRowWithItsOwnBlob) {
  PartsDb& db = Open(2);
  db.Go(2);
  db.Parts->Edit();
  db.F("Notes")->SetAsString(HostText("Original notes"));
  db.Parts->Post();
  const Integer serial = db.F("Serial")->AsInteger();

  db.Parts->SetCopyOnAppend(true);
  db.Parts->Append();
  EXPECT_EQ(db.F("Name")->AsString(), HostText("Part 2"));
  EXPECT_EQ(db.F("Qty")->AsInteger(), 2);
  EXPECT_EQ(db.F("Notes")->AsString(), HostText("Original notes"));
  db.F("Code")->SetAsInteger(3);
  db.F("Notes")->SetAsString(HostText("Changed copy"));
  db.Parts->Post();
  EXPECT_NE(db.F("Serial")->AsInteger(), serial);
  EXPECT_EQ(db.F("Notes")->AsString(), HostText("Changed copy"));
  db.Go(2);
  EXPECT_EQ(db.F("Notes")->AsString(), HostText("Original notes"));
  // A copy that is only posted keeps the BLOB as it was copied.
  db.Parts->Append();
  db.F("Code")->SetAsInteger(4);
  db.Parts->Post();
  EXPECT_EQ(db.F("Notes")->AsString(), HostText("Original notes"));
}

TEST_F(DataSetEditingTest, DeleteKeepsTheOldValuesAndMovesToTheNewLastRow) {
  PartsDb& db = Open(3);
  std::vector<std::string> seen;
  auto old = [&](platform::TDataSet* DataSet) {
    seen.push_back(Utf8(DataSet->GetStateFieldValue(platform::dsOldValue, db.F("Name")).AsString()));
  };
  db.Parts->BeforeDelete = old;
  db.Parts->AfterDelete = old;
  db.Parts->Last();
  db.Parts->Delete();
  EXPECT_EQ(seen, (std::vector<std::string>{"Part 3", "Part 3"}));
  EXPECT_EQ(db.F("Code")->AsInteger(), 2);
  EXPECT_EQ(Stored(), (std::vector<std::string>{"1:Part 1:1", "2:Part 2:2"}));
  db.Parts->Delete();
  db.Parts->Delete();
  EXPECT_TRUE(db.Parts->IsEmpty());
  EXPECT_EQ(Utf8(DatabaseErrorOf([&] { db.Parts->Delete(); })),
            "Cannot perform this operation on an empty dataset");
}

TEST_F(DataSetEditingTest, FieldWritesAreRefusedWithTheirTexts) {
  PartsDb& db = Open(3);
  struct Case {
    const char* Name;
    std::function<void()> Setup;
    std::function<void()> Write;
    std::function<void()> Teardown;
    std::string Text;
  };
  const std::vector<Case> cases{
      {"browse", [] {}, [&] { db.F("Qty")->SetAsInteger(1); }, [] {}, "Dataset is not in edit or insert mode"},
      {"data field in a calculation", [&] { db.Parts->SetState(platform::dsCalcFields); },
       [&] { db.F("Qty")->SetAsInteger(1); }, [&] { db.Parts->SetState(platform::dsBrowse); },
       "Dataset is not in edit or insert mode"},
      {"non-key field in a key", [&] {
         db.Parts->SelectIndex("ByCode");
         db.Parts->SetKeyBuffer(dataset::kiLookup, true);
       },
       [&] { db.F("Qty")->SetAsInteger(1); }, [&] { db.Parts->Cancel(); }, "Field 'Qty' is not in the current index"},
      {"read-only field", [&] { db.F("Qty")->SetReadOnly(true); db.Parts->Edit(); },
       [&] { db.F("Qty")->SetAsInteger(1); },
       [&] {
         db.Parts->Cancel();
         db.F("Qty")->SetReadOnly(false);
       },
       "Field 'Qty' cannot be modified"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Setup();
    EXPECT_EQ(Utf8(DatabaseErrorOf(c.Write)), c.Text);
    c.Teardown();
  }
}

TEST_F(DataSetEditingTest, AWriteInTheFilterStateChangesOnlyTheRecordUnderTest) {
  PartsDb& db = Open(2);
  std::vector<Byte> tested(db.Parts->ActiveBuffer(), db.Parts->ActiveBuffer() + db.Parts->RecBufSize());
  db.Parts->FFilterBuffer = tested.data();
  db.F("Qty")->SetReadOnly(true);  // a filter may write even so
  db.Parts->SetState(platform::dsFilter);
  db.F("Qty")->SetAsInteger(77);
  EXPECT_FALSE(db.Parts->Modified());  // no field-change event
  db.Parts->SetState(platform::dsBrowse);
  db.Parts->FFilterBuffer = nullptr;
  EXPECT_EQ(db.F("Qty")->AsInteger(), 1);
  Integer qty = 0;
  bool blank = true;
  db.Parts->Handle()->GetField(3, tested.data(), &qty, blank);
  EXPECT_EQ(qty, 77);
  EXPECT_EQ(Stored()[0], "1:Part 1:1");
}

TEST_F(DataSetEditingTest, MovingOrClosingEndsAnEditAsItsChangesDeserve) {
  PartsDb& db = Open(3);
  std::vector<std::string> events;
  auto note = [&](const char* Name) { return [&events, Name](platform::TDataSet*) { events.push_back(Name); }; };
  db.Parts->BeforePost = note("post");
  db.Parts->BeforeCancel = note("cancel");
  // A changed row is posted by the move, an unchanged one cancelled.
  db.Parts->Edit();
  db.F("Qty")->SetAsInteger(10);
  db.Parts->Next();
  db.Parts->Edit();
  db.Parts->Next();
  EXPECT_EQ(events, (std::vector<std::string>{"post", "cancel"}));
  EXPECT_EQ(Stored()[0], "1:Part 1:10");
  // Closing cancels, and the lock goes with it.
  db.Parts->Edit();
  db.F("Qty")->SetAsInteger(30);
  db.Parts->Close();
  EXPECT_EQ(events.back(), "cancel");
  EXPECT_EQ(Stored()[2], "3:Part 3:3");
  vdbtest::Child child("parts_editor", {Dir->Path()});
  child.Send("edit 3");
  EXPECT_EQ(child.ReadLine(), "ok Part 3");
  child.Send("quit");
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(DataSetEditingTest, TheEventsOfEachOperationComeInOrder) {
  PartsDb& db = Open(2);
  std::vector<std::string> events;
  auto note = [&](const char* Name) { return [&events, Name](platform::TDataSet*) { events.push_back(Name); }; };
  db.Parts->BeforeEdit = note("BeforeEdit");
  db.Parts->AfterEdit = note("AfterEdit");
  db.Parts->BeforeInsert = note("BeforeInsert");
  db.Parts->AfterInsert = note("AfterInsert");
  db.Parts->OnNewRecord = note("OnNewRecord");
  db.Parts->BeforePost = note("BeforePost");
  db.Parts->AfterPost = note("AfterPost");
  db.Parts->BeforeCancel = note("BeforeCancel");
  db.Parts->AfterCancel = note("AfterCancel");
  db.Parts->BeforeDelete = note("BeforeDelete");
  db.Parts->AfterDelete = note("AfterDelete");
  struct Case {
    const char* Name;
    std::function<void()> Run;
    std::vector<std::string> Events;
  };
  const std::vector<Case> cases{
      {"edit and post",
       [&] {
         db.Parts->Edit();
         db.F("Qty")->SetAsInteger(5);
         db.Parts->Post();
       },
       {"BeforeEdit", "AfterEdit", "BeforePost", "AfterPost"}},
      {"insert and cancel",
       [&] {
         db.Parts->Insert();
         db.Parts->Cancel();
       },
       {"BeforeInsert", "OnNewRecord", "AfterInsert", "BeforeCancel", "AfterCancel"}},
      {"append record",
       [&] { db.Parts->AppendRecord({TVariant(Integer{9})}); },
       {"BeforeInsert", "OnNewRecord", "AfterInsert", "BeforePost", "AfterPost"}},
      {"delete", [&] { db.Parts->Delete(); }, {"BeforeDelete", "AfterDelete"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    events.clear();
    c.Run();
    EXPECT_EQ(events, c.Events);
    EXPECT_EQ(db.Parts->State(), platform::dsBrowse);
  }
}

TEST_F(DataSetEditingTest, AReadOnlyDataSetRefusesEveryChange) {
  MakeParts(Dir->Path(), 1);
  Db = std::make_unique<PartsDb>(Dir->Path());
  Db->Parts->ReadOnly = true;
  Db->Parts->Open();
  EXPECT_FALSE(Db->Parts->CanModify());
  for (const auto& operation : std::vector<std::function<void()>>{[&] { Db->Parts->Edit(); },
                                                                    [&] { Db->Parts->Insert(); },
                                                                    [&] { Db->Parts->Append(); },
                                                                    [&] { Db->Parts->Delete(); }}) {
    EXPECT_EQ(Utf8(DatabaseErrorOf(operation)), "Cannot modify a read-only dataset");
    EXPECT_EQ(Db->Parts->State(), platform::dsBrowse);
  }
  EXPECT_EQ(Stored(), std::vector<std::string>{"1:Part 1:1"});
}

TEST_F(DataSetEditingTest, PostAndCancelInTheKeyStateKeepOrGiveUpTheKey) {
  PartsDb& db = Open(3);
  db.Parts->SelectIndex("ByCode");
  Integer code = 0;
  bool blank = true;
  auto lookupCode = [&] {
    db.Parts->Handle()->GetField(1, db.Parts->GetKeyBuffer(dataset::kiLookup).Data.data(), &code, blank);
    return code;
  };
  db.Parts->SetKeyBuffer(dataset::kiLookup, true);
  db.F("Code")->SetAsInteger(5);
  db.Parts->Post();
  EXPECT_EQ(db.Parts->State(), platform::dsBrowse);
  EXPECT_TRUE(db.Parts->GetKeyBuffer(dataset::kiLookup).Modified);
  EXPECT_EQ(lookupCode(), 5);
  db.Parts->SetKeyBuffer(dataset::kiLookup, false);
  db.F("Code")->SetAsInteger(7);
  db.Parts->Cancel();
  EXPECT_EQ(db.Parts->State(), platform::dsBrowse);
  EXPECT_EQ(lookupCode(), 5);
}

TEST_F(DataSetEditingTest, ADataSetDestroyedInAnEditReleasesTheLock) {
  PartsDb& db = Open(2);
  db.Parts->Edit();
  db.F("Qty")->SetAsInteger(50);
  db.Parts.reset();
  vdbtest::Child child("parts_editor", {Dir->Path()});
  child.Send("edit 1");
  EXPECT_EQ(child.ReadLine(), "ok Part 1");
  child.Send("quit");
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(Stored()[0], "1:Part 1:1");
}

// --- BLOB streams ----------------------------------------------------------------------

platform::TBlobField* Notes(PartsDb& Db) { return dynamic_cast<platform::TBlobField*>(Db.F("Notes")); }

std::string ReadAll(platform::TStream& Stream) {
  std::string text(static_cast<std::size_t>(Stream.Size()), '\0');
  Stream.SetPosition(0);
  text.resize(static_cast<std::size_t>(Stream.Read(text.data(), static_cast<std::int64_t>(text.size()))));
  return text;
}

TEST_F(DataSetEditingTest, AWriteStreamEmptiesTheMemoAndStoresExactlyWhatWasWritten) {
  PartsDb& db = Open(2);
  db.Go(1);
  db.Parts->Edit();
  Notes(db)->SetAsString(HostText("A longer text first"));
  db.Parts->Post();
  db.Parts->Edit();
  {
    dataset::TVDBBlobStream stream(Notes(db), platform::bmWrite);
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(stream.Write("abc", 3), 3);
  }
  EXPECT_TRUE(Notes(db)->Modified());
  EXPECT_EQ(Notes(db)->AsString(), HostText("abc"));
  db.Parts->Post();
  EXPECT_FALSE(Notes(db)->Modified());
  db.Parts->Close();
  db.Parts->Open();
  db.Go(1);
  EXPECT_EQ(Notes(db)->AsString(), HostText("abc"));
}

TEST_F(DataSetEditingTest, AReadStreamInBrowseReadsTheStoredValueAndReleasesItsBuffer) {
  PartsDb& db = Open(2);
  db.Go(2);
  db.Parts->Edit();
  Notes(db)->SetAsString(HostText("0123456789"));
  db.Parts->Post();
  const Word field = static_cast<Word>(Notes(db)->FieldNo());
  {
    dataset::TVDBBlobStream stream(Notes(db), platform::bmRead);
    EXPECT_TRUE(db.Parts->Handle()->ValidBlobHandle(field, db.Parts->ActiveBuffer(), false));
    EXPECT_EQ(stream.Seek(0, platform::soEnd), 10);
    EXPECT_EQ(stream.Size(), 10);
    char bytes[8] = {};
    stream.SetPosition(6);
    EXPECT_EQ(stream.Read(bytes, 8), 4);
    EXPECT_EQ(std::string(bytes, 4), "6789");
    // Past the end: nothing, and the position stays.
    EXPECT_EQ(stream.Read(bytes, 8), 0);
    EXPECT_EQ(stream.Position(), 10);
    stream.Seek(5, platform::soEnd);
    EXPECT_EQ(stream.Read(bytes, 1), 0);
    EXPECT_EQ(stream.Position(), 15);
    EXPECT_THROW(stream.Seek(-1, platform::soBeginning), platform::EStreamError);
    EXPECT_EQ(stream.Position(), 15);
    // A read stream writes nothing, and does not mark the field modified.
    EXPECT_EQ(stream.Write("x", 1), 0);
    stream.SetSize(2);
    stream.Truncate();
    EXPECT_EQ(stream.Size(), 10);
  }
  EXPECT_FALSE(db.Parts->Handle()->ValidBlobHandle(field, db.Parts->ActiveBuffer(), false));
  EXPECT_FALSE(Notes(db)->Modified());
  EXPECT_EQ(Notes(db)->AsString(), HostText("0123456789"));
}

TEST_F(DataSetEditingTest, WriteStreamsAreRefusedOutsideTheEditingStatesAndOnReadOnlyFields) {
  PartsDb& db = Open(1);
  for (const platform::TBlobStreamMode mode : {platform::bmWrite, platform::bmReadWrite}) {
    EXPECT_EQ(Utf8(DatabaseErrorOf([&] { dataset::TVDBBlobStream stream(Notes(db), mode); })),
              "Dataset is not in edit or insert mode");
    Notes(db)->SetReadOnly(true);
    db.Parts->Edit();
    EXPECT_EQ(Utf8(DatabaseErrorOf([&] { dataset::TVDBBlobStream stream(Notes(db), mode); })),
              "Field 'Notes' cannot be modified");
    db.Parts->Cancel();
    Notes(db)->SetReadOnly(false);
  }
  EXPECT_EQ(Stored(), std::vector<std::string>{"1:Part 1:1"});
}

TEST_F(DataSetEditingTest, AWriteStreamBesideAnOpenReadStreamStoresItsWrite) {
  PartsDb& db = Open(1);
  db.Parts->Edit();
  Notes(db)->SetAsString(HostText("old"));
  db.Parts->Post();
  db.Parts->Edit();
  {
    dataset::TVDBBlobStream reader(Notes(db), platform::bmRead);
    EXPECT_EQ(ReadAll(reader), "old");
    {
      dataset::TVDBBlobStream writer(Notes(db), platform::bmWrite);
      writer.Write("new text", 8);
    }
    EXPECT_EQ(ReadAll(reader), "new text");
  }
  db.Parts->Post();
  db.Parts->Refresh();
  EXPECT_EQ(Notes(db)->AsString(), HostText("new text"));
}

TEST_F(DataSetEditingTest, SizeChangesAndTruncationGoToTheBlob) {
  PartsDb& db = Open(1);
  db.Parts->Edit();
  {
    dataset::TVDBBlobStream stream(Notes(db), platform::bmReadWrite);
    stream.Write("abcdef", 6);
    stream.SetSize(8);
    EXPECT_EQ(ReadAll(stream), std::string("abcdef\0\0", 8));
    stream.SetSize(3);
    EXPECT_EQ(ReadAll(stream), "abc");
    stream.SetPosition(1);
    stream.Truncate();
    EXPECT_EQ(stream.Size(), 1);
  }
  db.Parts->Post();
  EXPECT_EQ(Notes(db)->AsString(), HostText("a"));
}

// A write stream whose emptying of the BLOB fails is never made, and gives
// back the BLOB it opened: the row holds no open BLOB, its memo is as
// stored, and a later stream writes and posts as usual.
TEST_F(DataSetEditingTest, AWriteStreamThatCannotEmptyItsBlobLeavesNoBlobOpen) {
  PartsDb& db = Open(1);
  db.Parts->Edit();
  Notes(db)->SetAsString(HostText("kept"));
  db.Parts->Post();
  db.Parts->Edit();
  const Word field = static_cast<Word>(Notes(db)->FieldNo());
  TVDBCursor::TruncateBlobHook = [] { throw std::runtime_error("no room"); };
  EXPECT_THROW({ dataset::TVDBBlobStream stream(Notes(db), platform::bmWrite); }, std::runtime_error);
  TVDBCursor::TruncateBlobHook = nullptr;
  EXPECT_FALSE(db.Parts->Handle()->ValidBlobHandle(field, db.Parts->ActiveBuffer(), false));
  EXPECT_FALSE(Notes(db)->Modified());
  EXPECT_EQ(Notes(db)->AsString(), HostText("kept"));
  {
    dataset::TVDBBlobStream stream(Notes(db), platform::bmWrite);
    stream.Write("new", 3);
  }
  db.Parts->Post();
  db.Parts->Close();
  db.Parts->Open();
  EXPECT_EQ(Notes(db)->AsString(), HostText("new"));
}

// The position is 64-bit: a position past the BLOB's 32-bit offsets is
// kept, a read there gives nothing and a write writes nothing; cutting the
// BLOB there, or a position past the 64-bit range, is refused.
TEST_F(DataSetEditingTest, APositionPastTheBlobOffsetsReadsAndWritesNothing) {
  PartsDb& db = Open(1);
  db.Parts->Edit();
  {
    dataset::TVDBBlobStream stream(Notes(db), platform::bmReadWrite);
    stream.Write("abc", 3);
    constexpr std::int64_t far = std::int64_t{1} << 32;
    EXPECT_EQ(stream.Seek(far, platform::soBeginning), far);
    EXPECT_EQ(stream.Seek(2, platform::soCurrent), far + 2);
    char byte = 0;
    EXPECT_EQ(stream.Read(&byte, 1), 0);
    EXPECT_EQ(stream.Write("x", 1), 0);
    EXPECT_EQ(stream.Position(), far + 2);
    EXPECT_THROW(stream.Truncate(), platform::EStreamError);
    EXPECT_THROW(stream.Seek(std::numeric_limits<std::int64_t>::max(), platform::soCurrent),
                 platform::EStreamError);
    EXPECT_EQ(stream.Position(), far + 2);
    // The last offset a BLOB has: nothing fits after it.
    stream.SetPosition(std::numeric_limits<Integer>::max());
    EXPECT_EQ(stream.Write("x", 1), 0);
    EXPECT_EQ(ReadAll(stream), "abc");
  }
  db.Parts->Post();
  EXPECT_EQ(Notes(db)->AsString(), HostText("abc"));
}

TEST_F(DataSetEditingTest, MemoTextCrossesAsWindows1252) {
  PartsDb& db = Open(1);
  db.Parts->Edit();
  Notes(db)->SetAsString(platform::Utf8ToHost("caf\xC3\xA9"));
  db.Parts->Post();
  db.Parts->Close();
  db.Parts->Open();
  EXPECT_EQ(Utf8(Notes(db)->AsString()), "caf\xC3\xA9");
  dataset::TVDBBlobStream stream(Notes(db), platform::bmRead);
  EXPECT_EQ(ReadAll(stream), "caf\xE9");
}

}  // namespace
