// Key searches, ranges, GotoCurrent and the master/detail link of the table
// component, on copies of the small demo Jobs database through the real
// cursor: ranges of one job's items and one item's resources in index
// order, open and widened ranges, the searches with the scroll events each
// gives, the refusals that leave the table browsing, a record that another
// process deletes between the search and its read, another process's new
// record inside a range, details that follow their master (on opening, on
// scrolling, across an index switch, a saved filter state and the master's
// closing) and start new records with its key, and circular links refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/demo/demo_session.h"
#include "engine/dataset/vdb_table.h"
#include "platform/data_source.h"
#include "platform/db_error.h"
#include "platform/field.h"
#include "platform/host_string.h"
#include "support/child_process.h"
#include "support/command_peer.h"
#include "support/demo_database_copy.h"

namespace {

using namespace vdb;
using core::Integer;
using dataset::TVDBTable;
using platform::String;
using platform::TDataSource;
using platform::TVariant;
using vdbtest::DemoDatabaseCopy;

// The values of a row's key fields, in the order asked for.
using Key = std::vector<Integer>;

// A table component of the demo session that writes down its scroll
// events, counts its re-reads and lets a test act just before the next one.
class KeysTable : public TVDBTable {
 public:
  KeysTable(const app::demo::TDemoSession& Session, const std::string& TableName) : TVDBTable(nullptr) {
    const std::unique_ptr<TVDBTable> made = Session.NewTable(TableName);
    SetSessionName(made->SessionName());
    SetDatabaseName(made->DatabaseName());
    SetTableName(made->TableName());
    BeforeScroll = [this](platform::TDataSet*) { Events.push_back("before"); };
    AfterScroll = [this](platform::TDataSet*) { Events.push_back("after"); };
  }

  std::vector<std::string> Events;
  int Resyncs = 0;
  std::function<void()> BeforeResync;
  void Resync(platform::TResyncMode Mode) override {
    ++Resyncs;
    if (BeforeResync) {
      const std::function<void()> action = std::move(BeforeResync);
      BeforeResync = nullptr;
      action();
    }
    TVDBTable::Resync(Mode);
  }

  Integer Int(const char16_t* Name) const { return FieldByName(Name)->AsInteger(); }
  Key Current(const std::vector<const char16_t*>& Names) const {
    Key key;
    for (const char16_t* name : Names) key.push_back(Int(name));
    return key;
  }
  // The rows shown, from the first; the table ends after the last.
  std::vector<Key> Shown(const std::vector<const char16_t*>& Names) {
    std::vector<Key> rows;
    for (First(); !Eof(); Next()) rows.push_back(Current(Names));
    return rows;
  }
  // Forgets the events and re-reads so far.
  void Forget() {
    Events.clear();
    Resyncs = 0;
  }

