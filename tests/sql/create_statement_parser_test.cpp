// The CREATE TABLE and CREATE INDEX parsers: the statements the
// application's schema updates run, each attribute and option with what it
// records, every error text with its position, a failed text that leaves
// the folder as it was, and a password that no error message shows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/vdb_engine_manager.h"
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

class CreateStatementParserTest : public ::testing::Test {
 protected:
  std::string Parsed(const std::string& Text) { return vdbtest::ParsedClauses(Db.Database(), Text); }

  vdbtest::CursorDatabase Db;
};

TEST_F(CreateStatementParserTest, TheSchemaUpdatesStatementsParseIntoTheirClauses) {
  const std::vector<std::string> expected = {
      "table bqfiles ifnotexists\n"
      "col JobID 6/0 required\ncol Filename 1/31 len=250 required\ncol BeforeOrAfter 6/0 required\n"
      "col DisplayOrder 6/0 required\ncol ReportType 6/0 required\n"
      "index (RecordID) @8:1\nlocale 0\nmajor 1",
      "table bqfiles ifnotexists\nindex idxJobID (JobID) @3:14",
      "table bqfiles ifnotexists\nindex idxJobIDReportType (JobID,ReportType) @2:14",
      "table Groups ifnotexists\ncol ID 6/29 required\ncol Name 1/0 len=50 required\ncol Guid 1/0 len=38\n"
      "index (ID) @1:102",
      "table LinkItemCatsGroups ifnotexists\ncol GroupID 6/0 required\ncol CategoryId 6/0 required\n"
      "col SortField 6/0\nindex (GroupId,CategoryID) @1:110",
      "table Groups ifnotexists\nindex idxName unique nocase (Name) @1:15",
      "table supplier ifnotexists\nindex idxName nocase (Name) @1:15",
      "table Supplier ifnotexists\nindex UniqueNameResTypeIX unique nocase compress=1 "
      "(Email,Name,ResType,SectionID) @1:15",
      "table CompositeLink ifnotexists\ncol LinkID 6/29 required\ncol CompositeLibResID 6/0 required\n"
      "col ComponentResType 6/0 required\ncol ComponentLibResID 6/0 required\ncol Factor 7/0\n"
      "col DisplayOrder 6/0\nindex (LinkID) @1:195",
      "table CompositeLink ifnotexists\nindex idxComposite (CompositeLibResID) @1:14",
      "table CompositeLink ifnotexists\nindex idxComponent (ComponentResType,ComponentLibResID) @1:14",
  };
  const std::vector<std::string>& statements = vdbtest::SchemaUpdateCreateStatements();
  ASSERT_EQ(statements.size(), expected.size());
  for (std::size_t i = 0; i < statements.size(); ++i) {
    SCOPED_TRACE(statements[i]);
    EXPECT_EQ(Parsed(statements[i]), expected[i]);
  }
}

