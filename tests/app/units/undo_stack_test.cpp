// The undo stack on the small demo Library database, through the library
// data module's table components, connected as the program connects them,
// with the action limit read from an options file of a desktop of its own:
// edits put back field by field, deletes appended again newest first under
// a detail re-attached to its master, the action and memory limits with the
// estimate each action adds and takes off, the misuse texts, and undos that
// fail because another program deleted the edited row or took the deleted
// row's unique name meanwhile.
#include "app/units/undo_stack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "app/demo/demo_environment.h"
#include "app/units/busy_progress.h"
#include "app/units/check_run.h"
#include "app/units/lib_dm.h"
#include "app/units/options.h"
#include "engine/dataset/vdb_engine_error.h"
#include "engine/dataset/vdb_table.h"
#include "platform/collection.h"
#include "platform/data_source.h"
#include "platform/field_classes.h"
#include "platform/ui/ui_fakes.h"
#include "support/child_process.h"
#include "support/command_peer.h"
#include "support/desktop_folders.h"
#include "support/fake_progress_bar.h"
#include "support/program_connection.h"

namespace {

using namespace vdb::app;
using vdb::dataset::TVDBTable;
using vdb::platform::HostToUtf8;
using vdb::platform::TField;
using vdb::platform::Utf8ToHost;

const std::string Warning =
    "\r\n\r\nWarning: following a failure to undo a change it may not be safe to use the Undo function again. "
    "You are advised that it may be best to close and re-open Vantyx.";

std::string Utf8(const String& Text) { return HostToUtf8(Text); }

// A row as text: every data field as "name=value", a null as
// "name=<null>".
std::string RowText(vdb::platform::TDataSet& Table) {
  std::string Text;
  for (int I = 0; I < Table.FieldCount(); ++I) {
    TField* Field = Table.Fields().Fields(I);
    if (Field->FieldKind() != vdb::platform::fkData) continue;
    Text += Utf8(Field->FieldName()) + "=" + (Field->IsNull() ? "<null>" : Utf8(Field->AsString())) + "|";
  }
  return Text;
}

// Every row the table shows, in its order.
std::vector<std::string> Rows(TVDBTable& Table) {
  std::vector<std::string> Result;
  for (Table.First(); !Table.Eof(); Table.Next()) Result.push_back(RowText(Table));
  return Result;
}

// What a saved copy of the current row of Table adds to its action: the
// record's own objects, then per data field its name, 16 for the value and
// the length of a string's text, and 4; and 4 for its place in the action.
Cardinal SavedRowSize(TVDBTable& Table) {
  Cardinal Size = sizeof(TUndoRecord) + sizeof(TUndoFields);
  for (int I = 0; I < Table.FieldCount(); ++I) {
    TField* Field = Table.Fields().Fields(I);
    if (Field->FieldKind() != vdb::platform::fkData) continue;
    Size += Field->FieldName().size() + 16 + 4;
    const auto Type = Field->DataType();
    if ((Type == vdb::platform::ftString || Type == vdb::platform::ftMemo) && !Field->IsNull())
      Size += Field->AsString().size();
  }
  return Size + 4;
}

// What a finished action adds to its stack, from the sizes of its saved
// rows.
Cardinal ActionSize(const String& Name, const std::vector<Cardinal>& SavedRows) {
  Cardinal Size = Name.size() + sizeof(TUndoAction) + sizeof(TFixedSizeObjectStack<TUndoRecord>);
  for (Cardinal Row : SavedRows) Size += Row;
  return Size + 4;
}

constexpr Cardinal EmptyStackSize = sizeof(TUndoStack) + sizeof(TFixedSizeObjectStack<TUndoAction>);

// The message of the class library's exception Call raises, and whether it
// was a list error; empty for none.
struct TRaised {
  std::string Message;
  bool ListError = false;
};
TRaised RaisedBy(const std::function<void()>& Call) {
  try {
    Call();
  } catch (const vdb::platform::EListError& E) {
    return {Utf8(E.Message()), true};
  } catch (const vdb::platform::Exception& E) {
    return {Utf8(E.Message()), false};
  }
  return {};
}

// Another program on the Library database, connected on the computer
// "pc-a". Commands, each answered "ok": "delete <table> <key>" deletes the
// row whose first field holds key; "append <table> <name>" appends a row
// whose Name is name.
int LibraryPeer(const std::vector<std::string>&) {
  vdbtest::ProgramConnection Program("pc-a");
  TLibDM Lib(nullptr);
  return vdbtest::ServeCommands([&](const vdbtest::TPeerCommand& Command) {
    TVDBTable Table(nullptr);
    Table.SetDatabaseName(LibraryDatabaseName);
    Table.SetTableName(Utf8ToHost(Command.Middle));
    Table.Open();
    if (Command.Verb == "delete") {
      if (!Table.Locate(Table.Fields().Fields(0)->FieldName(), std::stoi(Command.Last), {})) return false;
      Table.Delete();
    } else {
      Table.Append();
      Table.FieldByName(u"Name")->SetAsString(Utf8ToHost(Command.Last));
      Table.Post();
    }
    return true;
  });
}
const bool LibraryPeerRegistered = vdbtest::RegisterChild("undo-library-peer", LibraryPeer);

// A fresh small demo environment on a desktop of its own, connected as the
// program on the computer "pc-b", with the library data module.
class UndoStackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ostringstream Out, Err;
    ASSERT_EQ(demo::SetUpDemoEnvironment(demo::TDemoOptions(), Out, Err), 0) << Err.str();
    Program = std::make_unique<vdbtest::ProgramConnection>("pc-b");
    Lib = std::make_unique<TLibDM>(nullptr);
    ResetProgress();
  }
  void TearDown() override {
    ResetProgress();
    Stack.reset();
    Lib.reset();
    Program.reset();
    CloseOptionsFile();
  }

  // The stack, made under an options file that sets the action limit.
  TUndoStack& NewStack(int UndoLevels) {
    vdbtest::WriteTextFile(Desktop.Settings() + "VanxOptions.INI",
                           "[General]\r\nUndoLevels=" + std::to_string(UndoLevels) + "\r\n");
    CloseOptionsFile();
    Stack = std::make_unique<TUndoStack>(u"Library");
    EXPECT_EQ(Stack->MaxActions(), UndoLevels);
    return *Stack;
  }
  // The table open on its first row.
  static TVDBTable& Opened(TVDBTable& Table) {
    Table.Open();
    Table.First();
    return Table;
  }
  // Moves Table to the row whose Field holds Key.
  static void Goto(TVDBTable& Table, const char16_t* Field, int Key) {
    ASSERT_TRUE(Table.Locate(Field, Key, {})) << Utf8(Field) << " " << Key;
  }
  // Edits the current row of Material: three fields of three types.
  static void ChangeMaterial(TVDBTable& Material, const std::string& Tag) {
    Material.Edit();
    Material.FieldByName(u"Description")->SetAsString(Utf8ToHost("Changed " + Tag));
    Material.FieldByName(u"Rate")->SetAsFloat(12.5 + static_cast<double>(Tag.size()));
    Material.FieldByName(u"Discount")->SetAsFloat(33);
    Material.Post();
  }
  void PeerDoes(const std::vector<std::string>& Commands) {
    vdbtest::PeerRuns("undo-library-peer", {}, Commands);
  }

  vdbtest::DesktopFolders Desktop;
  vdb::platform::ui::TFakeUIServices Fakes;
  std::unique_ptr<vdbtest::ProgramConnection> Program;
  std::unique_ptr<TLibDM> Lib;
  std::unique_ptr<TUndoStack> Stack;
};

