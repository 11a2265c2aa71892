// The record checks of the Jobs database through the check run, over copies
// of the small demo databases with an options file of their own: each
// single damage is found by a check only, which changes no byte, left
// alone by a check that optimises once the logical checks begin, mended by
// a repair, and gone from the check after it; the display orders, the
// resource ordering's passes and the overall bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/units/check_run.h"
#include "app/units/options.h"
#include "engine/dataset/vdb_table.h"
#include "platform/exception.h"
#include "platform/host_string.h"
#include "support/file_contents.h"
#include "support/jobs_checks_fixture.h"

namespace {

using namespace vdb::app;
using namespace vdbtest;
using vdb::dataset::TVDBTable;
using vdb::platform::HostToUtf8;
using vdb::platform::TVariant;

// The options the new jobs take: the labour rate, and hours per day outside
// 1 to 24, so that a new job gets 8.
constexpr double OptionLabourRate = 27.5;
const char* const OptionsText = "[Defaults]\r\nLabourRate=27.5\r\nHoursPerDay=30\r\n";

const std::string Kitchen = "Kitchen extension, 12 Mill Lane";
const std::string Loft = "Loft conversion, 3 Church View";
const std::string Housing = "Housing development, phase 1";

class JobsRecordChecksTest : public vdbtest::JobsChecksFixture {
 protected:
  void SetUp() override {
    JobsChecksFixture::SetUp();
    vdbtest::WriteTextFile(Desktop.Settings() + "VanxOptions.INI", OptionsText);
    CloseOptionsFile();
  }
  void TearDown() override {
    CloseOptionsFile();
    JobsChecksFixture::TearDown();
  }

