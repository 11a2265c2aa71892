// Filters and searches through the table component and the real cursor:
// the filter properties' setters and what they leave on the cursor, the
// searches of FindFirst to FindLast with the filters switched on for the
// search alone, the callback filter and its handler across a saved filter
// state and another process's rows, Locate and Lookup with their options,
// errors and ranges, and a row that goes between the find and its read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/cursor/vdb_cursor.h"
#include "engine/dataset/vdb_database.h"
#include "engine/dataset/vdb_table.h"
#include "platform/data_link.h"
#include "platform/exception_handler.h"
#include "platform/field_classes.h"
#include "platform/host_string.h"
#include "support/child_process.h"
#include "support/command_peer.h"
#include "support/engine_error_code.h"
#include "support/table_file_editor.h"
#include "support/temp_dir.h"

using namespace vdb;
using core::Byte;
using core::Integer;
using core::Word;
using dataset::TVDBDatabase;
using dataset::TVDBTable;
using platform::String;
using platform::TVariant;
using vdbtest::ErrorCodeOf;

namespace {

// The people table, its rows numbered 1 to 8 by the auto-increment ID in
// this order. Name has the case-insensitive index NameIX, Qty the index
// QtyIX.
struct PersonRow {
  const char16_t* Name;
  std::optional<Integer> Qty;
  const char16_t* Notes;
};
const PersonRow kPeople[] = {{u"Anna", 3, u"Anna's notes"}, {u"bob", 7, u""},   {u"Bobby", 9, u""},
                             {u"Carl", 2, u"Carl's notes"}, {u"Jo*", 6, u""},   {u"Jo Ann", 1, u""},
                             {u"joan", 8, u""},             {u"Zed", std::nullopt, u""}};
const std::vector<Integer> kAllIds{1, 2, 3, 4, 5, 6, 7, 8};
const std::vector<Integer> kQtyAbove5{2, 3, 5, 7};

// The table component on People with its fields made before the open (ID,
// Name, Qty, Notes and Twice, calculated as Qty * 2), and the parts of the
// dataset that the tests reach.
class PeopleTable : public TVDBTable {
 public:
  PeopleTable() : TVDBTable(nullptr) {
    SetDatabaseName(u"SearchDatabase");
    SetTableName(u"People");
    Add(new platform::TAutoIncField(this), u"ID");
    auto* name = new platform::TStringField(this);
    name->SetSize(20);
    Add(name, u"Name");
    Add(new platform::TIntegerField(this), u"Qty");
    Add(new platform::TMemoField(this), u"Notes");
    auto* twice = new platform::TIntegerField(this);
    twice->SetFieldKind(platform::fkCalculated);
    Add(twice, u"Twice");
    OnCalcFields = [](platform::TDataSet* DataSet) {
      platform::TField* qty = DataSet->FieldByName(u"Qty");
      if (!qty->IsNull()) DataSet->FieldByName(u"Twice")->SetAsInteger(qty->AsInteger() * 2);
    };
  }

  platform::TField* F(const char16_t* Name) const { return FieldByName(Name); }
  Integer Id() const { return F(u"ID")->AsInteger(); }
  // The IDs of the rows shown, from the first; the dataset ends on the
  // last.
  std::vector<Integer> Ids() {
    std::vector<Integer> ids;
    for (First(); !Eof(); Next()) ids.push_back(Id());
    return ids;
  }
  Integer CursorFilters() const { return Handle()->Filters().Count(); }
  Integer ExprFilter() const { return FExprFilter; }
  // A range from Low to High on the current index.
  void SetRange(const TVariant& Low, const TVariant& High) {
    SetKeyFields(dataset::kiRangeStart, {Low});
    SetKeyFields(dataset::kiRangeEnd, {High});
    SetCursorRange();
    First();
  }
  // The bytes of every ring buffer that holds a row.
  std::vector<std::vector<Byte>> FilledBufferBytes() const {
    std::vector<std::vector<Byte>> result;
    for (int i = 0; i < FilledBuffers(); ++i) result.emplace_back(Buffers(i), Buffers(i) + FRecBufSize);
    return result;
  }

  // Runs before every Resync.
  std::function<void()> BeforeResync;
  void Resync(platform::TResyncMode Mode) override {
    if (BeforeResync) BeforeResync();
    TVDBTable::Resync(Mode);
  }