// --- Edits ---------------------------------------------------------------------

// Two rows saved in one action, each changed in three fields and posted,
// come back field by field in one busy section with a step per row; the
// other rows are never touched and the stack is empty afterwards.
TEST_F(UndoStackTest, AnUndoneEditPutsBackEverySavedField) {
  TUndoStack& Undo = NewStack(20);
  TVDBTable& Material = Opened(Lib->tblMaterial());
  const std::vector<std::string> Before = Rows(Material);
  ASSERT_GE(Before.size(), 3u);
  Material.First();
  const int First = Material.FieldByName(u"LibResID")->AsInteger();
  Material.Next();
  const int Second = Material.FieldByName(u"LibResID")->AsInteger();

  Undo.BeginAction(u"Change two materials", 7);
  EXPECT_TRUE(Undo.Saving());
  for (int ID : {First, Second}) {
    Goto(Material, u"LibResID", ID);
    Undo.SaveRecord(Material, uskEdit, u"libresid");
    ChangeMaterial(Material, std::to_string(ID));
  }
  Undo.EndAction();
  EXPECT_FALSE(Undo.Saving());
  EXPECT_TRUE(Undo.NotEmpty());
  EXPECT_EQ(Utf8(Undo.UndoName()), "Change two materials");
  EXPECT_EQ(Undo.UndoTag(), 7);
  EXPECT_NE(Rows(Material), Before);

  vdbtest::FakeProgressBar Bar;
  std::vector<String> Status;
  bool UndoingWhileRestoring = false;
  Material.AfterPost = [&](vdb::platform::TDataSet*) { UndoingWhileRestoring = Undo.Undoing(); };
  AttachProgress(&Bar, [&](const String& Text) { Status.push_back(Text); });
  Undo.Undo();
  EXPECT_TRUE(UndoingWhileRestoring);
  EXPECT_FALSE(Undo.Undoing());
  EXPECT_EQ(Rows(Material), Before);
  EXPECT_FALSE(Undo.NotEmpty());
  EXPECT_EQ(Undo.MemoryUsage(), EmptyStackSize);
  EXPECT_EQ(Bar.Max, 2);
  EXPECT_EQ(Bar.Pos, 3);
  EXPECT_EQ(Status, (std::vector<String>{u"Undoing changes...", u""}));
  EXPECT_EQ(ProgressNesting(), 0);
  // Read afresh by another component: the rows were written, not only shown.
  TVDBTable Fresh(nullptr);
  Fresh.SetDatabaseName(LibraryDatabaseName);
  Fresh.SetTableName(u"Material");
  Fresh.SetIndexName(u"DescriptionIX");
  Fresh.Open();
  EXPECT_EQ(Rows(Fresh), Before);
}

