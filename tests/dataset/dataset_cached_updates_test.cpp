// Cached updates through the table component on copies of the small demo
// Library, with the tool's table settings: what the copy shows, the
// write-back of edits, deletes, inserts and memos checked against a row set
// the test computes, cancel, refresh and close leaving every file as it
// was, a detail table's master link set aside while caching and back after
// it, the write-back's errors against rows a second process wrote, and a
// begin that fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "app/units/database_schema.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/dataset/vdb_database.h"
#include "engine/dataset/vdb_dataset_layer.h"
#include "engine/dataset/vdb_session.h"
#include "engine/dataset/vdb_table.h"
#include "engine/dataset/vdb_trigger_record.h"
#include "platform/data_source.h"
#include "platform/field_classes.h"
#include "platform/host_string.h"
#include "platform/silent_abort.h"
#include "support/child_process.h"
#include "support/demo_database_copy.h"
#include "support/engine_error_code.h"
#include "support/file_contents.h"
#include "support/scoped_value.h"
#include "support/tool_table_settings.h"

namespace {

using namespace vdb;
using core::Byte;
using core::Integer;
using dataset::TUpdateType;
using dataset::TVDBTable;
using dataset::TVDBTriggerRecord;
using platform::String;
using platform::TVariant;
using vdbtest::ErrorCodeOf;
namespace fs = std::filesystem;

constexpr core::Word KeyViolation = 9729;
const char16_t* const kDatabase = u"CacheLibrary";

void OpenSession() {
  dataset::GetDefaultSession()->Open();
  dataset::GetDefaultSession()->AddPassword(platform::Utf8ToHost(vdbtest::DemoDatabaseCopy::Password()));
}

// A table component of the library, with the range of its index and the
// resynchronisation the tests reach.
class LibraryTable : public TVDBTable {
 public:
  explicit LibraryTable(const char16_t* Table) : TVDBTable(nullptr) {
    SetDatabaseName(kDatabase);
    SetTableName(Table);
  }
  ~LibraryTable() override { CloseOnDestroy(); }

