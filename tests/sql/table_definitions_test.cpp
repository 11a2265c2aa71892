// The definitions CREATE TABLE and CREATE INDEX build when they are
// prepared: the field definitions, which index clause takes which slot,
// key columns by name, the text index, the limits of the definition arrays,
// and the target table of CREATE INDEX, which another process may hold.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/vdb_field_types.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/sql/vdb_query_manager.h"
#include "engine/sql/vdb_statement_manager.h"
#include "support/child_process.h"
#include "support/sql_prepare_outcome.h"
#include "support/test_cursor_tables.h"
#include "support/test_table_database.h"

namespace {

using namespace vdb::core;
using namespace vdb::sql;

// An index definition as a line: name, flags, key fields (d: descending).
std::string Dump(const TVDBIndexDefinition& X) {
  std::ostringstream out;
  out << "[" << X.IndexName << "]";
  if (X.KeyUnique) out << " unique";
  if (X.KeyCaseInsensitive) out << " nocase";
  if (X.KeyCompressionType != 0) out << " compress=" << int{X.KeyCompressionType};
  if (X.NoKeyStatistics) out << " nokeystats";
  if (X.KeyDescending) out << " descending";
  out << " " << int{X.KeyFieldCount} << ":";
  for (std::size_t i = 0; i < X.KeyFieldCount; ++i)
    out << " " << X.KeyFields[i] << (X.KeyDescendingFields[i] ? "d" : "");
  return out.str();
}

// Every allocated index slot of the query: "slot: definition", one a line.
std::string DumpIndexes(const TVDBQueryManager& Q) {
  std::ostringstream out;
  out << "count " << int{Q.FIndexCount};
  for (std::size_t slot = 0; slot < Q.FIndexDefinitions.size(); ++slot)
    if (Q.FIndexDefinitions[slot] != nullptr) out << "\n" << slot << ": " << Dump(*Q.FIndexDefinitions[slot]);
  return out.str();
}

class TableDefinitionsTest : public ::testing::Test {
 protected:
  TableDefinitionsTest() : Statement(std::make_unique<TVDBStatementManager>(&Db.Database())) {}

  vdbtest::PrepareOutcome Prepare(const std::string& Text) { return vdbtest::PrepareText(*Statement, Text); }
  TVDBQueryManager& Query() const { return *Statement->QueryManager(); }

  vdbtest::CursorDatabase Db;
  std::unique_ptr<TVDBStatementManager> Statement;
};

TEST_F(TableDefinitionsTest, EachColumnClauseBecomesTheFieldDefinitionOfItsNumber) {
  ASSERT_EQ(
      Prepare("CREATE TABLE t (a VARCHAR(20) DESCRIPTION 'The a' NOT NULL DEFAULT 'x' MIN 'a' MAX 'z' "
              "CHARCASE UPPER, b MEMO COMPRESS 6, c DECIMAL(10,2) DEFAULT -1.5, d BYTES(4), e VARBYTES(9), "
              "f CHAR(3), g WIDECHAR(7), h GUID, i AUTOINC, j BOOLEAN DEFAULT TRUE)")
          .Code,
      0);
  struct Expected {
    const char* Name;
    Byte DataType, SubType;
    Word Length;
    Byte Decimals;
  };
  const Expected expected[] = {
      {"a", dtString, sdtNone, 20, 0},      {"b", dtBlob, sdtMemo, 0, 0},
      {"c", dtBCD, sdtNone, 0, 2},          {"d", dtBytes, sdtNone, 4, 0},
      {"e", dtVarBytes, sdtNone, 9, 0},     {"f", dtString, sdtFixedChar, 3, 0},
      {"g", dtString, sdtWideString, 7, 0}, {"h", dtString, sdtGUID, 38, 0},
      {"i", dtInteger, sdtAutoInc, 0, 0},   {"j", dtBoolean, sdtNone, 0, 0},
  };
  ASSERT_EQ(Query().FFieldCount, std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].Name);
    const TVDBFieldDefinition& field = *Query().FFieldDefinitions[i];
    EXPECT_EQ(field.FieldNum, i + 1);
    EXPECT_EQ(field.FieldName, expected[i].Name);
    EXPECT_EQ(field.DataType, expected[i].DataType);
    EXPECT_EQ(field.SubType, expected[i].SubType);
    EXPECT_EQ(field.Length, expected[i].Length);
    EXPECT_EQ(field.Decimals, expected[i].Decimals);
    EXPECT_FALSE(field.ExpressionField);
    // The engine fills sizes and offsets when it creates the table.
    EXPECT_EQ(field.DataSize, 0);
    EXPECT_EQ(field.Offset, 0);
  }
  const TVDBFieldDefinition& a = *Query().FFieldDefinitions[0];
  EXPECT_EQ(a.Description, "The a");
  EXPECT_TRUE(a.Required);
  EXPECT_EQ(a.Default, "x");
  EXPECT_EQ(a.Minimum, "a");
  EXPECT_EQ(a.Maximum, "z");
  EXPECT_EQ(a.CharCase, ccUpperCase);
  EXPECT_EQ(Query().FFieldDefinitions[1]->Compression, 6);
  EXPECT_EQ(Query().FFieldDefinitions[2]->Default, "-1.5");
  EXPECT_EQ(Query().FFieldDefinitions[9]->Default, "TRUE");
  EXPECT_EQ(Query().FFieldDefinitions[10], nullptr);
  // The statement's target table.
  EXPECT_EQ(Statement->TableName(), "t");
  EXPECT_EQ(Query().FResultDatabaseManager, &Db.Database());
}

