// The demo program, run as a child process on settings folders of its own
// (the XDG variables): two builds give the same rows; a second run changes
// no byte and says what exists; a missing ZIP is made again with the key
// file's passwords; a key file that cannot be read or lacks a password, a
// database or ZIP without a key file, a database place taken by a file, or
// a damaged set asked of existing databases stops the program before it
// writes anything; an empty database folder is filled; the damaged set
// reaches the program's databases. No password appears in any output.
#include "app/demo/demo_environment.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/demo/damaged_demo_set.h"
#include "app/demo/logical_damages.h"
#include "app/units/database_keys.h"
#include "app/units/database_schema.h"
#include "app/units/unzipper.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "platform/host_string.h"
#include "support/child_process.h"
#include "support/demo_table_dump.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"
#include "support/test_cursor_tables.h"

extern char** environ;

namespace {

using namespace vdb::app;
using namespace vdb::core;
using vdb::cursor::TVDBCursor;
namespace fs = std::filesystem;

const TDatabaseKind kKinds[] = {dkJobs, dkLibrary};

// One set of settings folders: U in home/, C in common/.
class DemoPlace {
 public:
  std::string User() const { return Dir / "home/Vantyx/Vantyx 5/"; }
  std::string Common() const { return Dir / "common/Vantyx/Vantyx 5/"; }
  std::string Database(TDatabaseKind Kind) const { return User() + (Kind == dkJobs ? "Jobs/" : "Library/"); }
  std::string KeyFile() const { return Common() + "DatabaseKeys.INI"; }
  std::string Zip(TDatabaseKind Kind) const { return Common() + "dbzips/" + BlankDatabaseZipName(Kind); }

  // Runs the program; Output gets what it wrote.
  int Run(const std::vector<std::string>& Args = {}) {
    const int rc = vdbtest::RunProgram(VANX_DEMO_PROGRAM, Args,
                                       {"XDG_DATA_HOME=" + Dir / "home", "XDG_DATA_DIRS=" + Dir / "common"}, Output);
    // No password of the key file in any output.
    for (const std::string& password : Passwords()) {
      EXPECT_EQ(Output.find(password), std::string::npos) << "a password in the output";
    }
    return rc;
  }

  // The passwords of the key file, when it can be read.
  std::vector<std::string> Passwords() const {
    std::vector<std::string> passwords;
    if (!fs::is_regular_file(KeyFile())) return passwords;
    const TDatabaseKeyFile keys(vdb::platform::PathToHost(KeyFile()));
    for (const auto& password : {keys.ReadJobsPassword(), keys.ReadLibraryPassword()})
      if (!password.empty()) passwords.push_back(vdb::platform::HostToUtf8(password));
    return passwords;
  }
  std::string Password(TDatabaseKind Kind) const {
    const TDatabaseKeyFile keys(vdb::platform::PathToHost(KeyFile()));
    return vdb::platform::HostToUtf8(Kind == dkJobs ? keys.ReadJobsPassword() : keys.ReadLibraryPassword());
  }

  // Every file and folder under the place (the engine's lock files left
  // out), with the bytes of the files.
  std::map<std::string, std::vector<Byte>> Snapshot() const {
    std::map<std::string, std::vector<Byte>> files;
    for (const auto& entry : fs::recursive_directory_iterator(Dir.Path())) {
      if (entry.path().filename() == "vdb.lck") continue;
      files[entry.path().string()] =
          entry.is_directory() ? std::vector<Byte>{} : vdbtest::ReadFileBytes(entry.path().string());
    }
    return files;
  }

  // The dump of every table of the database, opened with the key file's
  // password.
  std::map<std::string, std::vector<std::string>> Dump(TDatabaseKind Kind) const {
    vdbtest::CursorDatabase database(Database(Kind));
    database.Session().AddPassword(Password(Kind));
    return vdbtest::DumpDemoTables(database.Database(), Kind);
  }

