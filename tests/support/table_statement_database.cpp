#include "support/table_statement_database.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_session_manager.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/sql/vdb_statement_manager.h"
#include "support/backup_tables.h"
#include "support/file_contents.h"
#include "support/shared_group.h"
#include "support/sql_tables.h"

namespace vdbtest {

namespace {

using namespace vdb;

const char* const kColumns =
    "(id INTEGER NOT NULL, name VARCHAR(30), amount FLOAT, note MEMO, PRIMARY KEY (id))";

std::unique_ptr<cursor::TVDBCursor> NewCursor(core::TVDBDatabaseManager& Database, const std::string& Table) {
  auto cursor = std::make_unique<cursor::TVDBCursor>(&Database);
  cursor->SetTableName(Table);
  return cursor;
}

}  // namespace

TableStatementDatabase::TableStatementDatabase() {
  if (!ShareFolder(FFolder.Path(), SharedGroupId(), 02770, 0660))
    throw std::runtime_error("cannot share " + FFolder.Path() + " with a group");
  FDb.emplace(FFolder.Path());
  for (const std::string& statement :
       {"CREATE TABLE t " + std::string(kColumns), std::string("CREATE INDEX ByName ON t (name)"),
        std::string("CREATE INDEX ByAmount ON t (amount)"), "CREATE TABLE e " + std::string(kColumns)})
    CreateTableFromSql(Database(), statement);
  std::unique_ptr<cursor::TVDBCursor> t = NewCursor(Database(), "t");
  t->OpenCursor();
  for (const SqlRow& row : TableRows()) AppendCursorRow(*t, row);
  t->CloseCursor(false);
}

std::string TableStatementDatabase::PrivateFolder() const {
  return FDb->Session().PrivateDirectory();
}

const SqlRows& TableStatementDatabase::TableRows() {
  static const SqlRows rows = [] {
    SqlRows list;
    for (int i = 1; i <= StatementTableRows; ++i) {
      char name[16];
      std::snprintf(name, sizeof(name), "Name %04d", i);
      const int quarters = i == StatementTableRows ? i - 1 : i;
      list.push_back({SqlValue::Of(std::int64_t{i}), SqlValue::Of(name), SqlValue::OfReal(quarters / 4.0),
                      i % 3 == 0 ? SqlValue{} : SqlValue::Of("Note " + std::to_string(i))});
    }
    return list;
  }();
  return rows;
}

std::map<std::string, std::vector<core::Byte>> TableStatementDatabase::Files() const {
  std::map<std::string, std::vector<core::Byte>> files;
  for (const std::string& folder : {Folder(), PrivateFolder()})
    for (const auto& [name, bytes] : ReadFolderFiles(folder))
      if (name != "vdb.lck") files[folder + name] = bytes;
  return files;
}

bool TableStatementDatabase::VerifiesClean(const std::string& Table) const {
  return TableVerifiesClean(Database(), Table);
}

SqlRows TableStatementDatabase::Rows(const std::string& Table) const {
  return ReadTableRows(Database(), Table);
}

RecordingStatement::RecordingStatement(core::TVDBDatabaseManager& Database, bool Handlers)
    : FStatement(std::make_unique<sql::TVDBStatementManager>(&Database)) {
  if (!Handlers) return;
  FStatement->SetOnProgress([this](core::Word Percent) { Events.Progress.push_back(Percent); });
  FStatement->SetOnSteppedProgress([this](const core::AnsiString& Step, core::Word Percent) {
    Events.Steps.push_back(Step + " " + std::to_string(Percent));
  });
  FStatement->SetOnLog([this](const core::AnsiString& Line) { Events.Log.push_back(Line); });
  FStatement->SetOnDataLost([this](core::Byte Cause, const core::AnsiString& Context, bool& Continue, bool&) {
    Events.Lost.emplace_back(Cause, Context);
    Continue = ContinueOnLost;
  });
}

RecordingStatement::~RecordingStatement() = default;

int RecordingStatement::Run(const std::string& Text) {
  FStatement->PrepareStatement(Text.c_str(), 1, 1);
  cursor::TVDBCursor* result = nullptr;
  core::AnsiString plan;
  FStatement->ExecuteStatement(result, 0, nullptr, nullptr, false, plan, true, true, true);
  return FStatement->RowsAffected();
}

bool RecordingStatement::CursorKeepsHandlers() const {
  const cursor::TVDBCursor* target = FStatement->ResultCursor();
  return target != nullptr &&
         (target->OnProgress() || target->OnSteppedProgress() || target->OnLog() || target->OnDataLost());
}

}  // namespace vdbtest