  using TVDBTable::ClearFilterState;
  using TVDBTable::RestoreFilterState;
  using TVDBTable::SaveFilterState;

 private:
  void Add(platform::TField* Field, const char16_t* Name) {
    Field->SetFieldName(Name);
    Field->SetDataSet(this);
  }
};

// Records the messages that reach the application's exception handler.
struct ExceptionRecorder {
  ExceptionRecorder() {
    platform::SetApplicationExceptionHandler([this](std::exception_ptr Error) {
      String text;
      platform::ExceptionText(Error, text);
      Messages.push_back(platform::HostToUtf8(text));
    });
  }
  ~ExceptionRecorder() { platform::SetApplicationExceptionHandler(nullptr); }
  std::vector<std::string> Messages;
};

// The message of the class library's exception Call raises; empty for
// none.
std::string MessageOf(const std::function<void()>& Call) {
  try {
    Call();
  } catch (const platform::Exception& E) {
    return platform::HostToUtf8(E.Message());
  }
  return {};
}

// A database component "SearchDatabase" on a new folder holding People.
struct PeopleDatabase {
  explicit PeopleDatabase(const std::string& Path) {
    Database = std::make_unique<TVDBDatabase>(nullptr);
    Database->SetDatabaseName(u"SearchDatabase");
    Database->SetDirectory(platform::PathToHost(Path));
    Database->SetKeepConnection(false);
  }
  std::unique_ptr<TVDBDatabase> Database;
};

// A second process on People in the folder (argument 0). Commands, each
// answered "ok": "append <name> <qty>", "qty <name> <qty>" (the row's Qty
// changed), "quit".
int PeoplePeer(const std::vector<std::string>& Args) {
  PeopleDatabase db(Args.at(0));
  PeopleTable table;
  table.Open();
  return vdbtest::ServeCommands([&](const vdbtest::TPeerCommand& Command) {
    const String name = platform::Utf8ToHost(Command.Middle);
    const Integer qty = std::stoi(Command.Last);
    if (Command.Verb == "append") {
      table.Append();
      table.F(u"Name")->SetAsString(name);
    } else {
      if (!table.Locate(u"Name", TVariant(name), {})) return false;
      table.Edit();
    }
    table.F(u"Qty")->SetAsInteger(qty);
    table.Post();
    return true;
  });
}
const bool PeoplePeerRegistered = vdbtest::RegisterChild("people_peer", PeoplePeer);

class DatasetSearchTest : public ::testing::Test {
 protected:
  DatasetSearchTest() : Db(Folder.Path()) {
    {
      TVDBTable create(nullptr);
      create.SetDatabaseName(u"SearchDatabase");
      create.SetTableName(u"People");
      create.FieldDefs().Add(u"ID", platform::ftAutoInc);
      create.FieldDefs().Add(u"Name", platform::ftString, 20);
      create.FieldDefs().Add(u"Qty", platform::ftInteger);
      create.FieldDefs().Add(u"Notes", platform::ftMemo);
      create.IndexDefs().Add(u"NameIX", u"Name", {platform::ixCaseInsensitive});
      create.IndexDefs().Add(u"QtyIX", u"Qty", {});
      create.CreateTable(0, 1, 0, false, String(), String(), 4096, 512, -1, String(), nullptr, String(), String());
    }
    Table.Open();
    for (const PersonRow& row : kPeople) {
      Table.Append();
      Table.F(u"Name")->SetAsString(row.Name);
      if (row.Qty) Table.F(u"Qty")->SetAsInteger(*row.Qty);
      if (*row.Notes) Table.F(u"Notes")->SetAsString(row.Notes);
      Table.Post();
    }
    Table.AfterScroll = [this](platform::TDataSet*) { ++Scrolls; };
    Table.First();
  }
  // Puts the table on row Id (the rows are in ID order) and forgets the
  // scrolls counted so far.
  void Go(Integer Id) {
    Table.SetRecNo(Id);
    ASSERT_EQ(Table.Id(), Id);
    Scrolls = 0;
  }
  // Another process runs Commands on People (see PeoplePeer), then ends.
  void PeerDoes(const std::vector<std::string>& Commands) {
    vdbtest::PeerRuns("people_peer", {Folder.Path()}, Commands);
  }