// Each undo puts back what its own action saved: actions stacked on one
// row, undone in turn with a new edit in between.
TEST_F(UndoStackTest, EachUndoRestoresWhatItsOwnActionSaved) {
  TUndoStack& Undo = NewStack(20);
  TVDBTable& Material = Opened(Lib->tblMaterial());
  const int ID = Material.FieldByName(u"LibResID")->AsInteger();
  const auto Row = [&] {
    Goto(Material, u"LibResID", ID);
    return RowText(Material);
  };
  const auto EditAs = [&](const std::string& Tag) {
    Undo.BeginAction(Utf8ToHost(Tag), 0);
    Goto(Material, u"LibResID", ID);
    Undo.SaveRecord(Material, uskEdit, u"LibResID");
    ChangeMaterial(Material, Tag);
    Undo.EndAction();
    return Row();
  };
  const std::string Original = Row();
  const std::string V1 = EditAs("first");
  EditAs("second");
  Undo.Undo();
  EXPECT_EQ(Row(), V1);
  EditAs("third!");
  Undo.Undo();
  EXPECT_EQ(Row(), V1);
  EXPECT_EQ(Utf8(Undo.UndoName()), "first");
  Undo.Undo();
  EXPECT_EQ(Row(), Original);
  EXPECT_FALSE(Undo.NotEmpty());
}

// --- Deletes -------------------------------------------------------------------

