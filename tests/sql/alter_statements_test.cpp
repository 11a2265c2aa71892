// ALTER TABLE end to end: the application's schema updates alter the
// tables of a Jobs and a Library database as they were before the updates,
// every table verifies clean and keeps its rows, and running the updates
// again (guarded by IF [NOT] EXISTS) changes not a byte; in a folder
// shared through a group the files keep its group and mode. Unnamed keys
// of CREATE TABLE in secondary slots, the text index's stop words kept by
// a statement that gives only its characters.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "engine/core/vdb_field_types.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/sql/vdb_query_manager.h"
#include "engine/sql/vdb_statement_manager.h"
#include "platform/string_list.h"
#include "support/application_temp_extensions.h"
#include "support/engine_error_code.h"
#include "support/file_contents.h"
#include "support/shared_group.h"
#include "support/sql_differential.h"
#include "support/sql_tables.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;
using vdbtest::SqlRow;
using vdbtest::SqlRows;
using vdbtest::SqlValue;

// The tables the updates alter, as they were before them: the columns the
// updates drop are there, those they add are not, Filename, Description
// and Code are narrower ([Description] is bracketed: bare after a comma
// it would begin the table options).
const char* const kJobsTables[] = {
    "CREATE TABLE Items (ItemID INTEGER NOT NULL, JobID INTEGER, Code VARCHAR(12), Quantity FLOAT, "
    "MarkupTypeLIncludeOverhead BOOLEAN, MarkupTypePIncludeOverhead BOOLEAN, MarkupTypeSIncludeOverhead "
    "BOOLEAN, "
    "PRIMARY KEY (ItemID))",
    "CREATE INDEX idxJobID ON Items (JobID)",
    "CREATE TABLE Material (ID INTEGER NOT NULL, JobID INTEGER, [Description] VARCHAR(100), Quantity FLOAT, "
    "PRIMARY KEY (ID))",
    "CREATE TABLE Labour (ID INTEGER NOT NULL, JobID INTEGER, Code VARCHAR(12), [Description] VARCHAR(100), "
    "Men INTEGER, PRIMARY KEY (ID))",
    "CREATE TABLE Plant (ID INTEGER NOT NULL, JobID INTEGER, [Description] VARCHAR(100), Rate FLOAT, "
    "PRIMARY KEY (ID))",
    "CREATE TABLE Subcon (ID INTEGER NOT NULL, JobID INTEGER, [Description] VARCHAR(100), Rate FLOAT, "
    "PRIMARY KEY (ID))",
    "CREATE TABLE Jobs (JobID INTEGER NOT NULL, Name VARCHAR(40), IsMasterJob BOOLEAN, PRIMARY KEY (JobID))",
    "CREATE TABLE bqfiles (JobID INTEGER NOT NULL, Filename CHAR(100) NOT NULL, ReportType INTEGER NOT NULL)",
    "CREATE INDEX idxJobID ON bqfiles (JobID)",
};
const char* const kLibraryTables[] = {
    "CREATE TABLE ItemCats (CategoryId INTEGER NOT NULL, Name VARCHAR(40), PRIMARY KEY (CategoryId))",
    "CREATE TABLE supplier (ID INTEGER NOT NULL, Name VARCHAR(80), Fax VARCHAR(20), ResType INTEGER, "
    "SectionID INTEGER, PRIMARY KEY (ID))",
    "CREATE NOCASE INDEX idxName ON supplier (Name)",
    "CREATE TABLE Material (ID INTEGER NOT NULL, Code VARCHAR(12), [Description] VARCHAR(100), PRIMARY KEY "
    "(ID))",
    "CREATE TABLE Labour (ID INTEGER NOT NULL, Code VARCHAR(12), [Description] VARCHAR(100), PRIMARY KEY "
    "(ID))",
    "CREATE TABLE Plant (ID INTEGER NOT NULL, Code VARCHAR(12), [Description] VARCHAR(100), PRIMARY KEY "
    "(ID))",
    "CREATE TABLE Subcon (ID INTEGER NOT NULL, Code VARCHAR(12), [Description] VARCHAR(100), PRIMARY KEY "
    "(ID))",
    "CREATE TABLE Items (ID INTEGER NOT NULL, Code VARCHAR(12), PRIMARY KEY (ID))",
    "CREATE TABLE Item_M (ID INTEGER NOT NULL, [Description] VARCHAR(100), PRIMARY KEY (ID))",
    "CREATE TABLE Item_L (ID INTEGER NOT NULL, Code VARCHAR(12), [Description] VARCHAR(100), PRIMARY KEY "
    "(ID))",
    "CREATE TABLE Item_P (ID INTEGER NOT NULL, [Description] VARCHAR(100), PRIMARY KEY (ID))",
    "CREATE TABLE Item_S (ID INTEGER NOT NULL, [Description] VARCHAR(100), PRIMARY KEY (ID))",
};

