// The table a statement targets: which folders a table reference may name
// (Memory, the statement's own folder, a folder the session holds open)
// and which database each resolves to, for every table statement; every
// other folder refused at the name with nothing opened or created; a
// renamed table kept in its own folder; table names the engine cannot use
// as file names; and the fresh temporary table of the private folder that
// an empty name gives, with the application's temporary-table extensions.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/dataset/vdb_engine_error.h"
#include "engine/sql/vdb_query_manager.h"
#include "engine/sql/vdb_statement_manager.h"
#include "engine/sql/vdb_table_reference.h"
#include "support/application_temp_extensions.h"
#include "support/file_contents.h"
#include "support/sql_prepare_outcome.h"
#include "support/temp_dir.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb::core;
using namespace vdb::sql;
namespace fs = std::filesystem;

// The session's open databases.
std::set<TVDBDatabaseManager*> OpenDatabases(const TVDBSessionManager& Session) {
  std::set<TVDBDatabaseManager*> open;
  Integer handle = 0;
  TVDBHandleObject* object = nullptr;
  while (Session.DatabaseManagers().NextObject(handle, object))
    open.insert(static_cast<TVDBDatabaseManager*>(object));
  return open;
}

// Every entry under Folder, with its subfolders, by relative path.
std::set<std::string> Tree(const std::string& Folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(Folder))
    names.insert(fs::relative(entry.path(), Folder).string());
  return names;
}

// The current directory for one test.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const std::string& Path) : FSaved(fs::current_path()) { fs::current_path(Path); }
  ~CurrentDirectory() { fs::current_path(FSaved); }

 private:
  fs::path FSaved;
};

// A base folder holding the statement's database "db", a sibling "other"
// with a table in it, a folder "held" that the session holds open as a
// database, and in "db" a link "self" to itself and a link "out" to
// "other".
class TableReferenceTest : public ::testing::Test {
 protected:
  TableReferenceTest()
      : Base("vdb_refs"),
        DbFolder(MakeFolder("db")),
        Other(MakeFolder("other")),
        HeldFolder(MakeFolder("held")),
        Db(DbFolder) {
    fs::create_directory_symlink(DbFolder, Base / "db/self");
    fs::create_directory_symlink("../other", Base / "db/out");
    vdbtest::CreateTestTable(Db.Database(), "t", {{.Name = "a"}});
    {
      vdbtest::CursorDatabase other(Other);
      vdbtest::CreateTestTable(other.Database(), "t", {{.Name = "a"}});
    }
    Held = Db.Session().OpenDatabase("Held", HeldFolder, false, false, false);
  }
  ~TableReferenceTest() override { Db.Session().CloseDatabase(Held, false); }

  std::string MakeFolder(const std::string& Name) {
    fs::create_directory(Base / Name);
    return Base / Name;
  }
  // Prepares Text on a statement of its own, which stays for the checks.
  vdbtest::PrepareOutcome Prepare(const std::string& Text) {
    Statement = std::make_unique<TVDBStatementManager>(&Db.Database());
    return vdbtest::PrepareText(*Statement, Text);
  }
  TVDBQueryManager& Query() const { return *Statement->QueryManager(); }

  vdbtest::TempDir Base;
  std::string DbFolder, Other, HeldFolder;
  vdbtest::CursorDatabase Db;
  TVDBDatabaseManager* Held = nullptr;
  std::unique_ptr<TVDBStatementManager> Statement;
};

