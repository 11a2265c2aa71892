// The ALTER TABLE and maintenance statement parsers: the statements the
// application's schema updates run, each item, attribute and option with
// what it records, and every error text at its token, with the table's
// files left byte for byte as they were and nothing left open; the index
// the updates drop named as the table has it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cursor/vdb_cursor.h"
#include "engine/sql/vdb_query_manager.h"
#include "engine/sql/vdb_statement_manager.h"
#include "support/file_contents.h"
#include "support/sql_clause_dump.h"
#include "support/sql_prepare_outcome.h"
#include "support/sql_tables.h"
#include "support/test_cursor_tables.h"

namespace {

using namespace vdb::sql;
using vdb::core::Integer;

class AlterStatementParserTest : public ::testing::Test {
 protected:
  std::string Parsed(const std::string& Text) { return vdbtest::ParsedClauses(Db.Database(), Text); }

  vdbtest::CursorDatabase Db;
};

TEST_F(AlterStatementParserTest, TheSchemaUpdatesStatementsParseIntoTheirClauses) {
  // In the order the application runs them; the widening statements are
  // checked by their form below.
  const std::vector<std::string> expected = {
      "table Items\nadd Pad 3/22",
      "table Items\nadd Comment 3/22",
      "table Items\ndrop MarkupTypeLIncludeOverhead",
      "table Items\ndrop MarkupTypePIncludeOverhead",
      "table Items\ndrop MarkupTypeSIncludeOverhead",
      "table Items\nadd MarkupMIncludeOverhead 4/0 default=false",
      "table Items\nadd MarkupLIncludeOverhead 4/0 default=false",
      "table Items\nadd MarkupSIncludeOverhead 4/0 default=false",
      "table Items\nadd MarkupPIncludeOverhead 4/0 default=false",
      "table Items\nadd IsSubTotal 4/0 default=false",
      "table Items\nadd IsLastSubTotal 4/0 default=false",
      "table Items\nadd IsEndTotal 4/0 default=false",
      "table Material\nadd Code 1/0 len=12",
      "table Plant\nadd Code 1/0 len=12",
      "table Subcon\nadd Code 1/0 len=12",
      "table Jobs\nadd OpenDate 11/0",
      "table Jobs\nadd ViewItemsProps 3/22",
      "table bqfiles\nredefine Filename 1/31 len=250",
      "table Items\nadd Qualification 3/22",
      "table Jobs\nadd CostTotal 7/21 default=0",
      "table ItemCats\nadd GUID 1/0 len=38",
      "table supplier\ndrop Fax",
      "table supplier\nadd Email 1/0 len=80",
      "table Plant\nadd IsComposite 4/0",
  };
  std::size_t next = 0;
  std::size_t widened = 0;
  for (const vdbtest::SchemaUpdateAlter& statement : vdbtest::SchemaUpdateAlterStatements()) {
    const std::string& text = statement.Text;
    SCOPED_TRACE(text);
    // "Alter table <name> redefine Description varchar(200)" and
    // "... redefine Code varchar(20)" keep the column's name.
    const std::size_t at = text.find(" redefine ");
    if (at != std::string::npos) {
      const std::string table = text.substr(12, at - 12);
      const bool description = text.find("Description") != std::string::npos;
      EXPECT_EQ(Parsed(text),
                "table " + table +
                    (description ? "\nredefine Description 1/0 len=200" : "\nredefine Code 1/0 len=20"));
      ++widened;
      continue;
    }
    ASSERT_LT(next, expected.size());
    EXPECT_EQ(Parsed(text), expected[next++]);
  }
  EXPECT_EQ(next, expected.size());
  // Description of 4 and 8 tables, Code of 5 and 6.
  EXPECT_EQ(widened, 23u);
  // The index the updates drop before they build it anew, and a table.
  EXPECT_EQ(Parsed("DROP INDEX Supplier.\"UniqueNameResTypeIX\";"),
            "table Supplier index=UniqueNameResTypeIX");
  EXPECT_EQ(Parsed("DROP TABLE IF EXISTS \"bqfiles\";"), "table bqfiles ifexists");
}

TEST_F(AlterStatementParserTest, AlterItemsRecordWhatTheyGive) {
  struct Case {
    std::string Text, Dump;
  };
  const Case cases[] = {
      // After a comma only ADD, REDEFINE or DROP continue the list.
      {"ALTER TABLE t ADD a INTEGER, ADD b INTEGER", "table t\nadd a 6/0\nadd b 6/0"},
      // REDEFINE: a type alone keeps the name; a second name renames; an
      // attribute alone changes only itself.
      {"ALTER TABLE t REDEFINE Description varchar(200)", "table t\nredefine Description 1/0 len=200"},
      {"ALTER TABLE t REDEFINE a b INTEGER", "table t\nredefine a as b 6/0"},
      {"ALTER TABLE t REDEFINE a DESCRIPTION 'x'", "table t\nredefine a desc=x"},
      // A type before and after the new name: the later one counts, whole.
      {"ALTER TABLE t REDEFINE a VARCHAR(10) b INTEGER", "table t\nredefine a as b 6/0"},
      {"ALTER TABLE t REDEFINE a DECIMAL(10,2) b", "table t\nredefine a as b 8/0 dec=2"},
      // Every part of each item, in its order.
      {"ALTER TABLE IF EXISTS Memory\\t ADD COLUMN IF NOT EXISTS c VARCHAR(5) AT 2 DESCRIPTION 'C' NOT NULL "
       "DEFAULT 'x' MIN 'a' MAX 'z' CHARCASE UPPER, REDEFINE COLUMN IF EXISTS d INTEGER e AT 1 NULLABLE "
       "COMPRESS 3, DROP COLUMN IF EXISTS f, DROP g, DROP CONSTRAINT pk PRIMARY KEY, ADD CONSTRAINT pk2 "
       "NOCASE "
       "PRIMARY KEY (c DESC, e) COMPRESS FULL NOKEYSTATS, REDEFINE UNIQUE PRIMARY KEY (a) DESCRIPTION 'T' "
       "NOBACKUP",
       "table Memory/t ifexists nobackup\n"
       "add c ifnotexists 1/0 len=5 at=2 desc=C required default=x min=a max=z case=2\n"
       "redefine d ifexists as e 6/0 at=1 nullable compress=3\ndrop f ifexists\ndrop g\n"
       "dropkey @1:246\naddkey nocase compress=3 nokeystats (c desc,e) @1:277\nredefinekey unique (a) "
       "@1:358\n"
       "description T"},
      // A key attribute is a key clause of its item: ADD's adds, REDEFINE's
      // redefines, keyed by the new name of a renamed column.
      {"ALTER TABLE t ADD c INTEGER PRIMARY KEY, REDEFINE a b UNIQUE",
       "table t\nadd c 6/0\nredefine a as b\naddkey (c) @1:29\nredefinekey b unique (b) @1:55"},
      // PRIMARY and UNIQUE after the name are the attributes, not a new
      // name; quoted they are a name.
      {"ALTER TABLE t REDEFINE a UNIQUE, REDEFINE b INTEGER PRIMARY KEY, REDEFINE c \"UNIQUE\"",
       "table t\nredefine a\nredefine b 6/0\nredefine c as UNIQUE\nredefinekey a unique (a) @1:26\n"
       "redefinekey (b) @1:53"},
      // Positions past the last are the end, never a smaller one.
      {"ALTER TABLE t REDEFINE a AT 70000", "table t\nredefine a at=65535"},
      // Table options without items; LAST AUTOINC marks a change as it does
      // in CREATE TABLE (the preparation decides again).
      {"ALTER TABLE t DESCRIPTION 'x' USER MINOR VERSION 2", "table t\ndescription x\nminor 2"},
      {"ALTER TABLE t TEXT INDEX (a) STOP WORDS 'the a' LAST AUTOINC 5 NOBACKUP;",
       "table t nobackup\ntext (a) @1:15\nstop [the|a]\nlastautoinc 5 altered"},
      // A trailing comma ends the list.
      {"ALTER TABLE t DROP a,", "table t\ndrop a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Parsed(c.Text), c.Dump);
  }
}

TEST_F(AlterStatementParserTest, MaintenanceStatementsRecordTheirOptions) {
  struct Case {
    std::string Text, Dump;
  };
  const std::string defaults = " date=yyyy-mm-dd time=hh:mm:ss.zzz ampm decimal=.";
  const Case cases[] = {
      {"EMPTY TABLE IF EXISTS t", "table t ifexists"},
      {"VERIFY TABLE [t.dat]", "table t.dat"},
      {"UPGRADE TABLE t;", "table t"},
      {"DROP TABLE Memory/t", "table Memory/t"},
      // OPTIMIZE without ON rewrites by the primary index: no index name.
      {"OPTIMIZE TABLE t", "table t"},
      {"OPTIMIZE TABLE IF EXISTS t ON [By Name] NOBACKUP", "table t ifexists index=By Name nobackup"},
      {"REPAIR TABLE t FORCEINDEXREBUILD", "table t forceindexrebuild"},
      {"RENAME TABLE IF EXISTS t TO \"t 2\"", "table t ifexists to=t 2"},
      // The primary index goes only by its name.
      {"DROP INDEX t.PRIMARY", "table t index=PRIMARY"},
      {"DROP INDEX IF EXISTS t.[by name];", "table t ifexists index=by name"},
      // Without DELIMITER the delimiter is ",".
      {"EXPORT TABLE t TO \"/tmp/out.csv\"", "table t file=/tmp/out.csv delimiter=," + defaults},
      {"EXPORT TABLE t TO \"/tmp/a b/out.csv\" DELIMITER ';' WITH HEADERS COLUMNS (a, b) DATE 'dd/mm/yyyy'",
       "table t file=/tmp/a b/out.csv delimiter=; headers columns=a,b date=dd/mm/yyyy time=hh:mm:ss.zzz ampm "
       "decimal=."},
      // Every option, in its order; the first character of each text.
      {"IMPORT TABLE IF EXISTS t EXCLUSIVE FROM [in.txt] DELIMITER '|x' WITH HEADERS COLUMNS ([a b]) "
       "DATE 'mm/dd/yyyy' TIME 'hh:mm' DECIMAL ','",
       "table t ifexists file=in.txt exclusive delimiter=| headers columns=a b date=mm/dd/yyyy time=hh:mm "
       "decimal=,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Parsed(c.Text), c.Dump);
  }
  // A character constant is a text too.
  TVDBStatementManager statement(&Db.Database());
  vdbtest::ParseOnly(statement, "EXPORT TABLE t TO f DELIMITER #9");
  EXPECT_EQ(statement.QueryManager()->FDelimiter, '\t');
}

TEST_F(AlterStatementParserTest, EachErrorTextAtItsTokenAndTheFilesAsTheyWere) {
  vdbtest::CreateTableFromSql(Db.Database(), "CREATE TABLE t (a INTEGER, b VARCHAR(10), PRIMARY KEY (a))");
  const auto files = vdbtest::ReadTableFiles(Db.Folder(), "t");
  const auto names = vdbtest::FolderNames(Db.Folder());
  struct Case {
    std::string Text;
    std::string Expected;  // the error text up to " in ... SQL statement"
    std::string At;        // the text where the error stands; empty: the end
  };
  const Case cases[] = {
      // Only ADD, REDEFINE or DROP continue the list after a comma.
      {"ALTER TABLE t ADD a INTEGER, b INTEGER", "Expected end of statement but instead found b",
       "b INTEGER"},
      {"ALTER TABLE t ADD c", "Missing SQL data type", ""},
      {"ALTER TABLE t ADD c INTEGER AT x", "Expected Integer but instead found x", "x"},
      {"ALTER TABLE t REDEFINE a 'x'", "Expected column name but instead found 'x'", "'x'"},
      {"ALTER TABLE t REDEFINE 5", "Expected column name but instead found 5", "5"},
      {"ALTER TABLE t DROP CONSTRAINT pk KEY", "Expected PRIMARY but instead found KEY", "KEY"},
      {"ALTER TABLE t DROP PRIMARY x", "Expected KEY but instead found x", "x"},
      {"ALTER TABLE t ADD UNIQUE KEY (a)", "Expected PRIMARY but instead found KEY", "KEY"},
      {"ALTER TABLE IF t ADD c INTEGER", "Expected EXISTS but instead found t", "t ADD"},
      {"ALTER TABLE t ADD IF EXISTS c INTEGER", "Expected NOT but instead found EXISTS", "EXISTS"},
      {"ALTER TABLE t ADD c INTEGER NOBACKUP x", "Expected end of statement but instead found x", "x"},
      {"DROP TABLE IF x", "Expected EXISTS but instead found x", "x"},
      {"EMPTY TABLE t x", "Expected end of statement but instead found x", "x"},
      {"REPAIR TABLE t FORCE", "Expected end of statement but instead found FORCE", "FORCE"},
      {"OPTIMIZE TABLE t ON 5", "Expected index name but instead found 5", "5"},
      {"OPTIMIZE TABLE t ON", "Missing index name", ""},
      // DROP INDEX names its index: without one the primary index would go.
      {"DROP INDEX t", "Missing .", ""},
      {"DROP INDEX t x", "Expected . but instead found x", "x"},
      {"DROP INDEX t.'x'", "Expected index name but instead found 'x'", "'x'"},
      {"RENAME TABLE t x", "Expected TO but instead found x", "x"},
      {"RENAME TABLE t TO \"../x/t2\"", "Table ../x/t2 names a folder outside the database", "\"../x/t2\""},
      {"RENAME TABLE t TO Memory/t2", "Table Memory/t2 names a folder outside the database", "Memory/t2"},
      {"EXPORT TABLE t x", "Expected TO but instead found x", "x"},
      {"IMPORT TABLE t TO f", "Expected FROM but instead found TO", "TO"},
      // A path in single quotes is a text, not a file name.
      {"EXPORT TABLE t TO '/tmp/out.csv'", "Expected file name but instead found '/tmp/out.csv'", "'/tmp"},
      {"EXPORT TABLE t TO f DELIMITER c", "Expected constant value but instead found c", "c"},
      {"EXPORT TABLE t TO f DECIMAL 5", "Expected String but instead found 5", "5"},
      {"EXPORT TABLE t TO f WITH x", "Expected HEADERS but instead found x", "x"},
      {"EXPORT TABLE t TO f COLUMNS (5)", "Expected column name but instead found 5", "5"},
      {"EXPORT TABLE t TO f COLUMNS (a", "Missing )", ""},
      {"EXPORT TABLE t TO f DATE 5", "Expected date format string but instead found 5", "5"},
      {"EXPORT TABLE t TO f TIME x", "Expected time format string but instead found x", "x"},
      {"IMPORT TABLE t FROM f DATE 'yyyy' DELIMITER ';'",
       "Expected end of statement but instead found DELIMITER", "DELIMITER"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    vdbtest::PrepareOutcome outcome;
    {
      TVDBStatementManager statement(&Db.Database());
      outcome = vdbtest::PrepareText(statement, c.Text);
    }
    // The statement's leading keywords name it.
    const std::size_t second = c.Text.find(' ', c.Text.find(' ') + 1);
    const std::string context = " in " + c.Text.substr(0, second) + " SQL statement";
    const std::size_t at = c.At.empty() ? c.Text.size() : c.Text.rfind(c.At);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(outcome.Code, SQLParsingError);
    EXPECT_EQ(outcome.Message, c.Expected + context);
    EXPECT_EQ(outcome.Line, 1);
    EXPECT_EQ(outcome.Column, static_cast<Integer>(at + 1));
    EXPECT_EQ(vdbtest::FolderNames(Db.Folder()), names);
    EXPECT_EQ(vdbtest::ReadTableFiles(Db.Folder(), "t"), files);
    EXPECT_EQ(Db.Database().CursorList().Count(), 0);
    EXPECT_EQ(Db.Database().TableManagers().Count(), 0);
    EXPECT_EQ(Db.Database().UseCount(), 1);
  }
}

TEST_F(AlterStatementParserTest, TheUpdatesDropIndexNamesAnIndexTheTableHas) {
  vdbtest::CreateTableFromSql(Db.Database(),
                              "CREATE TABLE supplier (ID INTEGER, Name VARCHAR(80), ResType INTEGER)");
  vdbtest::CreateTableFromSql(Db.Database(),
                              "CREATE UNIQUE INDEX \"UniqueNameResTypeIX\" ON supplier (Name, ResType)");
  TVDBStatementManager statement(&Db.Database());
  ASSERT_EQ(
      vdbtest::ToString(vdbtest::PrepareText(statement, "DROP INDEX Supplier.\"UniqueNameResTypeIX\";")),
      "ok");
  TVDBQueryManager& query = *statement.QueryManager();
  ASSERT_FALSE(query.FResultCursor->IsOpen());
  query.FResultCursor->OpenCursor();
  EXPECT_TRUE(query.FResultCursor->IndexExists(query.FResultIndexName));
  EXPECT_FALSE(query.FResultCursor->IndexExists("UniqueNameResType"));
  query.FResultCursor->CloseCursor(false);
}

}  // namespace