// The table's fields in order.
std::vector<TVDBFieldDefinition> FieldsOf(TVDBDatabaseManager& Database, const std::string& Table) {
  std::unique_ptr<TVDBCursor> cursor(new TVDBCursor(&Database));
  cursor->SetTableName(Table);
  cursor->SetReadOnly(true);
  cursor->OpenCursor();
  std::vector<TVDBFieldDefinition> fields;
  for (Word i = 1; i <= cursor->PhysicalFieldCount(); ++i)
    fields.push_back(*cursor->GetPhysicalFieldDefinitionByPos(i));
  cursor->CloseCursor(false);
  return fields;
}

// Each column's values by name, in the order of the primary index.
std::map<std::string, std::vector<SqlValue>> Columns(TVDBDatabaseManager& Database,
                                                     const std::string& Table) {
  const std::vector<TVDBFieldDefinition> fields = FieldsOf(Database, Table);
  std::map<std::string, std::vector<SqlValue>> columns;
  for (const SqlRow& row : vdbtest::ReadTableRows(Database, Table))
    for (std::size_t i = 0; i < fields.size(); ++i) columns[fields[i].FieldName].push_back(row[i]);
  return columns;
}

// Rows numbered 1 to Count in every field: integers, texts within the
// field's length, quarters, booleans.
void Seed(TVDBDatabaseManager& Database, const std::string& Table, int Count) {
  const std::vector<TVDBFieldDefinition> fields = FieldsOf(Database, Table);
  std::unique_ptr<TVDBCursor> cursor(new TVDBCursor(&Database));
  cursor->SetTableName(Table);
  cursor->OpenCursor();
  cursor->ReadUnlockTable();
  for (int i = 1; i <= Count; ++i) {
    SqlRow row;
    for (const TVDBFieldDefinition& field : fields) {
      if (field.DataType == dtString) {
        row.push_back(SqlValue::Of((field.FieldName + " " + std::to_string(i)).substr(0, field.Length)));
      } else if (field.DataType == dtFloat) {
        row.push_back(SqlValue::OfReal(i * 0.25));
      } else if (field.DataType == dtBoolean) {
        row.push_back(SqlValue::Of(std::int64_t{i % 2}));
      } else {
        row.push_back(SqlValue::Of(std::int64_t{i}));
      }
    }
    vdbtest::AppendCursorRow(*cursor, row);
  }
  cursor->CloseCursor(false);
}

bool VerifiesClean(TVDBDatabaseManager& Database, const std::string& Table) {
  std::unique_ptr<TVDBCursor> cursor(new TVDBCursor(&Database));
  cursor->SetTableName(Table);
  cursor->SetExclusive(true);
  return cursor->RepairTable(true, false, false, false, false, false);
}

// The table a schema-update statement alters ("Alter table <name> ...").
std::string TableOf(const std::string& Text) {
  const std::size_t start = Text.find(' ', Text.find(' ') + 1) + 1;
  return Text.substr(start, Text.find(' ', start) - start);
}