// Two resource rows of one library item, deleted in one action by a
// handler that saves what it deletes, are appended again newer first with
// every saved field, the link to the item included. The detail is first
// re-attached, so that its range follows the master's current row even
// when the master moved without telling it.
TEST_F(UndoStackTest, DeletedDetailRowsComeBackUnderTheirMaster) {
  TUndoStack& Undo = NewStack(20);
  TVDBTable& Items = Lib->tblItems();
  TVDBTable& ItemM = Lib->tblItem_M();
  // The detail as the library module holds it: linked to the items on
  // LibItemID, with a calculated field beside the table's own.
  ItemM.FieldDefs().Update();
  for (int I = 0; I < ItemM.FieldDefs().Count(); ++I) ItemM.FieldDefs().Items(I)->CreateField(&ItemM);
  auto* Image = new vdb::platform::TIntegerField(&ItemM);
  Image->SetFieldName(u"IsLibImageIX");
  Image->SetFieldKind(vdb::platform::fkCalculated);
  Image->SetDataSet(&ItemM);
  ItemM.OnCalcFields = [](vdb::platform::TDataSet* DataSet) {
    if (DataSet->FieldByName(u"LibResID")->AsInteger() != 0) DataSet->FieldByName(u"IsLibImageIX")->SetAsInteger(0);
  };
  vdb::platform::TDataSource ItemsSource(nullptr);
  ItemsSource.SetDataSet(&Items);
  // The link needs an index led by LibItemID; the module's component names
  // none yet.
  ItemM.SetIndexName(u"LibItemIX");
  ItemM.SetMasterSource(&ItemsSource);
  ItemM.SetMasterFields(u"LibItemID");
  Opened(Items);
  Opened(ItemM);
  ItemM.BeforeDelete = [&](vdb::platform::TDataSet*) {
    if (Undo.Saving()) Undo.SaveRecord(ItemM, uskDelete, u"");
  };
  std::vector<std::string> Posted;
  ItemM.BeforePost = [&](vdb::platform::TDataSet*) { Posted.push_back(RowText(ItemM)); };

  // The first item with at least two resource rows, and another item.
  int Item = -1, Other = -1;
  std::vector<std::string> ItemRows, OtherRows;
  for (Items.First(); !Items.Eof() && (Item < 0 || Other < 0); Items.Next()) {
    std::vector<std::string> Shown = Rows(ItemM);
    if (Item < 0 && Shown.size() >= 2) {
      Item = Items.FieldByName(u"LibItemID")->AsInteger();
      ItemRows = std::move(Shown);
    } else if (Other < 0) {
      Other = Items.FieldByName(u"LibItemID")->AsInteger();
      OtherRows = std::move(Shown);
    }
  }
  ASSERT_GE(Item, 0);
  ASSERT_GE(Other, 0);
  Goto(Items, u"LibItemID", Item);
  ASSERT_EQ(Rows(ItemM), ItemRows);

  Undo.BeginAction(u"Delete resources", 0);
  ItemM.First();
  ItemM.Delete();
  // The calculated field is not part of the copy.
  EXPECT_EQ(RaisedBy([&] { Undo.GetCurrRecFieldValue(u"IsLibImageIX"); }).Message,
            "Internal Error: in TUndoRecord; Unknown field <IsLibImageIX>.");
  ItemM.Delete();
  Undo.EndAction();
  EXPECT_EQ(Rows(ItemM), std::vector<std::string>(ItemRows.begin() + 2, ItemRows.end()));

  // The master moves on without its links hearing of it.
  Items.DisableControls();
  Goto(Items, u"LibItemID", Other);
  Undo.Undo();
  EXPECT_EQ(Posted, (std::vector<std::string>{ItemRows[1], ItemRows[0]}));
  EXPECT_EQ(ItemM.State(), vdb::platform::dsBrowse);
  EXPECT_EQ(Rows(ItemM), OtherRows);
  Items.EnableControls();
  Goto(Items, u"LibItemID", Item);
  EXPECT_EQ(Rows(ItemM), ItemRows);
}

// A deleted row whose key is an auto-increment field comes back with the
// key it had, so that rows referring to it find it again.
TEST_F(UndoStackTest, ADeletedRowComesBackWithItsAutoIncrementKey) {
  TUndoStack& Undo = NewStack(20);
  TVDBTable& Material = Opened(Lib->tblMaterial());
  const std::vector<std::string> Before = Rows(Material);
  Material.First();
  Material.Next();
  const int ID = Material.FieldByName(u"LibResID")->AsInteger();
  Undo.BeginAction(u"Delete material", 0);
  Undo.SaveRecord(Material, uskDelete, u"");
  Material.Delete();
  Undo.EndAction();
  ASSERT_FALSE(Material.Locate(u"LibResID", ID, {}));
  Undo.Undo();
  EXPECT_EQ(Rows(Material), Before);
}

// --- Limits --------------------------------------------------------------------

// With a limit of 3 the fourth action frees the oldest, whose estimate
// leaves the stack's; undoing walks back through the three kept. Lowering
// the limit frees the oldest too, and an empty stack is back at its own
// size.
TEST_F(UndoStackTest, TheActionLimitFreesTheOldestAndItsEstimate) {
  TUndoStack& Undo = NewStack(3);
  EXPECT_EQ(Undo.MemoryUsage(), EmptyStackSize);
  EXPECT_EQ(Undo.MaxMemory(), 500000u);
  TVDBTable& Material = Opened(Lib->tblMaterial());
  std::vector<Cardinal> Sizes;
  for (int N = 1; N <= 4; ++N) {
    const String Name = Utf8ToHost("Edit " + std::to_string(N));
    const Cardinal Before = Undo.MemoryUsage();
    Undo.BeginAction(Name, N);
    Undo.SaveRecord(Material, uskEdit, u"LibResID");
    Sizes.push_back(ActionSize(Name, {SavedRowSize(Material)}));
    ChangeMaterial(Material, std::to_string(N));
    Undo.EndAction();
    const Cardinal Freed = N == 4 ? Sizes[0] : 0;
    EXPECT_EQ(Undo.MemoryUsage(), Before + Sizes.back() - Freed) << N;
    Material.Next();
  }
  for (int N = 4; N >= 2; --N) {
    EXPECT_EQ(Undo.UndoTag(), N);
    EXPECT_EQ(Utf8(Undo.UndoName()), "Edit " + std::to_string(N));
    if (N == 3) {
      // Lowering the limit to 1 keeps the newest.
      Undo.SetMaxActions(1);
      EXPECT_EQ(Undo.MemoryUsage(), EmptyStackSize + Sizes[2]);
      Undo.Undo();
      break;
    }
    Undo.Undo();
  }
  EXPECT_FALSE(Undo.NotEmpty());
  EXPECT_EQ(Undo.MemoryUsage(), EmptyStackSize);
}