TEST_F(TableReferenceTest, AllowedFoldersResolveToTheirDatabase) {
  AnsiString askedFor;
  Db.Session().FOnGetPath = [&](const AnsiString& Name, AnsiString& Path) {
    askedFor = Name;
    Path = "/work-memory";
  };
  struct Case {
    std::string Reference;
    TVDBDatabaseManager* Database;  // nullptr: the in-memory database
  };
  const Case cases[] = {
      {"Memory\\t", nullptr},
      {"MEMORY/t", nullptr},
      {"[memory]\\t", nullptr},
      {"t", &Db.Database()},
      {"[t.dat]", &Db.Database()},
      {"[" + DbFolder + "]\\t", &Db.Database()},
      {"\"" + DbFolder + "/t\"", &Db.Database()},
      {"[" + DbFolder + "/]\\t", &Db.Database()},
      // A link that resolves to the folder itself, and a way through "..".
      {"[" + DbFolder + "/self]\\t", &Db.Database()},
      {"[" + Other + "/../db]\\t", &Db.Database()},
      {"[" + HeldFolder + "]\\t", Held},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Reference);
    askedFor.clear();
    ASSERT_EQ(vdbtest::ToString(Prepare("CREATE TABLE " + c.Reference + " (a INTEGER)")), "ok");
    TVDBDatabaseManager* target = Query().FResultDatabaseManager;
    ASSERT_NE(target, nullptr);
    if (c.Database == nullptr) {
      EXPECT_TRUE(target->InMemory());
      EXPECT_EQ(target->Directory(), "/work-memory/");
      EXPECT_EQ(askedFor, "Memory");
    } else {
      EXPECT_EQ(target, c.Database);
    }
    EXPECT_EQ(Query().FResultCursor->TableName(), "t");
    EXPECT_EQ(Statement->TableName(), "t");
  }
  // The target's use ends with the statement: the in-memory database opened
  // for it is closed again.
  Statement.reset();
  Db.Session().FOnGetPath = nullptr;
  EXPECT_EQ(OpenDatabases(Db.Session()), (std::set<TVDBDatabaseManager*>{&Db.Database(), Held}));
}

TEST_F(TableReferenceTest, OtherFoldersAreRefusedAtTheNameWithNothingOpened) {
  const std::set<TVDBDatabaseManager*> databases = OpenDatabases(Db.Session());
  const std::set<std::string> tree = Tree(Base.Path());
  CurrentDirectory inDb(DbFolder);
  const std::string references[] = {
      "\"../other/t\"",
      "[" + Other + "]\\t",
      "[" + DbFolder + "/out]\\t",
      "[" + DbFolder + "/missing]\\t",
      "[" + DbFolder + "/../other]\\t",
      "[/]\\t",
      "[db:t]",
      "[Memory:t]",
  };
  for (const std::string& reference : references) {
    // The reference as the message shows it: the name as read, "\" before
    // a second name written "/".
    std::string shown = reference;
    if (shown.front() == '"') shown = shown.substr(1, shown.size() - 2);
    if (shown.front() == '[') {
      const std::size_t close = shown.find(']');
      shown = shown.substr(1, close - 1) + (close + 1 < shown.size() ? "/" + shown.substr(close + 2) : "");
    }
    for (const std::string& text :
         {"CREATE TABLE " + reference + " (a INTEGER)", "CREATE INDEX i ON " + reference + " (a)"}) {
      SCOPED_TRACE(text);
      const vdbtest::PrepareOutcome outcome = Prepare(text);
      const std::string context = text.substr(0, 12) + " SQL statement";
      EXPECT_EQ(outcome.Code, SQLParsingError);
      EXPECT_EQ(outcome.Message, "Table " + shown + " names a folder outside the database in " + context);
      EXPECT_EQ(outcome.Line, 1);
      EXPECT_EQ(outcome.Column, static_cast<Integer>(text.find(reference) + 1));
      EXPECT_EQ(Query().FResultDatabaseManager, nullptr);
      EXPECT_EQ(OpenDatabases(Db.Session()), databases);
      EXPECT_EQ(Tree(Base.Path()), tree);
    }
  }
}

