// The data source and the master link over in-memory datasets: links
// follow their source as it is switched off and on, moved to another
// dataset and outlived by what it points to; a master link tells its
// detail of the master's moves only while the detail is open, and refuses
// a field the master does not have.
#include "platform/data_source.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/data_link.h"
#include "platform/db_error.h"
#include "platform/master_data_link.h"
#include "support/memory_dataset.h"
#include "support/recording_link.h"

namespace {

using namespace vdb::platform;
using vdbtest::MemoryDataSet;
using vdbtest::MemoryRecordSource;
using vdbtest::NumberedRows;
using vdbtest::RecordingLink;

std::string MessageOf(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const Exception& E) {
    return HostToUtf8(E.Message());
  }
  return {};
}

TEST(DataSourceTest, LinksFollowTheirSourceThroughSwitchingMovingAndFreeing) {
  const std::unique_ptr<MemoryRecordSource> rows = NumberedRows(3);
  MemoryDataSet first(rows.get());
  auto second = std::make_unique<MemoryDataSet>(rows.get());
  first.Open();
  second->Open();
  auto source = std::make_unique<TDataSource>(nullptr);
  source->SetDataSet(&first);
  RecordingLink link;
  link.SetDataSource(source.get());
  EXPECT_EQ(link.DataSet(), &first);
  EXPECT_EQ(link.Heard, std::vector<std::string>{"active"});
  EXPECT_EQ(source->State(), dsBrowse);

  struct Step {
    const char* Name;
    std::function<void()> Action;
    std::vector<std::string> Heard;
    const TDataSet* DataSet;  // the link's after the step
    TDataSetState State;      // the source's
  };
  const std::vector<Step> steps{
      {"disabled: deaf and inactive", [&] { source->SetEnabled(false); }, {"inactive"}, nullptr, dsInactive},
      {"nothing reaches it while disabled", [&] { first.First(); }, {}, nullptr, dsInactive},
      {"enabled again", [&] { source->SetEnabled(true); }, {"active"}, &first, dsBrowse},
      {"the dataset's events reach it", [&] { first.Refresh(); }, {"check", "changed"}, &first, dsBrowse},
      {"moved to another open dataset: seen afresh", [&] { source->SetDataSet(second.get()); },
       {"inactive", "active"}, second.get(), dsBrowse},
      {"that dataset freed first", [&] { second.reset(); }, {"inactive"}, nullptr, dsInactive},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Name);
    link.Heard.clear();
    step.Action();
    EXPECT_EQ(link.Heard, step.Heard);
    EXPECT_EQ(link.DataSet(), step.DataSet);
    EXPECT_EQ(source->State(), step.State);
  }
  EXPECT_EQ(source->DataSet(), nullptr);
  source->SetDataSet(&first);
  ASSERT_TRUE(link.Active());
  // The source freed first lets its link go.
  link.Heard.clear();
  source.reset();
  EXPECT_EQ(link.Heard, std::vector<std::string>{"inactive"});
  EXPECT_EQ(link.DataSource(), nullptr);
  EXPECT_EQ(link.DataSet(), nullptr);
}

// The dataset tells its links that its field Name changed.
void FieldChanged(TDataSet& DataSet, const char16_t* Name) {
  DataSet.DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(DataSet.FieldByName(Name)));
}

TEST(DataSourceTest, AMasterLinkTellsAnOpenDetailOfTheMastersMoves) {
  const std::unique_ptr<MemoryRecordSource> rows = NumberedRows(5);
  MemoryDataSet master(rows.get());
  MemoryDataSet detail(rows.get());
  TDataSource source(nullptr);
  source.SetDataSet(&master);
  TMasterDataLink link(&detail);
  std::vector<std::string> heard;
  link.OnMasterChange = [&] { heard.push_back("change " + std::to_string(link.Fields().size())); };
  link.OnMasterDisable = [&] { heard.push_back("disable"); };
  link.SetFieldNames(u"ID;Value");
  link.SetDataSource(&source);
  master.Open();
  // A closed detail hears nothing.
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(link.Fields().size(), 2u);
  detail.Open();

  struct Step {
    const char* Name;
    std::function<void()> Action;
    std::vector<std::string> Heard;
  };
  const std::vector<Step> steps{
      {"a scroll", [&] { master.Next(); }, {"change 2"}},
      {"a move to the first row", [&] { master.First(); }, {"change 2"}},
      {"a linked field changed", [&] { FieldChanged(master, u"Value"); }, {"change 2"}},
      {"another field changed", [&] { FieldChanged(master, u"Name"); }, {}},
      {"the record changed as a whole", [&] { master.DataEvent(deRecordChange); }, {"change 2"}},
      {"fewer fields", [&] { link.SetFieldNames(u"ID"); }, {"change 1"}},
      {"no fields", [&] { link.SetFieldNames(u""); }, {"disable"}},
      {"fields again", [&] { link.SetFieldNames(u"ID"); }, {"change 1"}},
      {"the master closed", [&] { master.Close(); }, {"disable"}},
      {"the master opened", [&] { master.Open(); }, {"change 1"}},
      {"the detail closed", [&] { detail.Close(); }, {}},
      {"the master moving under a closed detail", [&] { master.Next(); }, {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Name);
    heard.clear();
    step.Action();
    EXPECT_EQ(heard, step.Heard);
  }
  detail.Open();
  heard.clear();
  // A name the master does not have changes nothing.
  EXPECT_EQ(MessageOf([&] { link.SetFieldNames(u"ID;Nothing"); }), "Field 'Nothing' not found");
  EXPECT_EQ(link.FieldNames(), u"ID");
  EXPECT_EQ(link.Fields(), std::vector<TField*>{master.FieldByName(u"ID")});
  EXPECT_TRUE(heard.empty());
}

}  // namespace
