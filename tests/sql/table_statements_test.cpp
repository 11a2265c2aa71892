// The table, index and maintenance statements run through ExecuteStatement
// on real tables in a group-shared folder with the tool's table settings:
// each statement's effect read back from the table, its rows affected, and
// every table it touched verifying clean; failing statements, each with its
// error, leaving every file as it was; what the statements' events see;
// the same statements on a table of the in-memory database.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/demo/demo_session.h"
#include "app/units/database_schema.h"
#include "engine/core/vdb_data_header.h"
#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_index_page.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/dataset/vdb_engine_error.h"
#include "engine/sql/vdb_statement_manager.h"
#include "support/backup_tables.h"
#include "support/child_process.h"
#include "support/demo_database_copy.h"
#include "support/engine_error_code.h"
#include "support/file_contents.h"
#include "support/old_table_writer.h"
#include "support/shared_group.h"
#include "support/sql_tables.h"
#include "support/table_file_editor.h"
#include "support/table_statement_database.h"
#include "support/temp_dir.h"
#include "support/test_table_database.h"
#include "support/tool_table_settings.h"

namespace {

using namespace vdb::core;
using vdb::cursor::TVDBCursor;
using vdbtest::RecordingStatement;
using vdbtest::SqlRow;
using vdbtest::SqlRows;
using vdbtest::SqlValue;
using vdbtest::TableStatementDatabase;

using Files = std::map<std::string, std::vector<Byte>>;

// The rows of t with column Column dropped, or with Value in its place.
SqlRows WithColumn(std::size_t Column, const std::optional<SqlValue>& Value) {
  SqlRows rows = TableStatementDatabase::TableRows();
  for (SqlRow& row : rows) {
    if (Value.has_value())
      row[Column] = *Value;
    else
      row.erase(row.begin() + static_cast<std::ptrdiff_t>(Column));
  }
  return rows;
}

SqlRows WithExtraColumn(const SqlValue& Value) {
  SqlRows rows = TableStatementDatabase::TableRows();
  for (SqlRow& row : rows) row.push_back(Value);
  return rows;
}

constexpr std::size_t kNote = 3;

// The names of the files in the database folder other than the lock file
// and t's and e's own three.
std::vector<std::string> OtherFiles(const TableStatementDatabase& Db) {
  std::vector<std::string> names;
  for (const std::string& name : vdbtest::FolderNames(Db.Folder())) {
    bool own = name == "vdb.lck";
    for (const char* table : {"t", "e"})
      for (const char* extension : {".dat", ".idx", ".blb"})
        own = own || name == std::string(table) + extension;
    if (!own) names.push_back(name);
  }
  return names;
}

// A cursor on Table, opened shared for reading; the database owns it.
std::unique_ptr<TVDBCursor> Opened(const TableStatementDatabase& Db, const std::string& Table) {
  std::unique_ptr<TVDBCursor> cursor(new TVDBCursor(&Db.Database()));
  cursor->SetTableName(Table);
  cursor->OpenCursor();
  cursor->ReadUnlockTable();
  return cursor;
}

// Flips a key byte of the first leaf page of t's index file that holds
// keys: the keys no longer match the records they stand for.
void DamageAKeyByte(const TableStatementDatabase& Db) {
  const vdbtest::TableFileEditor editor(Db.Folder(), "t");
  for (Integer page = 1; page <= editor.PagesInUse(); ++page) {
    const Int64 offset = editor.PageOffset(page);
    const Byte type = editor.ReadByte(vdbtest::TableFile::Index, offset);
    if ((type != ptLeafPage && type != ptRootLeafPage) ||
        editor.ReadWord(vdbtest::TableFile::Index, offset + page_header_offsets::NumberOfKeys) == 0)
      continue;
    editor.FlipByte(vdbtest::TableFile::Index, offset + static_cast<Int64>(PageHeaderSize) + 2, 0x5A);
    return;
  }
  FAIL() << "no leaf page";
}

// A table of the older format (version 5) named "old" in the folder.
void WriteOldTable(const TableStatementDatabase& Db) {
  vdbtest::OldTable old;
  old.Version = 5;
  old.Fields = {{.Name = "ID", .DataType = 6}, {.Name = "Name", .DataType = 1, .Length = 20}};
  for (int i = 1; i <= 5; ++i)
    old.Records.push_back(
        {.RecordID = i,
         .Values = {vdbtest::OldValue::Int32(i), vdbtest::OldValue::Text("old " + std::to_string(i), 20)}});
  old.Indexes = {{.Name = "ByName", .KeyFields = {2}}};
  vdbtest::WriteOldTable(Db.Folder(), "old", old);
}

bool StartsWith(const std::string& Text, const std::string& Prefix) {
  return Text.rfind(Prefix, 0) == 0;
}

bool AnyLine(const std::vector<std::string>& Lines, const std::function<bool(const std::string&)>& Test) {
  return std::any_of(Lines.begin(), Lines.end(), Test);
}

struct Step {
  std::string Sql;
  int Rows = 0;
};

struct StatementCase {
  const char* Name;
  // Readies the database before the steps.
  std::function<void(TableStatementDatabase&)> Before;
  std::vector<Step> Steps;
  // The effect, given the database, the files as they were before the
  // steps and the events of the last step.
  std::function<void(TableStatementDatabase&, const Files&, const vdbtest::StatementEvents&)> Check;
  // The tables that must verify clean afterwards.
  std::vector<std::string> Touched;
};

std::ostream& operator<<(std::ostream& Out, const StatementCase& Case) {
  return Out << Case.Name;
}

const std::vector<StatementCase>& StatementCases() {
  using Db = TableStatementDatabase;
  using Ev = vdbtest::StatementEvents;
  static const std::vector<StatementCase> cases = {
      {"CreateTableWithItsProperties",
       nullptr,
       {{"CREATE TABLE n (k INTEGER NOT NULL, label VARCHAR(12), PRIMARY KEY (k) DESCRIPTION 'New table' "
         "INDEX PAGE SIZE 8192 LOCALE CODE 0 USER MAJOR VERSION 2 LAST AUTOINC 41)"}},
       [](Db& D, const Files&, const Ev&) {
         EXPECT_EQ(vdbtest::TableStructure(D.Database(), "n"),
                   "k 6/0 4 required\nlabel 1/0 13\n0 [] unique compress=0: 1\n");
         std::unique_ptr<TVDBCursor> n = Opened(D, "n");
         EXPECT_EQ(n->Description(), "New table");
         EXPECT_EQ(n->IndexPageSize(), 8192);
         EXPECT_EQ(n->LocaleID(), 0);
         EXPECT_EQ(n->UserMajorVersion(), 2);
         EXPECT_EQ(n->LastAutoIncID(), 41);
         n->CloseCursor(false);
       },
       {"n"}},
      {"IfNotExistsOverExistingNamesWithOtherColumns",
       nullptr,
       {{"CREATE TABLE IF NOT EXISTS t (x MEMO, PRIMARY KEY (x))"},
        {"CREATE UNIQUE INDEX IF NOT EXISTS byname ON t (id, amount)"}},
       [](Db& D, const Files& Before, const Ev&) { EXPECT_EQ(D.Files(), Before); },
       {"t"}},
      {"CreateIndex",
       nullptr,
       {{"CREATE UNIQUE NOCASE INDEX NameKey ON t (name DESC)"}},
       [](Db& D, const Files&, const Ev&) {
         const std::string structure = vdbtest::TableStructure(D.Database(), "t");
         EXPECT_NE(structure.find("\n3 [NameKey] unique nocase compress=0: 2\n"), std::string::npos)
             << structure;
         EXPECT_TRUE(vdbtest::SameRows(Db::TableRows(), D.Rows("t"), true));
       },
       {"t"}},
      {"AlterAddWithADefaultKeepsTheBackups",
       nullptr,
       {{"ALTER TABLE t ADD flag INTEGER DEFAULT 7"}},
       [](Db& D, const Files&, const Ev&) {
         EXPECT_TRUE(vdbtest::SameRows(WithExtraColumn(SqlValue::Of(std::int64_t{7})), D.Rows("t"), true));
         EXPECT_EQ(OtherFiles(D), (std::vector<std::string>{"t.bbk", "t.dbk", "t.ibk"}));
       },
       {"t"}},
      {"AlterRedefine",
       nullptr,
       {{"ALTER TABLE t REDEFINE name VARCHAR(40) NOBACKUP"}},
       [](Db& D, const Files&, const Ev&) {
         const std::string structure = vdbtest::TableStructure(D.Database(), "t");
         EXPECT_NE(structure.find("\nname 1/0 41\n"), std::string::npos) << structure;
         EXPECT_TRUE(vdbtest::SameRows(Db::TableRows(), D.Rows("t"), true));
         EXPECT_EQ(OtherFiles(D), std::vector<std::string>{});
       },
       {"t"}},
      {"AlterDrop",
       nullptr,
       {{"ALTER TABLE t DROP note NOBACKUP"}},
       [](Db& D, const Files&, const Ev&) {
         EXPECT_TRUE(vdbtest::SameRows(WithColumn(kNote, std::nullopt), D.Rows("t"), true));
       },
       {"t"}},
      {"AnAlterThatChangesNothingTouchesNoFile",
       nullptr,
       {{"ALTER TABLE t REDEFINE name VARCHAR(30)"}, {"ALTER TABLE t ADD IF NOT EXISTS amount FLOAT"}},
       [](Db& D, const Files& Before, const Ev&) { EXPECT_EQ(D.Files(), Before); },
       {"t"}},
      {"EmptyTable",
       nullptr,
       {{"EMPTY TABLE t", vdbtest::StatementTableRows}},
       [](Db& D, const Files&, const Ev&) { EXPECT_TRUE(D.Rows("t").empty()); },
       {"t"}},
      {"OptimizeOnAnIndexWithoutBackups",
       nullptr,
       {{"OPTIMIZE TABLE t ON ByName NOBACKUP", vdbtest::StatementTableRows}},
       [](Db& D, const Files&, const Ev& E) {
         EXPECT_TRUE(vdbtest::SameRows(Db::TableRows(), D.Rows("t"), true));
         EXPECT_EQ(OtherFiles(D), std::vector<std::string>{});
         ASSERT_FALSE(E.Progress.empty());
         EXPECT_EQ(E.Progress.back(), 100);
       },
       {"t"}},
      {"ExportAndImportWithHeaders",
       nullptr,
       {{"EXPORT TABLE t TO \"t.csv\" WITH HEADERS", vdbtest::StatementTableRows},
        {"IMPORT TABLE e FROM \"t.csv\" WITH HEADERS", vdbtest::StatementTableRows}},
       [](Db& D, const Files&, const Ev&) {
         // Memos have no text form in the file: they come back blank.
         EXPECT_TRUE(vdbtest::SameRows(WithColumn(kNote, SqlValue{}), D.Rows("e"), true));
         EXPECT_TRUE(StartsWith(vdbtest::ReadWholeFile(D.Folder() + "t.csv"), "id,name,amount,note\r\n"));
       },
       {"t", "e"}},
      {"ExportTheColumnsInTheirOrder",
       nullptr,
       {{"EXPORT TABLE t TO \"cols.csv\" COLUMNS (NAME, id)", vdbtest::StatementTableRows}},
       [](Db& D, const Files&, const Ev&) {
         EXPECT_TRUE(StartsWith(vdbtest::ReadWholeFile(D.Folder() + "cols.csv"),
                                "\"Name 0001\",1\r\n\"Name 0002\",2\r\n"));
       },
       {"t"}},
      {"VerifyASoundTable",
       nullptr,
       {{"VERIFY TABLE t", 0}},
       [](Db& D, const Files& Before, const Ev& E) {
         ASSERT_GE(E.Log.size(), 2u);
         EXPECT_TRUE(StartsWith(E.Log.front(), "Verification of table t started at ")) << E.Log.front();
         EXPECT_TRUE(StartsWith(E.Log.back(), "Verification of table t completed at ")) << E.Log.back();
         EXPECT_FALSE(E.Steps.empty());
         EXPECT_EQ(D.Files(), Before);
       },
       {"t"}},
      // A forced rebuild does not look at the indexes it replaces: it finds
      // the records sound.
      {"VerifyADamagedIndexThenRebuildIt",
       DamageAKeyByte,
       {{"VERIFY TABLE t", 1}, {"REPAIR TABLE t FORCEINDEXREBUILD", 0}, {"VERIFY TABLE t", 0}},
       [](Db& D, const Files&, const Ev& E) {
         EXPECT_EQ(std::count(E.Log.begin(), E.Log.end(), "Indexes do not match record data and are invalid"),
                   1);
         EXPECT_TRUE(vdbtest::SameRows(Db::TableRows(), D.Rows("t"), true));
       },
       {"t"}},
      {"RepairADamagedIndex",
       DamageAKeyByte,
       {{"REPAIR TABLE t", 1}},
       [](Db& D, const Files&, const Ev& E) {
         EXPECT_TRUE(AnyLine(E.Log, [](const std::string& L) {
           return StartsWith(L, "Indexes do not match record data and are invalid, starting to fix indexes");
         }));
         EXPECT_TRUE(vdbtest::SameRows(Db::TableRows(), D.Rows("t"), true));
       },
       {"t"}},
      {"UpgradeAnOldTable",
       WriteOldTable,
       {{"UPGRADE TABLE old", 0}},
       [](Db& D, const Files&, const Ev& E) {
         const vdbtest::TableFileEditor editor(D.Folder(), "old");
         EXPECT_EQ(editor.ReadByte(vdbtest::TableFile::Data, data_header_offsets::VersionNum),
                   DataFileVersion);
         ASSERT_FALSE(E.Log.empty());
         EXPECT_TRUE(StartsWith(E.Log.front(), "Upgrade of table old to version ")) << E.Log.front();
         EXPECT_NE(E.Log.back().find(" completed at "), std::string::npos) << E.Log.back();
         EXPECT_EQ(D.Rows("old").size(), 5u);
       },
       {"old"}},
      {"DropTable",
       nullptr,
       {{"DROP TABLE t"}, {"DROP TABLE IF EXISTS missing"}},
       [](Db& D, const Files&, const Ev&) {
         for (const std::string& name : vdbtest::FolderNames(D.Folder()))
           EXPECT_FALSE(StartsWith(name, "t.")) << name;
       },
       {"e"}},
      {"RenameTable",
       nullptr,
       {{"RENAME TABLE t TO u"}},
       [](Db& D, const Files&, const Ev&) {
         EXPECT_TRUE(vdbtest::SameRows(Db::TableRows(), D.Rows("u"), true));
         EXPECT_FALSE(D.Database().TableExists("t", false, false));
       },
       {"u"}},
      {"DropIndexByName",
       nullptr,
       {{"DROP INDEX t.byname"}},
       [](Db& D, const Files&, const Ev&) {
         const std::string structure = vdbtest::TableStructure(D.Database(), "t");
         EXPECT_EQ(structure.find("ByName"), std::string::npos) << structure;
         EXPECT_NE(structure.find("\n1 [ByAmount]"), std::string::npos) << structure;
       },
       {"t"}},
      {"DropTheUserPrimaryIndex",
       nullptr,
       {{"DROP INDEX t.primary"}},
       [](Db& D, const Files&, const Ev&) {
         std::unique_ptr<TVDBCursor> t = Opened(D, "t");
         EXPECT_TRUE(t->AutoPrimaryIndex());
         EXPECT_EQ(t->IndexCount(), 2);
         EXPECT_EQ(t->RecordCount(), vdbtest::StatementTableRows);
         t->CloseCursor(false);
       },
       {"t"}},
      {"DropIfExistsOfAnAutomaticPrimaryIndexDoesNothing",
       [](Db& D) { vdbtest::CreateTableFromSql(D.Database(), "CREATE TABLE a (x INTEGER)"); },
       {{"DROP INDEX IF EXISTS a.PRIMARY"}, {"DROP INDEX IF EXISTS t.nothing"}},
       [](Db& D, const Files& Before, const Ev&) { EXPECT_EQ(D.Files(), Before); },
       {"a", "t"}},
  };
  return cases;
}

// A table b whose one record holds a bytes value, which has no text form.
void WriteBytesTable(TableStatementDatabase& Db, const std::string&) {
  vdbtest::CreateTableFromSql(Db.Database(), "CREATE TABLE b (k INTEGER, v BYTES(4))");
  std::unique_ptr<TVDBCursor> b(new TVDBCursor(&Db.Database()));
  b->SetTableName("b");
  b->OpenCursor();
  std::vector<Byte> record(b->RecordSize(), 0);
  b->InitRecord(record.data());
  const Integer key = 1;
  const Byte bytes[4] = {1, 0, '\r', '"'};
  b->PutField(1, record.data(), &key);
  b->PutField(2, record.data(), bytes);
  b->AppendRecord(record.data(), true);
  b->CloseCursor(false);
  vdbtest::WriteFileText(Db.Folder() + "old.csv", "the file an earlier export wrote\r\n");
}

// A file of t's columns whose first 500 lines are rows and whose line 501
// holds an id that is no number.
void WriteBadLine501(TableStatementDatabase& Db, const std::string&) {
  std::string text;
  for (int i = 1; i <= 500; ++i) text += std::to_string(i) + ",\"Row " + std::to_string(i) + "\",0.5,\r\n";
  text += "x,\"Row 501\",0.5,\r\n502,\"Row 502\",0.5,\r\n";
  vdbtest::WriteFileText(Db.Folder() + "bad.csv", text);
}

// A file of one row of t's columns in the folder outside.
void WriteOutsideFile(TableStatementDatabase&, const std::string& Outside) {
  vdbtest::WriteFileText(Outside + "/target.csv", "1,\"outside\",1,\r\n");
}

// A symbolic link in the database folder to that file.
void LinkOutside(TableStatementDatabase& Db, const std::string& Outside) {
  WriteOutsideFile(Db, Outside);
  ASSERT_EQ(::symlink((Outside + "/target.csv").c_str(), (Db.Folder() + "link.csv").c_str()), 0);
}

struct FailingCase {
  const char* Name = "";
  // Readies the database, given a folder outside it ("{outside}" in Sql).
  std::function<void(TableStatementDatabase&, const std::string&)> Before = nullptr;
  std::string Sql = "";
  Word Code = 0;
  // A part of the error's message.
  std::string Message = "";
  // Another process holds t open (shared) while the statement runs.
  bool PeerHoldsT = false;
  // The statement has handlers on its events, its data-lost handler
  // answering Continue.
  bool Handlers = false;
  // The error's line and column, when the case gives them.
  Integer Line = 0;
  Integer Column = 0;
  // What the statement left, when it may change a file; by default every
  // file of both folders stays as it was and none is added.
  std::function<void(TableStatementDatabase&, const Files&, const vdbtest::StatementEvents&)> Check = nullptr;
};

std::ostream& operator<<(std::ostream& Out, const FailingCase& Case) {
  return Out << Case.Name;
}

const std::vector<FailingCase>& FailingCases() {
  using Db = TableStatementDatabase;
  using Ev = vdbtest::StatementEvents;
  const std::string outside = "lies outside the database and private folders";
  static const std::vector<FailingCase> cases = {
      {.Name = "CreateAnExistingTable",
       .Sql = "CREATE TABLE t (x INTEGER)",
       .Code = 13060,
       .Message = "The table 't' already exists"},
      {.Name = "DropAMissingTable",
       .Sql = "DROP TABLE missing",
       .Code = 11010,
       .Message = "missing.dat' does not exist"},
      {.Name = "DropAMissingIndex",
       .Sql = "DROP INDEX t.nope",
       .Code = 10022,
       .Message = "Invalid secondary index name 'nope' specified for the table 't'"},
      {.Name = "OptimizeOnAMissingIndex",
       .Sql = "OPTIMIZE TABLE t ON nope",
       .Code = 10022,
       .Message = "Invalid secondary index name 'nope' specified for the table 't'"},
      {.Name = "ExportAnUnknownColumn",
       .Sql = "EXPORT TABLE t TO \"cols.csv\" COLUMNS (id, nope)",
       .Code = 9985,
       .Message = "Invalid field number or name 'nope' specified for the table 't'"},
      {.Name = "CreateIndexOnATableAnotherProcessHolds",
       .Sql = "CREATE INDEX ByNameAndId ON t (name, id)",
       .Code = 11013,
       .Message = "Access denied to table or backup file 't'",
       .PeerHoldsT = true},
      {.Name = "EmptyATableAnotherProcessHolds",
       .Sql = "EMPTY TABLE t",
       .Code = 11013,
       .Message = "Access denied to table or backup file 't'",
       .PeerHoldsT = true},
      {.Name = "AUniqueIndexOverEqualKeysWithoutAHandler",
       .Sql = "CREATE UNIQUE INDEX OneAmount ON t (amount)",
       .Code = 9729,
       .Message = "Duplicate key found in the index 'OneAmount' of the table 't'",
       .Check =
           [](Db& D, const Files& Before, const Ev&) {
             EXPECT_EQ(D.Files(), Before);
             EXPECT_EQ(D.Rows("t").size(), static_cast<std::size_t>(vdbtest::StatementTableRows));
           }},
      // The handler lets the build go on: the second record of the pair
      // goes, and the handler was told of it with the index's name.
      {.Name = "AUniqueIndexOverEqualKeysWithAHandlerThatContinues",
       .Sql = "CREATE UNIQUE INDEX OneAmount ON t (amount)",
       .Code = 0,
       .Handlers = true,
       .Check =
           [](Db& D, const Files&, const Ev& E) {
             EXPECT_EQ(E.Lost, (std::vector<std::pair<Byte, std::string>>{{Byte{1}, "OneAmount"}}));
             SqlRows rows = Db::TableRows();
             rows.pop_back();
             EXPECT_TRUE(vdbtest::SameRows(rows, D.Rows("t"), true));
           }},
      {.Name = "DropIndexWithoutAnIndexName",
       .Sql = "DROP INDEX t",
       .Code = 11949,
       .Message = "Missing . in DROP INDEX SQL statement",
       .Line = 1,
       .Column = 13},
      // Bad text of each statement: a name missing or a token too many.
      {.Name = "CreateTableWithoutAName",
       .Sql = "CREATE TABLE (a INTEGER)",
       .Code = 11949,
       .Message = "Expected table name but instead found ( in CREATE TABLE SQL statement",
       .Line = 1,
       .Column = 14},
      {.Name = "CreateIndexWithoutAName",
       .Sql = "CREATE INDEX ON t (name)",
       .Code = 11949,
       .Message = "Expected ON but instead found t in CREATE INDEX SQL statement",
       .Line = 1,
       .Column = 17},
      {.Name = "AlterWithoutAColumn",
       .Sql = "ALTER TABLE t ADD",
       .Code = 11949,
       .Message = "Missing column name in ALTER TABLE SQL statement",
       .Line = 1,
       .Column = 18},
      {.Name = "EmptyWithAStrayToken",
       .Sql = "EMPTY TABLE t extra",
       .Code = 11949,
       .Message = "Expected end of statement but instead found extra in EMPTY TABLE SQL statement",
       .Line = 1,
       .Column = 15},
      {.Name = "OptimizeWithAStrayTokenOnItsSecondLine",
       .Sql = "OPTIMIZE TABLE t\r\n  ON ByName NOBACKUP extra",
       .Code = 11949,
       .Message = "Expected end of statement but instead found extra in OPTIMIZE TABLE SQL statement",
       .Line = 2,
       .Column = 22},
      {.Name = "ExportWithoutAFile",
       .Sql = "EXPORT TABLE t TO",
       .Code = 11949,
       .Message = "Missing file name in EXPORT TABLE SQL statement",
       .Line = 1,
       .Column = 18},
      {.Name = "ImportWithAStrayToken",
       .Sql = "IMPORT TABLE e FROM \"t.csv\" WITH HEADERS extra",
       .Code = 11949,
       .Message = "Expected end of statement but instead found extra in IMPORT TABLE SQL statement",
       .Line = 1,
       .Column = 42},
      {.Name = "VerifyWithoutATable",
       .Sql = "VERIFY TABLE",
       .Code = 11949,
       .Message = "Missing table name in VERIFY TABLE SQL statement",
       .Line = 1,
       .Column = 13},
      {.Name = "RepairWithAStrayToken",
       .Sql = "REPAIR TABLE t FORCEINDEXREBUILD extra",
       .Code = 11949,
       .Message = "Expected end of statement but instead found extra in REPAIR TABLE SQL statement",
       .Line = 1,
       .Column = 34},
      {.Name = "UpgradeWithoutATable",
       .Sql = "UPGRADE TABLE",
       .Code = 11949,
       .Message = "Missing table name in UPGRADE TABLE SQL statement",
       .Line = 1,
       .Column = 14},
      {.Name = "DropTableWithAStrayToken",
       .Sql = "DROP TABLE t e",
       .Code = 11949,
       .Message = "Expected end of statement but instead found e in DROP TABLE SQL statement",
       .Line = 1,
       .Column = 14},
      {.Name = "RenameWithoutANewName",
       .Sql = "RENAME TABLE t TO",
       .Code = 11949,
       .Message = "Missing table name in RENAME TABLE SQL statement",
       .Line = 1,
       .Column = 18},
      {.Name = "DropIndexWithAStrayToken",
       .Sql = "DROP INDEX t.ByName extra",
       .Code = 11949,
       .Message = "Expected end of statement but instead found extra in DROP INDEX SQL statement",
       .Line = 1,
       .Column = 21},
      {.Name = "ExportToAnAbsolutePathOutside",
       .Sql = "EXPORT TABLE t TO \"{outside}/x.csv\"",
       .Code = 11950,
       .Message = "File '{outside}/x.csv' " + outside},
      {.Name = "ImportFromAnAbsolutePathOutside",
       .Before = WriteOutsideFile,
       .Sql = "IMPORT TABLE e FROM \"{outside}/target.csv\"",
       .Code = 11950,
       .Message = "File '{outside}/target.csv' " + outside},
      {.Name = "ExportToTheParentFolder",
       .Sql = "EXPORT TABLE t TO \"../x.csv\"",
       .Code = 11950,
       .Message = "File '../x.csv' " + outside},
      {.Name = "ImportFromTheParentFolder",
       .Sql = "IMPORT TABLE e FROM \"..\\x.csv\"",
       .Code = 11950,
       .Message = "File '..\\x.csv' " + outside},
      {.Name = "ExportThroughALinkLeadingOutside",
       .Before = LinkOutside,
       .Sql = "EXPORT TABLE t TO \"link.csv\"",
       .Code = 11950,
       .Message = "File 'link.csv' " + outside},
      {.Name = "ImportThroughALinkLeadingOutside",
       .Before = LinkOutside,
       .Sql = "IMPORT TABLE e FROM \"link.csv\"",
       .Code = 11950,
       .Message = "File 'link.csv' " + outside},
      {.Name = "ExportABytesValueOverAnOlderFile",
       .Before = WriteBytesTable,
       .Sql = "EXPORT TABLE b TO \"old.csv\"",
       .Code = 11310,
       .Message = "Error exporting data value"},
      {.Name = "ImportALineThatIsBad",
       .Before = WriteBadLine501,
       .Sql = "IMPORT TABLE e FROM \"bad.csv\"",
       .Code = 11309,
       .Message = "import into the table 'e' - Invalid expression x found",
       .Line = 501,
       .Column = 1,
       .Check =
           [](Db& D, const Files& Before, const Ev&) {
             EXPECT_EQ(D.Rows("e").size(), 500u);
             EXPECT_TRUE(D.VerifiesClean("e"));
             Files others = D.Files();
             Files old = Before;
             for (const char* extension : {".dat", ".idx", ".blb"}) {
               others.erase(D.Folder() + "e" + extension);
               old.erase(D.Folder() + "e" + extension);
             }
             EXPECT_EQ(others, old);
           }},
  };
  return cases;
}

class StatementOnRealTables : public ::testing::TestWithParam<StatementCase> {};

TEST_P(StatementOnRealTables, HasItsEffectAndLeavesEveryTableItTouchedClean) {
  const StatementCase& c = GetParam();
  TableStatementDatabase db;
  if (c.Before) c.Before(db);
  const Files before = db.Files();
  // One statement prepared anew for each step: the events of all steps.
  RecordingStatement statement(db.Database());
  for (const Step& step : c.Steps) {
    SCOPED_TRACE(step.Sql);
    EXPECT_EQ(statement.Run(step.Sql), step.Rows);
    EXPECT_FALSE(statement.CursorKeepsHandlers());
  }
  c.Check(db, before, statement.Events);
  for (const std::string& table : c.Touched) EXPECT_TRUE(db.VerifiesClean(table)) << table;
}

INSTANTIATE_TEST_SUITE_P(Statements, StatementOnRealTables, ::testing::ValuesIn(StatementCases()),
                         [](const ::testing::TestParamInfo<StatementCase>& Info) { return Info.param.Name; });

// Replaces every "{outside}" of Text with Folder.
std::string WithOutside(std::string Text, const std::string& Folder) {
  for (std::size_t at = Text.find("{outside}"); at != std::string::npos; at = Text.find("{outside}", at))
    Text.replace(at, 9, Folder);
  return Text;
}

class FailingStatement : public ::testing::TestWithParam<FailingCase> {};

TEST_P(FailingStatement, GivesItsErrorAndChangesNothing) {
  const FailingCase& c = GetParam();
  TableStatementDatabase db;
  const vdbtest::TempDir outsideFolder("vdb_outside");
  const std::string outside = outsideFolder.Path();
  if (c.Before) c.Before(db, outside);
  const Files before = db.Files();
  const auto outsideBefore = vdbtest::ReadFolderFiles(outside);
  std::optional<vdbtest::Child> peer;
  if (c.PeerHoldsT) {
    peer.emplace(vdbtest::TablePeerChild, std::vector<std::string>{db.Folder(), "t"});
    ASSERT_EQ(peer->ReadLine(), "ready");
  }

  RecordingStatement statement(db.Database(), c.Handlers);
  const std::string sql = WithOutside(c.Sql, outside);
  SCOPED_TRACE(sql);
  Word code = 0;
  try {
    statement.Run(sql);
  } catch (const vdb::dataset::EVDBEngineError& E) {
    code = E.ErrorCode();
    const std::string message = E.what();
    EXPECT_NE(message.find(WithOutside(c.Message, outside)), std::string::npos) << message;
    if (c.Line != 0) {
      EXPECT_EQ(E.ErrorLine(), c.Line);
      EXPECT_EQ(E.ErrorColumn(), c.Column);
    }
  }
  EXPECT_EQ(code, c.Code);
  EXPECT_FALSE(statement.CursorKeepsHandlers());
  // The statement holds no table open, failed or not; bad text opens
  // nothing at all.
  EXPECT_EQ(db.Database().TableManagers().Count(), 0);
  if (c.Code == 11949) {
    EXPECT_EQ(db.Database().CursorList().Count(), 0);
  }
  if (peer.has_value()) {
    peer->Send("quit");
    EXPECT_EQ(peer->Wait(), 0);
  }

  if (c.Check)
    c.Check(db, before, statement.Events);
  else
    EXPECT_EQ(db.Files(), before);
  EXPECT_EQ(vdbtest::ReadFolderFiles(outside), outsideBefore);
  EXPECT_TRUE(db.VerifiesClean("t"));
}

INSTANTIATE_TEST_SUITE_P(Statements, FailingStatement, ::testing::ValuesIn(FailingCases()),
                         [](const ::testing::TestParamInfo<FailingCase>& Info) { return Info.param.Name; });

// The CREATE ... IF NOT EXISTS statements of the application's start-up
// schema updates, one at a time, as the application writes them: the Jobs
// database's "bqfiles" script split at its ";", then the Library's tables
// and indexes.
struct ApplicationStatement {
  vdb::app::TDatabaseKind Database;
  const char* Text;
};

const ApplicationStatement kApplicationStatements[] = {
    {vdb::app::dkJobs,
     "CREATE TABLE IF NOT EXISTS \"bqfiles\"\r\n(\r\n   \"JobID\" INTEGER NOT NULL,\r\n"
     "   \"Filename\" CHAR(250) NOT NULL,\r\n   \"BeforeOrAfter\" INTEGER NOT NULL,\r\n"
     "   \"DisplayOrder\" INTEGER NOT NULL,\r\n   \"ReportType\" INTEGER NOT NULL,\r\n"
     "PRIMARY KEY (\"RecordID\") COMPRESS NONE\r\nLOCALE CODE 0\r\nUSER MAJOR VERSION 1\r\n)"},
    {vdb::app::dkJobs, "\r\n\r\nCREATE INDEX IF NOT EXISTS \"idxJobID\" ON \"bqfiles\" (\"JobID\")"},
    {vdb::app::dkJobs,
     "\r\nCREATE INDEX IF NOT EXISTS \"idxJobIDReportType\" ON \"bqfiles\" (\"JobID\",\"ReportType\")"},
    {vdb::app::dkLibrary,
     "create table if not exists Groups (ID autoinc NOT NULL, Name varchar(50) NOT NULL, Guid varchar(38), "
     "PRIMARY KEY (ID));"},
    {vdb::app::dkLibrary,
     "create table if not exists LinkItemCatsGroups (GroupID int NOT NULL, CategoryId int NOT NULL, "
     "SortField int, PRIMARY KEY (GroupId, CategoryID));"},
    {vdb::app::dkLibrary, "CREATE UNIQUE NOCASE INDEX IF NOT EXISTS \"idxName\" ON \"Groups\" (\"Name\");"},
    {vdb::app::dkLibrary, "CREATE NOCASE INDEX IF NOT EXISTS \"idxName\" ON \"supplier\" (\"Name\");"},
    {vdb::app::dkLibrary,
     "create table if not exists CompositeLink (LinkID autoinc NOT NULL, CompositeLibResID int NOT NULL, "
     "ComponentResType int NOT NULL, ComponentLibResID int NOT NULL, Factor float, DisplayOrder int, "
     "PRIMARY KEY (LinkID));"},
    {vdb::app::dkLibrary,
     "CREATE INDEX IF NOT EXISTS \"idxComposite\" ON \"CompositeLink\" (\"CompositeLibResID\");"},
    {vdb::app::dkLibrary,
     "CREATE INDEX IF NOT EXISTS \"idxComponent\" ON \"CompositeLink\" "
     "(\"ComponentResType\",\"ComponentLibResID\");"},
};

TEST(ApplicationStatements, RunTwiceOnTheDemoDatabasesTheSecondRunChangesNoByte) {
  const vdbtest::ToolTableSettings settings;
  for (const vdb::app::TDatabaseKind kind : {vdb::app::dkJobs, vdb::app::dkLibrary}) {
    SCOPED_TRACE(kind == vdb::app::dkJobs ? "Jobs" : "Library");
    const vdbtest::DemoDatabaseCopy copy(kind);
    const vdb::app::demo::TDemoSession session(copy.Folder(), vdbtest::DemoDatabaseCopy::Password());
    const auto runAll = [&] {
      for (const ApplicationStatement& statement : kApplicationStatements) {
        if (statement.Database != kind) continue;
        SCOPED_TRACE(statement.Text);
        EXPECT_EQ(vdbtest::ErrorCodeOf([&] { vdbtest::ExecuteSql(session.Database(), statement.Text); }), 0);
      }
    };
    runAll();
    std::map<std::string, std::vector<Byte>> files = vdbtest::ReadFolderFiles(copy.Folder());
    files.erase("vdb.lck");
    runAll();
    std::map<std::string, std::vector<Byte>> again = vdbtest::ReadFolderFiles(copy.Folder());
    again.erase("vdb.lck");
    EXPECT_EQ(again, files);
    for (const vdb::app::TSchemaTable& table : vdb::app::DatabaseSchema(kind)) {
      std::vector<std::string> findings;
      EXPECT_TRUE(vdbtest::TableVerifiesClean(session.Database(), table.TableName, &findings))
          << table.TableName << ": " << (findings.empty() ? "" : findings.front());
    }
  }
}

// A second process exports t of the folder Args[0] to "t.csv" and, at the
// export's first progress report, writes "exporting" and waits for a line
// it never gets: it is killed in the middle of the export.
int ExportUntilKilled(const std::vector<std::string>& Args) {
  const vdbtest::ToolTableSettings settings;
  vdbtest::CursorDatabase db(Args.at(0));
  RecordingStatement statement(db.Database(), false);
  statement.Statement().SetOnProgress([](Word) {
    vdbtest::ChildWriteLine("exporting");
    vdbtest::ChildReadLine();
  });
  statement.Run("EXPORT TABLE t TO \"t.csv\"");
  return 0;
}
const bool ExportUntilKilledRegistered = vdbtest::RegisterChild("export-until-killed", ExportUntilKilled);

TEST(TableStatementsKilled, AnExportKilledHalfWayLeavesTheOlderFileAsItWas) {
  TableStatementDatabase db;
  const std::string target = db.Folder() + "t.csv";
  vdbtest::WriteFileText(target, "the file an earlier export wrote\r\n");
  const Files before = db.Files();
  {
    vdbtest::Child child("export-until-killed", {db.Folder()});
    ASSERT_EQ(child.ReadLine(), "exporting");
    child.Kill();
    child.Wait();
  }
  // The older file is whole; what the killed export wrote is a new file of
  // its own beside it, open to its owner alone.
  Files after = db.Files();
  for (auto it = after.begin(); it != after.end();) {
    if (before.count(it->first) == 0 && StartsWith(it->first, target + ".") && it->first.size() > 4 &&
        it->first.compare(it->first.size() - 4, 4, ".tmp") == 0) {
      EXPECT_EQ(vdbtest::GroupAndModeOf(it->first).Mode, 0600u) << it->first;
      it = after.erase(it);
    } else {
      ++it;
    }
  }
  EXPECT_EQ(after, before);
  EXPECT_TRUE(db.VerifiesClean("t"));

  // The next export takes the older file's place, with its group and mode.
  const vdbtest::GroupAndMode model = vdbtest::GroupAndModeOf(target);
  EXPECT_EQ(vdbtest::ExecuteSql(db.Database(), "EXPORT TABLE t TO \"t.csv\""), vdbtest::StatementTableRows);
  EXPECT_TRUE(StartsWith(vdbtest::ReadWholeFile(target), "1,\"Name 0001\",0.25,\r\n"));
  EXPECT_EQ(vdbtest::GroupAndModeOf(target), model);
}

// The lines of a log without the times their first and last lines end in.
std::vector<std::string> Untimed(const std::vector<std::string>& Lines) {
  std::vector<std::string> untimed;
  for (const std::string& line : Lines) {
    const std::size_t at = line.find(" at ");
    untimed.push_back(at == std::string::npos ? line : line.substr(0, at));
  }
  return untimed;
}

TEST(TableStatementEvents, EachHandlerSeesEveryReportTheCursorMakes) {
  // Through a statement on one table, and straight through the cursor on
  // an equal one.
  TableStatementDatabase db;
  TableStatementDatabase equal;
  RecordingStatement statement(db.Database());
  vdbtest::StatementEvents direct;
  std::unique_ptr<TVDBCursor> cursor(new TVDBCursor(&equal.Database()));
  cursor->SetTableName("t");
  cursor->SetExclusive(true);
  cursor->SetOnProgress([&](Word Percent) { direct.Progress.push_back(Percent); });
  cursor->SetOnSteppedProgress([&](const AnsiString& Step, Word Percent) {
    direct.Steps.push_back(Step + " " + std::to_string(Percent));
  });
  cursor->SetOnLog([&](const AnsiString& Line) { direct.Log.push_back(Line); });

  EXPECT_EQ(statement.Run("OPTIMIZE TABLE t NOBACKUP"), vdbtest::StatementTableRows);
  EXPECT_EQ(cursor->OptimizeTable("", true, false), vdbtest::StatementTableRows);
  EXPECT_FALSE(statement.Events.Progress.empty());
  EXPECT_EQ(statement.Events.Progress, direct.Progress);

  EXPECT_EQ(statement.Run("VERIFY TABLE t"), 0);
  cursor->SetOnSteppedProgress([&](const AnsiString& Step, Word Percent) {
    direct.Steps.push_back(Step + " " + std::to_string(Percent));
  });
  cursor->SetOnLog([&](const AnsiString& Line) { direct.Log.push_back(Line); });
  EXPECT_TRUE(cursor->RepairTable(true, false, false, false, false, false));
  EXPECT_FALSE(statement.Events.Steps.empty());
  EXPECT_EQ(statement.Events.Steps, direct.Steps);
  EXPECT_EQ(Untimed(statement.Events.Log), Untimed(direct.Log));

  // Every value the new structure cannot take is reported, and without a
  // value it stays in its record.
  EXPECT_EQ(statement.Run("ALTER TABLE t REDEFINE name INTEGER NOBACKUP"), 0);
  ASSERT_EQ(statement.Events.Lost.size(), static_cast<std::size_t>(vdbtest::StatementTableRows));
  for (const auto& [cause, context] : statement.Events.Lost)
    EXPECT_EQ(std::make_pair(cause, context), std::make_pair(Byte{4}, std::string("name")));
  EXPECT_TRUE(vdbtest::SameRows(WithColumn(1, SqlValue{}), db.Rows("t"), true));
  EXPECT_FALSE(statement.CursorKeepsHandlers());
}

TEST(TableStatementEvents, NoHandlerStaysOnTheCursorWhenAStatementFails) {
  struct Case {
    const char* Sql;
    Word Code;
  };
  for (const Case& c :
       {Case{"ALTER TABLE t REDEFINE name INTEGER", 0}, Case{"CREATE UNIQUE INDEX u ON t (amount)", 9729},
        Case{"IMPORT TABLE e FROM \"bad.csv\"", 11309}, Case{"VERIFY TABLE missing", 11010}}) {
    SCOPED_TRACE(c.Sql);
    TableStatementDatabase db;
    vdbtest::WriteFileText(db.Folder() + "bad.csv", "1,\"one\",0.25,\r\nx\r\n");
    RecordingStatement statement(db.Database());
    // Stops at the first value lost.
    statement.ContinueOnLost = false;
    const Word code = vdbtest::ErrorCodeOf([&] { statement.Run(c.Sql); });
    EXPECT_EQ(code, c.Code);
    EXPECT_FALSE(statement.CursorKeepsHandlers());
  }
}

TEST(TableStatementsInMemory, CreateIndexEmptyAndDropAsOnDisk) {
  TableStatementDatabase db;
  TVDBSessionManager& session = *db.Database().SessionManager();
  // The in-memory database stays open across the statements.
  AnsiString path;
  session.DoGetPath("Memory", path);
  TVDBDatabaseManager* memory = session.OpenDatabase("Memory", path, false, false, false);
  struct CloseMemory {
    TVDBSessionManager& Session;
    TVDBDatabaseManager* Database;
    ~CloseMemory() { Session.CloseDatabase(Database, false); }
  } close{session, memory};

  EXPECT_EQ(vdbtest::ExecuteSql(
                db.Database(), "CREATE TABLE Memory\\m (a INTEGER NOT NULL, b VARCHAR(10), PRIMARY KEY (a))"),
            0);
  EXPECT_EQ(vdbtest::ExecuteSql(db.Database(), "CREATE INDEX ByB ON Memory\\m (b)"), 0);
  EXPECT_EQ(vdbtest::TableStructure(*memory, "m"),
            "a 6/0 4 required\nb 1/0 11\n0 [] unique compress=0: 1\n1 [ByB] compress=0: 2\n");
  {
    std::unique_ptr<TVDBCursor> m(new TVDBCursor(memory));
    m->SetTableName("m");
    m->OpenCursor();
    for (std::int64_t i = 1; i <= 3; ++i)
      vdbtest::AppendCursorRow(*m, {SqlValue::Of(i), SqlValue::Of("b" + std::to_string(i))});
    m->CloseCursor(false);
  }
  EXPECT_EQ(vdbtest::ExecuteSql(db.Database(), "EMPTY TABLE Memory\\m"), 3);
  EXPECT_TRUE(vdbtest::ReadTableRows(*memory, "m").empty());
  EXPECT_EQ(vdbtest::ExecuteSql(db.Database(), "VERIFY TABLE Memory\\m"), 0);
  EXPECT_EQ(vdbtest::ExecuteSql(db.Database(), "DROP TABLE Memory\\m"), 0);
  EXPECT_FALSE(memory->TableExists("m", false, false));
  // Nothing of it reached the disk.
  EXPECT_EQ(OtherFiles(db), std::vector<std::string>{});
}

}  // namespace
