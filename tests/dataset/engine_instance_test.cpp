// The engine instance: its settings and their rules, switching the engine
// on and off, the session registry and the engine services it forwards.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_md5.h"
#include "engine/dataset/vdb_database.h"
#include "engine/dataset/vdb_dataset_layer.h"
#include "engine/dataset/vdb_engine_instance.h"
#include "engine/dataset/vdb_session.h"
#include "platform/db_error.h"
#include "platform/host_string.h"
#include "support/engine_error_code.h"
#include "support/temp_dir.h"

using namespace vdb;
using core::Integer;
using dataset::TVDBEngineInstance;
using platform::HostText;
using platform::String;

namespace {

using vdbtest::DatabaseErrorOf;

const String kEngineActive = HostText("Cannot perform this operation when the engine is active");

// Each test starts with the engine off and its settings as they were, and
// leaves the engine on, as the other test programs expect.
class EngineInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Instance().SetActive(false);
  }
  void TearDown() override {
    Instance().OnStartup = nullptr;
    Instance().OnShutdown = nullptr;
    Instance().SetActive(false);
    Instance().SetTableDataExtension(HostText(".dat"));
    Instance().SetTableDataTempExtension(HostText(".dat"));
    Instance().SetMaxTableIndexBufferSize(65536);
    Instance().SetMaxTableBlobBufferCount(8192);
    Instance().SetTableFilterIndexThreshhold(1);
    Instance().SetTableMaxReadLockCount(100);
    Instance().SetActive(true);
  }
  static TVDBEngineInstance& Instance() { return *dataset::GetEngineInstance(); }
  core::TVDBEngineManager& Manager() { return *Instance().Handle(); }
};

TEST_F(EngineInstanceTest, DefaultsOfANewInstance) {
  // A second instance is refused while one exists: the defaults are read
  // from the process's own, whose settings the fixture keeps at defaults.
  TVDBEngineInstance& e = Instance();
  EXPECT_EQ(e.EngineVersion(), HostText("1.00 Build 1"));
  e.SetEngineVersion(HostText("9.99"));
  EXPECT_EQ(e.EngineVersion(), HostText("1.00 Build 1"));
  EXPECT_EQ(e.EngineType(), dataset::etClient);
  EXPECT_EQ(e.EngineSignature(), HostText("VDB_SIG"));
  EXPECT_TRUE(e.FilterRecordCounts());
  EXPECT_EQ(e.LockFileName(), HostText("vdb.lck"));
  EXPECT_EQ(e.MaxTableDataBufferSize(), 32768);
  EXPECT_EQ(e.MaxTableDataBufferCount(), 8192);
  EXPECT_EQ(e.MaxTableIndexBufferSize(), 65536);
  EXPECT_EQ(e.MaxTableIndexBufferCount(), 8192);
  EXPECT_EQ(e.MaxTableBlobBufferSize(), 32768);
  EXPECT_EQ(e.MaxTableBlobBufferCount(), 8192);
  const String extensions[] = {e.TableDataExtension(),        e.TableIndexExtension(),
                               e.TableBlobExtension(),        e.TableDataBackupExtension(),
                               e.TableIndexBackupExtension(), e.TableBlobBackupExtension(),
                               e.TableDataUpgradeExtension(), e.TableIndexUpgradeExtension(),
                               e.TableBlobUpgradeExtension(), e.TableDataTempExtension(),
                               e.TableIndexTempExtension(),   e.TableBlobTempExtension()};
  const char* expected[] = {".dat", ".idx", ".blb", ".dbk", ".ibk", ".bbk",
                            ".dup", ".iup", ".bup", ".dat", ".idx", ".blb"};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(extensions[i], HostText(expected[i])) << i;
  EXPECT_FALSE(e.CreateTempTablesInDatabase());
  EXPECT_EQ(e.TableFilterIndexThreshhold(), 1);
  EXPECT_EQ(e.TableReadLockTimeout(), 90);
  EXPECT_EQ(e.TableWriteLockTimeout(), 90);
  EXPECT_EQ(e.TableTransLockTimeout(), 90);
  EXPECT_EQ(e.TableMaxReadLockCount(), 100);
  EXPECT_EQ(e.ServerSettings().ServerMainPort, 12005);
  EXPECT_EQ(e.ServerSettings().ServerAdminPort, 12006);
}