// An action above the memory limit drops every older one but stays itself,
// and undoes in full: a memo of 600,000 characters.
TEST_F(UndoStackTest, AnActionAboveTheMemoryLimitStaysAlone) {
  TUndoStack& Undo = NewStack(20);
  TVDBTable& Items = Opened(Lib->tblItems());
  const int ID = Items.FieldByName(u"LibItemID")->AsInteger();
  const String Memo(600000, u'm');
  Items.Edit();
  Items.FieldByName(u"Comment")->SetAsString(Memo);
  Items.Post();

  TVDBTable& Material = Opened(Lib->tblMaterial());
  for (const char16_t* Name : {u"Small 1", u"Small 2"}) {
    Undo.BeginAction(Name, 1);
    Undo.SaveRecord(Material, uskEdit, u"LibResID");
    ChangeMaterial(Material, "small");
    Undo.EndAction();
  }
  const Cardinal Small = Undo.MemoryUsage();
  Undo.BeginAction(u"Shorten the comment", 2);
  Goto(Items, u"LibItemID", ID);
  const Cardinal Big = ActionSize(u"Shorten the comment", {SavedRowSize(Items)});
  ASSERT_GT(Big, 500000u);
  Undo.SaveRecord(Items, uskEdit, u"LibItemID");
  Items.Edit();
  Items.FieldByName(u"Comment")->SetAsString(u"short");
  Items.Post();
  Undo.EndAction();
  EXPECT_EQ(Undo.MemoryUsage(), EmptyStackSize + Big);
  EXPECT_GT(Small, EmptyStackSize);
  EXPECT_EQ(Undo.UndoTag(), 2);

  Undo.Undo();
  EXPECT_FALSE(Undo.NotEmpty());
  Goto(Items, u"LibItemID", ID);
  EXPECT_TRUE(Items.FieldByName(u"Comment")->AsString() == Memo);
}

// With no actions allowed a new action is freed as soon as it is opened:
// a caller that tests Saving saves nothing, and nothing is left to undo.
// With one allowed, the same caller saves.
TEST_F(UndoStackTest, WithNoLevelsCallersThatTestSavingSaveNothing) {
  TVDBTable& Material = Opened(Lib->tblMaterial());
  for (const int Levels : {0, 1}) {
    SCOPED_TRACE(Levels);
    TUndoStack& Undo = NewStack(Levels);
    Material.BeforeDelete = [&](vdb::platform::TDataSet*) {
      if (Undo.Saving()) Undo.SaveRecord(Material, uskDelete, u"");
    };
    Undo.BeginAction(u"Delete", 1);
    EXPECT_EQ(Undo.Saving(), Levels > 0);
    Material.Last();
    Material.Delete();
    Undo.EndAction();
    EXPECT_EQ(Undo.NotEmpty(), Levels > 0);
    EXPECT_EQ(Undo.MemoryUsage() > EmptyStackSize, Levels > 0);
    EXPECT_EQ(RaisedBy([&] { Undo.Undo(); }).Message,
              Levels > 0 ? "" : "Internal Error: in TUndoStack; Undo when empty.");
    Material.BeforeDelete = nullptr;
  }
}

// --- Misuse ----------------------------------------------------------------------