TEST_F(TableReferenceTest, EveryTableStatementResolvesItsTargetAndRefusesOtherFolders) {
  Db.Session().FOnGetPath = [](const AnsiString&, AnsiString& Path) { Path = "/work-memory"; };
  // "%" stands for the reference.
  const std::string statements[] = {"EMPTY TABLE %",
                                    "OPTIMIZE TABLE % ON i",
                                    "EXPORT TABLE % TO f",
                                    "IMPORT TABLE % FROM f",
                                    "VERIFY TABLE %",
                                    "REPAIR TABLE % FORCEINDEXREBUILD",
                                    "UPGRADE TABLE %",
                                    "DROP TABLE IF EXISTS %",
                                    "RENAME TABLE % TO t2",
                                    "DROP INDEX %.i",
                                    "ALTER TABLE IF EXISTS % ADD x INTEGER"};
  const auto with = [](std::string Text, const std::string& Reference) {
    return Text.replace(Text.find('%'), 1, Reference);
  };
  struct Target {
    std::string Reference;
    TVDBDatabaseManager* Database;  // nullptr: the in-memory database
  };
  const Target targets[] = {{"Memory\\t", nullptr}, {"\"" + DbFolder + "/t\"", &Db.Database()}};
  for (const std::string& statement : statements) {
    for (const Target& target : targets) {
      const std::string text = with(statement, target.Reference);
      SCOPED_TRACE(text);
      ASSERT_EQ(vdbtest::ToString(Prepare(text)), "ok");
      TVDBDatabaseManager* database = Query().FResultDatabaseManager;
      ASSERT_NE(database, nullptr);
      if (target.Database == nullptr) {
        EXPECT_TRUE(database->InMemory());
      } else {
        EXPECT_EQ(database, target.Database);
      }
      EXPECT_EQ(Query().FResultCursor->TableName(), "t");
      EXPECT_FALSE(Query().FResultCursor->IsOpen());
      EXPECT_EQ(Statement->TableName(), "t");
    }
  }
  Statement.reset();
  Db.Session().FOnGetPath = nullptr;

  const std::set<TVDBDatabaseManager*> databases = OpenDatabases(Db.Session());
  const std::set<std::string> tree = Tree(Base.Path());
  CurrentDirectory inDb(DbFolder);
  for (const std::string& statement : statements) {
    const std::string text = with(statement, "\"../other/t\"");
    SCOPED_TRACE(text);
    const vdbtest::PrepareOutcome outcome = Prepare(text);
    EXPECT_EQ(outcome.Code, SQLParsingError);
    const std::string keywords = text.substr(0, text.find(' ', text.find(' ') + 1));
    EXPECT_EQ(outcome.Message,
              "Table ../other/t names a folder outside the database in " + keywords + " SQL statement");
    EXPECT_EQ(outcome.Column, static_cast<Integer>(text.find('"') + 1));
    EXPECT_EQ(Query().FResultDatabaseManager, nullptr);
    EXPECT_EQ(OpenDatabases(Db.Session()), databases);
    EXPECT_EQ(Tree(Base.Path()), tree);
  }
}

TEST_F(TableReferenceTest, ARenamedTableStaysInItsOwnFolder) {
  struct Case {
    std::string Text;
    bool Allowed;
  };
  const Case cases[] = {
      {"RENAME TABLE t TO t2", true},
      {"RENAME TABLE t TO [" + DbFolder + "]\\t2", true},
      {"RENAME TABLE t TO [" + DbFolder + "/self]\\t2", true},
      {"RENAME TABLE [" + DbFolder + "/]\\t TO \"" + DbFolder + "/t2\"", true},
      {"RENAME TABLE Memory\\t TO MEMORY/t2", true},
      {"RENAME TABLE [" + HeldFolder + "]\\t TO [" + HeldFolder + "]\\t2", true},
      {"RENAME TABLE [" + HeldFolder + "]\\t TO t2", true},
      // Folders a statement may name, but not the table's own.
      {"RENAME TABLE t TO Memory\\t2", false},
      {"RENAME TABLE Memory\\t TO [" + DbFolder + "]\\t2", false},
      {"RENAME TABLE t TO [" + HeldFolder + "]\\t2", false},
      {"RENAME TABLE [" + HeldFolder + "]\\t TO [" + DbFolder + "]\\t2", false},
      {"RENAME TABLE t TO [" + DbFolder + "/out]\\t2", false},
      {"RENAME TABLE t TO [" + Other + "]\\t2", false},
  };
  const std::set<std::string> tree = Tree(Base.Path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    const vdbtest::PrepareOutcome outcome = Prepare(c.Text);
    if (c.Allowed) {
      EXPECT_EQ(vdbtest::ToString(outcome), "ok");
      continue;
    }
    const std::size_t to = c.Text.find(" TO ") + 4;
    EXPECT_EQ(outcome.Code, SQLParsingError);
    EXPECT_NE(outcome.Message.find(" names a folder outside the database in RENAME TABLE SQL statement"),
              std::string::npos)
        << outcome.Message;
    EXPECT_EQ(outcome.Column, static_cast<Integer>(to + 1));
    EXPECT_EQ(Tree(Base.Path()), tree);
  }
}