TEST_F(TableDefinitionsTest, TheIndexClausesTakeTheSlotsInStatementOrder) {
  struct Case {
    std::string Text, Indexes;
  };
  const Case cases[] = {
      // No clause: the automatic primary index on the RecordID.
      {"CREATE TABLE t (a INTEGER, b VARCHAR(20))", "count 0\n0: [] 1: 65535\n31: [] 0:"},
      // The first clause is the primary index, wherever it stands; a
      // secondary index without a name (a key) takes its first column's
      // and is unique.
      {"CREATE TABLE t (a INTEGER, b INTEGER UNIQUE, PRIMARY KEY (a))",
       "count 1\n0: [b] unique 1: 2\n1: [a] unique 1: 1\n31: [] 0:"},
      {"CREATE TABLE t (a INTEGER UNIQUE, b INTEGER, c INTEGER PRIMARY KEY, CONSTRAINT k PRIMARY KEY (b, c))",
       "count 2\n0: [a] unique 1: 1\n1: [c] unique 1: 3\n2: [b] unique 2: 2 3\n31: [] 0:"},
      // A name another index has already: the first free "_2", "_3", ...
      {"CREATE TABLE t (x INTEGER UNIQUE, a INTEGER PRIMARY KEY, A_2 INTEGER UNIQUE, PRIMARY KEY (a DESC))",
       "count 3\n0: [x] unique 1: 1\n1: [a] unique 1: 2\n2: [A_2] unique 1: 3\n3: [a_3] unique descending 1: 2d\n31: [] "
       "0:"},
      // The name stays within the stored name's 60 characters.
      {"CREATE TABLE t (x INTEGER PRIMARY KEY, " + std::string(60, 'n') + " INTEGER UNIQUE, PRIMARY KEY (" +
           std::string(60, 'n') + "))",
       "count 2\n0: [] 1: 1\n1: [" + std::string(60, 'n') + "] unique 1: 2\n2: [" + std::string(58, 'n') +
           "_2] unique 1: 2\n31: [] 0:"},
      {"CREATE TABLE t (a INTEGER PRIMARY KEY, b INTEGER UNIQUE, c INTEGER UNIQUE)",
       "count 2\n0: [] 1: 1\n1: [b] unique 1: 2\n2: [c] unique 1: 3\n31: [] 0:"},
      // Names without regard to case; the two pseudo fields; descending
      // columns and the clause's flags.
      {"CREATE TABLE t (Alpha INTEGER, Beta INTEGER, NOCASE PRIMARY KEY (bETA DESC, recordhash, ALPHA, "
       "RecordID) "
       "COMPRESS DUPBYTE NOKEYSTATS)",
       "count 0\n0: [] nocase compress=1 nokeystats descending 4: 2d 65534 1 65535\n31: [] 0:"},
      // The text index: its own name, full compression, no statistics.
      {"CREATE TABLE t (a INTEGER, b VARCHAR(10), c MEMO, TEXT INDEX (c, B))",
       "count 0\n0: [] 1: 65535\n31: [Sys Text] compress=3 nokeystats 2: 3 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    ASSERT_EQ(vdbtest::ToString(Prepare(c.Text)), "ok");
    EXPECT_EQ(DumpIndexes(Query()), c.Indexes);
  }
  // A second preparation starts from empty slots.
  ASSERT_EQ(vdbtest::ToString(Prepare("CREATE TABLE t (a INTEGER)")), "ok");
  EXPECT_EQ(DumpIndexes(Query()), "count 0\n0: [] 1: 65535\n31: [] 0:");
}

TEST_F(TableDefinitionsTest, AColumnNoDefinitionHasFailsAtItsToken) {
  struct Case {
    std::string Text, Error;
  };
  const std::string context = " in CREATE TABLE SQL statement";
  const Case cases[] = {
      {"CREATE TABLE t (a INTEGER, PRIMARY KEY (x))",
       "11949 Expected column name but instead found x" + context + " @1:41"},
      {"CREATE TABLE t (a INTEGER, TEXT INDEX (a, \"b c\"))",
       "11949 Expected column name but instead found \"b c\"" + context + " @1:43"},
      // Only the columns of the statement count, and only by their names.
      {"CREATE TABLE t (a INTEGER, PRIMARY KEY (t))",
       "11949 Expected column name but instead found t" + context + " @1:41"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(vdbtest::ToString(Prepare(c.Text)), c.Error);
  }
}

// A CREATE TABLE text with Columns columns a1, a2, ..., each with
// Attribute, then Tail before the closing parenthesis; Where receives the
// column of the first character of column Mark (from 1), 0 when none.
std::string ManyColumns(int Columns, const std::string& Attribute, const std::string& Tail, int Mark,
                        int& Where) {
  std::string text = "CREATE TABLE t (";
  Where = 0;
  for (int i = 1; i <= Columns; ++i) {
    if (i > 1) text += ", ";
    if (i == Mark) Where = static_cast<int>(text.size()) + 1;
    text += "a" + std::to_string(i) + " INTEGER" + Attribute;
  }
  return text + Tail + ")";
}

TEST_F(TableDefinitionsTest, ClausesBeyondTheDefinitionArraysFailAtTheFirstOneBeyond) {
  const std::string context = " in CREATE TABLE SQL statement";
  int where = 0;
  // Columns: 1,024 fit.
  EXPECT_EQ(vdbtest::ToString(Prepare(ManyColumns(1024, "", "", 0, where))), "ok");
  EXPECT_EQ(Query().FFieldCount, 1024);
  std::string text = ManyColumns(1025, "", "", 1025, where);
  EXPECT_EQ(vdbtest::ToString(Prepare(text)),
            "11949 Maximum number of columns (1024) exceeded" + context + " @1:" + std::to_string(where));
  EXPECT_EQ(Query().FFieldDefinitions[0], nullptr);
  EXPECT_EQ(Query().FIndexDefinitions[0], nullptr);

  // Index clauses: the primary index and 30 secondary ones fit.
  EXPECT_EQ(vdbtest::ToString(Prepare(ManyColumns(31, " UNIQUE", "", 0, where))), "ok");
  EXPECT_EQ(Query().FIndexCount, 30);
  text = ManyColumns(32, " UNIQUE", "", 32, where);
  // The clause stands at its UNIQUE.
  where += static_cast<int>(std::string("a32 INTEGER ").size());
  EXPECT_EQ(vdbtest::ToString(Prepare(text)),
            "11949 Maximum number of indexes (30) exceeded" + context + " @1:" + std::to_string(where));
  EXPECT_EQ(Query().FIndexDefinitions[0], nullptr);

  // Columns of one index: 128 fit.
  const auto keyOf = [](int Columns) {
    std::string key;
    for (int i = 1; i <= Columns; ++i) key += (i > 1 ? ", a" : "a") + std::to_string(i);
    return key;
  };
  EXPECT_EQ(vdbtest::ToString(Prepare(ManyColumns(129, "", ", PRIMARY KEY (" + keyOf(128) + ")", 0, where))),
            "ok");
  EXPECT_EQ(Query().FIndexDefinitions[0]->KeyFieldCount, 128);
  for (const std::string option : {", PRIMARY KEY (", ", TEXT INDEX ("}) {
    SCOPED_TRACE(option);
    text = ManyColumns(129, "", option + keyOf(129) + ")", 0, where);
    const std::size_t column = text.find("a129)") + 1;
    EXPECT_EQ(vdbtest::ToString(Prepare(text)), "11949 Maximum number of index columns (128) exceeded" +
                                                    context + " @1:" + std::to_string(column));
    EXPECT_EQ(Query().FIndexDefinitions[0], nullptr);
  }

  // CREATE INDEX: the same limit, before the table is opened.
  vdbtest::CreateTestTable(Db.Database(), "t", {{.Name = "a1"}});
  std::string index = "CREATE INDEX i ON t (";
  for (int i = 1; i <= 129; ++i) index += (i > 1 ? ", a1" : "a1");
  index += ")";
  EXPECT_EQ(vdbtest::ToString(Prepare(index)),
            "11949 Maximum number of index columns (128) exceeded in CREATE INDEX SQL statement @1:" +
                std::to_string(index.rfind("a1") + 1));
  EXPECT_EQ(Db.Database().TableManagers().Count(), 0);
}

TEST_F(TableDefinitionsTest, CreateIndexResolvesItsColumnsAgainstTheTableAndClosesItAgain) {
  vdbtest::CreateTestTable(
      Db.Database(), "t",
      {{.Name = "Code"}, {.Name = "Name", .DataType = dtString, .Length = 20}, {.Name = "Qty"}});
  ASSERT_EQ(
      vdbtest::ToString(Prepare("CREATE UNIQUE NOCASE INDEX ByName ON [t.dat] (name DESC, CODE, RecordHash) "
                                "COMPRESS FULL NOKEYSTATS")),
      "ok");
  EXPECT_EQ(DumpIndexes(Query()),
            "count 0\n0: [ByName] unique nocase compress=3 nokeystats descending 3: 2d 1 65534");
  EXPECT_EQ(Statement->TableName(), "t");
  // The target is closed again, and only the statement's cursor is left.
  EXPECT_FALSE(Query().FResultCursor->IsOpen());
  EXPECT_EQ(Db.Database().TableManagers().Count(), 0);

  EXPECT_EQ(vdbtest::ToString(Prepare("CREATE INDEX i ON t (Qty, Other)")),
            "11949 Expected column name but instead found Other in CREATE INDEX SQL statement @1:27");
  EXPECT_EQ(Db.Database().TableManagers().Count(), 0);
  const vdbtest::PrepareOutcome missing = Prepare("CREATE INDEX i ON missing (a)");
  EXPECT_EQ(missing.Code, 11010);
  EXPECT_EQ(Db.Database().TableManagers().Count(), 0);
}

TEST_F(TableDefinitionsTest, CreateIndexOnATableAnotherProcessHoldsFailsAndTheOtherReadsOn) {
  vdbtest::CreateTestTable(Db.Database(), "Items", {{.Name = "ID"}, {.Name = "Qty"}});
  vdbtest::Child peer(vdbtest::TablePeerChild, {Db.Folder(), "Items"});
  ASSERT_EQ(peer.ReadLine(), "ready");
  const vdbtest::PrepareOutcome held = Prepare("CREATE INDEX ByQty ON Items (Qty)");
  EXPECT_EQ(held.Code, 11013) << held.Message;
  EXPECT_EQ(Db.Database().TableManagers().Count(), 0);
  peer.Send("count");
  EXPECT_EQ(peer.ReadLine(), "ok 0");
  peer.Send("quit");
  EXPECT_EQ(peer.Wait(), 0);
  // Once the other process lets go, the same statement prepares.
  EXPECT_EQ(vdbtest::ToString(Prepare("CREATE INDEX ByQty ON Items (Qty)")), "ok");
}

}  // namespace