// Each misuse raises its text and leaves the stack as it was; a name a
// saved record lacks is a list error.
TEST_F(UndoStackTest, MisuseRaisesItsTextAndChangesNothing) {
  TVDBTable& Material = Opened(Lib->tblMaterial());
  const auto Begin = [](TUndoStack& S) { S.BeginAction(u"Open", 3); };
  const auto BeginAndSave = [&](TUndoStack& S) {
    S.BeginAction(u"Open", 3);
    S.SaveRecord(Material, uskEdit, u"LibResID");
  };
  const auto Finished = [&](TUndoStack& S) {
    BeginAndSave(S);
    S.EndAction();
  };
  const auto Nothing = [](TUndoStack&) {};
  const std::string Stack = "Internal Error: in TUndoStack; ";
  const struct {
    const char* What;
    std::function<void(TUndoStack&)> Setup;
    std::function<void(TUndoStack&)> Call;
    std::string Message;
    bool ListError = false;
  } Cases[] = {
      {"begin twice", Begin, [](TUndoStack& S) { S.BeginAction(u"Again", 4); }, Stack + "Begin when already begun."},
      {"save when not begun", Finished, [&](TUndoStack& S) { S.SaveRecord(Material, uskEdit, u"LibResID"); },
       Stack + "Save when not begun."},
      {"cancel a saved record when not begun", Nothing, [](TUndoStack& S) { S.CancelSavedRecord(); },
       Stack + "CancelSavedRecord when not begun."},
      {"cancel a saved record when none is saved", Begin, [](TUndoStack& S) { S.CancelSavedRecord(); },
       "Internal Error: in TUndoAction; CancelSavedRecord when empty."},
      {"get a field of an empty stack", Nothing, [](TUndoStack& S) { S.GetCurrRecFieldValue(u"Rate"); },
       Stack + "Get/Set Record Field when empty."},
      {"set a field of an empty stack", Nothing, [](TUndoStack& S) { S.SetCurrRecFieldValue(u"Rate", 1); },
       Stack + "Get/Set Record Field when empty."},
      {"get a field when nothing is saved", Begin, [](TUndoStack& S) { S.GetCurrRecFieldValue(u"Rate"); },
       Stack + "Get/Set Record Field when no records."},
      {"undo while saving", BeginAndSave, [](TUndoStack& S) { S.Undo(); }, Stack + "Undo when saving."},
      {"undo when empty", Nothing, [](TUndoStack& S) { S.Undo(); }, Stack + "Undo when empty."},
      {"get an unknown field", Finished, [](TUndoStack& S) { S.GetCurrRecFieldValue(u"NoSuchField"); },
       "Internal Error: in TUndoRecord; Unknown field <NoSuchField>.", true},
      {"set an unknown field", BeginAndSave, [](TUndoStack& S) { S.SetCurrRecFieldValue(u"Rates", 1); },
       "Internal Error: in TUndoRecord; Unknown field <Rates>.", true},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.What);
    TUndoStack& Undo = NewStack(20);
    Case.Setup(Undo);
    const bool NotEmpty = Undo.NotEmpty(), Saving = Undo.Saving();
    const Cardinal Memory = Undo.MemoryUsage();
    const TRaised Raised = RaisedBy([&] { Case.Call(Undo); });
    EXPECT_EQ(Raised.Message, Case.Message);
    EXPECT_EQ(Raised.ListError, Case.ListError);
    EXPECT_EQ(Undo.NotEmpty(), NotEmpty);
    EXPECT_EQ(Undo.Saving(), Saving);
    EXPECT_EQ(Undo.MemoryUsage(), Memory);
  }

  // The saved values read and write by name without regard to case.
  TUndoStack& Undo = NewStack(20);
  BeginAndSave(Undo);
  const String Description = Material.FieldByName(u"Description")->AsString();
  EXPECT_TRUE(Undo.GetCurrRecFieldValue(u"DESCRIPTION") == TVariant(Description));
  Undo.SetCurrRecFieldValue(u"description", u"Renamed");
  EXPECT_TRUE(Undo.GetCurrRecFieldValue(u"Description") == TVariant(u"Renamed"));
}

// The top action's name and tag; an empty stack has none to give or take.
TEST_F(UndoStackTest, TheTopActionsNameAndTag) {
  TUndoStack& Undo = NewStack(20);
  EXPECT_EQ(Undo.UndoTag(), -1);
  EXPECT_EQ(Utf8(Undo.UndoName()), "");
  Undo.SetUndoName(u"Nothing to rename");
  EXPECT_EQ(Utf8(Undo.UndoName()), "");
  EXPECT_FALSE(Undo.NotEmpty());
  Undo.BeginAction(u"Delete item", 9);
  EXPECT_EQ(Utf8(Undo.UndoName()), "Delete item");
  EXPECT_EQ(Undo.UndoTag(), 9);
  Undo.SetUndoName(u"Delete 2 items");
  EXPECT_EQ(Utf8(Undo.UndoName()), "Delete 2 items");
  // An action that saved nothing is dropped: the stack is as before.
  Undo.EndAction();
  EXPECT_FALSE(Undo.NotEmpty());
  EXPECT_EQ(Undo.UndoTag(), -1);
  EXPECT_EQ(Undo.MemoryUsage(), EmptyStackSize);
  // So is one cancelled, and a cancel or end with none open does nothing.
  Undo.BeginAction(u"Cancelled", 1);
  Undo.CancelAction();
  Undo.CancelAction();
  Undo.EndAction();
  EXPECT_FALSE(Undo.NotEmpty());
}

