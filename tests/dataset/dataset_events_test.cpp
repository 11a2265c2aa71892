// The events of a dataset's long operations: each dispatcher reaches its
// own event only, with the cursor's 8-bit text as a host string; a cursor
// whose slots hold dispatchers reports a verification and a unique index
// over duplicates through the dataset; the update object link.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/vdb_engine_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/dataset/vdb_dataset_events.h"
#include "engine/dataset/vdb_update_object.h"
#include "platform/host_string.h"
#include "support/engine_error_code.h"
#include "support/file_contents.h"
#include "support/test_cursor_tables.h"
#include "support/test_table_dataset.h"

using namespace vdb;
using core::AnsiString;
using core::Byte;
using core::Integer;
using core::Word;
using cursor::TVDBCursor;
using dataset::TDataLossCause;
using dataset::TVDBDataSet;
using platform::AnsiToHost;
using platform::String;
using platform::TObject;
using vdbtest::TestTableDataSet;

namespace {

// What the events of a dataset received: one line per call, "<event>
// <text> <percent>", and the senders.
struct Calls {
  std::vector<std::string> Lines;
  std::vector<TObject*> Senders;
  void Add(TObject* Sender, const std::string& Line) {
    Senders.push_back(Sender);
    Lines.push_back(Line);
  }
};

std::string Utf8(const String& Text) { return platform::HostToUtf8(Text); }

// One event of the dataset: how to assign it (recording into Calls) and how
// its dispatcher is called, with the line the call must record. The step,
// log and context texts hold a Windows-1252 e acute (0xE9).
struct DispatcherCase {
  const char* Name;
  std::function<void(TVDBDataSet&, Calls&)> Assign;
  std::function<void(TVDBDataSet&)> Dispatch;
  std::string Expected;
};

dataset::TProgressEvent ProgressTo(Calls& C, const char* Name) {
  return [&C, Name](TObject* Sender, Word Percent) { C.Add(Sender, std::string(Name) + " " + std::to_string(Percent)); };
}
dataset::TSteppedProgressEvent SteppedTo(Calls& C, const char* Name) {
  return [&C, Name](TObject* Sender, const String& Step, Word Percent) {
    C.Add(Sender, std::string(Name) + " " + Utf8(Step) + " " + std::to_string(Percent));
  };
}
dataset::TLogEvent LogTo(Calls& C, const char* Name) {
  return [&C, Name](TObject* Sender, const String& Message) { C.Add(Sender, std::string(Name) + " " + Utf8(Message)); };
}

const AnsiString kStep = "Caf\xE9 step";

std::vector<DispatcherCase> Cases() {
  using D = TVDBDataSet;
  return {
      {"index", [](D& S, Calls& C) { S.OnIndexProgress = ProgressTo(C, "index"); },
       [](D& S) { S.DoIndexProgress(11); }, "index 11"},
      {"verify progress", [](D& S, Calls& C) { S.OnVerifyProgress = SteppedTo(C, "verify"); },
       [](D& S) { S.DoVerifyProgress(kStep, 12); }, "verify Caf\xC3\xA9 step 12"},
      {"verify log", [](D& S, Calls& C) { S.OnVerifyLog = LogTo(C, "verify-log"); },
       [](D& S) { S.DoVerifyLog("Caf\xE9 verified"); }, "verify-log Caf\xC3\xA9 verified"},
      {"repair progress", [](D& S, Calls& C) { S.OnRepairProgress = SteppedTo(C, "repair"); },
       [](D& S) { S.DoRepairProgress(kStep, 13); }, "repair Caf\xC3\xA9 step 13"},
      {"repair log", [](D& S, Calls& C) { S.OnRepairLog = LogTo(C, "repair-log"); },
       [](D& S) { S.DoRepairLog("Caf\xE9 repaired"); }, "repair-log Caf\xC3\xA9 repaired"},
      {"upgrade progress", [](D& S, Calls& C) { S.OnUpgradeProgress = SteppedTo(C, "upgrade"); },
       [](D& S) { S.DoUpgradeProgress(kStep, 14); }, "upgrade Caf\xC3\xA9 step 14"},
      {"upgrade log", [](D& S, Calls& C) { S.OnUpgradeLog = LogTo(C, "upgrade-log"); },
       [](D& S) { S.DoUpgradeLog("Caf\xE9 upgraded"); }, "upgrade-log Caf\xC3\xA9 upgraded"},
      {"copy", [](D& S, Calls& C) { S.OnCopyProgress = ProgressTo(C, "copy"); },
       [](D& S) { S.DoCopyProgress(15); }, "copy 15"},
      {"optimize", [](D& S, Calls& C) { S.OnOptimizeProgress = ProgressTo(C, "optimize"); },
       [](D& S) { S.DoOptimizeProgress(16); }, "optimize 16"},
      {"alter", [](D& S, Calls& C) { S.OnAlterProgress = ProgressTo(C, "alter"); },
       [](D& S) { S.DoAlterProgress(17); }, "alter 17"},
      {"data lost",
       [](D& S, Calls& C) {
         S.OnDataLost = [&C](TObject* Sender, TDataLossCause Cause, const String& Context, bool& Continue,
                             bool& StopAsking) {
           C.Add(Sender, "lost " + std::to_string(Cause) + " " + Utf8(Context) + " " + std::to_string(Continue) +
                             std::to_string(StopAsking));
           Continue = false;
           StopAsking = true;
         };
       },
       [](D& S) {
         bool go = true, stop = false;
         S.DoDataLost(3, "Caf\xE9 field", go, stop);
         // The handler's answers come back through the references.
         EXPECT_EQ(go, !S.OnDataLost);
         EXPECT_EQ(stop, static_cast<bool>(S.OnDataLost));
       },
       "lost 3 Caf\xC3\xA9 field 10"},
      {"import", [](D& S, Calls& C) { S.OnImportProgress = ProgressTo(C, "import"); },
       [](D& S) { S.DoImportProgress(18); }, "import 18"},
      {"export", [](D& S, Calls& C) { S.OnExportProgress = ProgressTo(C, "export"); },
       [](D& S) { S.DoExportProgress(19); }, "export 19"},
      {"load", [](D& S, Calls& C) { S.OnLoadFromStreamProgress = ProgressTo(C, "load"); },
       [](D& S) { S.DoLoadFromStreamProgress(20); }, "load 20"},
      {"save", [](D& S, Calls& C) { S.OnSaveToStreamProgress = ProgressTo(C, "save"); },
       [](D& S) { S.DoSaveToStreamProgress(21); }, "save 21"},
  };
}

TEST(DataSetEventsTest, EachDispatcherReachesItsOwnEventAloneWithTheDataSetAsSender) {
  const auto cases = Cases();
  ASSERT_EQ(cases.size(), 15u);
  for (const DispatcherCase& assigned : cases) {
    SCOPED_TRACE(assigned.Name);
    TestTableDataSet dataSet;
    Calls calls;
    assigned.Assign(dataSet, calls);
    for (const DispatcherCase& called : cases) called.Dispatch(dataSet);
    ASSERT_EQ(calls.Lines, std::vector<std::string>{assigned.Expected});
    EXPECT_EQ(calls.Senders[0], static_cast<TObject*>(&dataSet));
  }
}

TEST(DataSetEventsTest, ADispatcherWhoseEventIsUnassignedLeavesTheAnswersAlone) {
  TestTableDataSet dataSet;
  bool go = true, stop = false;
  dataSet.DoDataLost(1, "ByCode", go, stop);
  EXPECT_TRUE(go);
  EXPECT_FALSE(stop);
  // A cause the dataset does not know arrives as dlUnknown.
  TDataLossCause cause = dataset::dlFieldConversion;
  dataSet.OnDataLost = [&](TObject*, TDataLossCause Cause, const String&, bool&, bool&) { cause = Cause; };
  dataSet.DoDataLost(9, "", go, stop);
  EXPECT_EQ(cause, dataset::dlUnknown);
  dataSet.DoDataLost(4, "", go, stop);
  EXPECT_EQ(cause, dataset::dlFieldConversion);
}

const std::vector<vdbtest::TestField> kFields{{.Name = "Qty", .DataType = core::dtInteger},
                                              {.Name = "Code", .DataType = core::dtInteger}};

// A table "Stock" of Codes.size() rows (Qty i, Code Codes[i - 1]).
void MakeStock(vdbtest::CursorDatabase& Db, const std::vector<Integer>& Codes) {
  vdbtest::CreateTestTable(Db.Database(), "Stock", kFields);
  std::unique_ptr<TVDBCursor> cursor(Db.NewCursor("Stock"));
  cursor->SetExclusive(true);
  cursor->OpenCursor();
  std::vector<Byte> record(cursor->RecordSize());
  for (std::size_t i = 0; i < Codes.size(); ++i) {
    cursor->InitRecord(record.data());
    const Integer qty = static_cast<Integer>(i + 1);
    cursor->PutField(1, record.data(), &qty);
    cursor->PutField(2, record.data(), &Codes[i]);
    cursor->AppendRecord(record.data(), true);
  }
  cursor->CloseCursor(false);
}

TEST(DataSetEventsTest, AVerificationWithTheLogDispatcherAloneDeliversEveryLineAndNoProgress) {
  vdbtest::CursorDatabase db;
  MakeStock(db, {1, 2, 3});
  TestTableDataSet dataSet;
  std::vector<String> lines;
  int progress = 0;
  dataSet.OnVerifyLog = [&](TObject*, const String& Line) { lines.push_back(Line); };
  dataSet.OnVerifyProgress = [&](TObject*, const String&, Word) { ++progress; };
  dataSet.OnRepairLog = [&](TObject*, const String&) { ++progress; };

  // Only the log slot holds a dispatcher: the progress event is assigned
  // but its slot stays empty, so the cursor reports no progress.
  std::unique_ptr<TVDBCursor> cursor(db.NewCursor("Stock"));
  cursor->SetExclusive(true);
  cursor->SetOnLog([&](const AnsiString& Line) { dataSet.DoVerifyLog(Line); });
  EXPECT_TRUE(cursor->RepairTable(true, false, false, true, false, false));

  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(Utf8(lines.front()).rfind("Verification of table ", 0), 0u) << Utf8(lines.front());
  EXPECT_NE(Utf8(lines.back()).find("completed at "), std::string::npos) << Utf8(lines.back());
  EXPECT_EQ(progress, 0);
}

TEST(DataSetEventsTest, AUniqueIndexOverDuplicatesStopsOrPurgesAsTheDataLostHandlerAnswers) {
  for (const bool goOn : {false, true}) {
    SCOPED_TRACE(goOn ? "continue" : "stop");
    vdbtest::CursorDatabase db;
    MakeStock(db, {10, 20, 10, 30, 20});
    TestTableDataSet dataSet;
    std::vector<std::string> lost;
    dataSet.OnDataLost = [&](TObject*, TDataLossCause Cause, const String& Context, bool& Continue, bool&) {
      lost.push_back(std::to_string(Cause) + ":" + Utf8(Context));
      Continue = goOn;
    };
    std::unique_ptr<TVDBCursor> cursor(db.NewCursor("Stock"));
    cursor->SetExclusive(true);
    cursor->OpenCursor();
    cursor->SetOnDataLost([&](Byte Cause, const AnsiString& Context, bool& Continue, bool& StopAsking) {
      dataSet.DoDataLost(Cause, Context, Continue, StopAsking);
    });
    cursor->FlushBuffers(true, false, false, false, false);
    const auto before = vdbtest::ReadTableFiles(db.Folder(), "Stock");
    core::TVDBIndexDefinition unique =
        vdbtest::MakeIndexDefinition(vdbtest::MakeFieldDefinitions(kFields), {"ByCode", {2}, true});
    const Word code = vdbtest::EngineErrorCode([&] { cursor->AddSecondaryIndex(unique, false, true, true); });
    if (!goOn) {
      EXPECT_EQ(code, 9729);
      EXPECT_EQ(lost, std::vector<std::string>{"1:ByCode"});
      cursor->FlushBuffers(true, false, false, false, false);
      EXPECT_TRUE(vdbtest::ReadTableFiles(db.Folder(), "Stock") == before);
      EXPECT_EQ(cursor->TotalRecordCount(), 5);
    } else {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(lost, (std::vector<std::string>{"1:ByCode", "1:ByCode"}));
      EXPECT_EQ(cursor->TotalRecordCount(), 3);
    }
    cursor->CloseCursor(false);
  }
}

// An update object that only records the dataset it belongs to.
class RecordingUpdateObject : public dataset::TVDBDataSetUpdateObject {
 public:
  RecordingUpdateObject() : TVDBDataSetUpdateObject(nullptr) {}
  TVDBDataSet* GetDataSet() override { return FDataSet; }
  void SetDataSet(TVDBDataSet* ADataSet) override { FDataSet = ADataSet; }
  void Apply(dataset::TUpdateKind) override {}

 private:
  TVDBDataSet* FDataSet = nullptr;
};

TEST(DataSetEventsTest, AnUpdateObjectBelongsToOneDataSetAtATime) {
  RecordingUpdateObject first, second;
  auto a = std::make_unique<TestTableDataSet>();
  auto b = std::make_unique<TestTableDataSet>();
  a->SetUpdateObject(&first);
  EXPECT_EQ(first.GetDataSet(), a.get());
  // Given to a second dataset, it leaves the first.
  b->SetUpdateObject(&first);
  EXPECT_EQ(a->UpdateObject(), nullptr);
  EXPECT_EQ(b->UpdateObject(), &first);
  EXPECT_EQ(first.GetDataSet(), b.get());
  // Replaced, it belongs nowhere.
  b->SetUpdateObject(&second);
  EXPECT_EQ(first.GetDataSet(), nullptr);
  EXPECT_EQ(second.GetDataSet(), b.get());
  // A dataset freed gives its object up first.
  b.reset();
  EXPECT_EQ(second.GetDataSet(), nullptr);
  // An object freed leaves its dataset.
  {
    RecordingUpdateObject passing;
    a->SetUpdateObject(&passing);
  }
  EXPECT_EQ(a->UpdateObject(), nullptr);
}

}  // namespace