 public:
  // The record of Table whose fields KeyFields hold Values gets To in Field.
  void SetWhere(const char16_t* Table, const char16_t* KeyFields, const std::vector<TVariant>& Values,
                const char16_t* Field, const TVariant& To) {
    WithTable(Table, [&](TVDBTable& T) {
      ASSERT_TRUE(T.Locate(KeyFields, Values, {})) << HostToUtf8(Table);
      T.Edit();
      T.FieldByName(Field)->SetAsVariant(To);
      T.Post();
    });
  }
  // Deletes every record of Table that belongs to item Item of job Job.
  void DeleteItemRecords(const char16_t* Table, int Job, int Item) {
    WithTable(Table, [&](TVDBTable& T) {
      T.First();
      while (!T.Eof()) {
        if (T.FieldByName(u"JobID")->AsInteger() == Job && T.FieldByName(u"ItemID")->AsInteger() == Item)
          T.Delete();
        else
          T.Next();
      }
    });
  }
  // The item of job Job at display order Order.
  int ItemAt(int Job, int Order) {
    int Item = 0;
    WithTable(u"Items", [&](TVDBTable& T) {
      ASSERT_TRUE(T.Locate(u"JobID;DisplayOrder", {TVariant(Job), TVariant(Order)}, {}));
      Item = T.FieldByName(u"ItemID")->AsInteger();
    });
    return Item;
  }
  double LabourRateOf(int Job) {
    double Rate = 0;
    WithRecord(u"Jobs", u"JobID", Job, [&](TVDBTable& T) { Rate = T.FieldByName(u"LabourRate")->AsFloat(); });
    return Rate;
  }
  // A new item 50 of job 1, last in its display order.
  void AppendItem50() {
    Append(u"Items", {{u"JobID", TVariant(1)}, {u"ItemID", TVariant(50)}, {u"DisplayOrder", TVariant(5)},
                      {u"Description", TVariant(u"Extra work")}});
  }
  // A resource of item 50 of job 1.
  void AppendResource(const char16_t* Table, int ResID, int Order, const char16_t* Description, double Rate = 10,
                      int LibResID = 0) {
    Append(Table, {{u"JobID", TVariant(1)}, {u"ItemID", TVariant(50)}, {u"ResID", TVariant(ResID)},
                   {u"DisplayOrder", TVariant(Order)}, {u"Description", TVariant(Description)},
                   {u"Rate", TVariant(Rate)}, {u"LibResID", TVariant(LibResID)}});
  }
};

// One damage each: what "&4" finds, what "&6" writes, what a "&4" after it
// still finds, and a test of the records the repair left.
struct TRecordCase {
  const char* What;
  std::function<void(JobsRecordChecksTest&)> Damage;
  Lines Found;
  Lines Repaired;
  Lines After;
  std::function<void(JobsRecordChecksTest&)> Records = nullptr;
};

std::string OrphanInFolder(const std::string& Description) {
  return "Job <" + Description + "> is an orphan, it is not in a job folder";
}
const std::string Placed = "Job has been placed in SuperUser's folder";
const std::string AddedItemText =
    std::string("(Ref: 1000) Added for Orphan Resources by Check & Repair on ") + vdbtest::CheckRunMoment;

// The fields of a job the repairs made.
void ExpectNewJob(JobsRecordChecksTest& T, int Job, const char* Description, bool Master) {
  T.WithRecord(u"Jobs", u"JobID", Job, [&](TVDBTable& J) {
    EXPECT_EQ(HostToUtf8(J.FieldByName(u"Description")->AsString()), Description);
    EXPECT_EQ(J.FieldByName(u"Level")->AsInteger(), 5);
    EXPECT_DOUBLE_EQ(J.FieldByName(u"LabourRate")->AsFloat(), OptionLabourRate);
    EXPECT_DOUBLE_EQ(J.FieldByName(u"HoursPerDay")->AsFloat(), 8);
    EXPECT_EQ(HostToUtf8(J.FieldByName(u"CreateDate")->AsString()), "2026-12-17");
    EXPECT_EQ(J.FieldByName(u"CreateUser")->AsString(), u"");
    EXPECT_EQ(J.FieldByName(u"IsMasterJob")->AsBoolean(), Master);
  });
  // The folder contents check filed it under SuperUser.
  const auto Rows = T.Entries();
  EXPECT_NE(std::find(Rows.begin(), Rows.end(), std::pair{1, Job}), Rows.end());
}

std::vector<TRecordCase> RecordCases() {
  using Self = JobsRecordChecksTest;
  const std::string SandInLoft = "Orphan found in Material table : <Sand>, Job 2: <" + Loft + ">";
  const std::string CraneNoJob = "Orphan found in Plant table : <Crane>, Job 50: <???" ">";
  const std::string StripOut = "Orphan found: <Strip out>, Job ID 60";
  const std::string Plot7 = "Orphan found: Sub-Job <Plot 7>, Master ID 70";
  const std::string LooseItem = "Orphan found: <Loose item>, Job ID 0";
  const std::string ItemOfJob0 = "Unable to restore job ID 0: the value appears to be corrupt";
  const std::string RateOff = "Record <Sundry Labour> in job <" + Kitchen + "> has an incorrect rate";
  return {
      // Job 2's last item goes with its resources; three Material rows of
      // it come back.
      {"orphan resources of a job with items",
       [](Self& T) {
         const int Item = T.ItemAt(2, 4);
         for (const char16_t* Table : {u"Material", u"Labour", u"Plant", u"SubCon"})
           T.DeleteItemRecords(Table, 2, Item);
         T.DeleteItemRecords(u"Items", 2, Item);
         for (int Res : {1, 2, 3})
           T.Append(u"Material", {{u"JobID", TVariant(2)}, {u"ItemID", TVariant(Item)}, {u"ResID", TVariant(900 + Res)},
                                  {u"DisplayOrder", TVariant(Res)}, {u"Description", TVariant(u"Sand")}});
       },
       {Finding(SandInLoft), Finding(SandInLoft), Finding(SandInLoft)},
       {Finding(SandInLoft), Repair("Item (ref 1000) Added to contain orphan resource(s)")},
       {},
       [](Self& T) {
         T.WithTable(u"Items", [&](TVDBTable& I) {
           ASSERT_TRUE(I.Locate(u"JobID;DisplayOrder", {TVariant(2), TVariant(4)}, {}));
           EXPECT_EQ(HostToUtf8(I.FieldByName(u"Description")->AsString()), AddedItemText);
           for (const char16_t* F : {u"MarkupTypeM", u"MarkupTypeL", u"MarkupTypeP", u"MarkupTypeS"})
             EXPECT_EQ(I.FieldByName(F)->AsString(), u"J");
         });
       }},
      // The item is made, then the job of the item, then its folder entry.
      {"an orphan resource of a missing job",
       [](Self& T) {
         T.Append(u"Plant", {{u"JobID", TVariant(50)}, {u"ItemID", TVariant(1)}, {u"ResID", TVariant(1)},
                             {u"DisplayOrder", TVariant(1)}, {u"Description", TVariant(u"Crane")}});
       },
       {Finding(CraneNoJob)},
       {Finding(CraneNoJob), Repair("Item (ref 1000) Added to contain orphan resource(s)"),
        Finding("Orphan found: <(Ref: 1000) Added for Orphan Resources...>, Job ID 50"),
        Repair("Job (ref 100) created to contain orphan item(s)"), Finding(OrphanInFolder("(Ref 100) For ORPHAN Items")),
        Repair(Placed)},
       {},
       [](Self& T) {
         ExpectNewJob(T, 50, "(Ref 100) For ORPHAN Items", false);
         EXPECT_EQ(T.ItemAt(50, 1), 1);
       }},
      {"items of a missing job",
       [](Self& T) {
         for (int Item : {1, 2})
           T.Append(u"Items", {{u"JobID", TVariant(60)}, {u"ItemID", TVariant(Item)},
                               {u"DisplayOrder", TVariant(Item)}, {u"Description", TVariant(u"Strip out")}});
       },
       {Finding(StripOut), Finding(StripOut)},
       {Finding(StripOut), Repair("Job (ref 100) created to contain orphan item(s)"),
        Finding(OrphanInFolder("(Ref 100) For ORPHAN Items")), Repair(Placed)},
       {},
       [](Self& T) { ExpectNewJob(T, 60, "(Ref 100) For ORPHAN Items", false); }},
      {"a sub-job entry of a missing master",
       [](Self& T) {
         T.Append(u"SubJobs", {{u"JobID", TVariant(70)}, {u"UniqueID", TVariant(1)}, {u"DisplayOrder", TVariant(1)},
                               {u"SubJobID", TVariant(2)}, {u"SubJobDescription", TVariant(u"Plot 7")}});
       },
       {Finding(Plot7)},
       {Finding(Plot7), Repair("Master Job (ref 200) created to contain orphan entries"),
        Finding(OrphanInFolder("(Ref 200) Master For ORPHAN Sub-Job...")), Repair(Placed)},
       {},
       [](Self& T) { ExpectNewJob(T, 70, "(Ref 200) Master For ORPHAN Sub-Job Entries", true); }},
      // Id 0 names no job: nothing is made, in any mode.
      {"an item of job 0",
       [](Self& T) {
         T.Append(u"Items", {{u"JobID", TVariant(0)}, {u"ItemID", TVariant(1)}, {u"DisplayOrder", TVariant(1)},
                             {u"Description", TVariant(u"Loose item")}});
       },
       {Finding(LooseItem), Finding(ItemOfJob0)},
       {Finding(LooseItem), Finding(ItemOfJob0)},
       {Finding(LooseItem), Finding(ItemOfJob0)}},
      {"a sub-job entry of a null master and a resource of job 0",
       [](Self& T) {
         T.Append(u"SubJobs", {{u"UniqueID", TVariant(9)}, {u"DisplayOrder", TVariant(1)},
                               {u"SubJobDescription", TVariant(u"Plot 9")}});
         T.Append(u"Material", {{u"JobID", TVariant(0)}, {u"ItemID", TVariant(5)}, {u"ResID", TVariant(1)},
                                {u"DisplayOrder", TVariant(1)}, {u"Description", TVariant(u"Sand")}});
       },
       {Finding("Orphan found in Material table : <Sand>, Job 0: <???" ">"),
        Finding("Unable to restore item ID 5 of job ID 0: the value appears to be corrupt"),
        Finding("Orphan found: Sub-Job <Plot 9>, Master ID 0"),
        Finding("Unable to restore master job ID 0: the value appears to be corrupt")},
       {Finding("Orphan found in Material table : <Sand>, Job 0: <???" ">"),
        Finding("Unable to restore item ID 5 of job ID 0: the value appears to be corrupt"),
        Finding("Orphan found: Sub-Job <Plot 9>, Master ID 0"),
        Finding("Unable to restore master job ID 0: the value appears to be corrupt")},
       {Finding("Orphan found in Material table : <Sand>, Job 0: <???" ">"),
        Finding("Unable to restore item ID 5 of job ID 0: the value appears to be corrupt"),
        Finding("Orphan found: Sub-Job <Plot 9>, Master ID 0"),
        Finding("Unable to restore master job ID 0: the value appears to be corrupt")}},
      // Off by 0.5 is reset; off by less than a ten-millionth is right; a
      // resource from the library keeps its rate.
      {"labour rates",
       [](Self& T) {
         const double Rate = T.LabourRateOf(1);
         T.AppendItem50();
         T.AppendResource(u"Labour", 901, 1, u"Sundry Labour", Rate + 0.5);
         T.AppendResource(u"Labour", 902, 2, u"Sundry Labour", Rate + 0.00000005);
         T.AppendResource(u"Labour", 903, 3, u"Bricklayer", Rate + 3, 7);
       },
       {Finding(RateOff)},
       {Finding(RateOff), Repair("Rate reset to job rate")},
       {},
       [](Self& T) {
         T.WithRecord(u"Labour", u"ResID", 901, [&](TVDBTable& L) {
           EXPECT_NEAR(L.FieldByName(u"Rate")->AsFloat(), T.LabourRateOf(1), 1e-9);
         });
       }},
      // Job 1's rate is null: the check ends at its first record of job 1,
      // so job 3's wrong rate is never reached.
      {"a job without a labour rate",
       [](Self& T) {
         T.AppendItem50();
         T.AppendResource(u"Labour", 901, 1, u"Sundry Labour");
         T.Set(u"Jobs", u"JobID", 1, u"LabourRate", TVariant::Null());
         T.WithTable(u"Labour", [&](TVDBTable& L) {
           for (L.First(); !L.Eof(); L.Next())
             if (L.FieldByName(u"JobID")->AsInteger() == 3 && L.FieldByName(u"LibResID")->AsInteger() == 0) {
               L.Edit();
               L.FieldByName(u"Rate")->SetAsFloat(L.FieldByName(u"Rate")->AsFloat() + 0.5);
               L.Post();
             }
         });
       },
       {Raised("Failed to get labour rate for Job ID 1")},
       {Raised("Failed to get labour rate for Job ID 1")},
       {Raised("Failed to get labour rate for Job ID 1")}},
      {"item display orders 1, 2, 2, 4",
       [](Self& T) { T.SetWhere(u"Items", u"JobID;DisplayOrder", {TVariant(1), TVariant(3)}, u"DisplayOrder", TVariant(2)); },
       {Finding("Display order sequence incorrect for job <" + Kitchen + ">")},
       {Finding("Display order sequence incorrect for job <" + Kitchen + ">"),
        Repair("Sequence repaired, 1 records corrected")},
       {}},
      {"sub-job display orders 0, 1, 2",
       [](Self& T) {
         T.Append(u"SubJobs", {{u"JobID", TVariant(6)}, {u"UniqueID", TVariant(3)}, {u"DisplayOrder", TVariant(0)},
                               {u"SubJobID", TVariant(2)}, {u"SubJobDescription", TVariant(u"Plot 3")}});
       },
       {Finding("Display order sequence incorrect for job <" + Housing + ">")},
       {Finding("Display order sequence incorrect for job <" + Housing + ">"),
        Repair("Sequence repaired, 3 records corrected")},
       {}},
      {"resource display orders 1, 3",
       [](Self& T) {
         T.AppendItem50();
         T.AppendResource(u"SubCon", 901, 1, u"Scaffold");
         T.AppendResource(u"SubCon", 902, 3, u"Skip hire");
       },
       {Finding("Display order sequence incorrect for job <" + Kitchen + "> item #5")},
       {Finding("Display order sequence incorrect for job <" + Kitchen + "> item #5"),
        Repair("Sequence repaired, 1 records corrected")},
       {}},
  };
}

class JobsRecordDamageTest : public JobsRecordChecksTest, public ::testing::WithParamInterface<TRecordCase> {};

TEST_P(JobsRecordDamageTest, IsFoundByACheckRepairedAndGone) {
  const TRecordCase& C = GetParam();
  C.Damage(*this);
  const vdbtest::FolderFileBytes Damaged = vdbtest::FolderFiles(Jobs);
  Check(wcJobsOnly, wdCheckOnly);
  EXPECT_EQ(CheckLines(), C.Found) << Dump();
  EXPECT_EQ(Summary(), "Errors were detected.");
  // A check only changes no byte, and one that optimises none once the
  // logical checks begin.
  EXPECT_EQ(vdbtest::FolderFiles(Jobs), Damaged);
  const vdbtest::FolderFileBytes Optimised = CheckFromLogicalStart(wcJobsOnly, wdCheckNOptimize, Jobs);
  EXPECT_EQ(vdbtest::FolderFiles(Jobs), Optimised);
  EXPECT_EQ(CheckLines(), C.Found) << Dump();

  const vdbtest::FolderFileBytes Repairing = CheckFromLogicalStart(wcJobsOnly, wdRepairNOptimize, Jobs);
  EXPECT_EQ(CheckLines(), C.Repaired) << Dump();
  EXPECT_EQ(Summary(), C.After.empty() ? "Any errors were repaired, none remain." : "Errors remain unrepaired.");
  // What cannot be mended leaves the jobs as they were.
  if (!C.After.empty()) {
    EXPECT_EQ(vdbtest::Only(vdbtest::FolderFiles(Jobs), "Jobs"), vdbtest::Only(Repairing, "Jobs"));
  }
  if (C.Records) C.Records(*this);

  Check(wcJobsOnly, wdCheckOnly);
  EXPECT_EQ(CheckLines(), C.After) << Dump();
}

std::string CaseName(const ::testing::TestParamInfo<TRecordCase>& Info) { return vdbtest::CaseName(Info.param.What); }

INSTANTIATE_TEST_SUITE_P(Damages, JobsRecordDamageTest, ::testing::ValuesIn(RecordCases()), CaseName);

// Equal display orders are renumbered by their key values: two copies with
// the same damage end the same, item n of job 1 at position n.
TEST_F(JobsRecordChecksTest, EqualDisplayOrdersRenumberTheSameWayOnEveryRun) {
  for (int Item = 1; Item <= 4; ++Item)
    SetWhere(u"Items", u"JobID;ItemID", {TVariant(1), TVariant(Item)}, u"DisplayOrder", TVariant(1));
  const vdbtest::FolderFileBytes Damaged = vdbtest::FolderFiles(Jobs);
  std::vector<std::vector<std::string>> Dumps;
  for (int Copy = 0; Copy < 2; ++Copy) {
    RestoreFolder(Jobs, Damaged);
    Check(wcJobsOnly, wdRepairNOptimize);
    EXPECT_EQ(CheckLines(), (Lines{Finding("Display order sequence incorrect for job <" + Kitchen + ">"),
                                   Repair("Sequence repaired, 3 records corrected")}))
        << Dump();
    Dumps.push_back(Records(u"Items"));
  }
  EXPECT_EQ(Dumps[0], Dumps[1]);
  for (int Item = 1; Item <= 4; ++Item) EXPECT_EQ(ItemAt(1, Item), Item);
}

// A failure in the Labour pass of the resource ordering (each post there
// refused) ends that table's pass only: Plant and SubCon are still put
// right, and the error stays.
TEST_F(JobsRecordChecksTest, AFailureInOneResourceTableLeavesTheOthersChecked) {
  AppendItem50();
  for (const char16_t* Table : {u"Material", u"Labour", u"Plant", u"SubCon"}) {
    // From the library, so that the labour rates check posts nothing.
    AppendResource(Table, 901, 2, u"First", 10, 1);
    AppendResource(Table, 902, 3, u"Second", 10, 1);
  }
  Run->tbl2().BeforePost = [](vdb::platform::TDataSet* DataSet) {
    if (static_cast<TVDBTable*>(DataSet)->TableName() == u"Labour")
      throw vdb::platform::Exception(u"Post refused");
  };
  Check(wcJobsOnly, wdRepairNOptimize);
  Run->tbl2().BeforePost = nullptr;
  const std::string Wrong = "Display order sequence incorrect for job <" + Kitchen + "> item #5";
  const CheckLine Mended = Repair("Sequence repaired, 2 records corrected");
  EXPECT_EQ(CheckLines(), (Lines{Finding(Wrong), Mended, Finding(Wrong), Raised("Post refused"), Finding(Wrong), Mended,
                                 Finding(Wrong), Mended}))
      << Dump();
  EXPECT_EQ(HeadingLines(), vdbtest::JobsCheckHeadings);
  EXPECT_EQ(Summary(), "Errors remain unrepaired.");
  Check(wcJobsOnly, wdCheckOnly);
  EXPECT_EQ(CheckLines(), (Lines{Finding(Wrong)})) << Dump();
}

// The resources of an item are those whose job and item hold its ids: a
// resource of the job without an item (null) is in no item's group, not
// even that of an item with id 0, whose single resource at 2 is out of
// sequence and renumbered.
TEST_F(JobsRecordChecksTest, AResourceWithoutAnItemIsInNoItemsGroup) {
  Append(u"Items", {{u"JobID", TVariant(1)}, {u"ItemID", TVariant(0)}, {u"DisplayOrder", TVariant(5)},
                    {u"Description", TVariant(u"Extra work")}});
  Append(u"SubCon", {{u"JobID", TVariant(1)}, {u"ItemID", TVariant(0)}, {u"ResID", TVariant(901)},
                     {u"DisplayOrder", TVariant(2)}, {u"Description", TVariant(u"Scaffold")}});
  Append(u"SubCon", {{u"JobID", TVariant(1)}, {u"ResID", TVariant(902)}, {u"DisplayOrder", TVariant(1)},
                     {u"Description", TVariant(u"Skip hire")}});
  const Lines Found{Finding("Display order sequence incorrect for job <" + Kitchen + "> item #5")};
  Check(wcJobsOnly, wdCheckOnly);
  EXPECT_EQ(CheckLines(), Found) << Dump();
  Check(wcJobsOnly, wdRepairNOptimize);
  EXPECT_EQ(CheckLines(), (Lines{Found[0], Repair("Sequence repaired, 1 records corrected")})) << Dump();
  Check(wcJobsOnly, wdCheckOnly);
  EXPECT_EQ(CheckLines(), Lines{}) << Dump();
}

// Every Jobs run moves the overall bar sixteen times, four of them in the
// resource ordering; a stop in its Labour pass ends it without that
// table's step, and the run goes on to its last steps.
TEST_F(JobsRecordChecksTest, TheResourceOrderingStepsTheOverallBarOncePerTable) {
  const std::string Labour = vdbtest::JobsCheckHeadings[10];
  bool Stopped = false;
  Fakes.Pump.OnProcess = [&] {
    if (!Stopped && !Run->Log().Lines().empty() && HostToUtf8(Run->Log().Lines().back().Text) == Labour) {
      Fakes.Messages.Answers = {true};
      Run->btnStartStopClick();
      Stopped = true;
    }
  };
  View.Overall.Positions.clear();
  Check(wcJobsOnly, wdCheckOnly);
  ASSERT_TRUE(Stopped) << Dump();
  std::vector<int> Expected;
  // ProgressStart's 1, ten steps, Material's step; then the job locks' and
  // the last.
  for (int P = 1; P <= 14; ++P) Expected.push_back(P);
  EXPECT_EQ(View.Overall.Positions, Expected);
  std::vector<std::string> Headings = vdbtest::JobsCheckHeadings;
  Headings.erase(Headings.begin() + 11, Headings.begin() + 13);
  EXPECT_EQ(HeadingLines(), Headings) << Dump();
}

}  // namespace