  vdbtest::TempDir Dir{"vdb_demo_place"};
  std::string Output;
};

bool Contains(const std::string& Text, const std::string& Part) { return Text.find(Part) != std::string::npos; }

TEST(DemoEnvironmentTest, TwoBuildsGiveTheSameRowsWithPasswordsOfTheirOwn) {
  DemoPlace first, second;
  ASSERT_EQ(first.Run(), 0) << first.Output;
  ASSERT_EQ(second.Run(), 0) << second.Output;
  EXPECT_TRUE(Contains(first.Output, "The demo environment is complete.")) << first.Output;

  EXPECT_TRUE(fs::is_directory(first.User() + "Settings"));
  for (const TDatabaseKind kind : kKinds) {
    EXPECT_TRUE(fs::is_regular_file(first.Zip(kind))) << first.Zip(kind);
    const std::string password = first.Password(kind);
    EXPECT_EQ(password.size(), 7u);
    for (const char c : password) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << c;
    EXPECT_NE(password, second.Password(kind));
    SCOPED_TRACE(kind);
    const auto dump = first.Dump(kind);
    EXPECT_EQ(dump.size(), DatabaseSchema(kind).size());
    EXPECT_FALSE(dump.at("Items").empty());
    EXPECT_EQ(dump, second.Dump(kind));
  }
  EXPECT_EQ(fs::status(first.KeyFile()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(DemoEnvironmentTest, ASecondRunChangesNoByteAndAMissingZipIsMadeWithTheKeyFilesPasswords) {
  DemoPlace place;
  ASSERT_EQ(place.Run({"--size=small"}), 0) << place.Output;
  const auto before = place.Snapshot();
  ASSERT_EQ(place.Run(), 0) << place.Output;
  EXPECT_EQ(place.Snapshot(), before);
  for (const std::string& line : {"Jobs database <" + place.Database(dkJobs) + ">: exists",
                                  "Library database <" + place.Database(dkLibrary) + ">: exists",
                                  "Database key file <" + place.KeyFile() + ">: exists",
                                  "<" + place.Zip(dkJobs) + ">: exists", "<" + place.Zip(dkLibrary) + ">: exists"})
    EXPECT_TRUE(Contains(place.Output, line)) << line << "\n" << place.Output;

  // The ZIP made again holds index files of the key file's password: one
  // put in place of the Items table's index file is read by a repair that
  // rebuilds the indexes.
  fs::remove(place.Zip(dkJobs));
  ASSERT_EQ(place.Run(), 0) << place.Output;
  EXPECT_TRUE(Contains(place.Output, "<" + place.Zip(dkJobs) + ">: written")) << place.Output;
  auto after = place.Snapshot();
  after.erase(place.Zip(dkJobs));
  auto expected = before;
  expected.erase(place.Zip(dkJobs));
  EXPECT_EQ(after, expected);

  const vdbtest::TempDir copy("vdb_demo_copy");
  for (const char* extension : {".dat", ".blb"})
    fs::copy_file(place.Database(dkJobs) + "Items" + extension, copy / (std::string("Items") + extension));
  TUnzipper unzipper;
  unzipper.SetArchiveName(vdb::platform::PathToHost(place.Zip(dkJobs)));
  unzipper.SetTargetFolder(vdb::platform::PathToHost(copy.Path() + "/"));
  vdbtest::WriteFileBytes(copy / "Items.idx", {});
  unzipper.ExtractOver(u"Items.IDX", u"Items.idx");
  vdbtest::CursorDatabase database(copy.Path());
  database.Session().AddPassword(place.Password(dkJobs));
  std::unique_ptr<TVDBCursor> items(database.NewCursor("Items"));
  items->SetExclusive(true);
  items->RepairTable(false, false, false, false, true, false);
  EXPECT_TRUE(items->RepairTable(true, false, false, false, false, false));
  items->SetExclusive(false);
  items->OpenCursor();
  ASSERT_EQ(items->IndexCount(), 1);
  EXPECT_EQ(items->GetIndexDefinition(1)->IndexName, "DisplayOrderIX");
  EXPECT_EQ(items->CountRecordsInUse(), static_cast<Integer>(place.Dump(dkJobs).at("Items").size()));
}

TEST(DemoEnvironmentTest, ADatabaseFolderWithoutTablesIsFilledAndKeepsItsOtherFiles) {
  DemoPlace place;
  fs::create_directories(place.Database(dkJobs));
  vdbtest::WriteFileText(place.Database(dkJobs) + "notes.txt", "kept");
  ASSERT_EQ(place.Run(), 0) << place.Output;
  EXPECT_EQ(vdbtest::ReadWholeFile(place.Database(dkJobs) + "notes.txt"), "kept");
  EXPECT_EQ(place.Dump(dkJobs).size(), DatabaseSchema(dkJobs).size());
  // The folders the databases were built in are gone.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(place.User())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Jobs", "Library", "Settings"}));
}

TEST(DemoEnvironmentTest, WhatCannotBeTrustedStopsTheProgramBeforeItWritesAnything) {
  struct Case {
    const char* What;
    // Prepares the place (after a first run when Built).
    bool Built;
    void (*Prepare)(DemoPlace&);
    std::vector<std::string> Args;
    // What the message must hold: the key file's name, or a folder's.
    bool NamesKeyFile;
  };
  const Case cases[] = {
      // A folder in the file's place cannot be read, whoever runs the test.
      {"key file unreadable", false,
       [](DemoPlace& P) { fs::create_directories(P.KeyFile()); }, {}, true},
      {"key file without the Library password", false,
       [](DemoPlace& P) {
         fs::create_directories(P.Common());
         vdbtest::WriteFileText(P.KeyFile(), "[Databases]\nJobsDB=Ab3dE5g\n");
       },
       {}, true},
      {"databases without a key file", true, [](DemoPlace& P) { fs::remove(P.KeyFile()); }, {}, true},
      {"key file without the password of an existing database", true,
       [](DemoPlace& P) { vdbtest::WriteFileText(P.KeyFile(), "[Databases]\nLibDB=Ab3dE5g\n"); }, {}, true},
      {"a ZIP without a key file", false,
       [](DemoPlace& P) {
         fs::create_directories(P.Common() + "dbzips");
         vdbtest::WriteFileText(P.Zip(dkLibrary), "made with a password no longer known");
       },
       {}, true},
      {"damaged set asked of existing databases", true, [](DemoPlace&) {}, {"--damaged"}, false},
      {"database place taken by a file", false,
       [](DemoPlace& P) {
         fs::create_directories(P.User());
         vdbtest::WriteFileText(P.User() + "Jobs", "not a folder");
       },
       {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    DemoPlace place;
    if (c.Built) {
      ASSERT_EQ(place.Run(), 0) << place.Output;
    }
    c.Prepare(place);
    const auto before = place.Snapshot();
    EXPECT_EQ(place.Run(c.Args), 1) << place.Output;
    EXPECT_EQ(place.Snapshot(), before);
    EXPECT_TRUE(Contains(place.Output, "Nothing was changed.")) << place.Output;
    EXPECT_TRUE(Contains(place.Output, c.NamesKeyFile ? "<" + place.KeyFile() + ">" : "<" + place.User() + "Jobs"))
        << place.Output;
  }

  DemoPlace place;
  EXPECT_EQ(place.Run({"--size=huge"}), 2);
  EXPECT_EQ(place.Run({"--damaged=all"}), 2);
  EXPECT_TRUE(Contains(place.Output, "Unknown damage <all>")) << place.Output;
  EXPECT_EQ(place.Run({"--repair"}), 2);
  EXPECT_TRUE(Contains(place.Output, "Unknown argument <--repair>")) << place.Output;
  EXPECT_FALSE(fs::exists(place.User()));
}

// Each choice of damage: the physical ones break the two damaged tables
// alone; the logical ones keep every table sound and take the Library's
// second section.
TEST(DemoEnvironmentTest, TheDamagedSetIsMadeOnTheFreshDatabases) {
  struct TCase {
    const char* Argument;
    bool Physical, Logical;
  };
  for (const TCase& c : {TCase{"--damaged", true, false}, TCase{"--damaged=physical", true, false},
                         TCase{"--damaged=logical", false, true}, TCase{"--damaged=both", true, true}}) {
    SCOPED_TRACE(c.Argument);
    DemoPlace place;
    ASSERT_EQ(place.Run({c.Argument}), 0) << place.Output;
    EXPECT_EQ(Contains(place.Output, std::string("Damaged demo set: ") + demo::LogicalDamagesText), c.Logical);
    EXPECT_EQ(Contains(place.Output, "Damaged demo set: a record checksum"), c.Physical);
    struct Check {
      TDatabaseKind Kind;
      const char* Table;
      bool Sound;
    };
    for (const Check& check :
         {Check{dkJobs, demo::DamagedJobsTable, !c.Physical}, Check{dkJobs, "Jobs", true},
          Check{dkJobs, "Folders", true}, Check{dkLibrary, demo::DamagedLibraryTable, !c.Physical},
          Check{dkLibrary, "Labour", true}, Check{dkLibrary, "Sections", true}}) {
      vdbtest::CursorDatabase database(place.Database(check.Kind));
      database.Session().AddPassword(place.Password(check.Kind));
      std::unique_ptr<TVDBCursor> cursor(database.NewCursor(check.Table));
      cursor->SetExclusive(true);
      EXPECT_EQ(cursor->RepairTable(true, false, false, false, false, false), check.Sound) << check.Table;
      if (check.Table == std::string("Sections")) {
        cursor->OpenCursor();
        EXPECT_EQ(cursor->RecordCount(), c.Logical ? 1 : 2);
        cursor->CloseCursor(false);
      }
    }
  }
}

// Started with core files allowed, the program switches them off for
// itself before it reads a password: held while it opens the key file (a
// pipe here, which the test opens from the other end) and aborted there, it
// leaves no core file in its folder.
TEST(DemoEnvironmentTest, AnAbortedProgramWritesNoCoreFile) {
  DemoPlace place;
  fs::create_directories(place.Common());
  ASSERT_EQ(::mkfifo(place.KeyFile().c_str(), 0600), 0);
  const std::string work = place.Dir / "work";
  fs::create_directory(work);
  std::vector<std::string> variables = {"XDG_DATA_HOME=" + place.Dir / "home", "XDG_DATA_DIRS=" + place.Dir / "common"};
  for (char** variable = environ; *variable != nullptr; ++variable) variables.emplace_back(*variable);
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  rlimit old{};
  ::getrlimit(RLIMIT_CORE, &old);
  const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
  ::setrlimit(RLIMIT_CORE, &unlimited);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
  const char* argv[] = {VANX_DEMO_PROGRAM, nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, VANX_DEMO_PROGRAM, &actions, nullptr, const_cast<char**>(argv), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::setrlimit(RLIMIT_CORE, &old);
  ASSERT_EQ(spawned, 0);

  // Opened from this end once the program opens it to read its passwords
  // (a pipe without a reader refuses the open).
  int pipe = -1;
  for (int attempt = 0; attempt < 6000 && pipe < 0; ++attempt) {
    pipe = ::open(place.KeyFile().c_str(), O_WRONLY | O_NONBLOCK);
    if (pipe < 0 && ::waitpid(pid, nullptr, WNOHANG) == pid) break;
    if (pipe < 0) ::usleep(10000);
  }
  if (pipe < 0) ::kill(pid, SIGKILL), ::waitpid(pid, nullptr, 0);
  ASSERT_GE(pipe, 0) << "the program never opened the key file";
  std::string limits = vdbtest::ReadWholeFile("/proc/" + std::to_string(pid) + "/limits");
  limits = limits.substr(limits.find("Max core file size"));
  std::istringstream values(limits.substr(std::strlen("Max core file size")));
  std::string soft, hard;
  values >> soft >> hard;
  EXPECT_EQ(soft + " " + hard, "0 0");
  ::kill(pid, SIGABRT);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(pipe);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_FALSE(WCOREDUMP(status));
  EXPECT_EQ(std::distance(fs::directory_iterator(work), {}), 0);
}

}  // namespace