  platform::TField* F(const char16_t* Name) const { return FieldByName(Name); }
  Integer Id() { return Fields()[0]->AsInteger(); }
  // The keys of the rows shown, from the first; the table ends on the last.
  std::vector<Integer> Ids() {
    std::vector<Integer> ids;
    for (First(); !Eof(); Next()) ids.push_back(Id());
    return ids;
  }
  // Goes to the row of key Id.
  void Go(Integer Id) {
    if (!Locate(Fields()[0]->FieldName(), TVariant(Id), {}))
      throw std::runtime_error("no row " + std::to_string(Id));
  }
  // A range from Low to High on the primary index.
  void SetKeyRange(Integer Low, Integer High) {
    SetKeyFields(dataset::kiRangeStart, {TVariant(Low)});
    SetKeyFields(dataset::kiRangeEnd, {TVariant(High)});
    SetCursorRange();
    First();
  }
  // Runs before every Resync.
  std::function<void()> BeforeResync;
  void Resync(platform::TResyncMode Mode) override {
    if (BeforeResync) BeforeResync();
    TVDBTable::Resync(Mode);
  }
};

// A row of a library table as the tests compare it.
struct Row {
  std::string Description;
  double Rate = 0;
  bool operator==(const Row&) const = default;
};
using Rows = std::map<Integer, Row>;

std::ostream& operator<<(std::ostream& Out, const Row& R) {
  return Out << R.Description << " @ " << R.Rate;
}

// Every row of Table, read through a component of its own.
Rows TableRows(const char16_t* Table) {
  LibraryTable table(Table);
  table.Open();
  Rows rows;
  for (table.First(); !table.Eof(); table.Next())
    rows[table.Id()] = {platform::HostToUtf8(table.F(u"Description")->AsString()),
                        table.F(u"Rate")->AsFloat()};
  return rows;
}

// The keys of Rows whose rate is above 10 and key within [Low, High].
std::vector<Integer> Visible(const Rows& R, Integer Low, Integer High) {
  std::vector<Integer> ids;
  for (const auto& [id, row] : R)
    if (row.Rate > 10 && id >= Low && id <= High) ids.push_back(id);
  return ids;
}

// The second process: opens the library in the folder (argument 0) as the
// tool would and answers each command with "ok" (and a value):
//   insert <table> <description>   a new row; "ok <its key>"
//   code <table> <key> <code>      the row's code changed
//   quit
int LibraryPeer(const std::vector<std::string>& Args) {
  vdbtest::ToolTableSettings tool;
  OpenSession();
  dataset::TVDBDatabase db(nullptr);
  db.SetDatabaseName(kDatabase);
  db.SetDirectory(platform::PathToHost(Args.at(0)));
  vdbtest::ChildWriteLine("ready");
  for (;;) {
    const std::string line = vdbtest::ChildReadLine();
    if (line.empty() || line == "quit") return 0;
    const std::size_t first = line.find(' ');
    const std::size_t second = line.find(' ', first + 1);
    const std::string command = line.substr(0, first);
    const std::string rest = line.substr(second + 1);
    const String tableName = platform::Utf8ToHost(line.substr(first + 1, second - first - 1));
    LibraryTable table(tableName.c_str());
    table.Open();
    if (command == "insert") {
      table.Append();
      table.F(u"Description")->SetAsString(platform::Utf8ToHost(rest));
      if (table.FindField(u"Quantity")) table.F(u"Quantity")->SetAsFloat(1);
      table.Post();
      vdbtest::ChildWriteLine("ok " + std::to_string(table.Id()));
    } else {
      const std::size_t space = rest.find(' ');
      table.Go(std::stoi(rest.substr(0, space)));
      table.Edit();
      table.F(u"Code")->SetAsString(platform::Utf8ToHost(rest.substr(space + 1)));
      table.Post();
      vdbtest::ChildWriteLine("ok");
    }
  }
}
const bool LibraryPeerRegistered = vdbtest::RegisterChild("library_peer", LibraryPeer);

// A process that caches changes to Material in the folder (argument 0): the
// first row's rate set to 111 and two rows added ("cached <first key>"),
// then, on "apply", their write-back with a handler that says "handler"
// and waits to be killed.
int CachedWriter(const std::vector<std::string>& Args) {
  vdbtest::ToolTableSettings tool;
  OpenSession();
  dataset::TVDBDatabase db(nullptr);
  db.SetDatabaseName(kDatabase);
  db.SetDirectory(platform::PathToHost(Args.at(0)));
  LibraryTable m(u"Material");
  m.Open();
  m.BeginCachedUpdates();
  m.First();
  m.Edit();
  m.F(u"Rate")->SetAsFloat(111);
  m.Post();
  Integer first = 0;
  for (const char16_t* description : {u"Cached by the writer", u"Cached by the writer too"}) {
    m.Append();
    m.F(u"Description")->SetAsString(description);
    m.Post();
    if (first == 0) first = m.Id();
  }
  vdbtest::ChildWriteLine("cached " + std::to_string(first));
  if (vdbtest::ChildReadLine() != "apply") return 2;
  m.SetOnCachedUpdateError([](platform::TDataSet*, TVDBTriggerRecord*, const std::exception&, TUpdateType,
                              platform::TUpdateAction&) {
    vdbtest::ChildWriteLine("handler");
    for (;;) vdbtest::ChildReadLine();
  });
  m.ApplyCachedUpdates();
  return 3;
}
const bool CachedWriterRegistered = vdbtest::RegisterChild("cached_writer", CachedWriter);

class DataSetCachedUpdatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)LibraryPeerRegistered;
    (void)CachedWriterRegistered;
    OpenSession();
    Fresh();
  }
  void TearDown() override {
    Material.reset();
    Db.Close();
    dataset::GetDefaultSession()->RemoveAllPasswords();
  }

  // A fresh copy of the library, and Material on it, filtered to rates
  // above 10, open.
  void Fresh() {
    Material.reset();
    Db.Close();
    Copy = std::make_unique<vdbtest::DemoDatabaseCopy>(app::dkLibrary);
    Folder = Copy->Folder();
    Db.SetDatabaseName(kDatabase);
    Db.SetDirectory(platform::PathToHost(Folder));
    Initial = TableRows(u"Material");
    Material = std::make_unique<LibraryTable>(u"Material");
    Material->SetFilter(u"Rate > 10");
    Material->SetFiltered(true);
    Material->Open();
  }
  // Every file of the folder but the lock file, with its bytes.
  std::map<std::string, std::vector<Byte>> FolderFiles() const {
    std::map<std::string, std::vector<Byte>> files;
    for (const auto& entry : fs::directory_iterator(Folder))
      if (entry.path().filename() != "vdb.lck")
        files[entry.path().filename()] = vdbtest::ReadFileBytes(entry.path());
    return files;
  }
  // Material, closed everywhere, verifies sound.
  static bool MaterialVerifies() {
    TVDBTable verify(nullptr);
    verify.SetDatabaseName(kDatabase);
    verify.SetTableName(u"Material");
    verify.SetExclusive(true);
    return verify.VerifyTable();
  }
  // Runs Commands in a second process on the folder; the values it
  // answers with.
  std::vector<std::string> PeerDoes(const std::vector<std::string>& Commands) {
    vdbtest::Child peer("library_peer", {Folder});
    EXPECT_EQ(peer.ReadLine(), "ready");
    std::vector<std::string> answers;
    for (const std::string& command : Commands) {
      peer.Send(command);
      const std::string answer = peer.ReadLine();
      EXPECT_EQ(answer.substr(0, 2), "ok") << command;
      answers.push_back(answer.size() > 3 ? answer.substr(3) : "");
    }
    peer.Send("quit");
    EXPECT_EQ(peer.Wait(), 0);
    return answers;
  }

  // Three edits, one delete and two inserts on the cached Material;
  // Expected receives the rows they leave.
  void ChangeInCache(Rows& Expected) {
    LibraryTable& m = *Material;
    const std::vector<Integer> shown = m.Ids();
    ASSERT_GE(shown.size(), 4u);
    const auto edit = [&](Integer Id, const std::function<void(Row&)>& Change) {
      m.Go(Id);
      m.Edit();
      Change(Expected[Id]);
      m.F(u"Description")->SetAsString(platform::Utf8ToHost(Expected[Id].Description));
      m.F(u"Rate")->SetAsFloat(Expected[Id].Rate);
      m.Post();
    };
    edit(shown[0], [](Row& R) { R.Rate = 5; });  // below the table's filter
    edit(shown[2], [](Row& R) { R.Description += " (revised)"; });
    edit(shown[3], [](Row& R) { R.Rate = 300; });
    m.Go(shown[1]);
    m.Delete();
    Expected.erase(shown[1]);
    for (const auto& [description, rate] :
         {std::pair{"Cached insert one", 20.0}, std::pair{"Cached insert two", 8.0}}) {
      m.Append();
      m.F(u"Description")->SetAsString(platform::Utf8ToHost(description));
      m.F(u"Rate")->SetAsFloat(rate);
      m.Post();
      Expected[m.Id()] = {description, rate};
    }
  }

  vdbtest::ToolTableSettings Tool;
  std::unique_ptr<vdbtest::DemoDatabaseCopy> Copy;
  std::string Folder;
  dataset::TVDBDatabase Db{nullptr};
  std::unique_ptr<LibraryTable> Material;
  Rows Initial;
};