  using TVDBTable::RestoreFilterState;
  using TVDBTable::SaveFilterState;
};

const std::vector<const char16_t*> kItemKey{u"JobID", u"ItemID"};
const std::vector<const char16_t*> kItemOrder{u"JobID", u"DisplayOrder"};
const std::vector<const char16_t*> kMaterialOrder{u"JobID", u"ItemID", u"DisplayOrder"};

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

// The rows of Rows for which Keep holds, sorted on the fields at the
// positions Order gives.
std::vector<Key> Select(const std::vector<Key>& Rows, const std::function<bool(const Key&)>& Keep,
                        const std::vector<std::size_t>& Order) {
  std::vector<Key> result;
  for (const Key& row : Rows)
    if (Keep(row)) result.push_back(row);
  std::sort(result.begin(), result.end(), [&](const Key& A, const Key& B) {
    for (std::size_t i : Order)
      if (A[i] != B[i]) return A[i] < B[i];
    return false;
  });
  return result;
}

// Only the fields at Positions of each row.
std::vector<Key> Project(const std::vector<Key>& Rows, const std::vector<std::size_t>& Positions) {
  std::vector<Key> result;
  for (const Key& row : Rows) {
    Key part;
    for (std::size_t i : Positions) part.push_back(row[i]);
    result.push_back(part);
  }
  return result;
}

// A second process on a copy (arguments: its folder and password). Commands,
// each answered "ok": "delete <job> <item>" and "append <job> <item>" on
// Items, "quit".
int ItemsPeer(const std::vector<std::string>& Args) {
  app::demo::TDemoSession session(Args.at(0), Args.at(1));
  KeysTable items(session, "Items");
  items.Open();
  return vdbtest::ServeCommands([&](const vdbtest::TPeerCommand& Command) {
    const Integer job = std::stoi(Command.Middle);
    const Integer item = std::stoi(Command.Last);
    if (Command.Verb == "delete") {
      if (!items.FindKey({TVariant(job), TVariant(item)})) return false;
      items.Delete();
    } else {
      items.Append();
      items.FieldByName(u"JobID")->SetAsInteger(job);
      items.FieldByName(u"ItemID")->SetAsInteger(item);
      items.FieldByName(u"DisplayOrder")->SetAsInteger(item);
      items.Post();
    }
    return true;
  });
}
const bool ItemsPeerRegistered = vdbtest::RegisterChild("demo_items_peer", ItemsPeer);

class TableKeysTest : public ::testing::Test {
 protected:
  TableKeysTest() : Copy(app::dkJobs), Session(Copy.Folder(), DemoDatabaseCopy::Password()) {
    KeysTable& items = Table("Items");
    items.Open();
    AllItems = items.Shown({u"JobID", u"ItemID", u"DisplayOrder"});
    items.Close();
    KeysTable& material = Table("Material");
    material.Open();
    AllMaterial = material.Shown({u"JobID", u"ItemID", u"DisplayOrder", u"ResID"});
    material.Close();
    // The jobs with items, in order: the tests range over one in the
    // middle, so that others lie on both sides.
    for (const Key& row : AllItems)
      if (Jobs.empty() || Jobs.back() != row[0]) Jobs.push_back(row[0]);
    Job = Jobs[Jobs.size() / 2];
    // The item with the most resources.
    std::map<std::pair<Integer, Integer>, int> counts;
    for (const Key& row : AllMaterial) ++counts[{row[0], row[1]}];
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& A, const auto& B) { return A.second < B.second; });
    ResourceItem = most->first;
  }

  // A closed table component on Name, made for the test and freed before
  // the session.
  KeysTable& Table(const std::string& Name, const String& IndexName = String()) {
    Tables.push_back(std::make_unique<KeysTable>(Session, Name));
    Tables.back()->SetIndexName(IndexName);
    return *Tables.back();
  }
  // Job's items in item order, as JobID and ItemID.
  std::vector<Key> ItemsOf(Integer OfJob) const {
    return Project(Select(AllItems, [&](const Key& R) { return R[0] == OfJob; }, {1}), {0, 1});
  }
  // Another process runs Commands on Items of the copy (see ItemsPeer).
  void PeerDoes(const std::vector<std::string>& Commands) {
    vdbtest::PeerRuns("demo_items_peer", {Copy.Folder(), DemoDatabaseCopy::Password()}, Commands);
  }

  DemoDatabaseCopy Copy;
  app::demo::TDemoSession Session;
  std::vector<std::unique_ptr<KeysTable>> Tables;
  std::vector<std::unique_ptr<TDataSource>> Sources;
  // Items as JobID, ItemID, DisplayOrder; Material as JobID, ItemID,
  // DisplayOrder, ResID.
  std::vector<Key> AllItems, AllMaterial;
  std::vector<Integer> Jobs;
  Integer Job = 0;
  std::pair<Integer, Integer> ResourceItem;
};

// --- Ranges ----------------------------------------------------------------------------

TEST_F(TableKeysTest, ARangeShowsOneJobsItemsUntilItIsCancelled) {
  KeysTable& items = Table("Items");
  items.Open();
  EXPECT_FALSE(items.Ranged());
  items.Forget();
  items.SetRange({TVariant(Job)}, {TVariant(Job)});
  EXPECT_EQ(items.Events, (std::vector<std::string>{"before", "after"}));
  EXPECT_TRUE(items.Ranged());
  EXPECT_EQ(items.Shown(kItemKey), ItemsOf(Job));

  // The same range again moves nothing and reads nothing.
  items.First();
  items.Next();
  const Key shown = items.Current(kItemKey);
  items.Forget();
  items.SetRange({TVariant(Job)}, {TVariant(Job)});
  EXPECT_EQ(items.Current(kItemKey), shown);
  EXPECT_TRUE(items.Events.empty());
  EXPECT_EQ(items.Resyncs, 0);

  // Cancelled: every item, the current one kept.
  items.CancelRange();
  EXPECT_FALSE(items.Ranged());
  EXPECT_EQ(items.Current(kItemKey), shown);
  EXPECT_EQ(items.Resyncs, 1);
  EXPECT_TRUE(items.Events.empty());
  EXPECT_EQ(items.Shown(kItemKey), Project(AllItems, {0, 1}));
  // Without a range nothing is read again.
  items.Forget();
  items.CancelRange();
  EXPECT_EQ(items.Resyncs, 0);

  items.SetRange({TVariant(Job)}, {TVariant(Job)});
  items.Close();
  EXPECT_FALSE(items.Ranged());
}

