// Source tables of a SELECT: the tables a second process holds (shared,
// exclusively, or killed while holding them), a damaged status byte, the
// in-memory database, the names a table reference gives, a table that does
// not exist, the query's locale, and the columns the evaluator reads from a
// table's current record.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/core/vdb_text_routines.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/dataset/vdb_engine_error.h"
#include "engine/expressions/vdb_expr_token.h"
#include "engine/sql/vdb_query_manager.h"
#include "engine/sql/vdb_statement_manager.h"
#include "support/application_temp_extensions.h"
#include "support/child_process.h"
#include "support/engine_error_code.h"
#include "support/file_contents.h"
#include "support/sql_differential.h"
#include "support/sql_prepare_outcome.h"
#include "support/sql_tables.h"
#include "support/table_file_editor.h"
#include "support/table_holder_child.h"
#include "support/temp_dir.h"
#include "support/test_cursor_tables.h"
#include "support/test_table_database.h"

namespace {

const bool TableHolderRegistered = vdbtest::RegisterTableHolderChild();

using namespace vdb::core;
using namespace vdb::sql;
using vdb::cursor::TVDBCursor;
using vdb::dataset::EVDBEngineError;
using vdb::expressions::TVDBExprToken;
using vdbtest::SqlRow;
using vdbtest::SqlRows;
using vdbtest::SqlValue;

class SourceTablesTest : public ::testing::Test {
 protected:
  SourceTablesTest() {
    // The layout the second process writes: an integer ID first.
    vdbtest::CreateTableFromSql(Db.Database(), "CREATE TABLE t (ID INTEGER, Name VARCHAR(20))");
    Append(Db.Database(), "t",
           {{SqlValue::Of(1), SqlValue::Of("one")}, {SqlValue::Of(2), SqlValue::Of("two")}});
    NewStatement();
  }
  void NewStatement() { Statement = std::make_unique<TVDBStatementManager>(&Db.Database()); }
  vdbtest::PrepareOutcome Prepare(const std::string& Text) { return vdbtest::PrepareText(*Statement, Text); }
  TVDBQueryManager& Query() const { return *Statement->QueryManager(); }

  static void Append(TVDBDatabaseManager& Database, const std::string& Table, const SqlRows& Rows) {
    std::unique_ptr<TVDBCursor> cursor(new TVDBCursor(&Database));
    cursor->SetTableName(Table);
    cursor->OpenCursor();
    for (const SqlRow& row : Rows) vdbtest::AppendCursorRow(*cursor, row);
    cursor->CloseCursor(false);
  }
  // Every row the table reads alone, from the first.
  static SqlRows ReadAll(TVDBSourceTable& Table) {
    SqlRows rows;
    for (bool found = Table.FirstRecord(); found; found = Table.NextRecord())
      rows.push_back(vdbtest::ReadRecordRow(*Table.FCursor, Table.FCurRecordBuffer.get()));
    return rows;
  }
  // No table of the database is open, and no cursor stays registered.
  ::testing::AssertionResult NothingOpen() const {
    if (Db.Database().TableManagers().Count() == 0 && Db.Database().CursorList().Count() == 0)
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << Db.Database().TableManagers().Count() << " tables and "
                                         << Db.Database().CursorList().Count() << " cursors open";
  }