// Every rule of the settings: what is stored, what reaches the engine
// manager, and what an active engine refuses.
TEST_F(EngineInstanceTest, SettingRules) {
  struct Case {
    const char* Name;
    std::function<void()> Assign;
    std::function<bool()> Stored;  // the instance and the engine manager agree
  };
  TVDBEngineInstance& e = Instance();
  core::TVDBEngineManager& m = Manager();
  const Case cases[] = {
      {"index buffer size 1,000 gives 32,768", [&] { e.SetMaxTableIndexBufferSize(1000); },
       [&] { return e.MaxTableIndexBufferSize() == 32768 && m.FMaxIndexBufferSize == 32768; }},
      {"BLOB buffer count 5 gives 32", [&] { e.SetMaxTableBlobBufferCount(5); },
       [&] { return e.MaxTableBlobBufferCount() == 32 && m.FMaxBlobBufferCount == 32; }},
      {"data buffer count 40", [&] { e.SetMaxTableDataBufferCount(40); },
       [&] { return e.MaxTableDataBufferCount() == 40 && m.FMaxDataBufferCount == 40; }},
      {"'dat' becomes '.dat'", [&] { e.SetTableDataExtension(HostText("dat")); },
       [&] { return e.TableDataExtension() == HostText(".dat") && m.FDataExtension == ".dat"; }},
      {"'xyz' becomes '.xyz'", [&] { e.SetTableIndexUpgradeExtension(HostText("xyz")); },
       [&] { return e.TableIndexUpgradeExtension() == HostText(".xyz") && m.FIndexUpgradeExtension == ".xyz"; }},
      {"threshold 150 is ignored", [&] { e.SetTableFilterIndexThreshhold(150); },
       [&] { return e.TableFilterIndexThreshhold() == 1 && m.FFilterIndexThreshhold == 1; }},
      {"threshold 50", [&] { e.SetTableFilterIndexThreshhold(50); },
       [&] { return e.TableFilterIndexThreshhold() == 50 && m.FFilterIndexThreshhold == 50; }},
      {"read-lock count 0 is ignored", [&] { e.SetTableMaxReadLockCount(0); },
       [&] { return e.TableMaxReadLockCount() == 100 && m.FMaxReadLockCount == 100; }},
      {"write timeout 7", [&] { e.SetTableWriteLockTimeout(7); },
       [&] { return e.TableWriteLockTimeout() == 7 && m.FWriteLockTimeout == 7; }},
      {"temporary tables in the database", [&] { e.SetCreateTempTablesInDatabase(true); },
       [&] { return e.CreateTempTablesInDatabase() && m.FTempTablesInDatabase; }},
      {"server type", [&] { e.SetEngineType(dataset::etServer); },
       [&] { return e.EngineType() == dataset::etServer && m.FIsServer; }},
      {"signature and its digest", [&] { e.SetEngineSignature(HostText("OTHER_SIG")); },
       [&] {
         core::TMD5Digest digest;
         core::MD5OfString("OTHER_SIG", digest);
         return m.Signature() == "OTHER_SIG" && m.FSignatureDigest.A == digest.A && m.FSignatureDigest.D == digest.D;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Assign();
    EXPECT_TRUE(c.Stored());
  }
  e.SetTableIndexUpgradeExtension(HostText(".iup"));
  e.SetMaxTableDataBufferCount(8192);
  e.SetTableWriteLockTimeout(90);
  e.SetCreateTempTablesInDatabase(false);
  e.SetEngineType(dataset::etClient);
  EXPECT_FALSE(m.FIsServer);
  e.SetEngineSignature(HostText("VDB_SIG"));
  EXPECT_EQ(m.Signature(), "VDB_SIG");
}

TEST_F(EngineInstanceTest, EmptyExtensionIsRefusedAndChangesNothing) {
  TVDBEngineInstance& e = Instance();
  e.SetTableDataTempExtension(HostText(".ldat"));
  EXPECT_EQ(DatabaseErrorOf([&] { e.SetTableDataTempExtension(String()); }),
            HostText("Invalid table file extension"));
  EXPECT_EQ(e.TableDataTempExtension(), HostText(".ldat"));
  EXPECT_EQ(Manager().FDataTempExtension, ".ldat");
}

TEST_F(EngineInstanceTest, ActiveEngineRefusesChangesButAcceptsTheSameValue) {
  TVDBEngineInstance& e = Instance();
  e.SetActive(true);
  struct Case {
    const char* Name;
    std::function<void()> Change;
    std::function<void()> Same;
  };
  const Case cases[] = {
      {"extension", [&] { e.SetTableDataExtension(HostText(".xyz")); },
       [&] { e.SetTableDataExtension(HostText("dat")); }},
      {"buffer size", [&] { e.SetMaxTableDataBufferSize(100000); }, [&] { e.SetMaxTableDataBufferSize(32768); }},
      {"a value raised to the least", [&] { e.SetMaxTableIndexBufferSize(1000); },
       [&] { e.SetMaxTableIndexBufferSize(65536); }},
      {"lock file", [&] { e.SetLockFileName(HostText("x.lck")); }, [&] { e.SetLockFileName(HostText("vdb.lck")); }},
      {"signature", [&] { e.SetEngineSignature(HostText("X")); }, [&] { e.SetEngineSignature(HostText("VDB_SIG")); }},
      {"engine type", [&] { e.SetEngineType(dataset::etServer); }, [&] { e.SetEngineType(dataset::etClient); }},
      {"read timeout", [&] { e.SetTableReadLockTimeout(1); }, [&] { e.SetTableReadLockTimeout(90); }},
      {"threshold", [&] { e.SetTableFilterIndexThreshhold(5); }, [&] { e.SetTableFilterIndexThreshhold(200); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(DatabaseErrorOf(c.Change), kEngineActive);
    EXPECT_EQ(DatabaseErrorOf(c.Same), String());
  }
  EXPECT_EQ(e.TableDataExtension(), HostText(".dat"));
  EXPECT_EQ(e.MaxTableDataBufferSize(), 32768);
  EXPECT_EQ(e.MaxTableIndexBufferSize(), 65536);
  EXPECT_EQ(e.LockFileName(), HostText("vdb.lck"));
  EXPECT_EQ(Manager().Signature(), "VDB_SIG");
  EXPECT_TRUE(e.Active());
}

TEST_F(EngineInstanceTest, LockFileNameReachesTheEngineAtSwitchOn) {
  TVDBEngineInstance& e = Instance();
  e.SetLockFileName(HostText("other.lck"));
  EXPECT_EQ(Manager().FLockFileName, "vdb.lck");
  e.SetActive(true);
  EXPECT_EQ(Manager().FLockFileName, "other.lck");
  e.SetActive(false);
  e.SetLockFileName(HostText("vdb.lck"));
}

TEST_F(EngineInstanceTest, SwitchingOffClosesEverySessionsDatabases) {
  vdbtest::TempDir folderA, folderB;
  TVDBEngineInstance& e = Instance();
  int startups = 0, shutdowns = 0;
  e.OnStartup = [&](platform::TObject* Sender) {
    EXPECT_EQ(Sender, &e);
    ++startups;
  };
  e.OnShutdown = [&](platform::TObject*) { ++shutdowns; };
  auto first = std::make_unique<dataset::TVDBSession>(nullptr);
  first->SetSessionName(HostText("First"));
  auto second = std::make_unique<dataset::TVDBSession>(nullptr);
  second->SetSessionName(HostText("Second"));
  dataset::TVDBDatabase* a = first->OpenDatabase(platform::PathToHost(folderA.Path()));
  dataset::TVDBDatabase* b = second->OpenDatabase(platform::PathToHost(folderB.Path()));
  first->SetKeepConnections(true);
  ASSERT_TRUE(a->Connected() && b->Connected());
  EXPECT_TRUE(e.Active());
  EXPECT_EQ(startups, 1);

  e.SetActive(false);
  EXPECT_FALSE(e.Active());
  EXPECT_FALSE(first->Active());
  EXPECT_FALSE(second->Active());
  // Their temporary databases went with them.
  EXPECT_EQ(first->DatabaseCount(), 0);
  EXPECT_EQ(second->DatabaseCount(), 0);
  EXPECT_EQ(shutdowns, 1);
  e.SetActive(false);
  EXPECT_EQ(shutdowns, 1);
  EXPECT_EQ(startups, 1);
}

TEST_F(EngineInstanceTest, RaisingOnStartupLeavesTheEngineOff) {
  TVDBEngineInstance& e = Instance();
  e.OnStartup = [](platform::TObject*) { throw std::runtime_error("no"); };
  EXPECT_THROW(e.SetActive(true), std::runtime_error);
  EXPECT_FALSE(e.Active());
  EXPECT_FALSE(Manager().FInitialized);
  // The activation lock was released: another thread can switch it on.
  e.OnStartup = nullptr;
  std::thread other([&] { e.SetActive(true); });
  other.join();
  EXPECT_TRUE(e.Active());
}

TEST_F(EngineInstanceTest, LocaleServicesNeedAnActiveEngine) {
  TVDBEngineInstance& e = Instance();
  const String inactive = HostText("Cannot perform this operation when the engine is not active");
  platform::host::TStringList names;
  EXPECT_EQ(DatabaseErrorOf([&] { e.IsValidLocale(0); }), inactive);
  EXPECT_EQ(DatabaseErrorOf([&] { e.IsValidLocaleConstant(HostText("ANSI Standard")); }), inactive);
  EXPECT_EQ(DatabaseErrorOf([&] { e.ConvertLocaleConstantToID(HostText("ANSI Standard")); }), inactive);
  EXPECT_EQ(DatabaseErrorOf([&] { e.ConvertIDToLocaleConstant(0); }), inactive);
  EXPECT_EQ(DatabaseErrorOf([&] { e.GetLocaleNames(names); }), inactive);
  e.SetActive(true);
  EXPECT_TRUE(e.IsValidLocale(0));
  EXPECT_TRUE(e.IsValidLocaleConstant(HostText("ANSI Standard")));
  EXPECT_EQ(e.ConvertIDToLocaleConstant(0), HostText("ANSI Standard"));
  e.GetLocaleNames(names);
  ASSERT_GT(names.Count(), 1);
  EXPECT_EQ(names.Strings(0), HostText("ANSI Standard"));
  EXPECT_EQ(e.ConvertLocaleConstantToID(names.Strings(1)),
            static_cast<Integer>(reinterpret_cast<std::intptr_t>(names.Objects(1))));
}

TEST_F(EngineInstanceTest, SessionRegistry) {
  TVDBEngineInstance& e = Instance();
  EXPECT_EQ(DatabaseErrorOf([&] { e.GetSessionByName(HostText("Nope")); }),
            HostText("Session name 'Nope' is not valid"));
  EXPECT_EQ(e.FindSession(HostText("Nope")), nullptr);
  EXPECT_EQ(e.GetSessionByName(HostText("default")), dataset::GetDefaultSession());

  const Integer a = e.AllocateSessionNumber(), b = e.AllocateSessionNumber(), c = e.AllocateSessionNumber();
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(c, 2);
  e.ReleaseSessionNumber(1);
  e.ReleaseSessionNumber(-1);
  EXPECT_EQ(e.AllocateSessionNumber(), 1);
  for (Integer n : {0, 1, 2}) e.ReleaseSessionNumber(n);

  const Integer before = e.SessionCount();
  dataset::TVDBSession* work = e.OpenSession(HostText("Work"));
  std::unique_ptr<dataset::TVDBSession> owned(work);
  EXPECT_EQ(work->SessionName(), HostText("Work"));
  EXPECT_TRUE(work->Active());
  EXPECT_TRUE(e.Active());
  EXPECT_EQ(e.SessionCount(), before + 1);
  EXPECT_EQ(e.OpenSession(HostText("WORK")), work);
  EXPECT_EQ(e.SessionCount(), before + 1);
  EXPECT_EQ(e.GetSession(before), work);
  EXPECT_EQ(DatabaseErrorOf([&] { e.GetSession(before + 1); }),
            platform::AnsiToHost("List index out of bounds (" + std::to_string(before + 1) + ")"));

  platform::host::TStringList names;
  names.Add(HostText("stale"));
  int changes = 0;
  names.OnChange = [&](platform::TObject*) { ++changes; };
  e.GetSessionNames(names);
  EXPECT_EQ(changes, 1);
  ASSERT_EQ(names.Count(), before + 1);
  EXPECT_EQ(names.Strings(0), HostText("Default"));
  EXPECT_EQ(names.Strings(before), HostText("Work"));

  owned.reset();
  EXPECT_EQ(e.SessionCount(), before);
  EXPECT_EQ(e.FindSession(HostText("Work")), nullptr);
}

TEST_F(EngineInstanceTest, OpenSessionThatCannotStartLeavesNothing) {
  TVDBEngineInstance& e = Instance();
  const Integer before = e.SessionCount();
  e.OnStartup = [](platform::TObject*) { throw std::runtime_error("no"); };
  EXPECT_THROW(e.OpenSession(HostText("Doomed")), std::runtime_error);
  EXPECT_EQ(e.SessionCount(), before);
  EXPECT_EQ(e.FindSession(HostText("Doomed")), nullptr);
  EXPECT_FALSE(e.Active());
}

TEST_F(EngineInstanceTest, TextIndexServices) {
  TVDBEngineInstance& e = Instance();
  e.SetActive(true);
  platform::host::TStringList stopWords;
  String space, include;
  e.GetDefaultTextIndexParams(stopWords, space, include);
  EXPECT_GT(stopWords.Count(), 0);
  EXPECT_NE(space.find(u' '), String::npos);
  EXPECT_NE(include.find(u'A'), String::npos);
  EXPECT_EQ(include.find(u'\0'), String::npos);
  // "é" is 0xE9 in the engine's code page, a member of the default
  // include set (128 to 254).
  EXPECT_NE(include.find(u'\u00E9'), String::npos);

  dataset::TVDBStringList words;
  e.BuildWordList(HostText("T"), HostText("F"), platform::Utf8ToHost("Café au lait, lait"), words, space,
                  include, true, false);
  int index = 0;
  ASSERT_TRUE(words.Find("lait", index));
  EXPECT_EQ(core::TVDBEngineManager::WordListValue(words, index), 2);
  // The host text reached the engine as Windows-1252.
  EXPECT_TRUE(words.Find("Caf\xE9", index));
}

}  // namespace