// --- The copy and its write-back ------------------------------------------------------

TEST_F(DataSetCachedUpdatesTest, TheWriteBackCarriesExactlyTheChangesAndBringsTheFilterAndRangeBack) {
  LibraryTable& m = *Material;
  m.SetKeyRange(1, 5);
  const std::vector<Integer> shown = Visible(Initial, 1, 5);
  ASSERT_EQ(m.Ids(), shown);
  const auto files = FolderFiles();

  m.BeginCachedUpdates();
  EXPECT_TRUE(m.CachingUpdates());
  EXPECT_FALSE(m.CachedUpdatesModified());
  // The copy holds what the table showed, and shows all of it.
  EXPECT_FALSE(m.Filtered());
  EXPECT_NE(m.Handle(), nullptr);
  EXPECT_FALSE(m.Handle()->RangeInEffect());
  EXPECT_EQ(m.Handle()->Filters().Count(), 0);
  EXPECT_EQ(m.Ids(), shown);

  Rows expected = Initial;
  ChangeInCache(expected);
  EXPECT_TRUE(m.CachedUpdatesModified());
  // An edit that leaves the table's filter stays in sight: the copy has no
  // filter of its own.
  EXPECT_EQ(m.Ids().size(), shown.size() + 1);
  // Nothing has reached the table, and no file was made beside it.
  EXPECT_EQ(FolderFiles(), files);
  EXPECT_EQ(TableRows(u"Material"), Initial);

  m.ApplyCachedUpdates();
  EXPECT_FALSE(m.CachingUpdates());
  EXPECT_FALSE(m.CachedUpdatesModified());
  EXPECT_TRUE(m.Filtered());
  EXPECT_EQ(m.Filter(), u"Rate > 10");
  EXPECT_TRUE(m.Handle()->RangeInEffect());
  EXPECT_EQ(m.Ids(), Visible(expected, 1, 5));
  EXPECT_EQ(TableRows(u"Material"), expected);

  // The table written back is sound.
  Material.reset();
  EXPECT_TRUE(MaterialVerifies());
}

