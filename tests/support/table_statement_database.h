// The database of the table statements' tests, set up as the tool runs its
// databases: a folder shared with a group (mode 2770, its files 0660),
// the tool's table settings (temporary tables ".ldat", ".lidx", ".lblb" in
// the database folder) and a private folder of its own. It holds the
// table t, made by CREATE statements and filled through the cursor with
// 1,000 rows, and the table e of the same columns, empty:
//   id INTEGER NOT NULL (the primary key), name VARCHAR(30) (index
//   ByName), amount FLOAT (index ByAmount), note MEMO.
// Row i has id i, name "Name " and i in four digits, amount i/4 (row 1,000
// the amount of row 999: one pair of equal amounts), note "Note i" (NULL
// for every third row).
//
// A recording statement runs statements with a handler on each of its
// events, so that tests see what each event was given.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/vdb_types.h"
#include "support/sql_differential.h"
#include "support/temp_dir.h"
#include "support/test_cursor_tables.h"
#include "support/tool_table_settings.h"

namespace vdb::sql {
class TVDBStatementManager;
}

namespace vdbtest {

inline constexpr int StatementTableRows = 1000;

class TableStatementDatabase {
 public:
  TableStatementDatabase();
  TableStatementDatabase(const TableStatementDatabase&) = delete;
  TableStatementDatabase& operator=(const TableStatementDatabase&) = delete;

  vdb::core::TVDBDatabaseManager& Database() const { return FDb->Database(); }
  // The database folder and the private folder, each with a trailing "/".
  std::string Folder() const { return FFolder.Path() + "/"; }
  std::string PrivateFolder() const;
  // The rows t was filled with, in id order.
  static const SqlRows& TableRows();
  // Every file of the database folder and of the private folder (the lock
  // file aside) by folder and name, with its bytes: what a statement that
  // changes nothing leaves as it was.
  std::map<std::string, std::vector<vdb::core::Byte>> Files() const;
  // Whether the table verifies clean, without a finding, through an
  // exclusive cursor of its own.
  bool VerifiesClean(const std::string& Table) const;
  // The table's rows in the order of its primary index.
  SqlRows Rows(const std::string& Table) const;

 private:
  ToolTableSettings FSettings;
  TempDir FFolder{"vdb_statements"};
  std::optional<CursorDatabase> FDb;
};

// What a statement's events were given, in order.
struct StatementEvents {
  std::vector<vdb::core::Word> Progress;
  // "step percent".
  std::vector<std::string> Steps;
  std::vector<std::string> Log;
  // Cause and context of each data-lost report.
  std::vector<std::pair<vdb::core::Byte, std::string>> Lost;
};

class RecordingStatement {
 public:
  // With Handlers false the statement has no handler at all.
  explicit RecordingStatement(vdb::core::TVDBDatabaseManager& Database, bool Handlers = true);
  ~RecordingStatement();
  RecordingStatement(const RecordingStatement&) = delete;
  RecordingStatement& operator=(const RecordingStatement&) = delete;

  // Prepares and executes Text (from line 1, column 1, without a plan);
  // the rows affected. Engine errors pass on.
  int Run(const std::string& Text);
  vdb::sql::TVDBStatementManager& Statement() const { return *FStatement; }
  // Whether any of the four handlers is still set on the statement's
  // target cursor.
  bool CursorKeepsHandlers() const;

  // The answer the data-lost handler gives (Continue).
  bool ContinueOnLost = true;
  StatementEvents Events;

 private:
  std::unique_ptr<vdb::sql::TVDBStatementManager> FStatement;
};

}  // namespace vdbtest
