// Tables for cursor tests, created through the database manager from field
// and index definitions, and a database fixture (a session, a database on a
// temporary folder or in memory) on which cursors are opened.
//
// The helpers complete definitions the way table definition does: field
// numbers, data sizes and offsets, key sizes (each key field's key size + 1,
// 5 for the RecordID, 17 for the record hash, + 4 for a non-unique index).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/vdb_database_manager.h"
#include "engine/core/vdb_field_definition.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_index_definition.h"
#include "engine/core/vdb_types.h"
#include "support/temp_dir.h"

namespace vdb::cursor {
class TVDBCursor;
}

namespace vdbtest {

// One field of a test table: name and type, and the optional settings.
struct TestField {
  std::string Name;
  vdb::core::Byte DataType = vdb::core::dtInteger;
  vdb::core::Byte SubType = vdb::core::sdtNone;
  vdb::core::Word Length = 0;
  vdb::core::Byte Decimals = 0;
  std::string Default{};
  vdb::core::Byte CharCase = vdb::core::ccNormal;
  bool Required = false;
  std::string Minimum{};
  std::string Maximum{};
};

// One index: its name (empty for a defined primary index), the field numbers
// of its key and its flags.
struct TestIndex {
  std::string Name;
  std::vector<vdb::core::Word> KeyFields;
  bool Unique = false;
  bool Descending = false;
  bool CaseInsensitive = false;
};

// Completed field definitions: numbers, data sizes, decimals and offsets.
std::vector<vdb::core::TVDBFieldDefinition> MakeFieldDefinitions(const std::vector<TestField>& Fields);
// A completed index definition for the fields, its key size computed.
vdb::core::TVDBIndexDefinition MakeIndexDefinition(const std::vector<vdb::core::TVDBFieldDefinition>& Fields,
                                                   const TestIndex& Index);

// Creates the table Name in Database with the fields, the secondary indexes
// and, when given, a primary index (otherwise the automatic one on the
// RecordID), then closes it again.
void CreateTestTable(vdb::core::TVDBDatabaseManager& Database, const std::string& Name,
                     const std::vector<TestField>& Fields, const std::vector<TestIndex>& Secondary = {},
                     const TestIndex* Primary = nullptr, vdb::core::Integer LocaleID = 0,
                     bool Encrypted = false, const std::string& Password = "",
                     const std::string& Description = "Test table");

// Appends a copy of RecordBuffer (the table's record length) as a record in
// use with the next RecordID, through the table manager's record cache, and
// counts it; nothing is flushed. Result: its number.
vdb::core::Integer AppendTestRecord(vdb::core::TVDBTableManager& Table, const vdb::core::Byte* RecordBuffer);
// Makes record RecordNum free (the head of the free chain) and takes it
// from the record count; nothing is flushed.
void FreeTestRecord(vdb::core::TVDBTableManager& Table, vdb::core::Integer RecordNum);

// The bytes of each file of table Name in Folder (the lock file left out),
// by file name, after Cursor (open on the table) has written everything its
// cache holds: what a later reader of the files sees.
std::map<std::string, std::vector<vdb::core::Byte>> TableFileBytes(vdb::cursor::TVDBCursor& Cursor,
                                                                   const std::string& Folder,
                                                                   const std::string& Name);

// A session and one database for cursor tests: a folder on disk (or the
// in-memory database), closed with the session when the fixture goes.
class CursorDatabase {
 public:
  explicit CursorDatabase(bool InMemory = false);
  // The database on the existing folder Folder, which stays when the
  // fixture goes (pass a std::string: a literal would choose the other
  // constructor).
  explicit CursorDatabase(const std::string& Folder);
  ~CursorDatabase();
  CursorDatabase(const CursorDatabase&) = delete;
  CursorDatabase& operator=(const CursorDatabase&) = delete;

  vdb::core::TVDBDatabaseManager& Database() const { return *FDatabase; }
  vdb::core::TVDBSessionManager& Session() const { return *FSession; }
  const std::string& Folder() const { return FFolder; }
  // A new closed cursor on Name; the database owns it.
  vdb::cursor::TVDBCursor* NewCursor(const std::string& Name);

 private:
  std::optional<TempDir> FDir;
  // The session's private folder, where maintenance keeps its temporary
  // tables and copies: one per fixture, so that processes running side by
  // side never meet in a shared working directory.
  std::optional<TempDir> FPrivate;
  std::string FFolder;
  vdb::core::TVDBSessionManager* FSession = nullptr;
  vdb::core::TVDBDatabaseManager* FDatabase = nullptr;
};

// Creates the table Name with the fields Code (integer, indexed) and Text (a
// string of TextLength characters in the full-text index) and the given
// stop words, and opens a cursor on it (the primary index selected).
vdb::cursor::TVDBCursor& CreateTextIndexedTable(CursorDatabase& Database, const std::string& Name,
                                                const std::vector<std::string>& StopWords,
                                                vdb::core::Word TextLength = 60);

}  // namespace vdbtest