// The statement as a second run would guard it: ADD ... IF NOT EXISTS,
// DROP ... IF EXISTS.
std::string Guarded(std::string Text) {
  for (const auto& [keyword, guard] :
       {std::pair{" add ", "IF NOT EXISTS "}, std::pair{" ADD ", "IF NOT EXISTS "},
        std::pair{" drop ", "IF EXISTS "}}) {
    const std::size_t at = Text.find(keyword);
    if (at != std::string::npos) Text.insert(at + std::string(keyword).size(), guard);
  }
  return Text;
}

// Every file of a folder but the lock file, by name.
std::map<std::string, std::vector<Byte>> Files(const std::string& Folder) {
  std::map<std::string, std::vector<Byte>> files = vdbtest::ReadFolderFiles(Folder);
  files.erase("vdb.lck");
  return files;
}

class AlterStatementsTest : public ::testing::Test {
 protected:
  vdbtest::ApplicationTempExtensions Extensions;
  vdbtest::CursorDatabase Jobs;
  vdbtest::CursorDatabase Library;
};

TEST_F(AlterStatementsTest, TheSchemaUpdatesAlterTheirTablesAndKeepEveryRow) {
  const bool shared = ::geteuid() == 0;
  const gid_t group = vdbtest::SharedGroupId();
  for (const char* text : kJobsTables) vdbtest::CreateTableFromSql(Jobs.Database(), text);
  for (const char* text : kLibraryTables) vdbtest::CreateTableFromSql(Library.Database(), text);
  const auto databaseOf = [&](const vdbtest::SchemaUpdateAlter& Statement) -> TVDBDatabaseManager& {
    return Statement.Database == vdbtest::SchemaUpdateAlter::Jobs ? Jobs.Database() : Library.Database();
  };
  // Each table's rows before the updates.
  std::map<std::pair<TVDBDatabaseManager*, std::string>, std::map<std::string, std::vector<SqlValue>>> before;
  for (const vdbtest::SchemaUpdateAlter& statement : vdbtest::SchemaUpdateAlterStatements()) {
    TVDBDatabaseManager& database = databaseOf(statement);
    const std::pair key{&database, TableOf(statement.Text)};
    if (before.count(key) != 0) continue;
    Seed(database, key.second, 200);
    before[key] = Columns(database, key.second);
  }
  // The Jobs folder shared through a group, by a user whose umask would
  // give new files neither.
  if (shared) {
    ASSERT_TRUE(vdbtest::ShareFolder(Jobs.Folder(), group, 02770, 0660));
  }
  {
    vdbtest::ScopedUmask umask(077);
    for (const vdbtest::SchemaUpdateAlter& statement : vdbtest::SchemaUpdateAlterStatements()) {
      SCOPED_TRACE(statement.Text);
      ASSERT_NO_THROW(vdbtest::AlterTableFromSql(databaseOf(statement), statement.Text));
    }
  }

  for (const auto& [key, old] : before) {
    TVDBDatabaseManager& database = *key.first;
    const std::string& table = key.second;
    SCOPED_TRACE(table);
    EXPECT_TRUE(VerifiesClean(database, table));
    const auto now = Columns(database, table);
    for (const auto& [name, values] : old) {
      if (name.rfind("MarkupType", 0) == 0 || (table == "supplier" && name == "Fax")) {
        EXPECT_EQ(now.count(name), 0u) << name;
        continue;
      }
      ASSERT_EQ(now.count(name), 1u) << name;
      EXPECT_TRUE(vdbtest::SameRows({values}, {now.at(name)}, true)) << name;
    }
    for (const auto& [name, values] : now) {
      if (old.count(name) != 0) continue;
      // An added column holds its default in the rows there were.
      const bool falseDefault = name.rfind("Markup", 0) == 0 || name.rfind("Is", 0) == 0;
      SqlValue expected;
      if (name == "CostTotal") expected = SqlValue::Of(std::int64_t{0});
      if (falseDefault && name != "IsComposite") expected = SqlValue::Of(std::int64_t{0});
      EXPECT_TRUE(vdbtest::SameRows({std::vector<SqlValue>(200, expected)}, {values}, true)) << name;
    }
    for (const TVDBFieldDefinition& field : FieldsOf(database, table)) {
      if (field.FieldName == "Description" || field.FieldName == "Code") {
        EXPECT_EQ(field.Length, field.FieldName == "Code" ? 20 : 200);
      }
    }
  }
  const std::vector<TVDBFieldDefinition> bqfiles = FieldsOf(Jobs.Database(), "bqfiles");
  ASSERT_EQ(bqfiles.size(), 3u);
  EXPECT_EQ(bqfiles[1].FieldName, "Filename");
  EXPECT_EQ(bqfiles[1].SubType, sdtFixedChar);
  EXPECT_EQ(bqfiles[1].Length, 250);
  EXPECT_TRUE(bqfiles[1].Required);
  // Every file the alterations wrote kept the folder's group and mode.
  if (shared) {
    for (const auto& [name, bytes] : vdbtest::ReadFolderFiles(Jobs.Folder())) {
      if (name == "vdb.lck") continue;
      EXPECT_EQ(vdbtest::GroupAndModeOf(Jobs.Folder() + "/" + name), (vdbtest::GroupAndMode{group, 0660}))
          << name;
    }
  }

  // Run again, guarded: nothing changes, not a byte.
  const auto jobsFiles = Files(Jobs.Folder());
  const auto libraryFiles = Files(Library.Folder());
  for (const vdbtest::SchemaUpdateAlter& statement : vdbtest::SchemaUpdateAlterStatements()) {
    const std::string text = Guarded(statement.Text);
    SCOPED_TRACE(text);
    {
      vdb::sql::TVDBStatementManager prepared(&databaseOf(statement));
      prepared.PrepareStatement(text.c_str(), 1, 1);
      EXPECT_FALSE(prepared.QueryManager()->FStructureAltered);
    }
    vdbtest::AlterTableFromSql(databaseOf(statement), text);
  }
  EXPECT_EQ(Files(Jobs.Folder()), jobsFiles);
  EXPECT_EQ(Files(Library.Folder()), libraryFiles);
}