TEST(TableReferenceRuleTest, TheFolderPartEndsAtTheLastDelimiter) {
  struct Case {
    const char* Reference;
    const char* Folder;
    const char* Name;
    bool WithoutDatabase;  // allowed for a statement without a database
  };
  const Case cases[] = {
      {"t", "", "t", true},
      {"Memory/t", "Memory/", "t", true},
      {"Memory\\t", "Memory\\", "t", true},
      {"/Memory/t", "/Memory/", "t", true},
      {"a/b\\t", "a/b\\", "t", false},
      {"/t", "/", "t", false},
      {"c:t", "c:", "t", false},
      {"Memory/", "Memory/", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Reference);
    const TVDBTableReference reference = SplitTableReference(c.Reference);
    EXPECT_EQ(reference.Folder, c.Folder);
    EXPECT_EQ(reference.Name, c.Name);
    EXPECT_EQ(TableReferenceAllowed(reference, nullptr), c.WithoutDatabase);
  }
}

TEST_F(TableReferenceTest, ANameNoFileCanHaveIsRefusedAsTheCursorRefusesIt) {
  const std::set<std::string> tree = Tree(Base.Path());
  // A control character: "\x01" ends at the "t", no hex digit.
  for (const char* reference : {"[..]", "[ ]", "[.]", "Memory\\[..]", "[\x01t]"}) {
    SCOPED_TRACE(reference);
    const vdbtest::PrepareOutcome outcome =
        Prepare(std::string("CREATE TABLE ") + reference + " (a INTEGER)");
    EXPECT_EQ(outcome.Code, 11010) << outcome.Message;
    EXPECT_EQ(Tree(Base.Path()), tree);
  }
}

TEST_F(TableReferenceTest, AnEmptyNameGivesAFreshTemporaryTableOfThePrivateFolder) {
  vdbtest::ApplicationTempExtensions extensions;
  const AnsiString privateFolder = ResolveDatabaseDirectory(Db.Session().PrivateDirectory());
  Statement = std::make_unique<TVDBStatementManager>(&Db.Database());
  TVDBQueryManager& query = Query();
  query.OpenResultCursor();
  TVDBDatabaseManager* result = query.FResultDatabaseManager;
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->Directory(), privateFolder);
  EXPECT_TRUE(result->Name().empty());
  const AnsiString name = query.FResultCursor->TableName();
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(query.FResultCursor->ErrorTableName(), "query (" + name + ")");
  // The name is taken in the private folder, under the temporary extension.
  EXPECT_TRUE(fs::exists(privateFolder + name + ".ldat"));
  EXPECT_FALSE(fs::exists(DbFolder + "/" + name + ".ldat"));
  // Engine errors about the table name it as the query's.
  try {
    query.FResultCursor->OpenCursor();
    ADD_FAILURE() << "the table does not exist yet";
  } catch (const vdb::dataset::EVDBEngineError& E) {
    EXPECT_EQ(E.ErrorTableName(), "query (" + name + ")");
  }
  // A second resolution gives the first name back before it takes one.
  const auto reserved = [&] {
    std::set<std::string> names;
    for (const std::string& entry : vdbtest::FolderNames(privateFolder))
      if (fs::path(entry).extension() == ".ldat") names.insert(entry);
    return names;
  };
  query.OpenResultCursor();
  const AnsiString second = query.FResultCursor->TableName();
  EXPECT_EQ(reserved(), std::set<std::string>{second + ".ldat"});
  // The statement gives its name and the private database back.
  Statement.reset();
  EXPECT_FALSE(fs::exists(privateFolder + second + ".ldat"));
  EXPECT_EQ(OpenDatabases(Db.Session()), (std::set<TVDBDatabaseManager*>{&Db.Database(), Held}));
}

}  // namespace