TEST_F(TableKeysTest, ARangeOnTwoFieldsShowsOneItemsResourcesInDisplayOrder) {
  KeysTable& material = Table("Material", u"DisplayOrderIX");
  material.Open();
  const auto [job, item] = ResourceItem;
  material.SetRange({TVariant(job), TVariant(item)}, {TVariant(job), TVariant(item)});
  const std::vector<Key> expected =
      Project(Select(AllMaterial, [&](const Key& R) { return R[0] == job && R[1] == item; }, {2}), {0, 1, 2});
  ASSERT_GE(expected.size(), 2u);
  EXPECT_EQ(material.Shown(kMaterialOrder), expected);
}

TEST_F(TableKeysTest, OpenAndWidenedRangesEndWhereTheirKeysSay) {
  const Integer lastJob = Jobs.back();
  struct Case {
    const char* Name;
    std::function<void(KeysTable&)> Steps;
    std::function<bool(const Key&)> Shows;
  };
  const std::vector<Case> cases{
      {"no start, the end on the first field",
       [&](KeysTable& T) { T.SetRange({}, {TVariant(Job)}); }, [&](const Key& R) { return R[0] <= Job; }},
      {"an end beyond the last key",
       [&](KeysTable& T) { T.SetRange({TVariant(Job), TVariant(Integer{2})}, {TVariant(lastJob + 1000)}); },
       [&](const Key& R) { return R[0] > Job || (R[0] == Job && R[1] >= 2); }},
      {"the end edited to one field, then applied",
       [&](KeysTable& T) {
         T.SetRange({TVariant(Job), TVariant(Integer{1})}, {TVariant(Job), TVariant(Integer{2})});
         T.EditRangeEnd();
         T.SetKeyFieldCount(1);
         T.Post();
         T.ApplyRange();
       },
       [&](const Key& R) { return R[0] == Job; }},
  };
  KeysTable& items = Table("Items");
  items.Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Steps(items);
    EXPECT_EQ(items.Shown(kItemKey), Project(Select(AllItems, c.Shows, {0, 1}), {0, 1}));
    items.CancelRange();
  }
}

TEST_F(TableKeysTest, ARangeShowsAnotherProcesssNewRecordInItAfterARefresh) {
  KeysTable& items = Table("Items");
  items.Open();
  items.SetRange({TVariant(Job)}, {TVariant(Job)});
  const Integer nextJob = Jobs[Jobs.size() / 2 + 1];
  PeerDoes({"append " + std::to_string(Job) + " 90", "append " + std::to_string(nextJob) + " 91"});
  items.Refresh();
  std::vector<Key> expected = ItemsOf(Job);
  expected.push_back({Job, 90});
  EXPECT_EQ(items.Shown(kItemKey), expected);
}

// --- Searches --------------------------------------------------------------------------