// An action used on its own refuses what its state does not allow.
TEST_F(UndoStackTest, AnActionRefusesWhatItsStateDoesNotAllow) {
  TVDBTable& Material = Opened(Lib->tblMaterial());
  const std::string Action = "Internal Error: in TUndoAction; ";
  TUndoAction Open(u"Open", 0);
  EXPECT_EQ(RaisedBy([&] { Open.CancelSavedRecord(); }).Message, Action + "CancelSavedRecord when empty.");
  EXPECT_EQ(RaisedBy([&] { Open.Undo(); }).Message, Action + "Undo when saving.");
  Open.SaveRecord(Material, uskEdit, u"LibResID");
  EXPECT_EQ(Open.RecordCount(), 1);
  Open.FinaliseSave();
  const struct {
    const char* What;
    std::function<void()> Call;
    std::string Message;
  } Cases[] = {
      {"save", [&] { Open.SaveRecord(Material, uskEdit, u"LibResID"); }, Action + "SaveRecord when not saving."},
      {"finalise", [&] { Open.FinaliseSave(); }, Action + "FinaliseSave when not saving."},
      {"cancel a record", [&] { Open.CancelSavedRecord(); }, Action + "CancelSavedRecord when not saving."},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.What);
    EXPECT_EQ(RaisedBy(Case.Call).Message, Case.Message);
    EXPECT_EQ(Open.RecordCount(), 1);
  }
  // Its destroy event comes first, with the records still held.
  int RecordsAtDestroy = -1;
  {
    auto Destroyed = std::make_unique<TUndoAction>(u"Gone", 0);
    Destroyed->SaveRecord(Material, uskDelete, u"");
    Destroyed->SetOnDestroy([&](vdb::platform::TObject* Sender) {
      RecordsAtDestroy = static_cast<TUndoAction*>(Sender)->RecordCount();
    });
  }
  EXPECT_EQ(RecordsAtDestroy, 1);
}

// --- Failing undos ---------------------------------------------------------------

// An edit saved with an index field the dataset lacks, and an undo asked
// for from inside an undo, each fail with their text and the warning; the
// action is gone either way and the dataset browses.
TEST_F(UndoStackTest, AnUndoThatCannotRunIsDroppedWithTheWarning) {
  TUndoStack& Undo = NewStack(20);
  TVDBTable& Material = Opened(Lib->tblMaterial());
  const std::vector<std::string> Before = Rows(Material);
  Material.First();
  Undo.BeginAction(u"Bad index", 0);
  Undo.SaveRecord(Material, uskEdit, u"NoSuchID");
  ChangeMaterial(Material, "bad index");
  Undo.EndAction();
  EXPECT_EQ(RaisedBy([&] { Undo.Undo(); }).Message,
            "Internal Error: in TUndoRecord; Dataset <tblMaterial>, Unknown index <NoSuchID>." + Warning);
  EXPECT_FALSE(Undo.NotEmpty());
  EXPECT_EQ(ProgressNesting(), 0);

  // Restoring the first row asks for another undo.
  Material.First();
  const std::string Changed = RowText(Material);
  Undo.BeginAction(u"Earlier", 0);
  Undo.SaveRecord(Material, uskEdit, u"LibResID");
  Undo.EndAction();
  Undo.BeginAction(u"Reentered", 0);
  Undo.SaveRecord(Material, uskEdit, u"LibResID");
  ChangeMaterial(Material, "reentered");
  Undo.EndAction();
  std::string Inner;
  Material.BeforePost = [&](vdb::platform::TDataSet*) {
    if (Undo.Undoing()) Inner = RaisedBy([&] { Undo.Undo(); }).Message;
  };
  Undo.Undo();
  EXPECT_EQ(Inner, "Internal Error: in TUndoStack; Undo when undoing.");
  EXPECT_EQ(Utf8(Undo.UndoName()), "Earlier");
  Material.BeforePost = nullptr;
  EXPECT_EQ(RowText(Material), Changed);
}