// The table's indexes, one a line: slot, name, unique flag, key fields.
std::string Indexes(TVDBDatabaseManager& Database, const std::string& Table) {
  std::unique_ptr<TVDBCursor> cursor(new TVDBCursor(&Database));
  cursor->SetTableName(Table);
  cursor->SetReadOnly(true);
  cursor->OpenCursor();
  std::string text;
  for (Byte slot = 0; slot <= cursor->IndexCount(); ++slot) {
    const TVDBIndexDefinition& x = *cursor->GetIndexDefinition(slot);
    text += std::to_string(slot) + " [" + x.IndexName + "]" + (x.KeyUnique ? " unique" : "") + ":";
    for (std::size_t k = 0; k < x.KeyFieldCount; ++k) text += " " + std::to_string(x.KeyFields[k]);
    text += "\n";
  }
  cursor->CloseCursor(false);
  return text;
}

TEST_F(AlterStatementsTest, AKeyClauseWithoutANameMakesANamedSecondaryIndex) {
  TVDBDatabaseManager& db = Jobs.Database();
  // The column's UNIQUE comes first and is the primary index: the key
  // clause becomes a secondary index, named after its column, and unique
  // as the key it is.
  const std::string create =
      "CREATE TABLE t (a INTEGER NOT NULL, b INTEGER UNIQUE, name VARCHAR(20), PRIMARY KEY (a))";
  ASSERT_NO_THROW(vdbtest::CreateTableFromSql(db, create));
  EXPECT_EQ(Indexes(db, "t"), "0 [] unique: 2\n1 [a] unique: 1\n");
  vdbtest::SQLiteReference sqlite;
  sqlite.Execute(create);
  std::unique_ptr<TVDBCursor> cursor(new TVDBCursor(&db));
  cursor->SetTableName("t");
  cursor->OpenCursor();
  cursor->ReadUnlockTable();
  for (std::int64_t i = 0; i < 60; ++i) {
    const SqlRow row{SqlValue::Of((i * 17) % 60), SqlValue::Of(i), SqlValue::Of("n" + std::to_string(i))};
    vdbtest::AppendCursorRow(*cursor, row);
    sqlite.Execute("INSERT INTO t VALUES (" + std::to_string(row[0].IntegerValue) + ", " + std::to_string(i) +
                   ", '" + row[2].TextValue + "')");
  }
  // The index orders the rows as SQLite's ORDER BY does (a is unique here).
  cursor->SetIndexName("a");
  EXPECT_TRUE(vdbtest::SameRows(sqlite.Query("SELECT a, b, name FROM t ORDER BY a"),
                                vdbtest::ReadCursorRows(*cursor), true));
  // A b that is taken is refused by both.
  const SqlRow taken{SqlValue::Of(std::int64_t{99}), SqlValue::Of(std::int64_t{5}), SqlValue::Of("x")};
  EXPECT_THROW(sqlite.Execute("INSERT INTO t VALUES (99, 5, 'x')"), std::runtime_error);
  EXPECT_EQ(vdbtest::ErrorCodeOf([&] { vdbtest::AppendCursorRow(*cursor, taken); }), 9729);
  // So is an a that is taken: the key is unique in both engines.
  const SqlRow takenKey{SqlValue::Of(std::int64_t{17}), SqlValue::Of(std::int64_t{100}), SqlValue::Of("y")};
  EXPECT_THROW(sqlite.Execute("INSERT INTO t VALUES (17, 100, 'y')"), std::runtime_error);
  EXPECT_EQ(vdbtest::ErrorCodeOf([&] { vdbtest::AppendCursorRow(*cursor, takenKey); }), 9729);
  cursor->CloseCursor(false);
  cursor.reset();
  EXPECT_TRUE(VerifiesClean(db, "t"));

  // A name another index has: the first free one after it.
  ASSERT_NO_THROW(vdbtest::CreateTableFromSql(
      db, "CREATE TABLE u (x INTEGER PRIMARY KEY, a INTEGER UNIQUE, b INTEGER, PRIMARY KEY (a, b))"));
  EXPECT_EQ(Indexes(db, "u"), "0 [] unique: 1\n1 [a] unique: 2\n2 [a_2] unique: 2 3\n");
  EXPECT_TRUE(VerifiesClean(db, "u"));
}

TEST_F(AlterStatementsTest, TheTextIndexKeepsItsStopWordsWhenOnlyItsCharactersChange) {
  TVDBDatabaseManager& db = Jobs.Database();
  vdbtest::CreateTableFromSql(
      db, "CREATE TABLE t (a INTEGER, b VARCHAR(30), TEXT INDEX (b) STOP WORDS 'the of')");
  Seed(db, "t", 50);
  vdbtest::AlterTableFromSql(db, "ALTER TABLE t TEXT INDEX (b) SPACE CHARS '-'");
  std::unique_ptr<TVDBCursor> cursor(new TVDBCursor(&db));
  cursor->SetTableName("t");
  cursor->SetReadOnly(true);
  cursor->OpenCursor();
  const vdb::platform::TStringList& words = cursor->TextStopWords();
  ASSERT_EQ(words.Count(), 2);
  EXPECT_EQ(words.Strings(0), "of");
  EXPECT_EQ(words.Strings(1), "the");
  EXPECT_TRUE(cursor->TextSpaceChars().Contains('-'));
  cursor->CloseCursor(false);
  cursor.reset();
  EXPECT_TRUE(VerifiesClean(db, "t"));
}

}  // namespace