TEST_F(CreateStatementParserTest, AttributesAndOptionsRecordWhatTheyGive) {
  const std::string us = vdb::core::GetEngineManager().ConvertIDToLocaleConstant(1033);
  ASSERT_FALSE(us.empty());
  struct Case {
    std::string Text, Dump;
  };
  const Case cases[] = {
      // INDEX after a column's type (no comma) is the page-size option.
      {"CREATE TABLE t (a INTEGER INDEX PAGE SIZE 8192)", "table t\ncol a 6/0\npage 8192"},
      // After a comma the list ends only at its own keywords.
      {"CREATE TABLE t (a INTEGER, DESCRIPTION 'T')", "table t\ncol a 6/0\ndescription T"},
      // Every attribute, in its order.
      {"CREATE TABLE t (a VARCHAR(20) DESCRIPTION 'The a' NOT NULL UNIQUE DEFAULT 'x y' MIN 'a' MAXIMUM 'z' "
       "CHARCASE UPPER, b MEMO NULLABLE COMPRESS 6, c DECIMAL(10,2) PRIMARY KEY MINIMUM -1.5 MAX +99, "
       "d TIMESTAMP DEFAULT CURRENT_TIMESTAMP CHARCASE NOCHANGE, e BOOLEAN DEFAULT false CHARCASE LOWER, "
       "f GUID DEFAULT CURRENT_GUID, g WIDECHAR(10), h BYTES(16), i VARBYTES(8), j INTEGER IDENTITY)",
       "table t\ncol a 1/0 len=20 desc=The a required default=x y min=a max=z case=2\n"
       "col b 3/22 nullable compress=6\ncol c 8/0 dec=2 min=-1.5 max=+99\n"
       "col d 11/0 default=CURRENT_TIMESTAMP case=0\ncol e 4/0 default=false case=1\n"
       "col f 1/50 len=38 default=CURRENT_GUID\ncol g 1/32 len=10\ncol h 9/0 len=16\ncol i 15/0 len=8\n"
       "col j 6/29\nindex a unique (a) @1:60\nindex (c) @1:161"},
      // A sign and the one token after it, unchecked.
      {"CREATE TABLE t (a INTEGER DEFAULT -5, b VARCHAR(5) DEFAULT - 'x')",
       "table t\ncol a 6/0 default=-5\ncol b 1/0 len=5 default=-x"},
      // The key clause after the columns, with or without a comma.
      {"CREATE TABLE t (a INTEGER, b INTEGER, CONSTRAINT pk UNIQUE NOCASE PRIMARY KEY "
       "(a DESC, b ASC, RecordHash DESCENDING, a ASCENDING) COMPRESS FULL NOKEYSTATS)",
       "table t\ncol a 6/0\ncol b 6/0\nindex unique nocase compress=3 nokeystats (a desc,b,RecordHash "
       "desc,a) @1:39"},
      {"CREATE TABLE t (a INTEGER PRIMARY KEY, b INTEGER UNIQUE PRIMARY KEY (b) COMPRESS TRAILBYTE)",
       "table t\ncol a 6/0\ncol b 6/0\nindex (a) @1:27\nindex b unique (b) @1:50\nindex compress=2 (b) "
       "@1:57"},
      // Every table option, in its order; the user version in either order.
      {"CREATE TABLE Memory\\t (a VARCHAR(10), b MEMO, TEXT INDEX (a, b) STOP WORDS 'a  b ' SPACE CHARS 'a' "
       "+ #9 "
       "INCLUDE CHARS '_' DESCRIPTION 'T' INDEX PAGE SIZE 8192 BLOB BLOCK SIZE 1024 LOCALE CODE 1033 "
       "ENCRYPTED WITH 'pw' USER MINOR VERSION 3 USER MAJOR VERSION 2 LAST AUTOINC 100)",
       "table Memory/t\ncol a 1/0 len=10\ncol b 3/22\ntext (a,b) @1:47\nstop [a||b]\nspace 9 97\ninclude 95\n"
       "description T\npage 8192\nblock 1024\nlocale 1033\nencrypted 1 pw\nmajor 2\nminor 3\n"
       "lastautoinc 100 altered"},
      {"CREATE TABLE t (a INTEGER, TEXT INDEX () LOCALE [" + us + "] ENCRYPTED WITH '')",
       "table t\ncol a 6/0\ntext () @1:28\nlocale 1033\nencrypted 0 "},
      {"CREATE TABLE t (a INTEGER LOCALE [ANSI Standard] USER MAJOR VERSION 32767 USER MINOR VERSION 65535)",
       "table t\ncol a 6/0\nlocale 0\nmajor 32767\nminor 65535"},
      // An empty list and a comma before the closing parenthesis.
      {"CREATE TABLE t ()", "table t"},
      {"CREATE TABLE t (a INTEGER,)", "table t\ncol a 6/0"},
      // CREATE INDEX: the flags of the leading keywords and of those after.
      {"create unique index i on t (a)", "table t\nindex i unique (a) @1:15"},
      {"CREATE NOCASE UNIQUE INDEX i ON t (a)", "table t\nindex i unique nocase (a) @1:15"},
      {"CREATE INDEX IF NOT EXISTS [my index] ON Memory/t (\"a b\" DESC, c) COMPRESS DUPBYTE NOKEYSTATS;",
       "table Memory/t ifnotexists\nindex my index compress=1 nokeystats (a b desc,c) @1:14"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Parsed(c.Text), c.Dump);
  }
}