TEST_F(DataSetCachedUpdatesTest, CancelAndAnApplyWithoutChangesLeaveEveryFileAsItWas) {
  const struct {
    const char* What;
    bool Change;
    std::function<void(LibraryTable&)> End;
  } cases[] = {
      {"cancel after changes", true, [](LibraryTable& M) { M.CancelCachedUpdates(); }},
      {"apply without changes", false, [](LibraryTable& M) { M.ApplyCachedUpdates(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    Fresh();
    LibraryTable& m = *Material;
    const auto files = FolderFiles();
    m.Go(Visible(Initial, 1, 1 << 30).at(3));
    m.BeginCachedUpdates();
    if (c.Change) {
      Rows expected = Initial;
      ChangeInCache(expected);
    }
    c.End(m);
    EXPECT_FALSE(m.CachingUpdates());
    EXPECT_TRUE(m.Filtered());
    EXPECT_EQ(m.Ids(), Visible(Initial, 1, 1 << 30));
    Material.reset();
    EXPECT_EQ(FolderFiles(), files);
  }
}

TEST_F(DataSetCachedUpdatesTest, RefreshAndCloseDropThePendingChanges) {
  LibraryTable& m = *Material;
  m.BeginCachedUpdates();
  Rows changed = Initial;
  ChangeInCache(changed);
  ASSERT_TRUE(m.CachedUpdatesModified());

  m.Refresh();
  EXPECT_TRUE(m.CachingUpdates());
  EXPECT_FALSE(m.CachedUpdatesModified());
  EXPECT_EQ(m.Ids(), Visible(Initial, 1, 1 << 30));
  // Changes after the refresh are the only ones a write-back carries.
  Rows expected = Initial;
  m.Go(Visible(Initial, 1, 1 << 30).front());
  m.Edit();
  m.F(u"Rate")->SetAsFloat(77);
  m.Post();
  expected[m.Id()].Rate = 77;
  m.ApplyCachedUpdates();
  EXPECT_EQ(TableRows(u"Material"), expected);

  // Closing while caching drops the changes without a write; the filter
  // the table had is still its own when it opens again.
  Fresh();
  const auto fresh = FolderFiles();
  Material->BeginCachedUpdates();
  ChangeInCache(changed);
  Material->Close();
  EXPECT_FALSE(Material->CachingUpdates());
  EXPECT_EQ(FolderFiles(), fresh);
  EXPECT_TRUE(Material->Filtered());
  EXPECT_EQ(Material->Filter(), u"Rate > 10");
  Material->Open();
  EXPECT_EQ(Material->Ids(), Visible(Initial, 1, 1 << 30));
  // Nor does a dataset destroyed while caching write anything.
  Material->BeginCachedUpdates();
  ChangeInCache(changed);
  Material.reset();
  EXPECT_EQ(FolderFiles(), fresh);
}

TEST_F(DataSetCachedUpdatesTest, AMemoEditedInTheCacheIsWrittenBackWhole) {
  Material.reset();
  LibraryTable items(u"Items");
  items.Open();
  items.BeginCachedUpdates();
  std::string text;
  for (int i = 0; text.size() < 20000; ++i)
    text += "line " + std::to_string(i) + " of the revised description\r\n";
  items.Go(2);
  items.Edit();
  items.F(u"Description")->SetAsString(platform::Utf8ToHost(text));
  items.Post();
  items.ApplyCachedUpdates();

  LibraryTable read(u"Items");
  read.Open();
  read.Go(2);
  EXPECT_EQ(platform::HostToUtf8(read.F(u"Description")->AsString()), text);
  read.Go(3);
  EXPECT_NE(platform::HostToUtf8(read.F(u"Description")->AsString()), text);
}

// --- Errors of the write-back ------------------------------------------------------------

// --- A detail table -------------------------------------------------------------------

// A resource row of a library item, as the tests compare it: the item, the
// display order, the description.
using ItemResource = std::tuple<Integer, Integer, std::string>;

// The rows Table shows, from the first; the table ends on the last.
std::vector<ItemResource> ResourcesShown(LibraryTable& Table) {
  std::vector<ItemResource> rows;
  for (Table.First(); !Table.Eof(); Table.Next())
    rows.emplace_back(Table.F(u"LibItemID")->AsInteger(), Table.F(u"DisplayOrder")->AsInteger(),
                      platform::HostToUtf8(Table.F(u"Description")->AsString()));
  return rows;
}

// The rows of Rows that belong to Item.
std::vector<ItemResource> ResourcesOf(const std::vector<ItemResource>& Rows, Integer Item) {
  std::vector<ItemResource> of;
  for (const ItemResource& row : Rows)
    if (std::get<0>(row) == Item) of.push_back(row);
  return of;
}

TEST_F(DataSetCachedUpdatesTest, ADetailCachesItsMastersRowsAndFollowsTheMasterAgainAfterEveryEnd) {
  const struct {
    const char* What;
    bool Written;
    std::function<void(LibraryTable&)> End;
  } cases[] = {
      {"apply", true, [](LibraryTable& D) { D.ApplyCachedUpdates(); }},
      {"cancel", false, [](LibraryTable& D) { D.CancelCachedUpdates(); }},
      {"close and open", false,
       [](LibraryTable& D) {
         D.Close();
         EXPECT_FALSE(D.CachingUpdates());
         D.Open();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    Fresh();
    Material.reset();
    std::vector<ItemResource> all;
    {
      LibraryTable every(u"Item_M");
      every.SetIndexName(u"LibItemIX");
      every.Open();
      all = ResourcesShown(every);
    }
    // Two items with resources, the one cached and the one the master
    // moves to meanwhile, and one without.
    std::vector<Integer> items;
    for (const ItemResource& row : all)
      if (items.empty() || items.back() != std::get<0>(row)) items.push_back(std::get<0>(row));
    ASSERT_GE(items.size(), 2u);
    const Integer cached = items[0], meanwhile = items[1];
    LibraryTable master(u"Items");
    master.Open();
    const std::vector<Integer> every = master.Ids();
    const auto bare = std::find_if(every.begin(), every.end(), [&](Integer Id) {
      return std::find(items.begin(), items.end(), Id) == items.end();
    });
    ASSERT_NE(bare, every.end());
    platform::TDataSource source(nullptr);
    source.SetDataSet(&master);
    LibraryTable detail(u"Item_M");
    detail.SetIndexName(u"LibItemIX");
    detail.SetMasterSource(&source);
    detail.SetMasterFields(u"LibItemID");
    master.Go(cached);
    detail.Open();
    ASSERT_EQ(ResourcesShown(detail), ResourcesOf(all, cached));

    detail.BeginCachedUpdates();
    // The copy holds the master's rows and keeps them while the master
    // moves on.
    master.Go(meanwhile);
    EXPECT_EQ(ResourcesShown(detail), ResourcesOf(all, cached));
    std::vector<ItemResource> edited = all;
    std::get<2>(edited.front()) += " (cached)";
    detail.First();
    detail.Edit();
    detail.F(u"Description")->SetAsString(platform::Utf8ToHost(std::get<2>(edited.front())));
    detail.Post();

    c.End(detail);
    EXPECT_FALSE(detail.CachingUpdates());
    EXPECT_EQ(detail.MasterSource(), &source);
    EXPECT_EQ(detail.MasterFields(), u"LibItemID");
    // The master's present row, and every row it moves to.
    const std::vector<ItemResource>& now = c.Written ? edited : all;
    EXPECT_EQ(ResourcesShown(detail), ResourcesOf(now, meanwhile));
    master.Go(*bare);
    EXPECT_EQ(ResourcesShown(detail), std::vector<ItemResource>{});
    master.Go(cached);
    EXPECT_EQ(ResourcesShown(detail), ResourcesOf(now, cached));
    detail.Close();
    LibraryTable table(u"Item_M");
    table.SetIndexName(u"LibItemIX");
    table.Open();
    EXPECT_EQ(ResourcesShown(table), now);
  }
}

TEST_F(DataSetCachedUpdatesTest, ARowAnotherProcessTookGoesToTheHandlerWhoseAnswerDecides) {
  struct Case {
    const char* What;
    std::optional<platform::TUpdateAction> Action;  // none: no handler
    Integer NewKey;                                 // given by the handler before it answers; 0: none
    core::Word Error;                               // of the apply; 1: a silent abort
    bool FirstWritten;                              // the cached insert that collides
    bool SecondWritten;
  };
  const Case cases[] = {
      {"no handler", std::nullopt, 0, KeyViolation, false, false},
      {"uaFail", platform::uaFail, 0, KeyViolation, false, false},
      {"uaRetry after a new key", platform::uaRetry, 5000, 0, true, true},
      {"uaSkip", platform::uaSkip, 0, 0, false, true},
      {"uaApplied", platform::uaApplied, 0, 0, false, true},
      {"uaAbort", platform::uaAbort, 0, 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Fresh();
    LibraryTable& m = *Material;
    m.BeginCachedUpdates();
    // An edit of an earlier record, then two inserts that take the next
    // keys of the copy.
    const Integer edited = m.Ids().front();
    m.Go(edited);
    m.Edit();
    m.F(u"Rate")->SetAsFloat(111);
    m.Post();
    std::vector<Integer> inserted;
    for (const char* description : {"Cached first", "Cached second"}) {
      m.Append();
      m.F(u"Description")->SetAsString(platform::Utf8ToHost(description));
      m.F(u"Rate")->SetAsFloat(50);
      m.Post();
      inserted.push_back(m.Id());
    }
    // Another process takes the first of those keys in the table.
    const std::vector<std::string> taken = PeerDoes({"insert Material Peer row"});
    ASSERT_EQ(std::stoi(taken.at(0)), inserted[0]);

    int calls = 0;
    if (c.Action) {
      m.SetOnCachedUpdateError([&](platform::TDataSet* DataSet, TVDBTriggerRecord* Record,
                                   const std::exception& E, TUpdateType UpdateType,
                                   platform::TUpdateAction& Action) {
        ++calls;
        EXPECT_EQ(DataSet, &m);
        EXPECT_EQ(UpdateType, dataset::utInsert);
        const auto* error = dynamic_cast<const dataset::EVDBEngineError*>(&E);
        EXPECT_EQ(error ? error->ErrorCode() : 0, KeyViolation);
        EXPECT_TRUE(Record->IsEditing());
        EXPECT_EQ(Record->FieldByName(u"LibResID")->AsInteger(), inserted[0]);
        EXPECT_EQ(Record->GetFieldValue(u"Description").AsString(), u"Cached first");
        EXPECT_EQ(Action, platform::uaFail);
        if (c.NewKey != 0) Record->SetFieldValue(u"LibResID", TVariant(c.NewKey));
        Action = *c.Action;
      });
    }
    core::Word error = 0;
    try {
      m.ApplyCachedUpdates();
    } catch (const dataset::EVDBEngineError& E) {
      error = E.ErrorCode();
    } catch (const platform::EAbort&) {
      error = 1;
    }
    EXPECT_EQ(error, c.Error);
    EXPECT_EQ(calls, c.Action ? 1 : 0);
    EXPECT_FALSE(m.CachingUpdates());
    EXPECT_TRUE(m.Filtered());

    const Rows rows = TableRows(u"Material");
    EXPECT_EQ(rows.at(edited).Rate, 111) << "the row before the failure stays written";
    EXPECT_EQ(rows.at(inserted[0]).Description, "Peer row");
    const Integer firstKey = c.NewKey != 0 ? c.NewKey : inserted[0];
    EXPECT_EQ(c.NewKey != 0 && rows.count(firstKey) && rows.at(firstKey).Description == "Cached first",
              c.FirstWritten);
    EXPECT_EQ(rows.count(inserted[1]) == 1, c.SecondWritten);
    EXPECT_EQ(rows.size(), Initial.size() + 1 + (c.FirstWritten ? 1 : 0) + (c.SecondWritten ? 1 : 0));
  }
}

TEST_F(DataSetCachedUpdatesTest, TheHandlerSeesTheRowsMemosAndOneItWritesIsRetriedWithIt) {
  Material.reset();
  LibraryTable items(u"Items");
  items.Open();
  items.BeginCachedUpdates();
  // A description changed in the cache of a row that another process
  // changes meanwhile, and an insert whose key the other process takes.
  items.Go(2);
  items.Edit();
  items.F(u"Description")->SetAsString(u"Cached description of two");
  items.Post();
  items.Append();
  items.F(u"Description")->SetAsString(u"Cached new item");
  items.F(u"Quantity")->SetAsFloat(1);
  items.Post();
  const Integer key = items.Id();
  const String original = platform::Utf8ToHost(TableRows(u"Items").at(2).Description);
  PeerDoes({"code Items 2 PEER2", "insert Items Peer new item"});

  std::vector<std::string> seen;
  items.SetOnCachedUpdateError([&](platform::TDataSet*, TVDBTriggerRecord* Record, const std::exception&,
                                   TUpdateType UpdateType, platform::TUpdateAction& Action) {
    platform::TField* description = Record->FieldByName(u"Description");
    const TVariant oldValue = Record->RecordDataSet().GetStateFieldValue(platform::dsOldValue, description);
    const String old = oldValue.IsNull() ? String() : oldValue.AsString();
    seen.push_back(platform::HostToUtf8(description->AsString() + u" | " + old));
    if (UpdateType == dataset::utUpdate) {
      Action = platform::uaSkip;
      return;
    }
    // The memo and the key the handler writes go with the retry.
    description->SetAsString(u"Mended new item");
    Record->SetFieldValue(u"LibItemID", TVariant(Integer{9000}));
    Action = platform::uaRetry;
  });
  items.ApplyCachedUpdates();
  EXPECT_EQ(seen, (std::vector<std::string>{"Cached description of two | " + platform::HostToUtf8(original),
                                            "Cached new item | "}));

  const Rows rows = TableRows(u"Items");
  EXPECT_EQ(rows.at(2).Description, platform::HostToUtf8(original));
  EXPECT_EQ(rows.at(key).Description, "Peer new item");
  EXPECT_EQ(rows.at(9000).Description, "Mended new item");
}

TEST_F(DataSetCachedUpdatesTest, AWriteBackKilledHalfWayLeavesASoundTableWithTheRowsWrittenBeforeIt) {
  Material.reset();
  vdbtest::Child writer("cached_writer", {Folder});
  const std::string cached = writer.ReadLine();
  ASSERT_EQ(cached.substr(0, 7), "cached ");
  const Integer first = std::stoi(cached.substr(7));
  // This process takes the writer's first key, so that its write-back stops
  // there, in the handler.
  {
    LibraryTable m(u"Material");
    m.Open();
    m.Append();
    m.F(u"Description")->SetAsString(u"Taken here");
    m.Post();
    ASSERT_EQ(m.Id(), first);
  }
  writer.Send("apply");
  ASSERT_EQ(writer.ReadLine(), "handler");
  writer.Kill();
  writer.Wait();

  const Rows rows = TableRows(u"Material");
  EXPECT_EQ(rows.begin()->second.Rate, 111);
  EXPECT_EQ(rows.at(first).Description, "Taken here");
  EXPECT_EQ(rows.size(), Initial.size() + 1);
  {
    // Nothing the killed process held is held any more.
    LibraryTable m(u"Material");
    m.Open();
    m.Go(rows.begin()->first);
    m.Edit();
    m.F(u"Rate")->SetAsFloat(112);
    m.Post();
  }
  EXPECT_TRUE(MaterialVerifies());
}

// --- A begin that fails ---------------------------------------------------------------------

TEST_F(DataSetCachedUpdatesTest, ABeginThatFailsLeavesTheDatasetOnTheTableAsItWas) {
  const struct {
    const char* What;
    std::function<void(LibraryTable&, bool& Armed)> Arm;
  } cases[] = {
      {"the copy cannot be made",
       [](LibraryTable&, bool& Armed) {
         cursor::TVDBCursor::CachedUpdatesCopyHook = [&Armed] {
           if (Armed) throw std::runtime_error("no copy");
         };
       }},
      {"the copy cannot be read",
       [](LibraryTable& M, bool& Armed) {
         M.BeforeResync = [&Armed] {
           if (Armed) throw std::runtime_error("no read");
         };
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    Fresh();
    vdbtest::ScopedValue hook(cursor::TVDBCursor::CachedUpdatesCopyHook);
    LibraryTable& m = *Material;
    m.SetKeyRange(1, 5);
    m.Go(Visible(Initial, 1, 5).at(2));
    cursor::TVDBCursor* table = m.Handle();
    bool armed = true;
    c.Arm(m, armed);
    EXPECT_THROW(m.BeginCachedUpdates(), std::runtime_error);
    armed = false;
    EXPECT_FALSE(m.CachingUpdates());
    EXPECT_EQ(m.Handle(), table);
    EXPECT_TRUE(m.Filtered());
    EXPECT_EQ(m.Filter(), u"Rate > 10");
    EXPECT_EQ(table->Filters().Count(), 1);
    EXPECT_TRUE(table->RangeInEffect());
    EXPECT_EQ(m.Id(), Visible(Initial, 1, 5).at(2));
    EXPECT_EQ(m.Ids(), Visible(Initial, 1, 5));
    // Nothing runs that was not begun; a begin that works works as ever.
    m.ApplyCachedUpdates();
    m.CancelCachedUpdates();
    m.BeginCachedUpdates();
    EXPECT_EQ(m.Ids(), Visible(Initial, 1, 5));
    m.CancelCachedUpdates();
    EXPECT_EQ(m.Ids(), Visible(Initial, 1, 5));
  }
}

}  // namespace
