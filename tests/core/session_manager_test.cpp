// Sessions: settings, passwords, the password request, the "inside the
// engine" mark of the hooks, and the session's use-counted databases.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_os_files.h"
#include "engine/core/vdb_password.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/core/vdb_text_routines.h"
#include "engine/dataset/vdb_engine_error.h"
#include "support/temp_dir.h"

using namespace vdb::core;

namespace {

// A session started through the engine manager and closed when the test
// ends.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override { GetEngineManager().StartSession(Session); }
  void TearDown() override {
    GetEngineManager().CloseSession(Session);
    TVDBEngineManager& em = GetEngineManager();
    em.FOnTrigger = nullptr;
    em.FOnError = nullptr;
    em.FOnCryptoInit = nullptr;
  }

  TVDBSessionManager* Session = nullptr;
};

// The digest an encrypted table's header stores for a password.
TMD5Digest StoredDigest(const AnsiString& Text) {
  TVDBPassword password(nullptr);
  password.Initialize(Text);
  Byte bytes[16];
  MD5DigestToBytes(password.FDigest, bytes);
  GetEngineManager().Encrypt(password.FData, bytes, 16);
  TMD5Digest stored;
  MD5DigestFromBytes(bytes, stored);
  return stored;
}

// Runs the test body with Folder as the process's current directory.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const std::string& Folder) : FSaved(std::filesystem::current_path()) {
    std::filesystem::current_path(Folder);
  }
  ~CurrentDirectory() { std::filesystem::current_path(FSaved); }

 private:
  std::filesystem::path FSaved;
};

}  // namespace

// --- Settings ------------------------------------------------------------------

TEST_F(SessionTest, DefaultsOfANewSession) {
  EXPECT_EQ(Session->EngineManager(), &GetEngineManager());
  EXPECT_EQ(Session->Progress(), 20);
  EXPECT_EQ(Session->ProgressPercent(), 5);
  EXPECT_EQ(Session->LockRetries(), 15);
  EXPECT_EQ(Session->LockWait(), 100);
  EXPECT_EQ(Session->LockProtocol(), lpPessimistic);
  EXPECT_FALSE(Session->ForceBufferFlush());
  EXPECT_FALSE(Session->StrictChangeDetection());
  EXPECT_FALSE(Session->IsRemote());
  EXPECT_FALSE(Session->IsServer());
  EXPECT_FALSE(Session->InsideEngine());
  EXPECT_FALSE(Session->HasOpenDirectories());
  EXPECT_FALSE(Session->AskForPassword());  // no event: false at once
  // A new session puts temporary tables into the private temporary folder.
  EXPECT_EQ(Session->PrivateDirectory(), GetTempDirectory());
  EXPECT_EQ(Session->DatabaseManagers().MaximumSize(), 512);
}

TEST_F(SessionTest, ProgressPercentIsTheStepBetweenReports) {
  struct Case {
    Word Progress;
    Word Percent;
  };
  // More than 100 steps still advance by one percent: a step of 0 could
  // never be reached.
  for (Case c : {Case{20, 5}, Case{0, 100}, Case{1, 100}, Case{3, 33}, Case{100, 1}, Case{250, 1}}) {
    Session->SetProgress(c.Progress);
    EXPECT_EQ(Session->ProgressPercent(), c.Percent) << c.Progress;
  }
}

TEST_F(SessionTest, PrivateDirectoryIsTrimmedAndFallsBackToTheCurrentDirectory) {
  vdbtest::TempDir dir;
  CurrentDirectory inside(dir.Path());
  Session->SetPrivateDirectory("");
  EXPECT_EQ(Session->PrivateDirectory(), IncludeTrailingDelimiter(GetCurrentDirectoryPath()));
  EXPECT_EQ(Session->PrivateDirectory().back(), '/');
  Session->SetPrivateDirectory("  /data/private  ");
  EXPECT_EQ(Session->PrivateDirectory(), "/data/private/");
  Session->SetPrivateDirectory("\\data\\other\\");
  EXPECT_EQ(Session->PrivateDirectory(), "/data/other/");
}

// --- Passwords -----------------------------------------------------------------

