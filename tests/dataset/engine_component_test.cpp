// The engine component: a facade over the engine instance, its Active
// inside a loading bracket, and the text forms of SQL literals.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/vdb_date_time.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/dataset/vdb_database.h"
#include "engine/dataset/vdb_dataset_layer.h"
#include "engine/dataset/vdb_engine.h"
#include "engine/dataset/vdb_engine_instance.h"
#include "engine/dataset/vdb_session.h"
#include "platform/component.h"
#include "platform/convert_error.h"
#include "platform/db_error.h"
#include "platform/host_string.h"
#include "support/temp_dir.h"

using namespace vdb;
using dataset::TVDBEngine;
using platform::HostText;
using platform::String;

namespace {

class EngineComponentTest : public ::testing::Test {
 protected:
  void TearDown() override {
    Instance().SetActive(false);
    Instance().SetTableDataTempExtension(HostText(".dat"));
    Instance().SetActive(true);
  }
  static dataset::TVDBEngineInstance& Instance() { return *dataset::GetEngineInstance(); }
};

TEST_F(EngineComponentTest, SettingsAreTheInstances) {
  TVDBEngine* engine = dataset::GetDefaultEngine();
  ASSERT_NE(engine, nullptr);
  Instance().SetActive(false);
  engine->SetTableDataTempExtension(HostText("tmp"));
  EXPECT_EQ(Instance().TableDataTempExtension(), HostText(".tmp"));
  EXPECT_EQ(Instance().Handle()->FDataTempExtension, ".tmp");
  engine->SetActive(true);
  EXPECT_TRUE(Instance().Active());
  // The instance's refusals apply unchanged.
  EXPECT_THROW(engine->SetTableDataTempExtension(HostText(".x")), platform::EDatabaseError);
  EXPECT_EQ(engine->SessionCount(), Instance().SessionCount());
  EXPECT_EQ(engine->FindSession(String()), dataset::GetDefaultSession());
}

TEST_F(EngineComponentTest, LoadingWithActiveWhileTheEngineIsOn) {
  vdbtest::TempDir folder;
  dataset::TVDBSession* session = dataset::GetDefaultSession();
  dataset::TVDBDatabase* database = session->OpenDatabase(platform::PathToHost(folder.Path()));
  ASSERT_TRUE(database->Connected());
  session->CloseDatabase(database);  // kept connected: KeepConnections
  ASSERT_EQ(session->DatabaseCount(), 1);
  ASSERT_TRUE(Instance().Active());

  platform::TDataModule module(nullptr);
  module.BeginLoading();
  auto* engine = new TVDBEngine(&module);  // owned by the module
  // Active is stored first: it switches the engine off, so that the
  // settings after it meet an inactive engine.
  engine->SetActive(true);
  EXPECT_FALSE(Instance().Active());
  EXPECT_EQ(session->DatabaseCount(), 0);
  EXPECT_FALSE(session->Active());
  engine->SetTableDataTempExtension(HostText(".ldat"));
  module.EndLoading();
  EXPECT_TRUE(Instance().Active());
  EXPECT_TRUE(engine->Active());
  EXPECT_EQ(Instance().TableDataTempExtension(), HostText(".ldat"));
}

TEST_F(EngineComponentTest, LoadingWithoutActiveLeavesTheEngineOff) {
  ASSERT_TRUE(Instance().Active());
  {
    platform::TDataModule module(nullptr);
    module.BeginLoading();
    new TVDBEngine(&module);
    module.EndLoading();
    EXPECT_FALSE(Instance().Active());
  }
  // The module's engine component is gone; the instance and its settings
  // stay with the default one.
  EXPECT_EQ(dataset::GetEngineInstance(), &Instance());
}

TEST_F(EngineComponentTest, SecondComponentKeepsTheInstanceAndItsSettings) {
  dataset::TVDBEngineInstance* instance = &Instance();
  Instance().SetActive(false);
  {
    TVDBEngine second(nullptr);
    second.SetTableDataTempExtension(HostText(".ldat"));
    EXPECT_EQ(dataset::GetEngineInstance(), instance);
  }
  EXPECT_EQ(dataset::GetEngineInstance(), instance);
  EXPECT_EQ(Instance().TableDataTempExtension(), HostText(".ldat"));
}

// --- SQL literals ------------------------------------------------------------------

// The engine's format settings use "," as decimal separator meanwhile:
// SQL literals never follow them.
class SQLLiteralTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::TVDBFormatSettings& settings = core::GetEngineManager().FormatSettings();
    FSaved = settings.DecimalSeparator;
    settings.DecimalSeparator = ',';
  }
  void TearDown() override { core::GetEngineManager().FormatSettings().DecimalSeparator = FSaved; }
  char FSaved = '.';
};