TEST_F(TableKeysTest, KeySearchesPositionAndScrollAsEachShould) {
  const Integer lastJob = Jobs.back();
  const Integer nextJob = Jobs[Jobs.size() / 2 + 1];
  const Key start{Jobs.front(), 1};
  struct Case {
    const char* Name;
    std::function<bool(KeysTable&)> Search;  // its result, true for none
    bool Result;
    Key Shown;
    std::vector<std::string> Events;
  };
  const std::vector<Case> cases{
      {"FindKey of a key there",
       [&](KeysTable& T) { return T.FindKey({TVariant(Job), TVariant(Integer{3})}); }, true, {Job, 3},
       {"before", "after"}},
      {"FindKey of a key not there", [&](KeysTable& T) { return T.FindKey({TVariant(Job), TVariant(Integer{99})}); },
       false, start, {"before"}},
      {"FindKey of the first field alone", [&](KeysTable& T) { return T.FindKey({TVariant(Job)}); }, true,
       {Job, 1}, {"before", "after"}},
      {"FindNearest between two keys",
       [&](KeysTable& T) {
         T.FindNearest({TVariant(Job), TVariant(Integer{99})});
         return true;
       },
       true, {nextJob, 1}, {"after"}},
      {"FindNearest beyond the last key",
       [&](KeysTable& T) {
         T.FindNearest({TVariant(lastJob + 1)});
         return true;
       },
       true, ItemsOf(lastJob).back(), {"after"}},
      {"GotoKey on one of the two fields",
       [&](KeysTable& T) {
         T.SetKey();
         T.FieldByName(u"JobID")->SetAsInteger(Job);
         T.FieldByName(u"ItemID")->SetAsInteger(3);
         T.SetKeyFieldCount(1);
         T.Post();
         return T.GotoKey();
       },
       true, {Job, 1}, {"before", "after"}},
      {"GotoNearest after EditKey keeps the key entered before",
       [&](KeysTable& T) {
         T.SetKey();
         T.FieldByName(u"JobID")->SetAsInteger(Job);
         T.Post();
         T.EditKey();
         T.FieldByName(u"ItemID")->SetAsInteger(2);
         T.Post();
         T.GotoNearest();
         return true;
       },
       true, {Job, 2}, {"after"}},
  };
  KeysTable& items = Table("Items");
  items.Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    items.First();
    ASSERT_EQ(items.Current(kItemKey), start);
    const platform::TBookmark before = items.Bookmark();
    items.Forget();
    EXPECT_EQ(c.Search(items), c.Result);
    EXPECT_EQ(items.State(), platform::dsBrowse);
    EXPECT_EQ(items.Current(kItemKey), c.Shown);
    EXPECT_EQ(items.Events, c.Events);
    if (!c.Result) {
      EXPECT_EQ(items.Bookmark(), before);
      EXPECT_EQ(items.Resyncs, 0);
    }
  }
}

TEST_F(TableKeysTest, AKeyDeletedElsewhereBeforeItsReadIsNotFound) {
  KeysTable& items = Table("Items");
  KeysTable& other = Table("Items");
  items.Open();
  other.Open();
  struct Case {
    const char* Name;
    Integer Item;
    bool Strict;  // the session's change detection
    std::function<void(Integer)> Delete;
  };
  const std::vector<Case> cases{
      {"by another component of the process", 3, false,
       [&](Integer Item) {
         ASSERT_TRUE(other.FindKey({TVariant(Job), TVariant(Item)}));
         other.Delete();
       }},
      {"by another process, seen by strict change detection", 4, true,
       [&](Integer Item) { PeerDoes({"delete " + std::to_string(Job) + " " + std::to_string(Item)}); }},
  };
  std::vector<Key> expected = ItemsOf(Job);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Session.Session().SetStrictChangeDetection(c.Strict);
    // The item alone in range: once it goes, the cursor is on no record.
    const Key key{Job, c.Item};
    items.SetRange({TVariant(Job), TVariant(c.Item)}, {TVariant(Job), TVariant(c.Item)});
    ASSERT_EQ(items.Current(kItemKey), key);
    items.Forget();
    items.BeforeResync = [&] { c.Delete(c.Item); };
    EXPECT_FALSE(items.FindKey({TVariant(Job), TVariant(c.Item)}));
    EXPECT_EQ(items.Events, std::vector<std::string>{"before"});
    EXPECT_EQ(items.State(), platform::dsBrowse);
    EXPECT_EQ(items.Current(kItemKey), key);
    items.Refresh();
    EXPECT_TRUE(items.IsEmpty());
    expected.erase(std::remove(expected.begin(), expected.end(), key), expected.end());
    items.SetRange({TVariant(Job)}, {TVariant(Job)});
    EXPECT_EQ(items.Shown(kItemKey), expected);
    items.CancelRange();
  }
}