TEST_F(SessionTest, PasswordsAreUniqueCaseSensitiveAndNeverEmpty) {
  Session->AddPassword("Secret");
  Session->AddPassword("Secret");
  Session->AddPassword("");
  ASSERT_EQ(Session->PasswordList().Count(), 1);
  EXPECT_TRUE(Session->CheckForPassword("Secret"));
  EXPECT_FALSE(Session->CheckForPassword("secret"));
  EXPECT_FALSE(Session->CheckForPassword("SECRET"));
  EXPECT_FALSE(Session->CheckForPassword(""));
  TVDBPassword* password = Session->GetDataPassword("Secret");
  ASSERT_NE(password, nullptr);
  EXPECT_EQ(password->FSessionManager, Session);
  EXPECT_EQ(password->FPassword, "Secret");
  EXPECT_EQ(Session->GetDataPassword("secret"), nullptr);
  // A password differing only in case is a password of its own.
  Session->AddPassword("secret");
  EXPECT_EQ(Session->PasswordList().Count(), 2);
  EXPECT_NE(Session->GetDataPassword("secret"), password);
}

TEST_F(SessionTest, ReAddingADeletedPasswordReturnsTheSameObject) {
  Session->AddPassword("One");
  Session->AddPassword("Two");
  TVDBPassword* one = Session->GetDataPassword("One");
  void* context = one->FData;

  Session->DeletePassword("Nope");  // not there: nothing
  Session->DeletePassword("one");   // other case: nothing
  EXPECT_EQ(Session->PasswordList().Count(), 2);

  Session->DeletePassword("One");
  EXPECT_FALSE(Session->CheckForPassword("One"));
  ASSERT_EQ(Session->PasswordStack().Count(), 1);
  EXPECT_EQ(Session->PasswordStack().GetObject(0), one);
  // The object stays alive on the stack, so a table opened with it keeps
  // its key.
  EXPECT_EQ(one->FData, context);

  Session->AddPassword("One");
  EXPECT_EQ(Session->GetDataPassword("One"), one);
  EXPECT_EQ(one->FData, context);  // the cipher context is not rebuilt
  EXPECT_EQ(Session->PasswordStack().Count(), 0);
  EXPECT_EQ(Session->PasswordList().Count(), 2);

  // All of them go onto the stack and come back one by one.
  TVDBPassword* two = Session->GetDataPassword("Two");
  Session->DeleteAllPasswords();
  EXPECT_EQ(Session->PasswordList().Count(), 0);
  EXPECT_EQ(Session->PasswordStack().Count(), 2);
  Session->AddPassword("Two");
  EXPECT_EQ(Session->GetDataPassword("Two"), two);
  EXPECT_EQ(Session->PasswordStack().Count(), 1);
  Session->AddPassword("Three");
  EXPECT_EQ(Session->PasswordList().Count(), 2);
  EXPECT_EQ(Session->PasswordStack().Count(), 1);
}

TEST_F(SessionTest, FindPasswordByDigestFindsTheTableKey) {
  Session->AddPassword("alpha");
  Session->AddPassword("Beta");
  Session->AddPassword("gamma");
  EXPECT_EQ(Session->FindPasswordByDigest(StoredDigest("Beta")), Session->GetDataPassword("Beta"));
  EXPECT_EQ(Session->FindPasswordByDigest(StoredDigest("gamma")), Session->GetDataPassword("gamma"));
  EXPECT_EQ(Session->FindPasswordByDigest(StoredDigest("beta")), nullptr);
  // A deleted password no longer opens anything.
  Session->DeletePassword("Beta");
  EXPECT_EQ(Session->FindPasswordByDigest(StoredDigest("Beta")), nullptr);
}

TEST_F(SessionTest, APasswordThatFailsToInitialiseIsNotAdded) {
  GetEngineManager().FOnCryptoInit = [](const void*, Integer, void*&, Integer&) {
    throw std::runtime_error("no cipher");
  };
  EXPECT_THROW(Session->AddPassword("Secret"), std::runtime_error);
  EXPECT_EQ(Session->PasswordList().Count(), 0);
  EXPECT_EQ(Session->PasswordStack().Count(), 0);
}

TEST_F(SessionTest, AskForPasswordCallsTheEvent) {
  int calls = 0;
  Session->SetOnPassword([&] {
    ++calls;
    if (calls > 1) return false;
    Session->AddPassword("Given");
    return true;
  });
  EXPECT_TRUE(Session->AskForPassword());
  EXPECT_TRUE(Session->CheckForPassword("Given"));
  EXPECT_FALSE(Session->AskForPassword());
  EXPECT_EQ(calls, 2);
}

// --- The "inside the engine" mark ----------------------------------------------