  vdbtest::TempDir Folder{"vdb_search"};
  PeopleDatabase Db;
  PeopleTable Table;
  int Scrolls = 0;
};

// --- The filter properties ----------------------------------------------------------

TEST_F(DatasetSearchTest, FilterSettersBuildSwitchAndRefuseAsTheyShould) {
  struct Case {
    const char* Name;
    std::function<void(PeopleTable&)> Steps;
    core::Word Error;  // of the last step, 0 for none
    Integer CursorFilters;
    Integer CurrentId;  // right after the steps
    std::vector<Integer> Ids;
    const char16_t* FilterText;
    bool Filtered;
  };
  const auto filtered = [](PeopleTable& T, const char16_t* Text) {
    T.SetFilter(Text);
    T.SetFiltered(true);
  };
  const std::vector<Case> cases{
      {"a text set unfiltered builds nothing", [](PeopleTable& T) { T.SetFilter(u"Qty > 5"); }, 0, 0, 4, kAllIds,
       u"Qty > 5", false},
      {"filtered on: one filter, the first row that passes", [&](PeopleTable& T) { filtered(T, u"Qty > 5"); }, 0,
       1, 2, kQtyAbove5, u"Qty > 5", true},
      {"filtered on again: back to the first row",
       [&](PeopleTable& T) {
         filtered(T, u"Qty > 5");
         T.Next();
         T.SetFiltered(true);
       },
       0, 1, 2, kQtyAbove5, u"Qty > 5", true},
      {"off and on again: the filter made anew in place of the old",
       [&](PeopleTable& T) {
         filtered(T, u"Qty > 5");
         T.SetFiltered(false);
         T.SetFiltered(true);
       },
       0, 1, 2, kQtyAbove5, u"Qty > 5", true},
      {"the same text and options again: the same filter, the first row",
       [&](PeopleTable& T) {
         filtered(T, u"Qty > 5");
         const Integer handle = T.ExprFilter();
         T.Next();
         T.SetFilter(u"Qty > 5");
         T.SetFilterOptions({});
         EXPECT_EQ(T.ExprFilter(), handle);
       },
       0, 1, 2, kQtyAbove5, u"Qty > 5", true},
      {"another text while filtered", [&](PeopleTable& T) {
         filtered(T, u"Qty > 5");
         T.SetFilter(u"Qty < 3");
       },
       0, 1, 4, {4, 6}, u"Qty < 3", true},
      {"an empty text while filtered: no filter", [&](PeopleTable& T) {
         filtered(T, u"Qty > 5");
         T.SetFilter(u"");
       },
       0, 0, 1, kAllIds, u"", true},
      {"a trailing * matches the beginning", [&](PeopleTable& T) { filtered(T, u"Name = 'Jo*'"); }, 0, 1, 5, {5, 6},
       u"Name = 'Jo*'", true},
      {"foCaseInsensitive",
       [&](PeopleTable& T) {
         filtered(T, u"Name = 'Jo*'");
         T.SetFilterOptions({platform::foCaseInsensitive});
       },
       0, 1, 5, {5, 6, 7}, u"Name = 'Jo*'", true},
      {"foNoPartialCompare",
       [&](PeopleTable& T) {
         filtered(T, u"Name = 'Jo*'");
         T.SetFilterOptions({platform::foNoPartialCompare});
       },
       0, 1, 5, {5}, u"Name = 'Jo*'", true},
      {"an invalid text keeps the filter before it",
       [&](PeopleTable& T) {
         filtered(T, u"Qty > 5");
         T.Next();
         T.SetFilter(u"Qty >");
       },
       10051, 1, 3, kQtyAbove5, u"Qty > 5", true},
      {"a 65th filter keeps the filter before it",
       [&](PeopleTable& T) {
         filtered(T, u"Qty > 5");
         for (int i = 0; i < 63; ++i) {
           Integer handle = 0;
           T.Handle()->AddFilter("ID > 0", nullptr, true, nullptr, false, false, false, false, handle);
         }
         T.SetFilter(u"Qty > 6");
       },
       9482, 64, 2, kQtyAbove5, u"Qty > 5", true},
      {"an invalid text set unfiltered: filtered on fails and nothing filters",
       [](PeopleTable& T) {
         T.SetFilter(u"Qty >");
         T.SetFiltered(true);
       },
       10051, 0, 4, kAllIds, u"Qty >", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Table.SetFiltered(false);
    Table.SetFilter(u"");
    Table.SetFilterOptions({});
    Table.Close();
    Table.Open();
    Go(4);
    EXPECT_EQ(ErrorCodeOf([&] { c.Steps(Table); }), c.Error);
    EXPECT_EQ(Table.CursorFilters(), c.CursorFilters);
    EXPECT_EQ(Table.Id(), c.CurrentId);
    EXPECT_EQ(Table.Filter(), c.FilterText);
    EXPECT_EQ(Table.Filtered(), c.Filtered);
    EXPECT_EQ(Table.Ids(), c.Ids);
    EXPECT_EQ(Table.RecordCount(), static_cast<int>(c.Ids.size()));
  }
}

TEST_F(DatasetSearchTest, AFilterSetWhileClosedFiltersFromTheOpen) {
  Table.Close();
  Table.SetFilter(u"Qty > 5");
  Table.SetFiltered(true);
  Table.Open();
  EXPECT_EQ(Table.Id(), 2);
  EXPECT_EQ(Table.Ids(), kQtyAbove5);
  Table.Close();
  Table.Open();
  EXPECT_EQ(Table.CursorFilters(), 1);
}

// --- FindFirst to FindLast -------------------------------------------------------------

TEST_F(DatasetSearchTest, FindSearchesTheFilterWithoutFilteringTheTable) {
  Table.SetFilter(u"Qty > 5");
  Go(4);
  struct Step {
    const char* Name;
    bool (PeopleTable::*Find)();
    bool Found;
    Integer Id;
  };
  const Step steps[] = {
      {"next from a row that fails", &PeopleTable::FindNext, true, 5},
      {"prior", &PeopleTable::FindPrior, true, 3},
      {"first", &PeopleTable::FindFirst, true, 2},
      {"next", &PeopleTable::FindNext, true, 3},
      {"last", &PeopleTable::FindLast, true, 7},
      {"next after the last", &PeopleTable::FindNext, false, 7},
      {"prior after a miss", &PeopleTable::FindPrior, true, 5},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Name);
    Scrolls = 0;
    EXPECT_EQ((Table.*s.Find)(), s.Found);
    EXPECT_EQ(Table.Found(), s.Found);
    EXPECT_EQ(Table.Id(), s.Id);
    EXPECT_EQ(Scrolls, s.Found ? 1 : 0);
    EXPECT_FALSE(Table.Handle()->FiltersInEffect());
    EXPECT_EQ(Table.RecordCount(), 8);
  }
  // The handler counts among the conditions of the search.
  Table.SetOnFilterRecord([](platform::TDataSet* DataSet, bool& Accept) {
    Accept = DataSet->FieldByName(u"ID")->AsInteger() % 2 == 1;
  });
  EXPECT_TRUE(Table.FindFirst());
  EXPECT_EQ(Table.Id(), 3);
  EXPECT_EQ(Table.Ids(), kAllIds);
}

TEST_F(DatasetSearchTest, ACursorThatRaisesDuringTheSearchLeavesNoFilterActive) {
  // Anna's note begins at a block past the end of the BLOB file: the filter
  // that reads the notes fails on her row.
  Table.Close();
  {
    Table.Open();
    const Word offset = Table.Handle()->GetPhysicalFieldDefinitionByPos(4)->Offset;
    Table.Close();
    vdbtest::TableFileEditor(Folder.Path(), "People").SetRecordInt(1, offset + 1, 99999);
  }
  Table.Open();
  Table.SetFilter(u"Notes = 'x'");
  Go(4);
  EXPECT_EQ(ErrorCodeOf([&] { Table.FindFirst(); }), 8963);
  EXPECT_FALSE(Table.Handle()->FiltersInEffect());
  EXPECT_FALSE(Table.Found());
  EXPECT_EQ(Table.Id(), 4);
  EXPECT_EQ(Scrolls, 0);
  EXPECT_EQ(Table.RecordCount(), 8);
  EXPECT_EQ(Table.Ids(), kAllIds);
  // The next search switches its filters on again.
  Table.SetFilter(u"Qty > 5");
  EXPECT_TRUE(Table.FindLast());
  EXPECT_EQ(Table.Id(), 7);
  EXPECT_EQ(Table.RecordCount(), 8);
}

// --- The callback filter -------------------------------------------------------------------

TEST_F(DatasetSearchTest, TheHandlerFiltersAndAHandlerThatRaisesHidesItsRow) {
  struct Case {
    const char* Name;
    std::function<bool(Integer Id)> Accept;  // raises for a failure
    std::vector<Integer> Ids;
    std::vector<std::string> Messages;
  };
  const std::vector<Case> cases{
      {"even IDs", [](Integer Id) { return Id % 2 == 0; }, {2, 4, 6, 8}, {}},
      {"a handler failing on row 4",
       [](Integer Id) {
         if (Id == 4) throw platform::Exception(u"row 4 unreadable");
         return true;
       },
       {1, 2, 3, 5, 6, 7, 8},
       {"row 4 unreadable"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ExceptionRecorder recorder;
    Table.SetFiltered(false);
    Table.SetOnFilterRecord([&](platform::TDataSet* DataSet, bool& Accept) {
      EXPECT_EQ(DataSet->State(), platform::dsFilter);
      Accept = c.Accept(DataSet->FieldByName(u"ID")->AsInteger());
    });
    Table.SetFiltered(true);
    EXPECT_EQ(Table.Ids(), c.Ids);
    EXPECT_EQ(recorder.Messages, c.Messages);
    EXPECT_EQ(Table.State(), platform::dsBrowse);
  }
}

TEST_F(DatasetSearchTest, ARestoredFilterStateTestsAnotherProcesssRowsWithItsHandler) {
  Table.SetOnFilterRecord([](platform::TDataSet* DataSet, bool& Accept) {
    Accept = DataSet->FieldByName(u"ID")->AsInteger() % 2 == 0;
  });
  Table.SetFiltered(true);
  Table.SaveFilterState();
  Table.ClearFilterState();
  EXPECT_FALSE(Table.OnFilterRecord());
  Table.RestoreFilterState();
  EXPECT_TRUE(Table.Filtered());
  ASSERT_TRUE(Table.OnFilterRecord());

  PeerDoes({"append Ivy 4", "append Kim 5"});
  // The rows of the other process are tested as the view is rebuilt.
  Table.Refresh();
  EXPECT_EQ(Table.Ids(), (std::vector<Integer>{2, 4, 6, 8, 10}));
}

TEST_F(DatasetSearchTest, AnEmptiedHandlerLeavesNoCallbackFilterBehind) {
  for (const bool filteredAtTheEnd : {true, false}) {
    SCOPED_TRACE(filteredAtTheEnd ? "filtered" : "filtered, then off");
    Table.Close();
    Table.Open();
    int calls = 0;
    Table.SetOnFilterRecord([&](platform::TDataSet*, bool& Accept) {
      ++calls;
      Accept = false;
    });
    Table.SetFiltered(true);
    EXPECT_GT(calls, 0);
    if (!filteredAtTheEnd) Table.SetFiltered(false);
    Table.SetOnFilterRecord(nullptr);
    EXPECT_EQ(Table.CursorFilters(), 0);
    calls = 0;
    Table.SetFiltered(true);
    Table.Append();
    Table.F(u"Name")->SetAsString(u"New");
    Table.Post();
    Table.Refresh();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(Table.Ids().size(), 9u);
    Table.Delete();
    Table.SetFiltered(false);
  }
}

// --- Locate ------------------------------------------------------------------------------

TEST_F(DatasetSearchTest, LocateFindsByValueOrStaysWhereItWas) {
  using platform::loCaseInsensitive;
  using platform::loPartialKey;
  struct Case {
    const char* Name;
    const char16_t* KeyFields;
    std::vector<TVariant> Values;
    bool Array;
    platform::TLocateOptions Options;
    Integer Id;  // 0: not found
  };
  const std::vector<Case> cases{
      {"one field", u"Name", {u"Carl"}, false, {}, 4},
      {"no such value", u"Name", {u"Nobody"}, false, {}, 0},
      {"an integer field", u"Qty", {Integer{7}}, false, {}, 2},
      {"two fields, one value: the second blank", u"Name;Qty", {u"Zed"}, false, {}, 8},
      {"two fields, one value: a row with the second set", u"Name;Qty", {u"bob"}, false, {}, 0},
      {"two fields, two values", u"Name; Qty", {u"bob", Integer{7}}, true, {}, 2},
      {"two fields, a wrong second value", u"Name;Qty", {u"bob", Integer{8}}, true, {}, 0},
      {"letter case counts", u"Name", {u"BOB"}, false, {}, 0},
      {"loCaseInsensitive", u"Name", {u"BOB"}, false, {loCaseInsensitive}, 2},
      {"loPartialKey", u"Name", {u"Bo"}, false, {loPartialKey}, 3},
      {"loPartialKey and loCaseInsensitive", u"Name", {u"bo"}, false, {loPartialKey, loCaseInsensitive}, 2},
      {"a partial key keeps its trailing blank", u"Name", {u"Jo "}, false, {loPartialKey}, 6},
      {"without loPartialKey the whole value", u"Name", {u"Jo"}, false, {}, 0},
      {"a Null value finds a blank field", u"Qty", {TVariant::Null()}, false, {}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Go(1);
    const platform::TBookmark before = Table.Bookmark();
    const bool found =
        c.Array ? Table.Locate(c.KeyFields, c.Values, c.Options) : Table.Locate(c.KeyFields, c.Values[0], c.Options);
    EXPECT_EQ(found, c.Id != 0);
    EXPECT_EQ(Table.Id(), c.Id != 0 ? c.Id : 1);
    EXPECT_EQ(Scrolls, c.Id != 0 ? 1 : 0);
    if (c.Id == 0) {
      EXPECT_EQ(Table.Bookmark(), before);
    }
    EXPECT_FALSE(Table.Handle()->SuppressFieldTrimming());
  }
}

TEST_F(DatasetSearchTest, LocateAndLookupRefuseBadKeysAndChangeNothing) {
  String tooMany = u"Name";
  for (int i = 0; i < 128; ++i) tooMany += u";Name";
  struct Case {
    String KeyFields;
    std::vector<TVariant> Values;
    bool Array;
    std::string Message;
  };
  const std::vector<Case> cases{
      {u"", {u"x"}, false, "No fields specified for locate"},
      {tooMany, {u"x"}, false, "Too many fields for locate"},
      {u"Name;Notes", {u"x"}, false, "Blob field 'Notes' not allowed in locate or lookup"},
      {u"Twice", {Integer{4}}, false, "Field 'Twice' not found"},
      {u"Nobody", {u"x"}, false, "Field 'Nobody' not found"},
      {u"Name;Qty", {u"bob"}, true, "Variant or safe array index out of bounds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Message);
    Go(3);
    const platform::TBookmark before = Table.Bookmark();
    const auto locate = [&] {
      c.Array ? Table.Locate(c.KeyFields, c.Values, {platform::loPartialKey})
              : Table.Locate(c.KeyFields, c.Values[0], {platform::loPartialKey});
    };
    const auto lookup = [&] {
      c.Array ? Table.Lookup(c.KeyFields, c.Values, u"Qty") : Table.Lookup(c.KeyFields, c.Values[0], u"Qty");
    };
    for (const auto& call : {std::function<void()>(locate), std::function<void()>(lookup)}) {
      EXPECT_EQ(MessageOf(call), c.Message);
      EXPECT_EQ(Table.State(), platform::dsBrowse);
      EXPECT_EQ(Table.Bookmark(), before);
      EXPECT_EQ(Table.Id(), 3);
      EXPECT_FALSE(Table.Handle()->SuppressFieldTrimming());
    }
  }
}

TEST_F(DatasetSearchTest, LocateKeepsToTheRangeOfAnotherIndex) {
  Table.SetIndexName(u"QtyIX");
  Table.SetRange(Integer{1}, Integer{5});
  ASSERT_EQ(Table.Ids(), (std::vector<Integer>{6, 4, 1}));
  Table.First();
  Scrolls = 0;
  // Name's index is not the current one: the rows are read in range.
  EXPECT_FALSE(Table.Locate(u"Name", TVariant(u"bob"), {platform::loCaseInsensitive}));
  EXPECT_EQ(Table.Id(), 6);
  EXPECT_EQ(Scrolls, 0);
  EXPECT_TRUE(Table.Locate(u"Name", TVariant(u"anna"), {platform::loCaseInsensitive}));
  EXPECT_EQ(Table.Id(), 1);
  EXPECT_EQ(Table.Lookup(u"Name", TVariant(u"Carl"), u"Qty"), TVariant(Integer{2}));
  EXPECT_TRUE(Table.Lookup(u"Name", TVariant(u"bob"), u"Qty").IsNull());
}

// --- Lookup -------------------------------------------------------------------------------

TEST_F(DatasetSearchTest, LookupReadsTheFoundRowAndMovesNothing) {
  // A ring of three rows, shown from the second.
  platform::TDataLink link;
  link.SetBufferCount(3);
  link.SetDataSet(&Table);
  Go(2);
  const platform::TBookmark before = Table.Bookmark();
  const auto buffers = Table.FilledBufferBytes();
  ASSERT_EQ(buffers.size(), 3u);

  EXPECT_EQ(Table.Lookup(u"Name", TVariant(u"Carl"), u"Qty"), TVariant(Integer{2}));
  EXPECT_EQ(Table.Lookup(u"Name", TVariant(u"Carl"), u"Twice"), TVariant(Integer{4}));
  const std::vector<TVariant> values = Table.LookupValues(u"Name", TVariant(u"Anna"), u"ID;Twice;Notes");
  EXPECT_EQ(values, (std::vector<TVariant>{Integer{1}, Integer{6}, u"Anna's notes"}));
  EXPECT_EQ(Table.Lookup(u"Name;Qty", std::vector<TVariant>{u"bob", Integer{7}}, u"ID"), TVariant(Integer{2}));
  // Exact and case-sensitive; nothing found is Null.
  EXPECT_TRUE(Table.Lookup(u"Name", TVariant(u"carl"), u"Qty").IsNull());
  EXPECT_TRUE(Table.LookupValues(u"Name", TVariant(u"Nobody"), u"ID;Qty").empty());
  EXPECT_EQ(MessageOf([&] { Table.Lookup(u"Name", TVariant(u"Carl"), u"Nothing"); }), "Field 'Nothing' not found");

  EXPECT_EQ(Table.Bookmark(), before);
  EXPECT_EQ(Table.FilledBufferBytes(), buffers);
  EXPECT_EQ(Table.Id(), 2);
  EXPECT_EQ(Table.F(u"Twice")->AsInteger(), 14);
  EXPECT_EQ(Scrolls, 0);
  Table.Next();
  EXPECT_EQ(Table.Id(), 3);
}

// --- Other processes and rows gone --------------------------------------------------------

TEST_F(DatasetSearchTest, SearchesSeeAnotherProcesssChanges) {
  PeerDoes({"qty Carl 20", "append Dora 11"});
  Table.Refresh();
  Go(1);
  EXPECT_EQ(Table.Lookup(u"Name", TVariant(u"Carl"), u"Twice"), TVariant(Integer{40}));
  EXPECT_EQ(Table.Lookup(u"Name", TVariant(u"Dora"), u"ID"), TVariant(Integer{9}));
  EXPECT_TRUE(Table.Locate(u"Qty", TVariant(Integer{11}), {}));
  EXPECT_EQ(Table.Id(), 9);
  Table.SetFilter(u"Qty > 10");
  EXPECT_TRUE(Table.FindFirst());
  EXPECT_EQ(Table.Id(), 4);
}

TEST_F(DatasetSearchTest, ARowThatGoesBeforeItIsReadIsNotFound) {
  // Another user deletes the only row of a filtered list after the cursor
  // found it and before the dataset reads it.
  PeopleTable other;
  other.Open();
  Table.SetFilter(u"Name = 'bob'");
  Table.SetFiltered(true);
  struct Case {
    const char* Name;
    std::function<bool()> Search;
  };
  const std::vector<Case> cases{
      {"Locate", [&] { return Table.Locate(u"Name", TVariant(u"bob"), {}); }},
      {"FindFirst", [&] { return Table.FindFirst(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Table.First();
    const Integer shown = Table.Id();
    Scrolls = 0;
    Table.BeforeResync = [&] {
      Table.BeforeResync = nullptr;
      ASSERT_TRUE(other.Locate(u"Name", TVariant(u"bob"), {}));
      other.Delete();
    };
    EXPECT_FALSE(c.Search());
    EXPECT_FALSE(Table.Found());
    EXPECT_EQ(Table.Id(), shown);
    EXPECT_EQ(Scrolls, 0);
    // Back for the next case.
    other.Append();
    other.F(u"Name")->SetAsString(u"bob");
    other.F(u"Qty")->SetAsInteger(7);
    other.Post();
    Table.Refresh();
  }
}

}  // namespace
