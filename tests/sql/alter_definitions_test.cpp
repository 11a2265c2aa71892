// The definitions ALTER TABLE builds when it is prepared, on tables made
// by CREATE TABLE: field numbers of added, moved and dropped columns, the
// errors of columns that exist or do not, the primary key clauses, the
// table's properties where the statement gives none, whether anything
// changes at all, the limits of the definition arrays, a table that
// another process holds or held when it was killed, and a damaged table.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "engine/core/vdb_field_types.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/sql/vdb_query_manager.h"
#include "engine/sql/vdb_statement_manager.h"
#include "platform/string_list.h"
#include "support/child_process.h"
#include "support/engine_error_code.h"
#include "support/file_contents.h"
#include "support/sql_prepare_outcome.h"
#include "support/sql_tables.h"
#include "support/table_file_editor.h"
#include "support/test_cursor_tables.h"
#include "support/test_table_database.h"

namespace {

using namespace vdb::core;
using namespace vdb::sql;

const std::string kContext = " in ALTER TABLE SQL statement";

// The built fields in order as "name:number", and slot 0's key fields.
std::string Fields(const TVDBQueryManager& Q) {
  std::ostringstream out;
  for (Word i = 0; i < Q.FFieldCount; ++i)
    out << (i > 0 ? " " : "") << Q.FFieldDefinitions[i]->FieldName << ":" << Q.FFieldDefinitions[i]->FieldNum;
  return out.str();
}

std::string PrimaryKey(const TVDBQueryManager& Q) {
  std::ostringstream out;
  const TVDBIndexDefinition& primary = *Q.FIndexDefinitions[0];
  for (std::size_t i = 0; i < primary.KeyFieldCount; ++i)
    out << (i > 0 ? " " : "") << primary.KeyFields[i] << (primary.KeyDescendingFields[i] ? "d" : "");
  return out.str();
}

class AlterDefinitionsTest : public ::testing::Test {
 protected:
  vdbtest::PrepareOutcome Prepare(const std::string& Text) {
    Statement = std::make_unique<TVDBStatementManager>(&Db.Database());
    return vdbtest::PrepareText(*Statement, Text);
  }
  // "ok" and whether the structure changes, or the error.
  std::string Outcome(const std::string& Text) {
    const vdbtest::PrepareOutcome outcome = Prepare(Text);
    if (outcome.Code != 0) return vdbtest::ToString(outcome);
    return Query().FStructureAltered ? "altered" : "unchanged";
  }
  TVDBQueryManager& Query() const { return *Statement->QueryManager(); }
  void Create(const std::string& Text) { vdbtest::CreateTableFromSql(Db.Database(), Text); }