TEST_F(SessionTest, InsideEngineSavesAndRestoresThePasswordEvent) {
  int outer = 0, inner = 0;
  Session->SetOnPassword([&] { return ++outer > 0; });
  Session->SetInsideEngine(true);
  Session->SetOnPassword([&] { return ++inner > 0; });
  EXPECT_TRUE(Session->AskForPassword());
  Session->SetInsideEngine(true);  // no change: the saved event stays
  Session->SetInsideEngine(false);
  EXPECT_TRUE(Session->AskForPassword());
  EXPECT_EQ(inner, 1);
  EXPECT_EQ(outer, 1);
  // Leaving again changes nothing.
  Session->SetInsideEngine(false);
  EXPECT_TRUE(Session->AskForPassword());
  EXPECT_EQ(outer, 2);
}

TEST_F(SessionTest, TriggerHooksMarkTheSessionInsideTheEngine) {
  TVDBEngineManager& em = GetEngineManager();
  std::vector<bool> seen;
  bool raise = false;
  em.FOnTrigger = [&](Byte, TVDBSessionManager* session, TVDBDatabaseManager*, vdb::cursor::TVDBCursor*,
                      Integer, Byte*, Byte*) {
    if (session == nullptr) return;
    seen.push_back(session->InsideEngine());
    if (raise) throw std::runtime_error("trigger failed");
  };
  em.Trigger(1, Session, nullptr, nullptr, 1, nullptr, nullptr);
  EXPECT_FALSE(Session->InsideEngine());

  // Cleared after an exception as well.
  raise = true;
  EXPECT_THROW(em.Trigger(1, Session, nullptr, nullptr, 1, nullptr, nullptr), std::runtime_error);
  EXPECT_FALSE(Session->InsideEngine());

  // A mark that was already set stays set, also after an exception.
  Session->SetInsideEngine(true);
  EXPECT_THROW(em.Trigger(1, Session, nullptr, nullptr, 1, nullptr, nullptr), std::runtime_error);
  EXPECT_TRUE(Session->InsideEngine());
  Session->SetInsideEngine(false);

  // A hook inside a hook leaves the outer mark to the outer hook.
  raise = false;
  em.FOnError = [&](Byte, TVDBSessionManager* session, TVDBDatabaseManager*, vdb::cursor::TVDBCursor*,
                    Integer, Byte*, const std::exception&, Byte&) {
    em.Trigger(2, session, nullptr, nullptr, 1, nullptr, nullptr);
    seen.push_back(session->InsideEngine());
  };
  Byte response = 0;
  em.Error(1, Session, nullptr, nullptr, 1, nullptr, std::runtime_error("x"), response);
  EXPECT_FALSE(Session->InsideEngine());
  EXPECT_EQ(seen, (std::vector<bool>{true, true, true, true, true}));
  // Without a session the hook just runs.
  em.Trigger(1, nullptr, nullptr, nullptr, 1, nullptr, nullptr);
}

// --- Databases -----------------------------------------------------------------

TEST(DatabaseDirectory, ResolvesTheFolderAsFarAsItExists) {
  vdbtest::TempDir dir;
  const std::string real = std::filesystem::canonical(dir.Path()).string();
  std::filesystem::create_directory(real + "/sub");
  std::filesystem::create_directory_symlink(real + "/sub", real + "/link");
  CurrentDirectory inside(real);
  struct Case {
    std::string Path;
    std::string Expected;
  };
  for (const Case& c : std::vector<Case>{
           {real, real + "/"},
           {"  " + real + "//  ", real + "/"},
           {"", real + "/"},
           {".", real + "/"},
           {"./sub/..", real + "/"},
           {"sub", real + "/sub/"},
           {real + "\\sub\\", real + "/sub/"},
           {"link", real + "/sub/"},
           {"link/../sub", real + "/sub/"},
           {"missing/./x/../y", real + "/missing/y/"},
           {"sub/missing/..", real + "/sub/"},
           {"/", "/"},
       })
    EXPECT_EQ(ResolveDatabaseDirectory(c.Path), c.Expected) << c.Path;
}