TEST_F(TableKeysTest, RefusedKeysAndTablesLeaveTheTableBrowsingWhereItWas) {
  KeysTable& items = Table("Items");
  KeysTable& jobs = Table("Jobs");
  // The status values keep the record-identifier primary index.
  KeysTable& statuses = Table("JobStatusValues");
  struct Case {
    const char* Name;
    KeysTable* On;
    std::function<void()> Call;
    std::string Message;
  };
  const std::vector<Case> cases{
      {"more values than index fields", &items,
       [&] { items.FindKey({TVariant(Job), TVariant(Integer{1}), TVariant(Integer{1})}); },
       "Field index out of range"},
      {"a key field without a field object", &statuses, [&] { statuses.FindKey({TVariant(Integer{1})}); },
       "Cannot access index field 'RecordID'"},
      {"a range on it", &statuses, [&] { statuses.SetRange({TVariant(Integer{1})}, {}); },
       "Cannot access index field 'RecordID'"},
      {"the key field count outside key entry", &items, [&] { items.SetKeyFieldCount(1); },
       "Dataset is not in edit or insert mode"},
      {"a field outside the index in key entry", &items,
       [&] {
         items.SetKey();
         items.FieldByName(u"Code")->SetAsString(u"A001");
       },
       "Field 'Code' is not in the current index"},
      {"another table", &items, [&] { items.GotoCurrent(jobs); }, "Source and destination tables are incompatible"},
  };
  for (KeysTable* table : {&items, &jobs, &statuses}) table->Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    c.On->First();
    c.On->Next();
    const platform::TBookmark before = c.On->Bookmark();
    c.On->Forget();
    EXPECT_EQ(MessageOf(c.Call), c.Message);
    c.On->Cancel();
    EXPECT_EQ(c.On->State(), platform::dsBrowse);
    EXPECT_EQ(c.On->Bookmark(), before);
    EXPECT_FALSE(c.On->Ranged());
    EXPECT_TRUE(c.On->Events.empty());
  }
  items.Close();
  EXPECT_EQ(MessageOf([&] { items.FindKey({TVariant(Job)}); }), "Cannot perform this operation on a closed dataset");
}

// --- GotoCurrent -----------------------------------------------------------------------

TEST_F(TableKeysTest, GotoCurrentFindsTheOtherComponentsRecordInTheSameTable) {
  KeysTable& items = Table("Items", u"DisplayOrderIX");
  items.Open();
  items.FindKey({TVariant(Job), TVariant(Integer{2})});
  const Key target = items.Current(kItemKey);
  for (const char16_t* name : {u"Items.dat", u"ITEMS.DAT", u"items"}) {
    SCOPED_TRACE(platform::HostToUtf8(name));
    KeysTable& other = Table("Items");
    other.SetTableName(name);
    other.Open();
    other.Forget();
    other.GotoCurrent(items);
    EXPECT_EQ(other.Current(kItemKey), target);
    EXPECT_EQ(other.Events, (std::vector<std::string>{"before", "after"}));
    other.Close();
  }
}

// --- The master link -------------------------------------------------------------------

class TableMasterLinkTest : public TableKeysTest {
 protected:
  // A data source over DataSet, freed with the test.
  TDataSource& SourceOf(platform::TDataSet& DataSet) {
    Sources.push_back(std::make_unique<TDataSource>(nullptr));
    Sources.back()->SetDataSet(&DataSet);
    return *Sources.back();
  }
  // Job's items in display order, as JobID and DisplayOrder.
  std::vector<Key> ItemsInDisplayOrder(Integer OfJob) const {
    return Project(Select(AllItems, [&](const Key& R) { return R[0] == OfJob; }, {2}), {0, 2});
  }
};

TEST_F(TableMasterLinkTest, ItemsFollowTheirJob) {
  KeysTable& jobs = Table("Jobs");
  jobs.Open();
  ASSERT_TRUE(jobs.FindKey({TVariant(Job)}));
  KeysTable& items = Table("Items", u"DisplayOrderIX");
  items.SetMasterSource(&SourceOf(jobs));
  items.SetMasterFields(u"JobID");
  // Opened under a job: that job's items at once.
  items.Open();
  EXPECT_TRUE(items.Ranged());
  EXPECT_EQ(items.Shown(kItemOrder), ItemsInDisplayOrder(Job));

  // Every job as Jobs is walked, the master job without items among them.
  for (jobs.First(); !jobs.Eof(); jobs.Next()) {
    const Integer job = jobs.Int(u"JobID");
    SCOPED_TRACE(job);
    EXPECT_EQ(items.Shown(kItemOrder), ItemsInDisplayOrder(job));
  }

  // Another index keeps the job's range.
  jobs.FindKey({TVariant(Job)});
  items.SetIndexName(String());
  EXPECT_TRUE(items.Ranged());
  EXPECT_EQ(items.Shown(kItemKey), ItemsOf(Job));
  std::vector<platform::TField*> masterFields, detailFields;
  items.GetDetailLinkFields(masterFields, detailFields);
  EXPECT_EQ(masterFields, std::vector<platform::TField*>{jobs.FieldByName(u"JobID")});
  EXPECT_EQ(detailFields,
            (std::vector<platform::TField*>{items.FieldByName(u"JobID"), items.FieldByName(u"ItemID")}));

  // The master closed: every item; opened again: its first job's.
  jobs.Close();
  EXPECT_FALSE(items.Ranged());
  EXPECT_EQ(items.Shown(kItemKey), Project(AllItems, {0, 1}));
  jobs.Open();
  EXPECT_EQ(items.Shown(kItemKey), ItemsOf(jobs.Int(u"JobID")));
}