// Another program deletes the edited row before the undo. As the program
// runs, the engine learns of it when the restore takes the row into edit:
// its error passes on as itself, with the warning. Once the table has been
// read again, the row is not found: the record's own text, as the class
// library's plain exception. The action is gone either way, nothing is
// left pending or busy.
TEST_F(UndoStackTest, AnEditedRowThatAnotherProgramDeletedCannotBeUndone) {
  TVDBTable& Material = Opened(Lib->tblMaterial());
  for (const bool ReadAgain : {false, true}) {
    SCOPED_TRACE(ReadAgain);
    TUndoStack& Undo = NewStack(20);
    Material.First();
    const int ID = Material.FieldByName(u"LibResID")->AsInteger();
    Undo.BeginAction(u"Edit", 0);
    Undo.SaveRecord(Material, uskEdit, u"LibResID");
    ChangeMaterial(Material, "x");
    Undo.EndAction();
    PeerDoes({"delete Material " + std::to_string(ID)});
    if (ReadAgain) Material.Refresh();

    try {
      Undo.Undo();
      ADD_FAILURE() << "the undo succeeded";
    } catch (const vdb::platform::Exception& E) {
      if (ReadAgain) {
        EXPECT_EQ(typeid(E), typeid(vdb::platform::Exception));
        EXPECT_EQ(Utf8(E.Message()),
                  "Unable to un-modify record because it could not be located (Table tblMaterial)." + Warning);
      } else {
        const auto* Engine = dynamic_cast<const vdb::dataset::EVDBEngineError*>(&E);
        ASSERT_NE(Engine, nullptr) << typeid(E).name();
        EXPECT_EQ(Engine->ErrorCode(), 8708);
        EXPECT_EQ(Utf8(E.Message()),
                  "VDB Engine Error # 8708 Record has been changed or deleted by another user, session, or table "
                  "cursor in the table 'Material'" + Warning);
      }
    }
    EXPECT_FALSE(Undo.NotEmpty());
    EXPECT_FALSE(Undo.Undoing());
    EXPECT_EQ(Undo.MemoryUsage(), EmptyStackSize);
    EXPECT_EQ(Material.State(), vdb::platform::dsBrowse);
    EXPECT_EQ(ProgressNesting(), 0);
    EXPECT_FALSE(Material.Locate(u"LibResID", ID, {}));
  }
}

// Another program takes the unique name of a deleted row before the undo:
// the append's post fails with the engine's key error, which passes on as
// itself with the warning; the insert is cancelled, and the rows restored
// before it stay restored.
TEST_F(UndoStackTest, ARestoreThatThePostRefusesIsCancelledAndPassesOnAsItself) {
  TUndoStack& Undo = NewStack(20);
  TVDBTable& Sections = Opened(Lib->tblSections());
  Sections.BeforeDelete = [&](vdb::platform::TDataSet*) {
    if (Undo.Saving()) Undo.SaveRecord(Sections, uskDelete, u"");
  };
  const std::vector<std::string> Before = Rows(Sections);
  ASSERT_GE(Before.size(), 2u);
  Sections.First();
  const std::string Taken = Utf8(Sections.FieldByName(u"Name")->AsString());
  ASSERT_EQ(Taken.find(' '), std::string::npos);
  Undo.BeginAction(u"Delete sections", 0);
  Sections.Delete();
  Sections.Last();
  const std::string Kept = RowText(Sections);
  Sections.Delete();
  Undo.EndAction();
  PeerDoes({"append Sections " + Taken});

  try {
    Undo.Undo();
    ADD_FAILURE() << "the undo succeeded";
  } catch (const vdb::dataset::EVDBEngineError& E) {
    EXPECT_EQ(typeid(E), typeid(vdb::dataset::EVDBEngineError));
    const std::string Message = Utf8(E.Message());
    ASSERT_GT(Message.size(), Warning.size());
    EXPECT_EQ(Message.substr(Message.size() - Warning.size()), Warning);
  }
  EXPECT_EQ(Sections.State(), vdb::platform::dsBrowse);
  EXPECT_FALSE(Undo.NotEmpty());
  EXPECT_EQ(ProgressNesting(), 0);
  // The other program's row in place of the first one deleted.
  Sections.Refresh();
  const std::vector<std::string> After = Rows(Sections);
  EXPECT_EQ(After.size(), Before.size());
  EXPECT_NE(std::find(After.begin(), After.end(), Kept), After.end());
}

}  // namespace
