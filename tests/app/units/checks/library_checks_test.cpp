// The logical checks of the Library database through the check run, over
// copies of the small demo databases: each single damage is found by a
// check only, which changes no byte, left alone by a check that optimises
// once the logical checks begin, mended by a repair where it can be, and
// gone from the check after it; a stop in the last check.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/units/check_run.h"
#include "app/units/checks/orphan_item_resources_check.h"
#include "app/units/checks/suppliers_check.h"
#include "engine/dataset/vdb_table.h"
#include "platform/host_string.h"
#include "support/jobs_checks_fixture.h"

namespace {

using namespace vdb::app;
using namespace vdbtest;
using vdb::dataset::TVDBTable;
using vdb::platform::HostToUtf8;
using vdb::platform::TVariant;

// The tables whose records name their section.
const char16_t* const SectionedTables[] = {u"Material", u"Labour", u"Plant",    u"SubCon", u"MCats",   u"LCats",
                                           u"PCats",    u"SCats",  u"Supplier", u"Items",  u"ItemCats"};

class LibraryChecksTest : public JobsChecksFixture {
 public:
  LibraryChecksTest() {
    ChangedDatabase = LibraryDatabaseName;
    FirstCheckHeading = LibraryCheckHeadings[0];
  }

  // Deletes every record of Table whose Field holds Value.
  void DeleteWhere(const char16_t* Table, const char16_t* Field, int Value) {
    WithTable(Table, [&](TVDBTable& T) {
      T.First();
      while (!T.Eof()) {
        if (!T.FieldByName(Field)->IsNull() && T.FieldByName(Field)->AsInteger() == Value)
          T.Delete();
        else
          T.Next();
      }
    });
  }
  // Field of every record of Table set to To.
  void SetAll(const char16_t* Table, const char16_t* Field, const TVariant& To) {
    WithTable(Table, [&](TVDBTable& T) {
      for (T.First(); !T.Eof(); T.Next()) {
        T.Edit();
        T.FieldByName(Field)->SetAsVariant(To);
        T.Post();
      }
    });
  }
  // Library item 4 (of section 2) gone with its resources; resources of it
  // in Item_M and Item_L left behind.
  void OrphanItem4() {
    DeleteWhere(u"Items", u"LibItemID", 4);
    for (const char16_t* Table : checks::ItemResourceTables) DeleteWhere(Table, u"LibItemID", 4);
    AppendItemResource(u"Item_M", 4, 1, u"Bricks");
    AppendItemResource(u"Item_M", 4, 2, u"Mortar");
    AppendItemResource(u"Item_L", 4, 1, u"Bricklayer");
  }
  void AppendItemResource(const char16_t* Table, const TVariant& Item, int Order, const char16_t* Description) {
    Append(Table, {{u"LibItemID", Item},
                   {u"DisplayOrder", TVariant(Order)},
                   {u"Description", TVariant(Description)},
                   {u"Quantity", TVariant(1.0)},
                   {u"LibResID", TVariant(0)}});
  }
  // A supplier that differs from supplier 1 in its ResType only.
  void AppendSupplierLike1(const char16_t* ResType) {
    TFieldValues Values;
    WithRecord(u"Supplier", u"SupplierID", 1, [&](TVDBTable& T) {
      for (const char16_t* F : {u"Name", u"Email", u"SectionID"})
        Values.emplace_back(F, T.FieldByName(F)->AsVariant());
    });
    Values.emplace_back(u"ResType", TVariant(ResType));
    Append(u"Supplier", Values);
  }
};

// One damage each: what "&4" finds, what "&6" writes, what a "&4" after it
// still finds, and a test of the records the repair left.
struct TLibraryCase {
  const char* What;
  std::function<void(LibraryChecksTest&)> Damage;
  Lines Found;
  Lines Repaired;
  Lines After;
  std::function<void(LibraryChecksTest&)> Records = nullptr;
};

const std::string OneMissing = "There are 1 missing sections";
std::string Corrupt(const std::string& What, const std::string& ID) {
  return "Unable to restore " + What + " ID " + ID + ": the value appears to be corrupt";
}
const std::string AddedItem = "Item (ref 5000) Added to contain orphan resource(s)";

// The added item 4: its texts and the section it went in.
void ExpectAddedItem4(LibraryChecksTest& T, int Section) {
  T.WithRecord(u"Items", u"LibItemID", 4, [&](TVDBTable& I) {
    EXPECT_EQ(HostToUtf8(I.FieldByName(u"Description")->AsString()),
              std::string("(Ref: 5000) Added for Orphan Resources by Check & Repair on ") + CheckRunMoment);
    EXPECT_DOUBLE_EQ(I.FieldByName(u"Quantity")->AsFloat(), 1);
    EXPECT_EQ(I.FieldByName(u"SectionID")->AsInteger(), Section);
  });
}

std::vector<TLibraryCase> LibraryCases() {
  using Self = LibraryChecksTest;
  const std::string Bricks = "Orphan found in Item_M table : <Bricks>";
  const std::string Mortar = "Orphan found in Item_M table : <Mortar>";
  const std::string Bricklayer = "Orphan found in Item_L table : <Bricklayer>";
  const std::string BadX = "Bad ResType 'X' for <Northern Aggregates Ltd>";
  const std::string BadLate = "Bad ResType 'm' for <Late Supplier Ltd>";
  return {
      {"a deleted section comes back with its id",
       [](Self& T) { T.DeleteWhere(u"Sections", u"SectionID", 2); },
       {Finding(OneMissing)},
       {Finding(OneMissing), Repair("Created section <(Ref 700) Check&Repair Added> (ID 2)")},
       {},
       [](Self& T) { EXPECT_EQ(T.TextOf(u"Sections", u"SectionID", 2, u"Name"), u"(Ref 700) Check&Repair Added"); }},
      {"a section id above the last given",
       [](Self& T) { T.Set(u"Material", u"LibResID", 1, u"SectionID", TVariant(9)); },
       {Finding(OneMissing)},
       {Finding(OneMissing), Finding(Corrupt("section", "9"))},
       {Finding(OneMissing)}},
      // The name of the first reference is taken in another letter case.
      {"a restored name passes over a name in use",
       [](Self& T) {
         T.Append(u"Sections", {{u"Name", TVariant(u"(REF 700) check&repair ADDED")}});
         T.DeleteWhere(u"Sections", u"SectionID", 2);
       },
       {Finding(OneMissing)},
       {Finding(OneMissing), Repair("Created section <(Ref 701) Check&Repair Added> (ID 2)")},
       {}},
      {"a null section id",
       [](Self& T) { T.Set(u"Supplier", u"SupplierID", 1, u"SectionID", TVariant()); },
       {Finding(OneMissing)},
       {Finding(OneMissing), Finding(Corrupt("section", "0"))},
       {Finding(OneMissing)}},
      // Material meets 2 first, Labour 9, Items -3.
      {"three missing ids in the order first met",
       [](Self& T) {
         T.DeleteWhere(u"Sections", u"SectionID", 2);
         T.Set(u"Labour", u"LibResID", 1, u"SectionID", TVariant(9));
         T.Set(u"Items", u"LibItemID", 1, u"SectionID", TVariant(-3));
       },
       {Finding("There are 3 missing sections")},
       {Finding("There are 3 missing sections"), Repair("Created section <(Ref 700) Check&Repair Added> (ID 2)"),
        Finding(Corrupt("section", "9")), Finding(Corrupt("section", "-3"))},
       {Finding("There are 2 missing sections")}},
      {"a supplier of type m",
       [](Self& T) { T.Set(u"Supplier", u"SupplierID", 1, u"ResType", TVariant(u"m")); },
       {Finding("Bad ResType 'm' for <Northern Aggregates Ltd>")},
       {Finding("Bad ResType 'm' for <Northern Aggregates Ltd>"),
        Repair("Supplier has been grouped under Materials suppliers")},
       {},
       [](Self& T) { EXPECT_EQ(T.TextOf(u"Supplier", u"SupplierID", 1, u"ResType"), u"M"); }},
      // Its change to "M" would give it supplier 1's key: the check ends
      // there, and the supplier after it is not looked at.
      {"a supplier whose new type collides",
       [](Self& T) {
         T.AppendSupplierLike1(u"X");
         T.Append(u"Supplier", {{u"Name", TVariant(u"Late Supplier Ltd")}, {u"ResType", TVariant(u"m")},
                                {u"SectionID", TVariant(1)}});
       },
       {Finding(BadX), Finding(BadLate)},
       {Finding(BadX), Raised("VDB Engine Error # 9729 Duplicate key found in the index 'UniqueNameResTypeIX' of the table "
               "'Supplier'")},
       {Finding(BadX), Finding(BadLate)},
       [](Self& T) {
         const std::vector<std::string> Rows = T.Records(u"Supplier");
         ASSERT_EQ(Rows.size(), 18u);
         EXPECT_EQ(T.TextOf(u"Supplier", u"SupplierID", 17, u"ResType"), u"X");
         EXPECT_EQ(T.TextOf(u"Supplier", u"SupplierID", 18, u"ResType"), u"m");
       }},
      // One item for the three; the Item_L row then finds it.
      {"orphan resources of a missing item",
       [](Self& T) { T.OrphanItem4(); },
       {Finding(Bricks), Finding(Mortar), Finding(Bricklayer)},
       {Finding(Bricks), Repair(AddedItem)},
       {},
       [](Self& T) { ExpectAddedItem4(T, 1); }},
      // "Main" in any letter case comes before the lowest section.
      {"an added item goes in the section Main",
       [](Self& T) {
         T.Set(u"Sections", u"SectionID", 1, u"Name", TVariant(u"General"));
         T.Set(u"Sections", u"SectionID", 2, u"Name", TVariant(u"mAIN"));
         T.OrphanItem4();
       },
       {Finding(Bricks), Finding(Mortar), Finding(Bricklayer)},
       {Finding(Bricks), Repair(AddedItem)},
       {},
       [](Self& T) { ExpectAddedItem4(T, 2); }},
      {"item ids that cannot be restored",
       [](Self& T) {
         T.AppendItemResource(u"Item_P", TVariant(50), 1, u"Hoist");
         T.AppendItemResource(u"Item_S", TVariant(), 1, u"Loose");
       },
       {Finding("Orphan found in Item_P table : <Hoist>"), Finding("Orphan found in Item_S table : <Loose>")},
       {Finding("Orphan found in Item_P table : <Hoist>"), Finding(Corrupt("item", "50")),
        Finding("Orphan found in Item_S table : <Loose>"), Finding(Corrupt("item", "0"))},
       {Finding("Orphan found in Item_P table : <Hoist>"), Finding("Orphan found in Item_S table : <Loose>")}},
      // No section can be restored from null ids, and no item is made
      // without one. The categories of section 2 go first: their names are
      // those of section 1's, unique within a section.
      {"a Library without sections",
       [](Self& T) {
         for (const char16_t* Table : {u"MCats", u"LCats", u"PCats", u"SCats", u"ItemCats"})
           T.DeleteWhere(Table, u"SectionID", 2);
         for (const char16_t* Table : SectionedTables) T.SetAll(Table, u"SectionID", TVariant());
         T.DeleteWhere(u"Sections", u"SectionID", 1);
         T.DeleteWhere(u"Sections", u"SectionID", 2);
         T.DeleteWhere(u"Items", u"LibItemID", 4);
         for (const char16_t* Table : checks::ItemResourceTables) T.DeleteWhere(Table, u"LibItemID", 4);
         T.AppendItemResource(u"Item_M", 4, 1, u"Bricks");
       },
       {Finding(OneMissing), Finding(Bricks)},
       {Finding(OneMissing), Finding(Corrupt("section", "0")), Finding(Bricks),
        Finding("Unable to restore item ID 4: the Library has no section")},
       {Finding(OneMissing), Finding(Bricks)},
       [](Self& T) {
         T.WithTable(u"Items", [](TVDBTable& I) { EXPECT_FALSE(I.Locate(u"LibItemID", TVariant(4), {})); });
       }},
  };
}

class LibraryDamageTest : public LibraryChecksTest, public ::testing::WithParamInterface<TLibraryCase> {};

TEST_P(LibraryDamageTest, IsFoundByACheckRepairedAndGone) {
  const TLibraryCase& C = GetParam();
  C.Damage(*this);
  const FolderFileBytes Damaged = FolderFiles(Library);
  Check(wcLibraryOnly, wdCheckOnly);
  EXPECT_EQ(CheckLines(), C.Found) << Dump();
  EXPECT_EQ(HeadingLines(), LibraryCheckHeadings);
  EXPECT_EQ(Summary(), "Errors were detected.");
  EXPECT_TRUE(Logged("The Library database contains errors"));
  // A check only changes no byte, and one that optimises none once the
  // logical checks begin.
  EXPECT_EQ(FolderFiles(Library), Damaged);
  const FolderFileBytes Optimised = CheckFromLogicalStart(wcLibraryOnly, wdCheckNOptimize, Library);
  EXPECT_EQ(FolderFiles(Library), Optimised);
  EXPECT_EQ(CheckLines(), C.Found) << Dump();

  CheckFromLogicalStart(wcLibraryOnly, wdRepairNOptimize, Library);
  EXPECT_EQ(CheckLines(), C.Repaired) << Dump();
  EXPECT_EQ(Summary(), C.After.empty() ? "Any errors were repaired, none remain." : "Errors remain unrepaired.");
  if (C.Records) C.Records(*this);

  Check(wcLibraryOnly, wdCheckOnly);
  EXPECT_EQ(CheckLines(), C.After) << Dump();
  EXPECT_EQ(Summary(), C.After.empty() ? "No errors were detected." : "Errors were detected.");
}

std::string CaseName(const ::testing::TestParamInfo<TLibraryCase>& Info) {
  return vdbtest::CaseName(Info.param.What);
}

INSTANTIATE_TEST_SUITE_P(Damages, LibraryDamageTest, ::testing::ValuesIn(LibraryCases()), CaseName);

TEST(LibraryCheckTexts, ResourceTypesAndItemResourceTablesCompareWithCase) {
  for (const char16_t* Code : {u"M", u"L", u"P", u"S"}) EXPECT_TRUE(checks::IsValidResType(Code));
  for (const char16_t* Code : {u"m", u"s", u"", u"X", u"MM", u"M "}) EXPECT_FALSE(checks::IsValidResType(Code));
  for (const char16_t* Table : {u"Item_M", u"Item_L", u"Item_P", u"Item_S"})
    EXPECT_TRUE(checks::IsItemResourceTable(Table));
  for (const char16_t* Table : {u"item_m", u"Items", u"Item_X", u"Material"})
    EXPECT_FALSE(checks::IsItemResourceTable(Table));
}

// A stop while the orphan item resources are checked ends that check
// before it adds anything, and the run says it was aborted; the Library
// bar still takes its last step.
TEST_F(LibraryChecksTest, AStopInTheOrphanCheckAbortsTheRun) {
  OrphanItem4();
  bool Stopped = false;
  Fakes.Pump.OnProcess = [&] {
    if (!Stopped && !Run->Log().Lines().empty() &&
        HostToUtf8(Run->Log().Lines().back().Text) == LibraryCheckHeadings[2]) {
      Fakes.Messages.Answers = {true};
      Run->btnStartStopClick();
      Stopped = true;
    }
  };
  View.Overall.Positions.clear();
  Check(wcLibraryOnly, wdRepairNOptimize);
  Fakes.Pump.OnProcess = nullptr;
  ASSERT_TRUE(Stopped) << Dump();
  EXPECT_EQ(CheckLines(), Lines{}) << Dump();
  EXPECT_EQ(Log().back().Text.rfind("Check of Library Database Aborted ", 0), 0u) << Dump();
  EXPECT_EQ(Summary(), "The check was aborted before it was complete.");
  EXPECT_EQ(View.Overall.Positions, (std::vector<int>{1, 2, 3, 4, 5}));
  WithTable(u"Items", [](TVDBTable& I) { EXPECT_FALSE(I.Locate(u"LibItemID", TVariant(4), {})); });
}

}  // namespace