TEST_F(SessionTest, OneFolderGivesOneDatabaseManager) {
  vdbtest::TempDir dir;
  const std::string real = std::filesystem::canonical(dir.Path()).string();
  CurrentDirectory inside(real);
  TVDBDatabaseManager* first = Session->OpenDatabase("Main", real, true, false, false);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->SessionManager(), Session);
  EXPECT_EQ(first->Directory(), real + "/");
  EXPECT_EQ(first->ProperDatabaseName(), real);
  EXPECT_EQ(first->Name(), "Main");
  EXPECT_FALSE(first->InMemory());
  EXPECT_TRUE(first->KeepTablesOpen());
  EXPECT_EQ(first->UseCount(), 1);
  EXPECT_NE(first->Handle(), 0);
  EXPECT_TRUE(Session->HasOpenDirectories());

  // A trailing delimiter, blanks, ".", an empty path (the current folder)
  // and "\" delimiters all name the same folder; the later opens keep the
  // first one's KeepTablesOpen.
  for (const std::string& path : {" " + real + "/ ", std::string("."), std::string(""), real + "\\.\\"}) {
    EXPECT_EQ(Session->OpenDatabase("Other", path, false, false, false), first) << path;
  }
  EXPECT_EQ(first->UseCount(), 5);
  EXPECT_TRUE(first->KeepTablesOpen());

  // Folders compare exactly: another letter case is another folder.
  std::filesystem::create_directory(real + "/db");
  std::filesystem::create_directory(real + "/DB");
  TVDBDatabaseManager* lower = Session->OpenDatabase("x", "db", false, false, false);
  TVDBDatabaseManager* upper = Session->OpenDatabase("x", "DB", false, false, false);
  EXPECT_NE(lower, upper);
  EXPECT_NE(lower, first);

  for (int i = 0; i < 4; ++i) Session->CloseDatabase(first, false);
  EXPECT_EQ(first->UseCount(), 1);
  Session->CloseDatabase(lower, false);
  Session->CloseDatabase(upper, false);
  Session->CloseDatabase(first, false);  // the last use frees it
  EXPECT_FALSE(Session->HasOpenDirectories());
}

TEST_F(SessionTest, CompareNamesKeepsNamedDatabasesApart) {
  vdbtest::TempDir dir;
  TVDBDatabaseManager* a = Session->OpenDatabase("Alpha", dir.Path(), false, false, true);
  TVDBDatabaseManager* b = Session->OpenDatabase("Beta", dir.Path(), false, false, true);
  EXPECT_NE(a, b);
  EXPECT_EQ(Session->OpenDatabase(" alpha ", dir.Path() + "/", false, false, true), a);
  EXPECT_EQ(a->UseCount(), 2);
  // Without comparing names the first manager of the folder is shared.
  EXPECT_EQ(Session->OpenDatabase("Gamma", dir.Path(), false, false, false), a);

  // A name longer than the stored 60 characters still finds its manager.
  const std::string longName(70, 'n');
  TVDBDatabaseManager* named = Session->OpenDatabase(longName, dir.Path(), false, false, true);
  EXPECT_EQ(named->Name(), std::string(60, 'n'));
  EXPECT_EQ(Session->OpenDatabase(longName, dir.Path(), false, false, true), named);
  EXPECT_EQ(named->UseCount(), 2);
}

TEST_F(SessionTest, TheInMemoryDatabase) {
  TVDBDatabaseManager* memory = Session->OpenDatabase("Memory", "", false, false, false);
  EXPECT_TRUE(memory->InMemory());
  EXPECT_EQ(memory->Directory(), "");
  EXPECT_EQ(memory->ProperDatabaseName(), "");
  EXPECT_EQ(Session->OpenDatabase("MEMORY", "  ", false, false, false), memory);
  EXPECT_EQ(memory->UseCount(), 2);

  // With a folder text, the text names it (trimmed, with a delimiter,
  // without regard to case).
  TVDBDatabaseManager* pathed = Session->OpenDatabase("memory", " \\Mem\\One ", false, false, false);
  EXPECT_NE(pathed, memory);
  EXPECT_EQ(pathed->Directory(), "/Mem/One/");
  EXPECT_EQ(Session->OpenDatabase("Memory", "/mem/one/", false, false, false), pathed);

  // A disk folder and the in-memory database never share a manager.
  vdbtest::TempDir dir;
  const std::string real = std::filesystem::canonical(dir.Path()).string();
  TVDBDatabaseManager* inMemory = Session->OpenDatabase("Memory", real, false, false, false);
  TVDBDatabaseManager* onDisk = Session->OpenDatabase("Disk", real, false, false, false);
  EXPECT_NE(inMemory, onDisk);
  EXPECT_EQ(inMemory->Directory(), onDisk->Directory());
  EXPECT_FALSE(onDisk->InMemory());
}