String H(const char* Text) {
  return platform::AnsiToHost(Text);
}

TEST_F(SQLLiteralTest, WrittenForms) {
  struct Case {
    String Actual;
    const char* Expected;
  };
  using core::EncodeDate;
  using core::EncodeTime;
  const Case cases[] = {
      {TVDBEngine::QuotedSQLStr(H("it's")), "'it''s'"},
      {TVDBEngine::QuotedSQLStr(H("a\rb")), "'a'+#13+'b'"},
      {TVDBEngine::QuotedSQLStr(String()), "''"},
      {TVDBEngine::QuotedSQLStr(H("\r")), "''+#13"},
      {TVDBEngine::DateToAnsiStr(EncodeDate(2024, 3, 5)), "2024-03-05"},
      {TVDBEngine::TimeToAnsiStr(EncodeTime(13, 5, 0, 0), true), "13:05"},
      {TVDBEngine::TimeToAnsiStr(EncodeTime(13, 5, 0, 0), false), "01:05 PM"},
      {TVDBEngine::TimeToAnsiStr(EncodeTime(0, 30, 15, 250), false), "12:30:15.250 AM"},
      {TVDBEngine::TimeToAnsiStr(EncodeTime(0, 30, 15, 5), false), "12:30:15.5 AM"},
      {TVDBEngine::DateTimeToAnsiStr(EncodeDate(2024, 3, 5) + EncodeTime(13, 5, 0, 0), true), "2024-03-05 13:05"},
      {TVDBEngine::BooleanToAnsiStr(true), "True"},
      {TVDBEngine::BooleanToAnsiStr(false), "False"},
      {TVDBEngine::FloatToAnsiStr(1.5), "1.5"},
      {TVDBEngine::CurrToAnsiStr(125000), "12.5"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.Actual, H(c.Expected)) << c.Expected;
}

TEST_F(SQLLiteralTest, ReadForms) {
  using core::EncodeDate;
  using core::EncodeTime;
  EXPECT_DOUBLE_EQ(TVDBEngine::AnsiStrToTime(H("12:10 AM")), EncodeTime(0, 10, 0, 0));
  EXPECT_DOUBLE_EQ(TVDBEngine::AnsiStrToTime(H("12:10 PM")), EncodeTime(12, 10, 0, 0));
  EXPECT_DOUBLE_EQ(TVDBEngine::AnsiStrToTime(H("12:30:15.5 AM")), EncodeTime(0, 30, 15, 5));
  EXPECT_DOUBLE_EQ(TVDBEngine::AnsiStrToDate(H("2024-03-05")), EncodeDate(2024, 3, 5));
  EXPECT_DOUBLE_EQ(TVDBEngine::AnsiStrToDateTime(H("2024-03-05 13:05")),
                   EncodeDate(2024, 3, 5) + EncodeTime(13, 5, 0, 0));
  EXPECT_DOUBLE_EQ(TVDBEngine::AnsiStrToDateTime(H("13:05")), EncodeTime(13, 5, 0, 0));
  EXPECT_TRUE(TVDBEngine::AnsiStrToBoolean(H("true")));
  EXPECT_FALSE(TVDBEngine::AnsiStrToBoolean(H("FALSE")));
  EXPECT_DOUBLE_EQ(TVDBEngine::AnsiStrToFloat(H("1.5")), 1.5);
  EXPECT_EQ(TVDBEngine::AnsiStrToCurr(H("12.5")), 125000);
}

TEST_F(SQLLiteralTest, Refusals) {
  struct Case {
    std::function<void()> Call;
    const char* Message;
  };
  const Case cases[] = {
      {[] { TVDBEngine::AnsiStrToDate(H("2024/03/05")); }, "'2024/03/05' is not a valid date"},
      {[] { TVDBEngine::AnsiStrToBoolean(H("yes")); }, "'yes' is not a valid boolean"},
      {[] { TVDBEngine::AnsiStrToTime(H("noon")); }, "'noon' is not a valid time"},
      // A "," is no decimal separator of an SQL literal.
      {[] { TVDBEngine::AnsiStrToFloat(H("1,5")); }, "'1,5' is not a valid floating point value"},
  };
  for (const Case& c : cases) {
    try {
      c.Call();
      ADD_FAILURE() << "no error for " << c.Message;
    } catch (const platform::EConvertError& E) {
      EXPECT_EQ(E.Message(), H(c.Message));
    }
  }
}

}  // namespace