TEST_F(TableMasterLinkTest, ASavedFilterStateSetsTheLinkAsideAndBringsItBack) {
  KeysTable& jobs = Table("Jobs");
  jobs.Open();
  TDataSource& source = SourceOf(jobs);
  KeysTable& items = Table("Items");
  items.SetMasterSource(&source);
  items.SetMasterFields(u"JobID");
  items.Open();
  items.SaveFilterState();
  EXPECT_EQ(items.MasterSource(), nullptr);
  EXPECT_TRUE(items.MasterFields().empty());
  EXPECT_FALSE(items.Ranged());
  items.RestoreFilterState();
  EXPECT_EQ(items.MasterSource(), &source);
  EXPECT_EQ(items.MasterFields(), u"JobID");
  jobs.FindKey({TVariant(Job)});
  EXPECT_EQ(items.Shown(kItemKey), ItemsOf(Job));
}

TEST_F(TableMasterLinkTest, ANewDetailRecordStartsWithItsMastersKey) {
  KeysTable& jobs = Table("Jobs");
  KeysTable& items = Table("Items");
  KeysTable& material = Table("Material", u"DisplayOrderIX");
  items.SetMasterSource(&SourceOf(jobs));
  items.SetMasterFields(u"JobID");
  material.SetMasterSource(&SourceOf(items));
  material.SetMasterFields(u"JobID;ItemID");
  for (KeysTable* table : {&jobs, &items, &material}) table->Open();
  const auto [job, item] = ResourceItem;
  ASSERT_TRUE(jobs.FindKey({TVariant(job)}));
  ASSERT_TRUE(items.FindKey({TVariant(job), TVariant(item)}));
  struct Case {
    const char* Name;
    KeysTable* Detail;
    std::vector<const char16_t*> LinkFields;
    Key Master;
  };
  const std::vector<Case> cases{
      {"items of a job", &items, {u"JobID"}, {job}},
      {"resources of an item, on two fields", &material, {u"JobID", u"ItemID"}, {job, item}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<Key> seen;
    c.Detail->OnNewRecord = [&](platform::TDataSet*) { seen.push_back(c.Detail->Current(c.LinkFields)); };
    c.Detail->Append();
    EXPECT_EQ(seen, std::vector<Key>{c.Master});
    c.Detail->Cancel();
    c.Detail->OnNewRecord = nullptr;
  }
  // Posted, the new item shows among its job's.
  items.Append();
  items.FieldByName(u"ItemID")->SetAsInteger(95);
  items.FieldByName(u"DisplayOrder")->SetAsInteger(95);
  items.Post();
  std::vector<Key> expected = ItemsOf(job);
  expected.push_back({job, 95});
  EXPECT_EQ(items.Shown(kItemKey), expected);
}

TEST_F(TableMasterLinkTest, CircularLinksAreRefusedAndChangeNothing) {
  KeysTable& items = Table("Items");
  KeysTable& material = Table("Material", u"DisplayOrderIX");
  TDataSource& overItems = SourceOf(items);
  TDataSource& overMaterial = SourceOf(material);
  material.SetMasterSource(&overItems);
  material.SetMasterFields(u"JobID;ItemID");
  struct Case {
    const char* Name;
    std::function<void()> Link;
  };
  const std::vector<Case> cases{
      {"a table as its own master", [&] { items.SetMasterSource(&overItems); }},
      {"a master over its own detail", [&] { items.SetMasterSource(&overMaterial); }},
      {"a detail's master source moved onto the detail", [&] { overItems.SetDataSet(&material); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(MessageOf(c.Link), "Circular data links are not allowed");
    EXPECT_EQ(items.MasterSource(), nullptr);
    EXPECT_EQ(overItems.DataSet(), &items);
  }
}

}  // namespace
