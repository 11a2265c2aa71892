// The engine error exception as the dataset layer hands it on, and the
// layer's start-up and shut-down of its process-wide objects.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/vdb_engine_manager.h"
#include "engine/dataset/vdb_dataset_layer.h"
#include "engine/dataset/vdb_engine.h"
#include "engine/dataset/vdb_engine_error.h"
#include "engine/dataset/vdb_engine_instance.h"
#include "engine/dataset/vdb_session.h"
#include "platform/host_string.h"
#include "support/child_process.h"
#include "support/test_engine.h"

using namespace vdb;
using dataset::EVDBEngineError;
using platform::String;

namespace {

String Host(const char* Utf8) {
  return platform::Utf8ToHost(Utf8);
}

EVDBEngineError Raise(core::Word Code, const core::TVDBErrorContext& Context) {
  try {
    core::GetEngineManager().RaiseError(Code, Context);
  } catch (const EVDBEngineError& E) {
    return E;
  }
  throw std::logic_error("RaiseError returned");
}

// --- Engine errors -------------------------------------------------------------

TEST(DataSetEngineError, MessagesOfTheLayer) {
  struct Case {
    core::Word Code;
    core::TVDBErrorContext Context;
    const char* Message;  // UTF-8
  };
  const std::string longText(400, 'x');
  const Case cases[] = {
      {11013, {.TableName = "Jobs"}, "VDB Engine Error # 11013 Access denied to table or backup file 'Jobs'"},
      {11316, {}, "VDB Engine Error # 11316 An unknown error occurred"},
      // A table name is Windows-1252: 0xE9 is "é".
      {10498, {.TableName = "Caf\xE9"},
       "VDB Engine Error # 10498 Insufficient rights to the table 'Café', a password is required"},
      // A folder is the file system's bytes (UTF-8): "ł" stays "ł".
      {10229, {.DatabaseName = "/data/\xC5\x81\xC3\xB3""d\xC5\xBA/Jobs"},
       "VDB Engine Error # 10229 Transaction cannot lock the database '/data/Łódź/Jobs'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Message);
    EVDBEngineError e = Raise(c.Code, c.Context);
    EXPECT_EQ(e.ErrorCode(), c.Code);
    EXPECT_EQ(e.ErrorTableName(), c.Context.TableName);
    EXPECT_EQ(e.ErrorDatabaseName(), c.Context.DatabaseName);
    EXPECT_EQ(e.Message(), Host(c.Message));
  }
  EXPECT_EQ(Raise(10229, {.DatabaseName = "/data/\xC5\x82"}).HostErrorDatabaseName(), Host("/data/ł"));
}

TEST(DataSetEngineError, TextIsCutTo254Characters) {
  EVDBEngineError e = Raise(11950, {.Message = std::string(400, 'x')});
  ASSERT_EQ(e.ErrorText().size(), 254u);
  EXPECT_EQ(e.Message(), platform::HostText("VDB Engine Error # 11950 ") + platform::AnsiToHost(e.ErrorText()));
  EXPECT_EQ(e.ErrorMessage(), std::string(400, 'x'));
}

TEST(DataSetEngineError, ThreadsRaisingAtOnceEachSeeTheirOwn) {
  const core::Word codes[] = {8705, 8706, 8709, 10031, 10253, 11010, 11013, 10498};
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &codes, &mismatches] {
      for (int k = 0; k < 300; ++k) {
        const std::string table = "T" + std::to_string(t) + "_" + std::to_string(k);
        EVDBEngineError e = Raise(codes[t], {.DatabaseName = "/db" + std::to_string(t), .TableName = table});
        const String expectedTail = platform::AnsiToHost("'" + table + "'");
        const String& message = e.Message();
        if (e.ErrorCode() != codes[t] || e.ErrorTableName() != table ||
            e.ErrorDatabaseName() != "/db" + std::to_string(t) ||
            message.find(platform::AnsiToHost("# " + std::to_string(codes[t]) + " ")) == String::npos ||
            message.find(expectedTail) == String::npos)
          ++mismatches;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(DataSetEngineError, StringListSearchesAreTheBaseLists) {
  dataset::TVDBStringList list;
  list.Add("alpha");
  list.Add("be*");
  int index = 0;
  EXPECT_TRUE(list.FindUsingPartials("beta", index));
  EXPECT_EQ(list.Strings(index), "be*");
  index = 0;
  EXPECT_TRUE(list.FindPartial("alps", index, 3));
  EXPECT_EQ(list.Strings(index), "alpha");
}

// --- Start-up and shut-down -------------------------------------------------------
// Each runs in a child process, which ends the test environment's layer
// first and starts a fresh one of its own.

int CheckFreshStartUp() {
  vdbtest::EngineEnvironmentForChildEnd();
  if (dataset::GetEngineInstance() || dataset::GetDefaultSession() || dataset::GetDefaultEngine()) return 1;
  {
    dataset::TVDBDataSetLayer layer;
    dataset::TVDBEngineInstance* instance = dataset::GetEngineInstance();
    dataset::TVDBSession* session = dataset::GetDefaultSession();
    if (!instance || !session || !dataset::GetDefaultEngine()) return 2;
    if (instance->FindSession(String()) != session) return 3;
    if (instance->FindSession(platform::HostText("DEFAULT")) != session) return 4;
    if (session->SessionName() != platform::HostText("Default") || !session->IsDefault()) return 5;
    if (instance->SessionCount() != 1 || instance->Active() || session->Active()) return 6;
    // A second engine component comes and goes: the instance and its
    // settings stay.
    instance->SetTableDataTempExtension(platform::HostText(".ldat"));
    {
      dataset::TVDBEngine second(nullptr);
      if (dataset::GetEngineInstance() != instance) return 7;
    }
    if (dataset::GetEngineInstance() != instance) return 8;
    if (instance->TableDataTempExtension() != platform::HostText(".ldat")) return 9;
    // A named session and an open one are destroyed at shut-down too.
    auto* work = instance->OpenSession(platform::HostText("Work"));
    if (!work->Active() || !session->Active() || !instance->Active()) return 10;
  }
  if (dataset::GetEngineInstance() || dataset::GetDefaultSession() || dataset::GetDefaultEngine()) return 11;
  vdbtest::EngineEnvironmentForChild();
  return 0;
}

bool gFreshStartUp = vdbtest::RegisterChild("dataset_fresh_start_up", [](const std::vector<std::string>&) {
  return CheckFreshStartUp();
});

TEST(DataSetLayer, StartUpAndShutDownInOrder) {
  vdbtest::Child child("dataset_fresh_start_up");
  EXPECT_EQ(child.Wait(), 0);
}

// The default session destroyed before the engine goes: nothing hands it
// out afterwards.
bool gDefaultGone = vdbtest::RegisterChild("dataset_default_gone", [](const std::vector<std::string>&) {
  dataset::TVDBSession* session = dataset::GetDefaultSession();
  if (!session) return 1;
  delete session;
  if (dataset::GetDefaultSession() != nullptr) return 2;
  if (dataset::GetEngineInstance()->FindSession(String()) != nullptr) return 3;
  if (dataset::GetEngineInstance()->SessionCount() != 0) return 4;
  return 0;
});

TEST(DataSetLayer, DestroyedDefaultSessionIsNotHandedOut) {
  vdbtest::Child child("dataset_default_gone");
  EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