  vdbtest::ApplicationTempExtensions Extensions;
  vdbtest::CursorDatabase Db;
  std::unique_ptr<TVDBStatementManager> Statement;
};

TEST_F(SourceTablesTest, ASecondProcessSharesTheTableButNotAnExclusiveOne) {
  vdbtest::Child peer(vdbtest::TablePeerChild, {Db.Folder(), "t"});
  ASSERT_EQ(peer.ReadLine(), "ready");

  // EXCLUSIVE asks for the table alone: the other opener refuses it, and
  // the failed statement holds nothing.
  const vdbtest::PrepareOutcome exclusive = Prepare("SELECT * FROM t EXCLUSIVE");
  EXPECT_EQ(exclusive.Code, 11013);
  EXPECT_TRUE(NothingOpen());

  // A shared read goes on beside the other process, which goes on writing.
  ASSERT_EQ(vdbtest::ToString(Prepare("SELECT * FROM t")), "ok");
  TVDBSourceTable& table = *Query().MasterSourceTable();
  EXPECT_FALSE(table.FCursor->Exclusive());
  EXPECT_TRUE(table.FCursor->SourceTable());
  peer.Send("append 7");
  EXPECT_EQ(peer.ReadLine(), "ok");
  peer.Send("count");
  EXPECT_EQ(peer.ReadLine(), "ok 3");
  // As an execution does before it reads, the cursor catches up with the
  // other process's change.
  table.FCursor->Refresh();
  const SqlRows rows = ReadAll(table);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(vdbtest::ToString(rows[2][0]), "7");
  peer.Send("quit");
  EXPECT_EQ(peer.Wait(), 0);

  // Alone with the table, the exclusive read is granted.
  NewStatement();
  ASSERT_EQ(vdbtest::ToString(Prepare("SELECT * FROM t EXCLUSIVE")), "ok");
  EXPECT_TRUE(Query().MasterSourceTable()->FCursor->Exclusive());
  NewStatement();
  EXPECT_TRUE(NothingOpen());
}

TEST_F(SourceTablesTest, ATableAnotherProgramHoldsIsRefusedUntilItLetsGoOrIsKilled) {
  {
    vdbtest::Child holder(vdbtest::TableHolderChild, {Db.Folder(), "t", ""});
    ASSERT_EQ(holder.ReadLine(), "locked");
    EXPECT_EQ(Prepare("SELECT * FROM t").Code, 11013);
    EXPECT_TRUE(NothingOpen());
    holder.Send("");
    EXPECT_EQ(holder.Wait(), 0);
  }
  EXPECT_EQ(vdbtest::ToString(Prepare("SELECT * FROM t")), "ok");
  NewStatement();

  // A process killed while it holds the table leaves nothing in the way.
  vdbtest::Child peer(vdbtest::TablePeerChild, {Db.Folder(), "t"});
  ASSERT_EQ(peer.ReadLine(), "ready");
  EXPECT_EQ(Prepare("SELECT * FROM t EXCLUSIVE").Code, 11013);
  peer.Kill();
  peer.Wait();
  ASSERT_EQ(vdbtest::ToString(Prepare("SELECT * FROM t EXCLUSIVE")), "ok");
  EXPECT_EQ(ReadAll(*Query().MasterSourceTable()).size(), 2u);
}

TEST_F(SourceTablesTest, ADamagedStatusByteIsReportedNotSkipped) {
  vdbtest::TableFileEditor editor(Db.Folder(), "t");
  editor.SetRecordStatus(2, 0x5A);
  ASSERT_EQ(vdbtest::ToString(Prepare("SELECT * FROM t")), "ok");
  TVDBSourceTable& table = *Query().MasterSourceTable();
  const Word code = vdbtest::EngineErrorCode([&] { ReadAll(table); });
  EXPECT_EQ(code, 8962);
}

TEST_F(SourceTablesTest, MemoryNamesTheInMemoryDatabase) {
  TVDBDatabaseManager* memory = Db.Session().OpenDatabase("Memory", "", false, false, false);
  vdbtest::CreateTableFromSql(*memory, "CREATE TABLE m (ID INTEGER, Name VARCHAR(20))");
  Append(*memory, "m", {{SqlValue::Of(5), SqlValue::Of("five")}});
  for (const char* text :
       {"SELECT * FROM Memory\\m", "SELECT * FROM [memory/m.dat]", "SELECT * FROM [Memory\\m]"}) {
    SCOPED_TRACE(text);
    ASSERT_EQ(vdbtest::ToString(Prepare(text)), "ok");
    TVDBSourceTable& table = *Query().MasterSourceTable();
    EXPECT_EQ(table.FDatabaseName, "Memory");
    EXPECT_EQ(table.FTableName, "m");
    EXPECT_EQ(table.FAliasName, "m");
    EXPECT_EQ(table.FDatabaseManager, memory);
    EXPECT_TRUE(vdbtest::SameRows({{SqlValue::Of(5), SqlValue::Of("five")}}, ReadAll(table), true));
  }
  NewStatement();
  Db.Session().CloseDatabase(memory, false);
}

TEST_F(SourceTablesTest, ATableReferenceGivesTheTablesNames) {
  const std::string folder = ExcludeTrailingDelimiter(Db.Database().Directory());
  struct Case {
    std::string Reference, Alias, Table, Database, Correlation;
  };
  const Case cases[] = {
      {"Memory\\Temp.dat", "", "Temp", "Memory", "Temp"},
      {"MEMORY/Temp", "", "Temp", "Memory", "Temp"},
      {"t.dat", "", "t", folder, "t"},
      {"t.DAT", "", "t", folder, "t"},
      {"t.txt", "", "t.txt", folder, "t.txt"},
      {folder + "\\u.dat", "", "u", folder, "u"},
      {"/u", "", "u", "/", "u"},
      // A correlation name set before stays.
      {"t", "x", "t", folder, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Reference);
    TVDBSourceTable table(&Query());
    if (!c.Alias.empty()) table.SetAliasName(c.Alias);
    table.SetTableName(c.Reference);
    EXPECT_EQ(table.FTableName, c.Table);
    EXPECT_EQ(table.FDatabaseName, c.Database);
    EXPECT_EQ(table.FAliasName, c.Correlation);
  }
  // In a statement of the in-memory database a bare name is one of its
  // tables.
  TVDBDatabaseManager* memory = Db.Session().OpenDatabase("Memory", "", false, false, false);
  {
    TVDBStatementManager inMemory(memory);
    TVDBSourceTable table(inMemory.QueryManager());
    table.SetTableName("Temp");
    EXPECT_EQ(table.FDatabaseName, "Memory");
  }
  Db.Session().CloseDatabase(memory, false);

  // While the cursor is open the names stay.
  ASSERT_EQ(vdbtest::ToString(Prepare("SELECT * FROM t")), "ok");
  TVDBSourceTable& open = *Query().MasterSourceTable();
  open.SetTableName("Memory\\u");
  open.SetAliasName("y");
  EXPECT_EQ(open.FTableName, "t");
  EXPECT_EQ(open.FDatabaseName, folder);
  EXPECT_EQ(open.FAliasName, "t");
  EXPECT_EQ(open.FCursor->TableName(), "t");
  EXPECT_EQ(ReadAll(open).size(), 2u);
}

TEST_F(SourceTablesTest, AMissingTableIsNamedAndNothingStaysOpen) {
  vdbtest::CreateTableFromSql(Db.Database(), "CREATE TABLE u (ID INTEGER)");
  const auto before = vdbtest::FolderNames(Db.Folder());
  for (const char* text : {"SELECT * FROM missing", "SELECT * FROM t, u, missing",
                           "SELECT * FROM missing WHERE ID IN (SELECT ID FROM u)",
                           "SELECT * FROM t UNION SELECT * FROM missing"}) {
    SCOPED_TRACE(text);
    try {
      Statement->PrepareStatement(text, 1, 1);
      ADD_FAILURE() << "prepared";
    } catch (const EVDBEngineError& E) {
      EXPECT_EQ(E.ErrorCode(), 11010);
      EXPECT_EQ(E.ErrorTableName(), "missing");
    }
    EXPECT_TRUE(NothingOpen());
    EXPECT_EQ(vdbtest::FolderNames(Db.Folder()), before);
  }
}

TEST_F(SourceTablesTest, TheTablesOpenInTheirOrderWithTheFirstTablesLocale) {
  vdbtest::CreateTableFromSql(Db.Database(),
                              "CREATE TABLE l (ID INTEGER, PRIMARY KEY (ID) LOCALE CODE 1033)");
  struct Case {
    std::string Text;
    bool Live;
    Integer Locale;
  };
  const Case cases[] = {
      {"SELECT * FROM l", false, 1033},
      {"SELECT * FROM t, l x, l y", true, 0},
      {"SELECT * FROM l LOCALE CODE 0", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    NewStatement();
    Statement->SetWantLiveResult(c.Live);
    ASSERT_EQ(vdbtest::ToString(Prepare(c.Text)), "ok");
    EXPECT_EQ(Query().FLocaleID, c.Locale);
    for (Integer i = 0; i < Query().FSourceTables.Count(); ++i) {
      const TVDBSourceTable& table = *Query().FSourceTables.Get<TVDBSourceTable>(i);
      EXPECT_EQ(table.FJoinOrder, i + 1);
      // Read-only unless a live result is wanted.
      EXPECT_EQ(table.FCursor->ReadOnly(), !c.Live);
      EXPECT_EQ(table.FRecordSize, table.FCursor->RecordSize());
    }
  }
  // The statement's tables go with it.
  Statement.reset();
  EXPECT_TRUE(NothingOpen());
}

TEST_F(SourceTablesTest, AnOpenTableFindsItsFieldsByNameAndItsFirstField) {
  ASSERT_EQ(vdbtest::ToString(Prepare("SELECT * FROM t")), "ok");
  TVDBSourceTable& table = *Query().MasterSourceTable();
  EXPECT_EQ(table.FindField("name"), 2);
  EXPECT_EQ(table.FindField("Nam"), 0);
  Word number = 0;
  AnsiString name;
  table.FindFirstFieldName(number, name);
  EXPECT_EQ(number, 1);
  EXPECT_EQ(name, "ID");
  // A closed table has no fields to give.
  table.Close();
  EXPECT_EQ(table.FindField("ID"), 0);
  table.FindFirstFieldName(number, name);
  EXPECT_EQ(number, 0);
  EXPECT_EQ(name, "");
}

TEST(SourceTablesSessionTest, AStatementLeftPreparedWhenItsSessionEndsLetsItsTablesGo) {
  // The statement holds a table of its own database and one of the
  // in-memory database when the session goes; the database owns the
  // statement and frees it.
  vdbtest::ApplicationTempExtensions extensions;
  vdbtest::TempDir folder;
  {
    vdbtest::CursorDatabase db(folder.Path());
    TVDBDatabaseManager* memory = db.Session().OpenDatabase("Memory", "", false, false, false);
    // The in-memory database lives as long as the process: each test names
    // its own table.
    vdbtest::CreateTableFromSql(*memory, "CREATE TABLE held (ID INTEGER)");
    db.Session().CloseDatabase(memory, false);
    vdbtest::CreateTableFromSql(db.Database(), "CREATE TABLE t (ID INTEGER)");
    auto* statement = new TVDBStatementManager(&db.Database());
    statement->PrepareStatement("SELECT * FROM t, Memory\\held WHERE ID IN (SELECT ID FROM t)", 1, 1);
    ASSERT_EQ(statement->QueryManager()->FSourceTables.Count(), 2);
  }
  // Nothing holds the table's files any more.
  vdbtest::CursorDatabase again(folder.Path());
  TVDBStatementManager statement(&again.Database());
  EXPECT_NO_THROW(statement.PrepareStatement("SELECT * FROM t EXCLUSIVE", 1, 1));
}

TEST_F(SourceTablesTest, TheEvaluatorReadsEachColumnOfTheCurrentRecord) {
  vdbtest::CreateTableFromSql(Db.Database(),
                              "CREATE TABLE c (i INTEGER, f FLOAT, s VARCHAR(10), m MEMO, g BLOB)");
  {
    std::unique_ptr<TVDBCursor> cursor(new TVDBCursor(&Db.Database()));
    cursor->SetTableName("c");
    cursor->OpenCursor();
    std::vector<Byte> record(cursor->RecordSize());
    cursor->InitRecord(record.data());
    const Integer i = 7;
    const double f = 2.75;
    cursor->PutField(1, record.data(), &i);
    cursor->PutField(2, record.data(), &f);
    cursor->PutField(3, record.data(), "abc");
    Integer size = 0;
    cursor->OpenBlob(4, record.data(), 2, false, false, size);
    cursor->PutBlob(4, record.data(), 0, "memo text", 9, false);
    cursor->OpenBlob(5, record.data(), 2, false, false, size);
    cursor->PutBlob(5, record.data(), 0, "\x01\x00\x02", 3, false);
    cursor->AppendRecord(record.data(), true);
    for (Word field : {Word{4}, Word{5}})
      while (cursor->ValidBlobHandle(field, record.data(), false))
        cursor->FreeBlob(field, record.data(), false, false);
    // A record of blanks.
    cursor->InitRecord(record.data());
    cursor->AppendRecord(record.data(), true);
    cursor->CloseCursor(false);
  }
  ASSERT_EQ(vdbtest::ToString(Prepare("SELECT * FROM c")), "ok");
  TVDBQueryManager& query = Query();
  TVDBSourceTable& table = *query.MasterSourceTable();

  // The column's null flag, size and value bytes as the evaluator sees
  // them.
  struct Read {
    bool Null;
    Integer Size;
    std::string Bytes;
  };
  const auto read = [&](Word Field) {
    // The token as the verifier leaves it: its column's number and size.
    TVDBExprToken token;
    token.FDataSource = &table;
    token.FFieldNumber = Field;
    token.SetDataSize(table.FCursor->GetPhysicalFieldDefinition(Field)->DataSize);
    query.ReadSourceColumn(nullptr, token);
    const Integer shown = token.DataSize() > 0 ? std::min<Integer>(token.DataSize(), 16) : 0;
    return Read{token.FIsNull, token.DataSize(), std::string(static_cast<const char*>(token.Value()), shown)};
  };
  const auto same = [](const Read& Actual, const Read& Expected) {
    EXPECT_EQ(Actual.Null, Expected.Null);
    EXPECT_EQ(Actual.Size, Expected.Size);
    EXPECT_EQ(Actual.Bytes, Expected.Bytes);
  };
  const Integer seven = 7;
  const double amount = 2.75;
  ASSERT_TRUE(table.FirstRecord());
  same(read(1), {false, 4, std::string(reinterpret_cast<const char*>(&seven), 4)});
  same(read(2), {false, 8, std::string(reinterpret_cast<const char*>(&amount), 8)});
  // A string with its terminating zero; a memo with one more byte for its
  // zero; other BLOBs as stored.
  same(read(3), {false, 4, std::string("abc", 4)});
  same(read(4), {false, 10, std::string("memo text", 10)});
  same(read(5), {false, 3, std::string("\x01\x00\x02", 3)});

  ASSERT_TRUE(table.NextRecord());
  EXPECT_TRUE(read(1).Null);
  EXPECT_TRUE(read(2).Null);
  // A blank string or memo is the empty text; a blank BLOB an empty value.
  same(read(3), {true, 1, std::string(1, '\0')});
  same(read(4), {true, 1, std::string(1, '\0')});
  same(read(5), {true, 0, ""});

  // A token that names no source table is NULL.
  TVDBExprToken orphan;
  orphan.FFieldNumber = 1;
  orphan.SetValueAs<Integer>(5);
  query.ReadSourceColumn(nullptr, orphan);
  EXPECT_TRUE(orphan.FIsNull);
}

}  // namespace