TEST_F(SessionTest, CloseDatabaseIgnoresManagersItDoesNotHold) {
  TVDBSessionManager* other = nullptr;
  GetEngineManager().StartSession(other);
  TVDBDatabaseManager* mine = Session->OpenDatabase("Memory", "/a", false, false, false);
  TVDBDatabaseManager* theirs = other->OpenDatabase("Memory", "/b", false, false, false);
  ASSERT_EQ(mine->Handle(), theirs->Handle());  // both first in their table
  Session->CloseDatabase(theirs, false);
  EXPECT_EQ(theirs->UseCount(), 1);
  EXPECT_EQ(mine->UseCount(), 1);
  EXPECT_EQ(Session->DatabaseManagers().FindObject(mine->Handle()), mine);

  // A manager that is not registered, or whose count is 0, is left alone.
  TVDBDatabaseManager loose(Session, "Memory", "");
  Session->CloseDatabase(&loose, false);
  Session->CloseDatabase(nullptr, false);

  // Closing the session frees the managers it still has open.
  GetEngineManager().CloseSession(other);
  EXPECT_TRUE(Session->HasOpenDirectories());
}

TEST_F(SessionTest, CapacityOfOpenDatabases) {
  std::vector<TVDBDatabaseManager*> managers;
  for (int i = 0; i < 512; ++i)
    managers.push_back(Session->OpenDatabase("Memory", "/m/" + std::to_string(i), false, false, false));
  EXPECT_THROW(Session->OpenDatabase("Memory", "/m/512", false, false, false), std::runtime_error);
  // The refused manager was freed and nothing else changed; an open folder
  // is still shared.
  EXPECT_EQ(Session->OpenDatabase("Memory", "/m/7", false, false, false), managers[7]);
  Session->CloseDatabase(managers[7], false);
  Session->CloseDatabase(managers[7], false);
  // A freed handle is taken again.
  TVDBDatabaseManager* again = Session->OpenDatabase("Memory", "/m/512", false, false, false);
  EXPECT_NE(again, nullptr);
  EXPECT_THROW(Session->OpenDatabase("Memory", "/m/513", false, false, false), std::runtime_error);
}

TEST_F(SessionTest, CapacityOfOneDatabasesUseCount) {
  TVDBDatabaseManager* memory = nullptr;
  for (int i = 0; i < 0xFFFF; ++i) memory = Session->OpenDatabase("Memory", "", false, false, false);
  EXPECT_EQ(memory->UseCount(), 0xFFFF);
  // One more would wrap the count and free the manager while it is in use.
  EXPECT_THROW(Session->OpenDatabase("Memory", "", false, false, false), std::runtime_error);
  EXPECT_EQ(memory->UseCount(), 0xFFFF);
}

TEST_F(SessionTest, HooksWithoutEventsPassValuesThrough) {
  AnsiString path = "/data/";
  Session->DoGetPath("Main", path);
  EXPECT_EQ(path, "/data/");
  Integer rights = 7;
  Session->DoGetRights("Main", rights);
  EXPECT_EQ(rights, 7);
  Session->DoCheckRights(nullptr, 1);
  bool abort = false;
  Session->DoProcedureProgress("step", 50, abort);
  EXPECT_FALSE(abort);
  Session->DoRemoveCursor(nullptr);
  Session->DoRemoveStatementManager(nullptr);

  Session->FOnGetPath = [](const AnsiString& name, AnsiString& p) { p = "/by/" + name + "/"; };
  Session->DoGetPath("Main", path);
  EXPECT_EQ(path, "/by/Main/");
}

TEST(SessionList, StartAndCloseThroughTheEngine) {
  TVDBEngineManager& em = GetEngineManager();
  const Integer before = em.FSessionManagerList->Count();
  TVDBSessionManager* a = nullptr;
  TVDBSessionManager* b = nullptr;
  em.StartSession(a);
  em.StartSession(b);
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(em.FSessionManagerList->Count(), before + 2);
  a->AddPassword("kept until the session closes");
  a->OpenDatabase("Memory", "", false, false, false);
  em.CloseSession(a);
  EXPECT_EQ(em.FSessionManagerList->Count(), before + 1);
  {
    TVDBSessionManager loose(&em);
    em.CloseSession(&loose);  // not in the list: nothing
  }
  em.CloseSession(nullptr);
  EXPECT_EQ(em.FSessionManagerList->Find(b), before);
  em.CloseSession(b);
  EXPECT_EQ(em.FSessionManagerList->Count(), before);
}