  vdbtest::CursorDatabase Db;
  std::unique_ptr<TVDBStatementManager> Statement;
};

TEST_F(AlterDefinitionsTest, AddedColumnsTakeNumbersNoFieldHadAndMovedOnesKeepTheirs) {
  Create("CREATE TABLE t (a INTEGER, b INTEGER, c INTEGER, d INTEGER, e INTEGER)");
  struct Case {
    std::string Text, Fields;
  };
  const Case cases[] = {
      {"ALTER TABLE t ADD x INTEGER", "a:1 b:2 c:3 d:4 e:5 x:6"},
      // On fields numbered 1, 2, 5 the next number is 6: the dropped
      // fields' numbers never come back within the statement.
      {"ALTER TABLE t DROP c, DROP d, ADD x INTEGER", "a:1 b:2 e:5 x:6"},
      {"ALTER TABLE t DROP c, DROP d, ADD x INTEGER AT 1, ADD y INTEGER AT 3", "x:6 a:1 y:7 b:2 e:5"},
      {"ALTER TABLE t DROP e, ADD e INTEGER", "a:1 b:2 c:3 d:4 e:6"},
      // AT past the new count is the end.
      {"ALTER TABLE t ADD x INTEGER AT 7", "a:1 b:2 c:3 d:4 e:5 x:6"},
      {"ALTER TABLE t ADD x INTEGER AT 6", "a:1 b:2 c:3 d:4 e:5 x:6"},
      // REDEFINE moves a field with its number, to the last place for a
      // position past the count.
      {"ALTER TABLE t REDEFINE a AT 3", "b:2 c:3 a:1 d:4 e:5"},
      {"ALTER TABLE t REDEFINE e AT 1", "e:5 a:1 b:2 c:3 d:4"},
      {"ALTER TABLE t REDEFINE b AT 99", "a:1 c:3 d:4 e:5 b:2"},
      {"ALTER TABLE t REDEFINE b x VARCHAR(5) AT 1, DROP x", "a:1 c:3 d:4 e:5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    ASSERT_EQ(Outcome(c.Text), "altered");
    EXPECT_EQ(Fields(Query()), c.Fields);
  }
  // The clause knows the number of its field.
  ASSERT_EQ(Outcome("ALTER TABLE t DROP c, ADD x INTEGER, REDEFINE e AT 1"), "altered");
  EXPECT_EQ(Query().FCreateFields.Get<TVDBCreateField>(1)->FFieldNum, 6);
  EXPECT_EQ(Query().FCreateFields.Get<TVDBCreateField>(2)->FFieldNum, 5);
}

TEST_F(AlterDefinitionsTest, ColumnsThatExistOrDoNotFailAtTheirNameUnlessTheClauseAllowsIt) {
  Create("CREATE TABLE t (a INTEGER, b VARCHAR(10))");
  const auto files = vdbtest::ReadTableFiles(Db.Folder(), "t");
  struct Case {
    std::string Text, Outcome;
  };
  const Case cases[] = {
      {"ALTER TABLE t ADD a INTEGER", "11949 Duplicate a column not allowed" + kContext + " @1:19"},
      // Names compare without regard to case; the message names the clause's.
      {"ALTER TABLE t ADD B INTEGER", "11949 Duplicate B column not allowed" + kContext + " @1:19"},
      {"ALTER TABLE t ADD c INTEGER, ADD c VARCHAR(2)",
       "11949 Duplicate c column not allowed" + kContext + " @1:34"},
      {"ALTER TABLE t REDEFINE x INTEGER",
       "11949 Expected column name but instead found x" + kContext + " @1:24"},
      {"ALTER TABLE t DROP a, DROP a",
       "11949 Expected column name but instead found a" + kContext + " @1:28"},
      {"ALTER TABLE t ADD IF NOT EXISTS a INTEGER", "unchanged"},
      {"ALTER TABLE t ADD IF NOT EXISTS A VARCHAR(99), REDEFINE IF EXISTS x INTEGER, DROP IF EXISTS y",
       "unchanged"},
      // A key clause names the columns as they are after the items.
      {"ALTER TABLE t DROP a, ADD PRIMARY KEY (a)",
       "11949 Expected column name but instead found a" + kContext + " @1:40"},
      {"ALTER TABLE t REDEFINE a x, ADD PRIMARY KEY (x)", "altered"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Outcome(c.Text), c.Outcome);
    // Preparing opened and closed the table, nothing more.
    EXPECT_EQ(vdbtest::ReadTableFiles(Db.Folder(), "t"), files);
    EXPECT_EQ(Db.Database().TableManagers().Count(), 0);
  }
  // A statement that changes nothing leaves every byte of the table alone.
  vdbtest::AlterTableFromSql(Db.Database(), "ALTER TABLE t ADD IF NOT EXISTS a INTEGER");
  EXPECT_EQ(vdbtest::ReadTableFiles(Db.Folder(), "t"), files);
}

TEST_F(AlterDefinitionsTest, KeyClausesReplaceThePrimaryIndexOnlyWhereTheyMay) {
  Create("CREATE TABLE u (a INTEGER, b INTEGER, PRIMARY KEY (a))");
  Create("CREATE TABLE r (a INTEGER, b INTEGER)");
  struct Case {
    std::string Text, Outcome, Key;
  };
  const std::string refused =
      "11949 Cannot REDEFINE an existing primary index using the ADD keyword" + kContext;
  const Case cases[] = {
      // A primary key the table has is replaced only after DROP or by
      // REDEFINE.
      {"ALTER TABLE u ADD PRIMARY KEY (b)", refused + " @1:19", ""},
      {"ALTER TABLE u ADD CONSTRAINT k PRIMARY KEY (b)", refused + " @1:19", ""},
      {"ALTER TABLE u ADD c INTEGER PRIMARY KEY", refused + " @1:29", ""},
      {"ALTER TABLE u ADD c INTEGER UNIQUE", refused + " @1:29", ""},
      {"ALTER TABLE u ADD PRIMARY KEY (b), DROP PRIMARY KEY", refused + " @1:19", ""},
      {"ALTER TABLE u DROP PRIMARY KEY, ADD PRIMARY KEY (b DESC, a)", "altered", "2d 1"},
      {"ALTER TABLE u REDEFINE PRIMARY KEY (b)", "altered", "2"},
      {"ALTER TABLE u REDEFINE c INTEGER PRIMARY KEY",
       "11949 Expected column name but instead found c" + kContext + " @1:24", ""},
      {"ALTER TABLE u ADD c INTEGER, REDEFINE c PRIMARY KEY", "altered", "3"},
      // DROP PRIMARY KEY gives the automatic index on the RecordID back.
      {"ALTER TABLE u DROP CONSTRAINT pk PRIMARY KEY", "altered", "65535"},
      // The same key is no change.
      {"ALTER TABLE u REDEFINE PRIMARY KEY (a)", "unchanged", "1"},
      {"ALTER TABLE u DROP PRIMARY KEY, ADD PRIMARY KEY (A)", "unchanged", "1"},
      // Over the automatic index ADD may make a primary key.
      {"ALTER TABLE r ADD PRIMARY KEY (b)", "altered", "2"},
      {"ALTER TABLE r ADD c INTEGER UNIQUE", "altered", "3"},
      {"ALTER TABLE r DROP PRIMARY KEY", "unchanged", "65535"},
      {"ALTER TABLE r ADD NOCASE PRIMARY KEY (RecordHash) COMPRESS DUPBYTE", "altered", "65534"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    ASSERT_EQ(Outcome(c.Text), c.Outcome);
    if (!c.Key.empty()) {
      EXPECT_EQ(PrimaryKey(Query()), c.Key);
    }
  }
}

TEST_F(AlterDefinitionsTest, PropertiesTheStatementDoesNotGiveAreTheTables) {
  Create(
      "CREATE TABLE t (a INTEGER, b VARCHAR(20), c MEMO, TEXT INDEX (b) STOP WORDS 'x y' DESCRIPTION 'Old' "
      "INDEX PAGE SIZE 8192 BLOB BLOCK SIZE 1024 LOCALE CODE 1033 ENCRYPTED WITH 'pw' USER MAJOR VERSION 3 "
      "USER MINOR VERSION 4)");
  ASSERT_EQ(Outcome("ALTER TABLE t DESCRIPTION 'x'"), "altered");
  TVDBQueryManager& q = Query();
  EXPECT_EQ(q.FDescription, "x");
  EXPECT_EQ(q.FIndexPageSize, 8192);
  EXPECT_EQ(q.FBlobBlockSize, 1024);
  EXPECT_EQ(q.FLocaleID, 1033);
  EXPECT_TRUE(q.FEncrypted);
  EXPECT_EQ(q.FEncryptionPassword, "pw");
  EXPECT_EQ(q.FUserMajorVersion, 3);
  EXPECT_EQ(q.FUserMinorVersion, 4);
  // Fields and indexes are the table's.
  EXPECT_EQ(Fields(q), "a:1 b:2 c:3");
  EXPECT_EQ(PrimaryKey(q), "65535");
  EXPECT_EQ(q.FIndexDefinitions[31]->KeyFieldCount, 1);
  EXPECT_EQ(q.FIndexDefinitions[31]->KeyFields[0], 2);
  // The stop words go along with a statement that gives only the text
  // index's characters.
  ASSERT_EQ(Outcome("ALTER TABLE t TEXT INDEX (b) SPACE CHARS '-'"), "altered");
  ASSERT_EQ(Query().FStopWords->Count(), 2);
  EXPECT_EQ(Query().FStopWords->Strings(0), "x");
  EXPECT_EQ(Query().FStopWords->Strings(1), "y");

  // What the table has already is no change.
  struct Case {
    std::string Text, Outcome;
  };
  const Case cases[] = {
      {"ALTER TABLE t DESCRIPTION 'Old' INDEX PAGE SIZE 8192 BLOB BLOCK SIZE 1024 LOCALE CODE 1033 "
       "ENCRYPTED WITH 'pw' USER MINOR VERSION 4 USER MAJOR VERSION 3",
       "unchanged"},
      {"ALTER TABLE t TEXT INDEX (B) STOP WORDS 'x y'", "unchanged"},
      {"ALTER TABLE t DESCRIPTION 'old'", "altered"},
      {"ALTER TABLE t INDEX PAGE SIZE 4096", "altered"},
      {"ALTER TABLE t BLOB BLOCK SIZE 512", "altered"},
      {"ALTER TABLE t LOCALE CODE 0", "altered"},
      {"ALTER TABLE t ENCRYPTED WITH 'PW'", "altered"},
      {"ALTER TABLE t ENCRYPTED WITH ''", "altered"},
      {"ALTER TABLE t USER MAJOR VERSION 4", "altered"},
      {"ALTER TABLE t USER MINOR VERSION 5", "altered"},
      {"ALTER TABLE t LAST AUTOINC 9", "altered"},
      {"ALTER TABLE t TEXT INDEX (b, c)", "altered"},
      {"ALTER TABLE t TEXT INDEX ()", "altered"},
      {"ALTER TABLE t TEXT INDEX (b) STOP WORDS 'x'", "altered"},
      {"ALTER TABLE t TEXT INDEX (b) INCLUDE CHARS '_'", "altered"},
      // Empty character sets keep the table's.
      {"ALTER TABLE t TEXT INDEX (b) SPACE CHARS ''", "unchanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Outcome(c.Text), c.Outcome);
  }
}

TEST_F(AlterDefinitionsTest, OnlyARealChangeOfAColumnCounts) {
  Create(
      "CREATE TABLE t (a INTEGER, b VARCHAR(10) DESCRIPTION 'B' NOT NULL DEFAULT 'x' MIN 'a' MAX 'z' "
      "CHARCASE UPPER, c MEMO COMPRESS 5, d DECIMAL(10,2), e CHAR(4))");
  struct Case {
    std::string Text, Outcome;
  };
  const Case cases[] = {
      {"ALTER TABLE t REDEFINE a INTEGER", "unchanged"},
      {"ALTER TABLE t REDEFINE b VARCHAR(10) DESCRIPTION 'B' NOT NULL DEFAULT 'x' MIN 'a' MAX 'z' CHARCASE "
       "UPPER",
       "unchanged"},
      {"ALTER TABLE t REDEFINE c MEMO COMPRESS 5, REDEFINE d DECIMAL(10,2), REDEFINE e CHAR(4)", "unchanged"},
      {"ALTER TABLE t REDEFINE a a, REDEFINE b AT 2", "unchanged"},
      {"ALTER TABLE t REDEFINE a A", "altered"},
      {"ALTER TABLE t REDEFINE a SMALLINT", "altered"},
      {"ALTER TABLE t REDEFINE b VARCHAR(11)", "altered"},
      {"ALTER TABLE t REDEFINE e VARCHAR(4)", "altered"},
      {"ALTER TABLE t REDEFINE d DECIMAL(10,3)", "altered"},
      {"ALTER TABLE t REDEFINE b DESCRIPTION 'b'", "altered"},
      {"ALTER TABLE t REDEFINE b NULLABLE", "altered"},
      {"ALTER TABLE t REDEFINE b DEFAULT 'X'", "altered"},
      {"ALTER TABLE t REDEFINE b MIN 'b'", "altered"},
      {"ALTER TABLE t REDEFINE b MAX 'y'", "altered"},
      {"ALTER TABLE t REDEFINE b CHARCASE NOCHANGE", "altered"},
      {"ALTER TABLE t REDEFINE c COMPRESS 6", "altered"},
      {"ALTER TABLE t REDEFINE a AT 5", "altered"},
      {"ALTER TABLE t DROP e", "altered"},
      {"ALTER TABLE t ADD f INTEGER", "altered"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Outcome(c.Text), c.Outcome);
  }
  // REDEFINE changes only what it gives.
  ASSERT_EQ(Outcome("ALTER TABLE t REDEFINE b x"), "altered");
  const TVDBFieldDefinition& b = *Query().FFieldDefinitions[1];
  EXPECT_EQ(b.FieldName, "x");
  EXPECT_EQ(b.FieldNum, 2);
  EXPECT_EQ(b.DataType, dtString);
  EXPECT_EQ(b.Length, 10);
  EXPECT_EQ(b.Description, "B");
  EXPECT_TRUE(b.Required);
  EXPECT_EQ(b.Default, "x");
  EXPECT_EQ(b.Minimum, "a");
  EXPECT_EQ(b.Maximum, "z");
  EXPECT_EQ(b.CharCase, ccUpperCase);
}

TEST_F(AlterDefinitionsTest, IfExistsOnAMissingTableBuildsNothingAndRaisesNothing) {
  const auto names = vdbtest::FolderNames(Db.Folder());
  ASSERT_EQ(Outcome("ALTER TABLE IF EXISTS missing ADD a INTEGER, DROP b, REDEFINE c x"), "unchanged");
  EXPECT_EQ(Query().FFieldCount, 0);
  EXPECT_EQ(Query().FIndexDefinitions[0], nullptr);
  EXPECT_EQ(vdbtest::FolderNames(Db.Folder()), names);
  vdbtest::AlterTableFromSql(Db.Database(), "ALTER TABLE IF EXISTS missing ADD a INTEGER");
  EXPECT_EQ(vdbtest::FolderNames(Db.Folder()), names);
  // Without IF EXISTS the table engine says the table is missing.
  EXPECT_EQ(Prepare("ALTER TABLE missing ADD a INTEGER").Code, 11010);
  EXPECT_EQ(Db.Database().TableManagers().Count(), 0);
}

// A CREATE TABLE text with columns a1 to aColumns.
std::string ManyColumns(int Columns) {
  std::string text = "CREATE TABLE t (";
  for (int i = 1; i <= Columns; ++i) text += (i > 1 ? ", a" : "a") + std::to_string(i) + " INTEGER";
  return text + ")";
}

TEST_F(AlterDefinitionsTest, NoClauseWritesPastTheDefinitionArrays) {
  Create(ManyColumns(1024));
  const std::string add = "ALTER TABLE t ADD x INTEGER";
  EXPECT_EQ(Outcome(add), "11949 Maximum number of columns (1024) exceeded" + kContext + " @1:19");
  EXPECT_EQ(Outcome("ALTER TABLE t DROP a7, ADD x INTEGER, ADD y INTEGER"),
            "11949 Maximum number of columns (1024) exceeded" + kContext + " @1:43");
  ASSERT_EQ(Outcome("ALTER TABLE t DROP a7, ADD x INTEGER AT 1"), "altered");
  EXPECT_EQ(Query().FFieldCount, 1024);
  EXPECT_EQ(Query().FFieldDefinitions[0]->FieldNum, 1025);
  // A key clause of 129 columns is refused before the table is opened.
  std::string key = "ALTER TABLE t REDEFINE PRIMARY KEY (";
  for (int i = 1; i <= 129; ++i) key += (i > 1 ? ", a" : "a") + std::to_string(i);
  key += ")";
  EXPECT_EQ(Outcome(key), "11949 Maximum number of index columns (128) exceeded" + kContext +
                              " @1:" + std::to_string(key.rfind("a129") + 1));
  EXPECT_EQ(Db.Database().TableManagers().Count(), 0);
}

TEST_F(AlterDefinitionsTest, ATableAnotherProcessHoldsOpenIsRefusedAndTheOtherReadsOn) {
  Create("CREATE TABLE Items (ID INTEGER, Qty INTEGER)");
  vdbtest::Child peer(vdbtest::TablePeerChild, {Db.Folder(), "Items"});
  ASSERT_EQ(peer.ReadLine(), "ready");
  const auto files = vdbtest::ReadTableFiles(Db.Folder(), "Items");
  const vdbtest::PrepareOutcome held = Prepare("ALTER TABLE Items ADD Pad MEMO");
  EXPECT_EQ(held.Code, 11013) << held.Message;
  EXPECT_EQ(Db.Database().TableManagers().Count(), 0);
  EXPECT_EQ(vdbtest::ReadTableFiles(Db.Folder(), "Items"), files);
  peer.Send("append 7");
  EXPECT_EQ(peer.ReadLine(), "ok");
  peer.Send("count");
  EXPECT_EQ(peer.ReadLine(), "ok 1");
  peer.Send("quit");
  EXPECT_EQ(peer.Wait(), 0);
  // Once the other process lets go, the same statement prepares.
  EXPECT_EQ(Outcome("ALTER TABLE Items ADD Pad MEMO"), "altered");
  Statement.reset();

  // A process killed while it held the table open holds it no longer.
  vdbtest::Child killed(vdbtest::TablePeerChild, {Db.Folder(), "Items"});
  ASSERT_EQ(killed.ReadLine(), "ready");
  killed.Kill();
  killed.Wait();
  ASSERT_NO_THROW(vdbtest::AlterTableFromSql(Db.Database(), "ALTER TABLE Items ADD Pad MEMO"));
  std::unique_ptr<vdb::cursor::TVDBCursor> cursor(new vdb::cursor::TVDBCursor(&Db.Database()));
  cursor->SetTableName("Items");
  cursor->SetExclusive(true);
  EXPECT_TRUE(cursor->RepairTable(true, false, false, false, false, false));
  cursor->OpenCursor();
  EXPECT_TRUE(cursor->FieldExists("Pad"));
  EXPECT_EQ(cursor->PhysicalRecordsUsed(), 1);
  cursor->CloseCursor(false);
}

TEST_F(AlterDefinitionsTest, ADamagedTableIsRefusedAsItsOpenRefusesItAndStaysAsItIs) {
  Create("CREATE TABLE t (a INTEGER, b VARCHAR(10))");
  // A byte of the file signature.
  vdbtest::TableFileEditor(Db.Folder(), "t").FlipByte(vdbtest::TableFile::Data, 12);
  const auto files = vdbtest::ReadTableFiles(Db.Folder(), "t");
  const vdb::core::Word opening = vdbtest::ErrorCodeOf([&] {
    std::unique_ptr<vdb::cursor::TVDBCursor> cursor(new vdb::cursor::TVDBCursor(&Db.Database()));
    cursor->SetTableName("t");
    cursor->SetExclusive(true);
    cursor->OpenCursor();
  });
  ASSERT_NE(opening, 0);
  const vdbtest::PrepareOutcome outcome = Prepare("ALTER TABLE t ADD c INTEGER");
  EXPECT_EQ(outcome.Code, opening) << outcome.Message;
  EXPECT_EQ(vdbtest::ReadTableFiles(Db.Folder(), "t"), files);
  EXPECT_EQ(Db.Database().TableManagers().Count(), 0);
}

}  // namespace