TEST_F(CreateStatementParserTest, EachErrorTextAtItsTokenAndTheFolderAsItWas) {
  vdbtest::CreateTestTable(Db.Database(), "t", {{.Name = "a"}, {.Name = "b"}});
  const auto files = vdbtest::ReadTableFiles(Db.Folder(), "t");
  const auto names = vdbtest::FolderNames(Db.Folder());
  struct Case {
    std::string Text;
    std::string Message;
    Integer Line, Column;
  };
  const std::string table = " in CREATE TABLE SQL statement";
  const std::string index = " in CREATE INDEX SQL statement";
  const Case cases[] = {
      {"CREATE TABLE t (a INTEGER, INDEX PAGE SIZE 8192)",
       "Expected SQL data type but instead found PAGE" + table, 1, 34},
      {"CREATE TABLE t (a INTEGER DEFAULT (1))", "Expected default expression but instead found (" + table, 1,
       35},
      {"CREATE TABLE t (a INTEGER MIN (1))", "Expected minimum expression but instead found (" + table, 1,
       31},
      {"CREATE TABLE t (a INTEGER MAX (1))", "Expected maximum expression but instead found (" + table, 1,
       31},
      {"CREATE TABLE t (a INTEGER DEFAULT -", "Missing default expression" + table, 1, 36},
      {"CREATE TABLE t (a INTEGER NOT 5)", "Expected NULL but instead found 5" + table, 1, 31},
      {"CREATE TABLE t (a INTEGER PRIMARY 5)", "Expected KEY but instead found 5" + table, 1, 35},
      {"CREATE TABLE t (a INTEGER, UNIQUE KEY (a))", "Expected PRIMARY but instead found KEY" + table, 1, 35},
      {"CREATE TABLE t (a INTEGER CHARCASE MIXED)",
       "Expected UPPER, LOWER, or NOCHANGE but instead found MIXED" + table, 1, 36},
      {"CREATE TABLE t (a MEMO COMPRESS x)", "Expected Integer but instead found x" + table, 1, 33},
      // A level beyond a byte is no level rather than a smaller one.
      {"CREATE TABLE t (a MEMO COMPRESS 256)", "Expected Integer but instead found 256" + table, 1, 33},
      {"CREATE TABLE t (a INTEGER, PRIMARY KEY (a) COMPRESS SOME)",
       "Expected FULL, DUPBYTE, TRAILBYTE, or NONE but instead found SOME" + table, 1, 53},
      {"CREATE TABLE t (a INTEGER, TEXT x)", "Expected INDEX but instead found x" + table, 1, 33},
      {"CREATE INDEX UNIQUE x ON t (a)", "Expected INDEX but instead found x" + index, 1, 21},
      {"CREATE TABLE t (a INTEGER, TEXT INDEX (a) STOP x)", "Expected WORDS but instead found x" + table, 1,
       48},
      {"CREATE TABLE t (a INTEGER, TEXT INDEX (a) SPACE x)", "Expected CHARS but instead found x" + table, 1,
       49},
      {"CREATE TABLE t (a INTEGER, TEXT INDEX (a) INCLUDE x)", "Expected CHARS but instead found x" + table,
       1, 51},
      {"CREATE TABLE t (a INTEGER, TEXT INDEX (a) STOP WORDS a)",
       "Expected constant value but instead found a" + table, 1, 54},
      {"CREATE TABLE t (a INTEGER, TEXT INDEX (a) SPACE CHARS 5)",
       "Expected String but instead found 5" + table, 1, 55},
      {"CREATE TABLE t (a INTEGER LOCALE CODE 99999)", "Expected locale code but instead found 99999" + table,
       1, 39},
      {"CREATE TABLE t (a INTEGER LOCALE Klingon)",
       "Expected locale constant but instead found Klingon" + table, 1, 34},
      {"CREATE TABLE t (a INTEGER USER x)", "Expected MAJOR or MINOR but instead found x" + table, 1, 32},
      {"CREATE TABLE t (a INTEGER USER MAJOR x)", "Expected VERSION but instead found x" + table, 1, 38},
      {"CREATE TABLE t (a INTEGER USER MAJOR VERSION 32768)",
       "Expected Integer but instead found 32768" + table, 1, 46},
      {"CREATE TABLE t (a INTEGER LAST x)", "Expected AUTOINC but instead found x" + table, 1, 32},
      {"CREATE TABLE t (a INTEGER INDEX x)", "Expected PAGE but instead found x" + table, 1, 33},
      {"CREATE TABLE t (a INTEGER BLOB x)", "Expected BLOCK but instead found x" + table, 1, 32},
      {"CREATE TABLE IF x (a INTEGER)", "Expected NOT but instead found x" + table, 1, 17},
      {"CREATE TABLE IF NOT x (a INTEGER)", "Expected EXISTS but instead found x" + table, 1, 21},
      {"CREATE INDEX 5 ON t (a)", "Expected index name but instead found 5" + index, 1, 14},
      {"CREATE INDEX i t (a)", "Expected ON but instead found t" + index, 1, 16},
      {"CREATE INDEX i ON t (", "Missing column name" + index, 1, 22},
      {"CREATE TABLE t (a INTEGER) x", "Expected end of statement but instead found x" + table, 1, 28},
      {"CREATE TABLE t (a INTEGER", "Missing )" + table, 1, 26},
      {"CREATE TABLE t (5 INTEGER)", "Expected column name but instead found 5" + table, 1, 17},
      {"CREATE TABLE t (a INTEGER, PRIMARY KEY ('a'))", "Expected column name but instead found 'a'" + table,
       1, 41},
      {"CREATE TABLE t (a VARCHAR(0))",
       "Length argument must be greater than 0 and less than or equal to 512" + table, 1, 27},
      // Errors of the preparation: an unknown key column, a missing table.
      {"CREATE TABLE u (a INTEGER, PRIMARY KEY (x))", "Expected column name but instead found x" + table, 1,
       41},
      {"CREATE INDEX i ON t (a, x)", "Expected column name but instead found x" + index, 1, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    vdbtest::PrepareOutcome outcome;
    {
      TVDBStatementManager statement(&Db.Database());
      outcome = vdbtest::PrepareText(statement, c.Text);
    }
    EXPECT_EQ(outcome.Code, SQLParsingError);
    EXPECT_EQ(outcome.Message, c.Message);
    EXPECT_EQ(outcome.Line, c.Line);
    EXPECT_EQ(outcome.Column, c.Column);
    EXPECT_EQ(vdbtest::FolderNames(Db.Folder()), names);
    EXPECT_EQ(vdbtest::ReadTableFiles(Db.Folder(), "t"), files);
    // Nothing the failed statement opened stays open.
    EXPECT_EQ(Db.Database().CursorList().Count(), 0);
    EXPECT_EQ(Db.Database().TableManagers().Count(), 0);
    EXPECT_EQ(Db.Database().UseCount(), 1);
  }
}

TEST_F(CreateStatementParserTest, NoErrorMessageShowsThePassword) {
  struct Case {
    std::string Text, Message;
  };
  const std::string table = " in CREATE TABLE SQL statement";
  const Case cases[] = {
      // The password without WITH, and a password that is no string.
      {"CREATE TABLE t (a INTEGER ENCRYPTED 'secret')", "Expected WITH but instead found '********'" + table},
      {"CREATE TABLE t (a INTEGER ENCRYPTED WITH secret)",
       "Expected String but instead found '********'" + table},
      {"CREATE TABLE t (a INTEGER ENCRYPTED WITH 1234)",
       "Expected String but instead found '********'" + table},
      // Other tokens where WITH belongs are shown; the end is missing WITH.
      {"CREATE TABLE t (a INTEGER ENCRYPTED BY 'secret')", "Expected WITH but instead found BY" + table},
      {"CREATE TABLE t (a INTEGER ENCRYPTED", "Missing WITH" + table},
      {"CREATE TABLE t (a INTEGER ENCRYPTED WITH", "Missing String" + table},
      // An error after the password does not show it either.
      {"CREATE TABLE t (a INTEGER ENCRYPTED WITH 'secret' x)", "Expected ) but instead found x" + table},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    TVDBStatementManager statement(&Db.Database());
    const vdbtest::PrepareOutcome outcome = vdbtest::PrepareText(statement, c.Text);
    EXPECT_EQ(outcome.Code, SQLParsingError);
    EXPECT_EQ(outcome.Message, c.Message);
    EXPECT_EQ(outcome.Message.find("secret"), std::string::npos);
  }
}

}  // namespace
